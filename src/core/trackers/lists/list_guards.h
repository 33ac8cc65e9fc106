// The guards that keep a collapsed feed or set from replacing a good one: a list that suddenly
// holds far fewer hosts than its last good copy is an error page or a broken mirror, not a
// smaller list. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kiv::trackers {

inline constexpr std::size_t TRACKER_FLOOR = 20;
inline constexpr std::size_t MALWARE_FLOOR = 5;
inline constexpr double COLLAPSE_RATIO = 0.5;

// A copy of one feed has collapsed when it gave no host, or when it holds fewer than half the
// hosts of its last good copy and fewer than the floor.
inline bool copy_collapsed(std::size_t hosts, std::optional<std::int64_t> last_good,
                           std::size_t floor) {
    if (hosts == 0) return true;
    if (!last_good || *last_good <= 0) return false;
    return static_cast<double>(hosts) < static_cast<double>(*last_good) * COLLAPSE_RATIO &&
           hosts < floor;
}

// A copy that holds fewer than half the hosts of its last good copy. Its hosts may still be
// used (it passed copy_collapsed), but it never replaces the cache or the last good entry.
inline bool copy_shrunk(std::size_t hosts, std::optional<std::int64_t> last_good) {
    return last_good && *last_good > 0 &&
           static_cast<double>(hosts) < static_cast<double>(*last_good) * COLLAPSE_RATIO;
}

// A whole new set is refused when a set was held before and the new one has fewer hosts than
// the floor or half the old size, whichever is larger.
inline bool set_collapsed(std::size_t previous, std::size_t now, std::size_t floor) {
    if (previous == 0) return false;
    const std::size_t half =
        static_cast<std::size_t>(static_cast<double>(previous) * COLLAPSE_RATIO);
    return now < (floor > half ? floor : half);
}

}  // namespace kiv::trackers
