// The block explainer: why one host was blocked, in plain words built from the fixed guides and
// the known-tracker table (knowledge.h), reworded by the local model runner (local_slm.h) when
// asked for and ready; and the explainer's status. Any thread; explain_block may wait for the
// model (up to its time-out), so keep it off the engine loop. The runner is borrowed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/explainer/local_slm.h"

namespace kiv::explainer {

struct ExplainerStatus {
    bool ok = true;
    std::string mode = "hybrid";
    bool knowledge = true;
    ModelStatus ai;
    bool ready = true;
    bool ai_ready = false;  // a model file and a runtime to run it
    Json to_json() const;
};

struct BlockExplanation {
    bool ok = true;
    std::string domain, category, title;
    std::string summary;  // the model's text when it was used, else the guide summary
    std::string guide_summary;
    std::optional<std::string> ai_summary;  // none when the model was not asked or not usable
    std::string why, risk, during_calls, how_stopped;
    std::vector<std::string> never;
    std::optional<std::string> owner, collects, matched_source;
    std::string source;  // "local_slm" when the model's text is the summary, else "guide"
    bool ai_available = false;
    bool ai_used = false;
    Json to_json() const;
};

// The explanation of `domain` as the caller gives it. The model is asked only with `use_ai`,
// when it is ready, and for a domain and category that are plain words (knowledge.h's
// prompt_safe leaves them unchanged); every other case gets the guide summary.
BlockExplanation explain_block(LocalModel& model, std::string_view domain,
                               std::string_view category = "tracker",
                               std::string_view event_type = {},
                               const Json& details = Json::object(), bool use_ai = true);

ExplainerStatus explainer_status(LocalModel& model);

}  // namespace kiv::explainer
