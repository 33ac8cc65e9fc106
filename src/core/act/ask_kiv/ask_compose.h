// Ask Kiv's composition: the enrichment of a hold's facts (why, script, saw and, with nothing
// held, now lines) and the answer strung from them, or the calm status when nothing is held.
// What the status board says reaches it as a BoardGlance the caller read. Plain functions; any
// thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/act/ask_kiv/hold_facts.h"
#include "core/sense/pc/connection_scan.h"

namespace kiv::act::ask_kiv {

// The parts of the status board's summary that Ask speaks from.
struct BoardGlance {
    int pending_checks = 0;  // the board's check section
    std::string check_headline;
    std::vector<std::string> check_lines;
    std::string name_date_line;
    bool needs_you = false;  // the board's overall section
    bool watching = false;
    std::string status;
    std::string headline;
    std::string subline;
};

// What enrichment reads besides the facts; the defaults are the program's.
struct NowSources {
    std::optional<BoardGlance> board;                        // none: the board could not be read
    std::function<bool()> coverage_watching;                 // empty: the health probe's
    std::function<std::vector<sense::FeederRow>()> feeders;  // empty: the last scan's rows
};

// The facts with why_lines, script_line, saw_lines and, without a hold, now_lines.
HoldFacts enrich_for_compose(HoldFacts facts, const NowSources& now = {});

// The answer: the hold answer in seven steps, or with nothing held the calm status from the
// board (none: no calm line) followed by the now lines.
std::string compose(const HoldFacts& facts, const std::optional<BoardGlance>& board);

}  // namespace kiv::act::ask_kiv
