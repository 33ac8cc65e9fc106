// The pattern watch: the trap memory's new shapes made visible, as a short label, a feed row, a
// desktop notice at most every 8 s and a running count in the state key `pattern_watch`.
// Threads: any thread but the engine loop (it works on the trap memory and the state file).
// Failures of the memory and of the state file are values; a failed notice is only logged.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "core/flow/notifier.h"
#include "core/sense/trap/trap_memory.h"
#include "core/sense/trap/trap_shape.h"

namespace kiv::sense {

inline constexpr double PATTERN_NOTICE_GAP_SECONDS = 8.0;
inline constexpr double PATTERN_TOAST_SECONDS = 10.0;

struct PatternNotice {
    bool new_shape = true;
    std::string label;
    std::string host;
    std::string headline;
    std::string plain;

    Json to_json() const;
};

// The last notice, as kept in the state key `pattern_watch`.
struct PatternLast {
    std::string host;
    std::string label;
    std::string shape_key;
    std::string plain;
    double at = 0;

    Json to_json() const;
};

struct PatternRecent {
    std::string label;
    int hits = 0;
    double at = 0;
};

struct PatternView {
    int shapes_known = 0;
    int new_total = 0;
    std::optional<PatternLast> last;
    std::vector<PatternRecent> recent;
    std::string line;
    bool local_only = true;
    bool watching = true;

    Json to_json() const;
};

struct PatternNoticeOptions {
    bool notify = true;  // send a desktop notice (the gap allowing)
    // Where the notice goes; empty for the shared notifier.
    std::function<bool(const flow::Toast&)> show_toast;
};

using PatternAnswer = Result<std::optional<PatternNotice>>;

// Announces a training that found a new shape: state count and last notice, feed row and
// `last_feed_line` in one state write, then the notice. None for any other training.
PatternAnswer after_train(const TrainResult& result, const PatternNoticeOptions& options = {});

// Trains the memory (backed) and announces the result.
PatternAnswer notice_look(std::string_view host, const TrapShape& look,
                          std::string_view decision = "check", std::string_view ip = {},
                          const PatternNoticeOptions& options = {});

// The look of a malware or miner block the attack response teaches: `ask` the block's category
// ("miner", "malware", else "program"), `how` "dns" for a DNS block else "proxy", `why_place`
// "phone_home". The category is kept so that the shape's label says what was blocked.
TrapShape block_look(std::string_view category, std::string_view event_type);

// The shapes watched (`limit` as the trap memory takes it), the count and the last notice.
Result<PatternView> snapshot(int limit = 6);

// A short plain label for a shape ("lookalike then pay", "clone kit", ...).
std::string soft_label(const TrapShape& shape);

}  // namespace kiv::sense
