/*
 * Builds the answer to why a host was blocked, and reports whether the local model can help with
 * the wording. The guide summary is written first and stands as the answer; the model's text
 * replaces it only when every condition holds and the model returns something. Callers therefore
 * get a full explanation even when the model fails, and the source field says which text won.
 */
#include "core/explainer/explainer.h"

#include "core/explainer/knowledge.h"

namespace kiv::explainer {
namespace {

constexpr std::string_view GUIDE_SOURCE = "guide";
constexpr std::string_view MODEL_SOURCE = "local_slm";

// An absent value becomes JSON null, so the key is still present in the output.
Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

// Only plain words reach the prompt unchanged; anything else is not worth a model's guess.
bool fit_for_prompt(const BlockFacts& facts) {
    // "ads.example.com" comes back unchanged and passes; "my_host" comes back as "myhost",
    // differs, and keeps the guide text.
    return prompt_safe(facts.domain) == facts.domain &&
           prompt_safe(facts.category) == facts.category;
}

}  // namespace

Json ExplainerStatus::to_json() const {
    return Json{{"ok", ok},           {"mode", mode},   {"knowledge", knowledge},
                {"ai", ai.to_json()}, {"ready", ready}, {"ai_ready", ai_ready}};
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

ExplainerStatus explainer_status(LocalModel& model) {
    ExplainerStatus out;
    // This asks the runner afresh each time, which includes checking the model file.
    out.ai = model.status();
    // No in-process runtime here, so the tool is the only way to run the model.
    out.ai_ready = out.ai.model_present && (out.ai.llama_cpp || out.ai.llama_cli.has_value());
    return out;
}

BlockExplanation explain_block(LocalModel& model, std::string_view domain,
                               std::string_view category, std::string_view event_type,
                               const Json& details, bool use_ai) {
    BlockFacts facts = build_facts(domain, category, event_type, details);
    BlockExplanation out;
    out.guide_summary = facts_to_summary(facts);
    out.summary = out.guide_summary;
    out.source = GUIDE_SOURCE;
    // The cheap tests come first, so the model's files are not looked at for this decision when
    // use_ai is false.
    if (use_ai && fit_for_prompt(facts) && explainer_status(model).ai_ready) {
        if (auto text = model.generate(grounded_prompt(facts))) {
            // Copied before the move on the next line, which leaves `text` without its value.
            out.summary = *text;
            out.ai_summary = std::move(text);
            out.source = MODEL_SOURCE;
        }
    }
    // The facts are moved out only from here on, because the summary and the prompt above still
    // read them.
    out.domain = std::move(facts.domain);
    out.category = std::move(facts.category);
    out.title = std::move(facts.title);
    out.why = std::move(facts.why);
    out.risk = std::move(facts.risk);
    out.during_calls = std::move(facts.during_calls);
    out.how_stopped = std::move(facts.how_stopped);
    out.never = std::move(facts.never);
    out.owner = std::move(facts.owner);
    out.collects = std::move(facts.collects);
    out.matched_source = std::move(facts.matched_source);
    // Filled in even when the caller did not ask for the model, so it tells what could be used and
    // ai_used tells what was.
    out.ai_available = explainer_status(model).ai_ready;
    out.ai_used = out.source == MODEL_SOURCE;
    return out;
}

}  // namespace kiv::explainer
