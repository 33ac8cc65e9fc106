// The trap for the names the DNS server answers. The DNS server calls the hook on the engine
// loop once an answer is out; the hook only posts the trap decision to the worker pool through a
// bounded hand-off, so no answer waits for it. Beyond the bound a name goes without a trap
// decision and the hand-off counts it.
#pragma once

#include <functional>
#include <string_view>

#include "core/engine/bounded_hand_off.h"
#include "core/sense/trap.h"

namespace kiv::core {

// What the pool runs for one name; empty: the trap with the program's sources.
using TrapCall = std::function<void(const sense::TrapBlock& block)>;

// The DNS server's `on_answer` hook: each call posts one trap decision for the asked name with
// its answer bytes and first address to `jobs`, which must outlive the hook.
std::function<void(std::string_view name, std::string_view answer)> trap_on_pool(
    BoundedHandOff& jobs, TrapCall trap = {});

}  // namespace kiv::core
