// The compile schedule: when to start a "--compile-lists" child (this executable again, at low
// priority) that builds compact.kivset apart from the engine, and the watch that takes a new
// compact.kivset into the running list manager. The two loops are tasks on the engine loop
// that end when the stop event is set; the file calls are short and run on that loop too.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "common/asio.h"
#include "common/loop_event.h"
#include "common/result.h"

namespace kiv::trackers {

class BlocklistManager;

inline constexpr double KIVSET_STALE_DAYS = 7.0;
inline constexpr double TEMP_MAX_AGE_SECONDS = 3600.0;  // an older save temporary is left over
inline constexpr double IDLE_THRESHOLD_SECONDS = 120.0;
inline constexpr double FIRST_COMPILE_WAIT_SECONDS = 90.0;
inline constexpr double SECOND_COMPILE_WAIT_SECONDS = 810.0;
inline constexpr double IDLE_CHECK_SECONDS = 120.0;
inline constexpr double SWAP_CHECK_SECONDS = 30.0;

// Days since compact.kivset last changed, by the replaceable clock; none when it is missing or
// its time cannot be read.
std::optional<double> kivset_age_days();

// Deletes the temporaries an interrupted save of a compact set left in the data folder (names
// "*.kivset.tmp*", not in sub-folders) whose last change is more than `max_age_seconds` ago;
// a younger one may still be being written by another process and stays. Gives the number
// deleted; a file that cannot be deleted is skipped.
std::size_t clean_stale_temps(double max_age_seconds = TEMP_MAX_AGE_SECONDS);

// The newest change, in Unix seconds, among what a compile reads: the blocklists folder (a
// file added or removed), every file in it, and the settings file. 0 when none can be read.
double compile_inputs_stamp();

// What starting a child reaches; the defaults are the real ones, tests give their own.
struct CompileParts {
    std::function<bool()> on_mains_power;
    std::function<double()> idle_seconds;
    // Starts the child; gives its process id.
    std::function<Result<int>()> start_child;
};
CompileParts default_compile_parts();

// Starts a compile child unless, not forced and the set not stale, the PC is on battery or was
// used in the last 120 s. Cleans stale temporaries first. (The person's rule files need no
// flush: the manager writes them whole and renames them, so the child reads what the engine
// wrote.) True when a child was started.
bool spawn_compile_child(bool force, const CompileParts& parts);

// After 90 s, a forced child when compact.kivset is missing or stale; after 810 s more, every
// 120 s an unforced one, but only when the inputs changed since the last compile (the set's own
// time the first turn, the inputs at the last child's start after that).
awaitable<void> defer_compile_loop(LoopEvent& stop, Waits& waits, CompileParts parts);

// Every 30 s: when compact.kivset changed since the last look, binds it into the manager and
// logs "swapped kivset from disk (N hashes)". Ends at stop or when the manager is gone.
awaitable<void> watch_kivset_swap(std::weak_ptr<BlocklistManager> lists, LoopEvent& stop,
                                  Waits& waits);

}  // namespace kiv::trackers
