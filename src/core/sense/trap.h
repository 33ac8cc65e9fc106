// The trap decision for a visited host, as the body record asks for it. Any thread. Until
// the sense subsystem builds the trap, it gives no decision.
#pragma once

#include <optional>

#include "common/json.h"

namespace kiv::sense {

// A TrapResult: decision, starve_hosts, cloaked_as, look {hide, ...}, act, reasons, ...
using TrapResult = Json;

// The decision for a block record with at least `host`; none when nothing was decided.
std::optional<TrapResult> notice(const Json& block);

}  // namespace kiv::sense
