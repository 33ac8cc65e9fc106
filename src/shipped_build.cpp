// Linked into the shipped program, the fuzzers and the benchmarks: the settings' testing keys
// are never read.
#include "core/settings/testing_settings.h"

namespace kiv {

bool is_test_build() { return false; }

}  // namespace kiv
