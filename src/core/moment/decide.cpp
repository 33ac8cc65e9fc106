/*
 * Answers every ask with no verdict, reading none of it.
 */
#include "core/moment/decide.h"

namespace kiv::moment {

std::optional<TrapVerdict> from_trap(const TrapAsk&) { return std::nullopt; }

}  // namespace kiv::moment
