// Junk bursts: tracker and ad blocks counted per host; four within 90 s are noticed at most once
// per 120 s, as a quiet row at the top of the person's feed highlights and, for a cloak or during
// a rush, a Moment Score signal. Any thread: the hit maps sit behind one mutex; the state write
// runs under the state lock after it is released.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::trackers {

inline constexpr double JUNK_WINDOW_SECONDS = 90.0;
inline constexpr int JUNK_BURST_HITS = 4;
inline constexpr double JUNK_NOTICE_GAP_SECONDS = 120.0;
// Hosts tracked at once; the least recently hit go first beyond it.
inline constexpr std::size_t JUNK_HOSTS_KEEP = 2048;
inline constexpr std::size_t FEED_HIGHLIGHTS_KEEP = 12;

struct JunkBurst {
    std::string host;
    int count = 0;
    std::string plain;       // the line shown
    std::string cloaked_as;  // the host it hid behind, or empty
};

// Counts one tracker or ad block; a burst when the host had 4 within 90 s and no notice in
// the last 120 s. A burst writes its feed row (and, unless the quiet mode is soft, the last
// feed line) and its Moment signal; failures there are ignored.
std::optional<JunkBurst> note_junk(std::string_view host, std::string_view category = "tracker",
                                   std::string_view cloaked_as = {});
// The host's hits within the last 90 s.
int burst_count(std::string_view host);
// Hosts the burst maps hold now (bounded by JUNK_HOSTS_KEEP).
std::size_t junk_hosts_tracked();

}  // namespace kiv::trackers
