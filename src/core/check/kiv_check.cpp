#include "core/check/kiv_check.h"

namespace kiv::check {

Json CheckCard::to_json() const {
    Json out = {{"verdict", verdict},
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
