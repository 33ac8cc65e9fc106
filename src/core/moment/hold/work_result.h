// The pulse's account of Kiv's recent work: the work result (its line, a few wins, the counts)
// and the session's summary line. Pure; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/json.h"
#include "core/moment/hold/quiet_rows.h"

namespace kiv::moment {

inline constexpr double PULSE_WINDOW_SECONDS = 900;
inline constexpr int PULSE_WINDOW_MINUTES = 15;
inline constexpr std::string_view WORK_EFFICIENCY =
    "Results stay quiet: Kiv Checks and what Kiv stopped. Not a following-you dashboard.";

// Stored events of the last 15 minutes, by kind; a stored row that stands for repeats counts
// each of them.
struct WindowCounts {
    std::int64_t attacks = 0;  // malware or miner
    std::int64_t money = 0;
    std::int64_t junk = 0;    // tracker, ad or custom
    std::int64_t blocks = 0;  // dns_block, proxy_block or hold_pause

    // The junk count, else the block count.
    std::int64_t junk_or_blocks() const { return junk != 0 ? junk : blocks; }
};

struct WorkWin {
    std::string line;
    std::string surface;
    std::string outcome;
    Json at = nullptr;

    Json to_json() const;
};

struct WorkResult {
    std::string line;
    std::vector<WorkWin> wins;  // at most 4
    std::int64_t held_total = 0;
    std::int64_t held_week = 0;
    std::int64_t quiet_clears_15 = 0;
    std::int64_t unsafe_15 = 0;
    std::int64_t money_signals_15 = 0;
    std::int64_t freedom_cleaned = 0;
    std::vector<QuietRow> named;  // at most 8
    std::string efficiency{WORK_EFFICIENCY};

    Json to_json() const;
};

struct WorkFacts {
    WindowCounts counts;
    std::int64_t held_total = 0;       // vault_held_count
    std::int64_t held_week = 0;        // the running week's held count
    std::int64_t freedom_cleaned = 0;  // requests the browsing-freedom filter cleaned
    bool watching = true;
};

// `state` gives the feed highlights the wins fall back on.
WorkResult work_result(const Json& state, const WorkFacts& facts, std::span<const QuietRow> quiet);

// The session line: the held warnings, the sensors on, the unsafe stop or the quieter junk,
// joined by ", "; the free line when there is nothing to say.
std::string session_summary(std::span<const std::string> sensor_labels, std::int64_t junk_or_blocks,
                            std::int64_t attacks, std::int64_t money, std::int64_t held_total);

}  // namespace kiv::moment
