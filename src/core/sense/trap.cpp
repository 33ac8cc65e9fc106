#include "core/sense/trap.h"

namespace kiv::sense {

std::optional<TrapResult> notice(const Json&) { return std::nullopt; }

}  // namespace kiv::sense
