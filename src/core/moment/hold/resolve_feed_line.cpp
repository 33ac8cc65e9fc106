/*
 * Turns an answered pause into the sentence for the feed and saves it. The wording is chosen
 * first, from the practice lines or the held lines, and the hold row is then composed around that
 * same sentence. Line, drill flag and row go out together in one state update, so they cannot be
 * stored apart.
 */
#include "core/moment/hold/resolve_feed_line.h"

#include <array>

#include "common/hook.h"
#include "common/json.h"
#include "common/logging.h"
#include "core/check/kiv_check.h"
#include "core/moment/hold/hold_decisions.h"
#include "core/persist/app_state.h"

namespace kiv::moment {
namespace {

struct PackLabel {
    std::string_view pack;
    std::string_view label;
};

constexpr std::array<PackLabel, 5> PACK_LABELS = {{
    {"gift", "gift-card"},
    {"link", "lookalike link"},
    {"download", "download"},
    {"quiz", "quiz pay"},
    {"sideload", "sideload"},
}};

// Another pack is its own label.
std::string practice_pack_label(std::string_view pack) {
    for (const PackLabel& entry : PACK_LABELS) {
        if (entry.pack == pack) return std::string(entry.label);
    }
    return std::string(pack);
}

std::string practice_line(std::string_view pack, std::string_view vault_action,
                          const std::string& outcome) {
    const std::string label = practice_pack_label(pack);
    if (vault_action == "keep_secured") return "That's it. I held a " + label + " rush";
    return "Practice. " + outcome + " after a pause (" + label + ")";
}

// The Check's feed line for a surface, verdict and outcome; none when it cannot be made, so the
// pause's own feed line or the plain line for the answer is used.
std::optional<std::string> check_feed_line(std::string_view surface, std::string_view verdict,
                                           std::string_view outcome) {
    return hook::attempt({"money_pause", "the Check's feed line", surface}, [&] {
        return std::optional(check::feed_line(surface, verdict, outcome));
    });
}

// A practice row's surface when its pause named none.
std::string practice_surface(std::string_view pack) {
    if (pack == "link") return "link";
    if (pack == "download") return "download";
    return "pay";
}

std::string held_line_for(const ResolvedPause& pause, std::string_view vault_action,
                          const std::string& outcome) {
    // With a surface, the Check's line comes first, then the pause's own line, then the bare
    // outcome; the answer-specific sentences further down are not reached. Without a surface, the
    // pause's own line goes before those sentences.
    if (!pause.check_surface.empty()) {
        if (auto line = check_feed_line(pause.check_surface, pause.legit_verdict, outcome)) {
            return *line;
        }
        return pause.feed_check.empty() ? "Kiv Check. " + outcome : pause.feed_check;
    }
    if (!pause.feed_check.empty()) return pause.feed_check;
    if (vault_action == "keep_secured") return "I held that for you. You're good.";
    if (vault_action == "this_was_me") return "Got it. I won't tap you like that here again.";
    return "Kiv Check. " + outcome;
}

}  // namespace

std::string resolve_feed_line(const ResolvedPause& pause, std::string_view vault_action) {
    const std::string outcome = outcome_label(vault_action);
    persist::StateUpdates updates;
    std::string line;
    if (pause.fire_drill_pack) {
        line = practice_line(*pause.fire_drill_pack, vault_action, outcome);
        updates.set(persist::state::FIRE_DRILL_DONE, true);
    } else {
        line = held_line_for(pause, vault_action, outcome);
    }
    updates.set(persist::state::LAST_FEED_LINE, line);
    std::optional<Json> row;
    if (pause.hold) {
        // A copy, because the pause is read-only and a practice row may need its surface filled
        // in.
        check::HoldFacts facts = *pause.hold;
        if (pause.fire_drill_pack && facts.surface.empty())
            facts.surface = practice_surface(*pause.fire_drill_pack);
        row = check::highlight_from_hold(facts, line, outcome);
        // Marks the row as practice by its pack; rows of real pauses get no such key here.
        if (pause.fire_drill_pack) (*row)["pack"] = *pause.fire_drill_pack;
    }
    // The row is merged inside the callback because it is built on the document as it stands at
    // the write. Composing it from an earlier read could drop a change saved in between.
    const persist::StateSave saved = persist::update_state([&](const Json& document) {
        Json out = updates.json();
        if (row) out.update(check::with_hold_row(document, *row).json());
        return out;
    });
    // The caller still needs the sentence, so a failed save is only logged.
    if (!saved.ok) log::get("money_pause")->debug("feed line not saved: {}", saved.error);
    return line;
}

}  // namespace kiv::moment
