/*
 * Turns a computed score snapshot into the look that callers show or store. Everything meets in
 * `from_snap`: `score` and `look_host` obtain a snapshot, and it derives the band, the shared
 * tissue part, the feature rows and the spoken lines from it. The snapshot is kept inside the
 * look, so that `to_json` can add the keys the look has not written itself. The file holds no
 * state of its own.
 */
#include "core/moment/score/moment_look.h"

#include <utility>

#include "common/host_name.h"
#include "common/text.h"
#include "core/moment/score/band.h"
#include "core/moment/score/moment_rails.h"
#include "core/voice/kiv_voice_card.h"

namespace kiv::moment {
namespace {

std::vector<std::string> first_facts(const std::vector<std::string>& signals) {
    const std::size_t count = std::min(signals.size(), LOOK_MAX_FACTS);
    return {signals.begin(), signals.begin() + static_cast<std::ptrdiff_t>(count)};
}

// The winning events with some evidence first, then the signals; habit marks are no feature.
std::vector<tissue::FeatureRow> feature_rows(const MomentSnapshot& snapshot) {
    std::vector<tissue::FeatureRow> rows;
    for (const WinningEvent& event : snapshot.winning) {
        if (rows.size() == LOOK_MAX_FEATURES) return rows;
        // Reason wins over domain, and domain over rail. An event with rail "deception", domain
        // "x.com" and reason "punycode" gives the row ("deception", "x.com", "punycode"). An event
        // with none of the three is skipped and uses up no slot.
        const std::string& evidence = !event.reason.empty()   ? event.reason
                                      : !event.domain.empty() ? event.domain
                                                              : event.rail;
        if (evidence.empty()) continue;
        rows.push_back(tissue::feature(event.rail.empty() ? "signal" : event.rail,
                                       event.domain.empty() ? event.reason : event.domain,
                                       evidence));
    }
    for (const std::string& signal : snapshot.signals) {
        if (rows.size() == LOOK_MAX_FEATURES) return rows;
        if (signal.empty() || signal.starts_with("habit_dampen:")) continue;
        // A signal without a colon is its own first part, because `find` then gives npos and
        // `substr` takes the whole text.
        rows.push_back(tissue::feature(signal.substr(0, signal.find(':')), signal, signal));
    }
    return rows;
}

MomentLook evaluate_host_look(std::string_view host, std::string_view reason,
                              std::string_view quiet_mode) {
    return from_snap(evaluate_host(host, reason, quiet_mode));
}

}  // namespace

Json MomentLook::to_json() const {
    Json out = TissueLook::to_json();
    // The first writer of a key wins, so the order of the calls below is the precedence: tissue
    // keys, then the moment's, then the snapshot's.
    const auto add = [&out](const std::string& key, Json value) {
        if (!out.contains(key)) out[key] = std::move(value);
    };
    Json rows = Json::array();
    for (const tissue::FeatureRow& row : features) rows.push_back(row.to_json());
    add("score", score);
    add("band", band);
    add("mode", mode);
    add("thresholds",
        {{"whisper", thresholds.whisper}, {"hold", thresholds.hold}, {"full", thresholds.full}});
    add("features", std::move(rows));
    add("schema", schema);
    add("unwanted_land", unwanted_land);
    add("reason", reason);
    add("domain", domain);
    add("kicker", kicker);
    add("line", line);
    add("fact_line", fact_line);
    // Held in a named value because `items()` only refers to the object it walks.
    const Json rest = snapshot.to_json();
    for (const auto& [key, value] : rest.items()) add(key, value);
    return out;
}

MomentLook from_snap(const MomentSnapshot& snapshot) {
    MomentLook look;
    look.band = snapshot.band.empty() ? "quiet" : snapshot.band;
    // Assigns the base part alone, so the band set above survives. The band has to come first,
    // since the decision is derived from it.
    static_cast<tissue::TissueLook&>(look) = tissue::look({
        .tissue = std::string(TISSUE),
        .kin = std::string(KIN),
        .follows = {FOLLOWS.begin(), FOLLOWS.end()},
        .decision = tissue::decision_for_band(look.band),
        .facts = first_facts(snapshot.signals),
        .honest = std::string(HONEST),
    });
    look.score = snapshot.score;
    look.mode = snapshot.mode;
    look.thresholds = snapshot.thresholds;
    look.features = feature_rows(snapshot);
    look.schema = MOMENT_SCHEMA;
    look.unwanted_land = snapshot.unwanted_land;
    look.reason = snapshot.reason.value_or("");
    look.domain = snapshot.domain.value_or("");

    // The voice speaks for a check the score asks for even where the band alone would walk.
    const std::string script = trim(snapshot.script_line.value_or(""));
    // `unwanted` does not rest on the snapshot's flag alone: a reason such as "punycode" sets it
    // even when the flag is false.
    const voice::MomentCardFacts voice{
        .band = look.band,
        .reason = look.reason,
        .host = look.domain,
        .script_line = script,
        .check = band_holds(look.band) || snapshot.should_pause.value_or(false),
        .unwanted = snapshot.unwanted_land || unwanted_reason(look.reason),
        .require_ritual = snapshot.require_ritual.value_or(false),
        .stacked = rush_stack_active(&snapshot),
    };
    look.kicker = voice::moment_kicker(voice);
    look.line = voice::moment_line(voice);
    look.fact_line = voice::moment_fact_line(voice);
    look.snapshot = snapshot;
    return look;
}

bool is_unwanted(std::string_view reason, const sense::DeceptionHit* deception) {
    // The rail is left empty, so the deception-rail rule cannot apply here; the reason's words and
    // the finding decide.
    return unwanted_reason(reason, {}, deception);
}

MomentEvent observe(std::string_view kind, std::string_view domain, std::string_view reason,
                    std::string_view rail) {
    return record_signal(kind, domain, reason, rail);
}

MomentLook score(std::string_view quiet_mode) { return from_snap(compute_score(quiet_mode)); }

MomentLook look_host(std::string_view raw_host, std::string_view raw_reason,
                     std::string_view quiet_mode) {
    const std::string host = normalize_host(raw_host);
    const std::string reason = trim(raw_reason);
    // Both must survive cleaning. A reason without a host is dropped, and the window's score
    // answers instead.
    if (!host.empty() && !reason.empty()) return evaluate_host_look(host, reason, quiet_mode);
    MomentSnapshot snapshot = compute_score(quiet_mode);
    // Only labels the snapshot; the score was computed before and does not change.
    if (!host.empty()) snapshot.domain = host;
    return from_snap(snapshot);
}

}  // namespace kiv::moment
