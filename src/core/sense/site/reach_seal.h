// The rule that a look which failed is never shown as a pass, over the fields that a Kiv Check
// card and a payment-site check share: a result whose page stayed out of sight, and whose name
// itself carries no warning sign, becomes an "unknown" card that says so. Those records take
// these fields by deriving from `ReachedResult`. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sense/site/site_reach.h"

namespace kiv::sense {

inline constexpr std::size_t MAX_RESULT_SIGNALS = 14;

struct ReachedResult {
    std::string domain;
    std::string asked_host;
    std::string url;
    std::string error;
    std::vector<std::string> signals;  // at most MAX_RESULT_SIGNALS
    std::string verdict;
    std::string label;
    std::string plain;
    std::string card_plain;
    std::string soft_line;
    std::vector<std::string> card_facts;
    std::string next_line;
    int score_delta = 0;
    std::optional<ReachCopy> reach;
    std::string how;         // the reach's line
    std::string reach_line;  // the same line
};

// Writes the copy of `reach` (else of a name-only record with gate "denied") and its line.
void attach_reach(ReachedResult& result, const std::optional<ReachRecord>& reach = std::nullopt);

// Attaches `reach` (else the result's own, else a name-only record for its domain and URL) and,
// when it is could-not-see and no signal is a name fact, irons the result.
void seal_result(ReachedResult& result, const std::optional<ReachRecord>& reach = std::nullopt);

// The result as an "unknown" card that says Kiv could not see the page, with a could-not-see
// reach. `host` is the name shown (else the result's domain); `plain` replaces the fog line.
void iron_could_not_see(ReachedResult& result, std::string_view host = {},
                        std::string_view plain = {});

}  // namespace kiv::sense
