// The verdict cache in front of the pause question: the last answer per host, so repeated look-ups
// of one name skip the host evaluation. Kept in memory only, least recently used first out, at
// most PAUSE_CACHE_MAX hosts. Safe from any thread: the engine loop peeks and remembers, Ease
// flushes from its own thread. One mutex guards the map; the skip test (rush and safe-tail
// questions) runs before it is taken, so no state read happens under it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/moment/intake/hold_engine.h"

namespace kiv::moment::pause_fast {

inline constexpr std::size_t PAUSE_CACHE_MAX = 4000;
inline constexpr double TTL_HIT_SECONDS = 8.0;     // a paused verdict
inline constexpr double TTL_QUIET_SECONDS = 45.0;  // every other verdict

// The cache's key for a host: trimmed, lower case, trailing dots and one leading "www." removed,
// so a name and its "www." and dotted twins share one entry.
std::string cache_key(std::string_view host);

// Names never asked: no dot, localhost, broadcasthost, ".local", an address of this PC or its
// network, and hosts under a safe tail
// unless a rush stack or a remote-access tool is live (then only the local names are skipped).
bool skip_host(std::string_view host);

struct CachedAnswer {
    bool used = false;                    // the answer stands; no evaluation needed
    std::optional<PauseVerdict> verdict;  // with `used`; none for a skipped host's quiet answer
    // From `peek_or_hold`, unused: an earlier look-up's evaluation of the host is on its way.
    bool judging = false;
};

// A skipped or empty host answers used with (false, none, false); a live entry answers used with
// its verdict and becomes the newest; a missing or expired one answers unused.
CachedAnswer peek(std::string_view host);

// One look-up for the pause question: `peek`, and on a miss a quiet verdict kept for the host
// at once (45 s, marked as being judged), so its repeats do not evaluate it again. While that
// mark stands the answer is unused with `judging` (`peek` reads it as the quiet verdict). The
// key and the skip test are worked out once and the map is locked once.
CachedAnswer peek_or_hold(std::string_view host);

// Keeps the verdict for 8 s when paused, else 45 s; nothing for an empty or skipped host.
void remember(std::string_view host, const PauseVerdict& verdict);

// Drops the host's own entry (its twins share it), nothing else.
void forget(std::string_view host);

// An empty host clears the cache; otherwise drops the host, the names under it and its parents.
void flush(std::string_view host = {});

// Entries held now, expired ones included until they are next peeked.
std::size_t size();

}  // namespace kiv::moment::pause_fast
