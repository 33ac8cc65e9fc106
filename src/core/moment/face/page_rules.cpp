#include "core/moment/face/page_rules.h"

#include <utility>

#include "common/host_name.h"

namespace kiv::moment::page_face {
namespace {

// Two of the three channels lit at once, or the facts were built stacked. A page's review
// claims light the representation channel only when the warn reasons ask, on a page that takes
// something; the fog test leaves them out.
bool channels_stacked(const Facts& facts, bool urgent, bool with_reviews) {
    const bool identity = identity_channel(facts.identity);
    const bool representation = repr_channel(facts.representation, urgent) ||
                                (with_reviews && facts.reviews.integrity_fail);
    const bool routing = routing_channel(facts.routing);
    return facts.two_channels || (int{identity} + int{representation} + int{routing}) >= 2;
}

// Too little was seen to judge: nothing is asked and the name is not suspect, or one channel
// alone is lit on a name that is not suspect.
bool fogged(const Facts& facts) {
    const bool hard = identity_hard(facts.identity);
    if (!hard && !take_any(facts.take) && !facts.representation.password_form) return true;
    return !hard && !channels_stacked(facts, deadline_lit(facts), false);
}

Decision walk(std::string land, std::string_view why) {
    return {.action = Action::walk, .land = std::move(land), .why = std::string(why)};
}

}  // namespace

std::string_view action_word(Action action) {
    switch (action) {
        case Action::starve:
            return "starve";
        case Action::warn:
            return "warn";
        case Action::walk:
            return "walk";
        case Action::fog:
            return "fog";
    }
    return "walk";
}

Decision warn(std::string_view land, std::string_view why) {
    return {.action = Action::warn,
            .line = std::string(WARN_LINE),
            .land = std::string(land),
            .block = true,
            .tell = true,
            .why = std::string(why)};
}

std::string_view know_why(const Facts& facts) {
    const Identity& identity = facts.identity;
    const Representation& page = facts.representation;
    const bool take_lit = take_any(facts.take) || page.password_form;

    if (facts.power_miner) return "power_miner";
    const std::string land = landing_host(facts.routing);
    if (!land.empty() && land != normalize_host(facts.host)) return "redirect_land";
    if (!facts.wallets.empty() && take_lit) return "wallet_in_job";
    // A suspect name warns on its own, asking for nothing.
    if (identity.punycode || identity.ip_url || identity.lookalike || identity.hunt_log) {
        return "identity";
    }
    if (identity.tls_name_mismatch || identity.authenticode_mismatch) return "identity";
    if (identity.game_kit && take_lit) return "game_kit";
    if (facts.name_date.young && take_lit && !soft_tissue(facts)) return "young_name";
    if (facts.routing.remote_tool && facts.take.money) return "remote_money";
    if (page.layout_hash_known_kit && take_lit) return "kit_layout";
    if (page.hard_face && take_lit) return "kit_face";
    if (page.hard_face && page.packed_kit) return "packed_face";
    // Each sign this reason stacks on already warns above on a page that takes something; it
    // keeps its place in the reason vocabulary the kit wording reads.
    if (page.visual_soft && take_lit &&
        (page.hard_face || identity_hard(identity) || page.layout_hash_known_kit)) {
        return "visual_stack";
    }
    const bool urgent = deadline_lit(facts);
    if (urgent && take_lit &&
        (page.password_form || facts.take.password || identity_hard(identity))) {
        return "deadline_take";
    }
    if (take_lit && channels_stacked(facts, urgent, true)) return "channel_stack";
    return {};
}

bool know_bits(const Facts& facts) { return !know_why(facts).empty(); }

Decision decide(const Facts& facts) {
    std::string land = landing_host(facts.routing);
    if (facts.session_go_on) return walk(std::move(land), "go_on");
    if (const std::string_view why = know_why(facts); !why.empty()) return warn(land, why);
    if (facts.ease) return walk(std::move(land), "ease");
    if (facts.quiet_tracker || facts.quiet_malware) return {.action = Action::starve};
    // Reached only when the landing host is the host itself: a different one warned above.
    if (!land.empty()) return warn(land, "redirect_land");
    const Representation& page = facts.representation;
    if (facts.unseen && (page.get_failed || (page.ocr_empty && page.ocr_seen)) && fogged(facts)) {
        return {.action = Action::fog};
    }
    if (soft_tissue(facts)) return walk(std::move(land), "soft_walk");
    return walk(std::move(land), "quiet");
}

}  // namespace kiv::moment::page_face
