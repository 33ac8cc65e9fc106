// The block explainer: a plain explanation of one blocked site from the guides, with a local
// language model's summary when asked for and ready, and the explainer's status. Any thread;
// explain_block may block while the model runs, so callers keep it off the engine loop.
// Not built yet: the explainer, brought by the check subsystem. Meanwhile it explains nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace kiv::explainer {

// The local model's readiness as the explainer reads it.
struct ModelStatus {
    bool model_present = false;
    bool llama_cpp = false;
    std::optional<std::string> llama_cli;  // the command-line runner's path
    Json to_json() const;
};

struct ExplainerStatus {
    bool ok = false;
    std::string mode;
    bool knowledge = false;
    std::optional<ModelStatus> ai;
    bool ready = false;
    bool ai_ready = false;
    Json to_json() const;
};

struct BlockExplanation {
    bool ok = true;
    std::string domain, category, title, summary, guide_summary;
    std::optional<std::string> ai_summary;
    std::string why, risk, during_calls, how_stopped;
    std::vector<std::string> never;
    std::optional<std::string> owner, collects, matched_source;
    std::string source;
    bool ai_available = false;
    bool ai_used = false;
    Json to_json() const;
};

// The explanation of `domain` as the caller gives it; none while the explainer cannot explain.
std::optional<BlockExplanation> explain_block(std::string_view domain,
                                              std::string_view category = "tracker",
                                              std::string_view event_type = {},
                                              const Json& details = Json::object(),
                                              bool use_ai = true);

ExplainerStatus explainer_status();

}  // namespace kiv::explainer
