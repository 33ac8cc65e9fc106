// Junk bursts: tracker and ad blocks counted per host; four within 90 s are noticed at most once
// per 120 s, as a quiet row at the top of the person's feed highlights and, for a cloak or during
// a rush, a Moment Score signal. The feed rows reach the state file at most once a second: rows
// of later bursts wait and go with the next write that is due (write_junk_state). Any thread: the
// hit maps sit behind one mutex, the waiting rows behind another; the state write runs without
// either held.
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
// Hit times kept per host, the newest; a host's count reads at most this many.
inline constexpr std::size_t JUNK_HITS_KEEP = 8;
// The least time between two writes of the burst rows to the state file.
inline constexpr double JUNK_STATE_WRITE_GAP_SECONDS = 1.0;

struct JunkBurst {
    std::string host;
    int count = 0;
    std::string plain;       // the line shown
    std::string cloaked_as;  // the host it hid behind, or empty
};

// Counts one tracker or ad block; a burst when the host had 4 within 90 s and no notice in
// the last 120 s. A burst records its Moment signal and queues its feed row (and, unless the
// quiet mode is soft, the last feed line), written at once when the last write is a second old;
// failures there are ignored.
std::optional<JunkBurst> note_junk(std::string_view host, std::string_view category = "tracker",
                                   std::string_view cloaked_as = {});
// Writes the waiting feed rows when the last write is a second old, or at once when `force`
// (the flow's stop). Nothing when no row waits.
void write_junk_state(bool force);
// The host's hits within the last 90 s (at most JUNK_HITS_KEEP).
int burst_count(std::string_view host);
// Hosts the burst maps hold now (bounded by JUNK_HOSTS_KEEP).
std::size_t junk_hosts_tracked();

}  // namespace kiv::trackers
