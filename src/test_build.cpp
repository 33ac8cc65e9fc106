// Linked into the program the tests start and into the test binary, ahead of the shipped
// answer, which the linker then never pulls in.
#include "core/settings/testing_settings.h"

namespace kiv {

bool is_test_build() { return true; }

}  // namespace kiv
