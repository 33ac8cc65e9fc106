#include "core/check/kiv_check.h"

#include <utility>

namespace kiv::check {
namespace {

constexpr std::array<std::pair<CheckVerdict, std::string_view>, 4> VERDICT_WORDS = {{
    {CheckVerdict::likely_legit, "likely_legit"},
    {CheckVerdict::likely_fake, "likely_fake"},
    {CheckVerdict::caution, "caution"},
    {CheckVerdict::unknown, "unknown"},
}};

}  // namespace

std::string_view to_text(CheckVerdict verdict) {
    for (const auto& [known, word] : VERDICT_WORDS)
        if (known == verdict) return word;
    return "unknown";  // unreachable: every verdict is in the table
}

std::optional<CheckVerdict> check_verdict_from_text(std::string_view text) {
    for (const auto& [known, word] : VERDICT_WORDS)
        if (word == text) return known;
    return std::nullopt;
}

Json CheckCard::to_json() const {
    Json out = {{"verdict", std::string(to_text(verdict))},
                {"label", label},
                {"plain", plain},
                {"soft_line", soft_line},
                {"card_plain", card_plain},
                {"score_delta", score_delta},
                {"signals", signals},
                {"domain", domain},
                {"url", url},
                {"surface", surface},
                {"how", how},
                {"reach_line", reach_line}};
    const std::pair<std::string_view, const std::string*> optional_texts[] = {
        {"kicker", &kicker}, {"education_line", &education_line}, {"feed_line", &feed_line}};
    for (const auto& [key, value] : optional_texts) {
        if (!value->empty()) out[std::string(key)] = *value;
    }
    if (!error.empty()) out["error"] = error;
    if (reach) out["reach"] = reach->to_json();
    if (short_link) {
        out["short_link"] = {{"ok", short_link->ok},
                             {"start_host", short_link->start_host},
                             {"final_host", short_link->final_host},
                             {"final_url", short_link->final_url},
                             {"hops", short_link->hops},
                             {"error", short_link->error}};
    }
    return out;
}

}  // namespace kiv::check
