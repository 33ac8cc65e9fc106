#include "core/act/allow_through.h"

namespace kiv::act {

// Does nothing for now.
void after_remember() {}

}  // namespace kiv::act
