// The Moment Score as the engine and the body record read it: the habit memory at start, the
// rush-stack question of the sense loop and the current snapshot. Any thread (the score keeps
// its own lock). Until the moment subsystem is built these give the calm answers and log.
#pragma once

#include <string_view>

#include "common/json.h"

namespace kiv::moment {

// A MomentSnapshot: band, score, reason, signals, chain_stages, domain, should_pause, ...
using MomentSnapshot = Json;

// Once per process: loads the state's familiar hosts into the habit memory.
void sync_familiar_from_state();

// True when a remote-access tool is live or the recent events form a rush stack.
bool rush_stack_active();

// Records one risk signal of a kind for a host, with its reason and rail.
void record_signal(std::string_view kind, std::string_view domain, std::string_view reason,
                   std::string_view rail);

// The current snapshot for a quiet mode; records nothing.
MomentSnapshot snapshot(std::string_view quiet_mode);

}  // namespace kiv::moment
