#include "core/explainer/explainer.h"

#include "common/logging.h"

namespace kiv::explainer {
namespace {

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

}  // namespace

Json ModelStatus::to_json() const {
    return Json{{"model_present", model_present},
                {"llama_cpp", llama_cpp},
                {"llama_cli", text_or_null(llama_cli)}};
}

Json ExplainerStatus::to_json() const {
    return Json{{"ok", ok},
                {"mode", mode},
                {"knowledge", knowledge},
                {"ai", ai ? ai->to_json() : Json()},
                {"ready", ready},
                {"ai_ready", ai_ready}};
}

Json BlockExplanation::to_json() const {
    return Json{{"ok", ok},
                {"domain", domain},
                {"category", category},
                {"title", title},
                {"summary", summary},
                {"guide_summary", guide_summary},
                {"ai_summary", text_or_null(ai_summary)},
                {"why", why},
                {"risk", risk},
                {"during_calls", during_calls},
                {"how_stopped", how_stopped},
                {"never", never},
                {"owner", text_or_null(owner)},
                {"collects", text_or_null(collects)},
                {"matched_source", text_or_null(matched_source)},
                {"source", source},
                {"ai_available", ai_available},
                {"ai_used", ai_used}};
}

std::optional<BlockExplanation> explain_block(std::string_view, std::string_view, std::string_view,
                                              const Json&, bool) {
    kiv::log::get("explainer")->debug("explainer not built yet: nothing explained");
    return std::nullopt;
}

ExplainerStatus explainer_status() { return ExplainerStatus{}; }

}  // namespace kiv::explainer
