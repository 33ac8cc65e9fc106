// The Moment Score's window as it survives a restart: the state key `moment_ring`, a list of at
// most 64 events, oldest first, each with its keys in a fixed order. Writes are coalesced: a
// sign asks for a write and returns; the write itself runs on the installed executor (the
// worker pool), or at once on the asking thread when none is installed, and always stores the
// window as it is when the write runs. Any thread.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/moment/score/moment_score.h"

namespace kiv::moment {

inline constexpr std::size_t RING_PERSIST_MAX = 64;

// The newest 64 events as stored: at, kind, domain, reason, rail, stage, points, first_seen,
// habit_dampen.
Json ring_json(const std::deque<MomentEvent>& events);

// The stored events that are not older than 480 s at `now_at`, in stored order. Reading stops
// at the first entry that is not an event; a missing or malformed list gives none. Missing
// texts read empty, a missing or zero `points` as 4.
std::vector<MomentEvent> ring_events(const Json& stored, double now_at);

// Asks for one write of `current()` (called when the write runs). Writes asked for while one
// waits join it.
void write_ring_soon(Json (*current)());

// Where writes run: `post` hands a job to a worker. None writes on the asking thread.
void use_ring_executor(std::function<void(std::function<void()>)> post);

}  // namespace kiv::moment
