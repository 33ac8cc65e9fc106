/*
 * Turns a money pause between its live record, its served JSON and its stored row, and opens
 * pauses from evaluations. A MoneyPause becomes a SoftCaseRow through from_pause on its way to
 * storage; from_json and to_pause bring back a pending record from it. Opening runs through
 * open_from_evaluation: the Check may move the snapshot's score, then come the camera and focus
 * steps, then pause_details gathers the trap facts and emit_check gives the result. These steps
 * share one copy of the snapshot, so their order matters. No state is kept between calls.
 */
#include "core/moment/pause/money_pause.h"

#include <algorithm>

#include "common/crypto.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/moment/decide/hold_gates.h"
#include "core/moment/pause/pause_collaborators.h"
#include "core/moment/score/band.h"

namespace kiv::moment {
namespace {

// A missing key or a value that is not an array gives an empty list, and items that are not
// strings are skipped, so ["a", 3, "b"] reads as a and b.
std::vector<std::string> texts_of(const Json& object, std::string_view key) {
    std::vector<std::string> out;
    const Json* value = find_member(object, key);
    if (value == nullptr || !value->is_array()) return out;
    for (const Json& item : *value) {
        if (item.is_string()) out.push_back(item.get<std::string>());
    }
    return out;
}

// A value of the wrong type counts as missing: a stored "30" in quotes gives none, not 30.
template <class T>
std::optional<T> number_of(const Json& object, std::string_view key) {
    const Json* value = find_member(object, key);
    if (value == nullptr || !value->is_number()) return std::nullopt;
    return value->get<T>();
}

// Only a missing value becomes null; a value that is present but zero is still written as 0.
template <class T>
Json or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

template <class Record>
Json record_or_null(const std::optional<Record>& record) {
    return record ? record->to_json() : Json(nullptr);
}

// Starting from Json::array() makes an empty list come out as [] and not as null.
template <class Record>
Json records(const std::vector<Record>& list) {
    Json out = Json::array();
    for (const Record& record : list) out.push_back(record.to_json());
    return out;
}

}  // namespace

// Writes only what is set, so an ordinary pause has few keys here. The html and legit fields are
// left out on purpose of size or not: neither has a key, and a new field stays out too until it is
// added here.
Json PauseDetails::to_json() const {
    Json out = Json::object();
    if (fire_drill) out["fire_drill"] = true;
    if (demo) out["demo"] = true;
    const std::pair<std::string_view, const std::string*> texts[] = {
        {"start_host", &start_host},
        {"open_redirect_land", &open_redirect_land},
        {"land", &land},
        {"link_out", &link_out},
        {"scam_why", &scam_why},
        {"layout_hash", &layout_hash},
        {"alone_line", &alone_line},
        {"you_ip", &you_ip},
        {"site_ip", &site_ip},
        {"trap_ip", &trap_ip},
        {"niche", &niche},
        {"page_stack_hint", &page_stack_hint},
        {"destination_host", &destination_host},
        {"route", &route},
        {"fire_drill_pack", &fire_drill_pack},
        {"check_surface", &check_surface},
        {"note", &note},
    };
    for (const auto& [key, value] : texts) {
        if (!value->empty()) out[std::string(key)] = *value;
    }
    if (kit_warn) out["kit_warn"] = true;
    if (!functions.empty()) out["functions"] = functions;
    if (trap) out["trap"] = trap->to_json();
    if (wire) out["wire"] = wire->to_json();
    if (moment) out["moment"] = moment->to_json();
    return out;
}

// Reads back the flags, the texts and the functions list. The trap, wire and moment that to_json
// writes are not read, so a restored pause has none of them. A value that is not an object gives
// the defaults.
PauseDetails PauseDetails::from_json(const Json& stored) {
    PauseDetails d;
    if (!stored.is_object()) return d;
    d.fire_drill = is_truthy(find_member(stored, "fire_drill"));
    d.demo = is_truthy(find_member(stored, "demo"));
    d.kit_warn = is_truthy(find_member(stored, "kit_warn"));
    std::pair<std::string_view, std::string*> texts[] = {
        {"start_host", &d.start_host},
        {"open_redirect_land", &d.open_redirect_land},
        {"land", &d.land},
        {"link_out", &d.link_out},
        {"scam_why", &d.scam_why},
        {"layout_hash", &d.layout_hash},
        {"alone_line", &d.alone_line},
        {"you_ip", &d.you_ip},
        {"site_ip", &d.site_ip},
        {"trap_ip", &d.trap_ip},
        {"niche", &d.niche},
        {"page_stack_hint", &d.page_stack_hint},
        {"destination_host", &d.destination_host},
        {"route", &d.route},
        {"fire_drill_pack", &d.fire_drill_pack},
        {"check_surface", &d.check_surface},
        {"note", &d.note},
    };
    // The table points into d, so this loop fills the fields in place. A text key added to to_json
    // needs its pair in this table as well, or it is lost on the way back.
    for (auto& [key, value] : texts) *value = string_member(stored, key);
    d.functions = texts_of(stored, "functions");
    return d;
}

Json PageMarkers::to_json() const {
    Json out = Json::object();
    const std::pair<std::string_view, const std::optional<bool>*> flags[] = {
        {"password_form", &password_form},   {"login_copy", &login_copy},
        {"money_copy", &money_copy},         {"urgent_copy", &urgent_copy},
        {"gift_copy", &gift_copy},           {"crypto_copy", &crypto_copy},
        {"wire_copy", &wire_copy},           {"remote_copy", &remote_copy},
        {"download_copy", &download_copy},   {"brand_in_page", &brand_in_page},
        {"brand_mismatch", &brand_mismatch},
    };
    for (const auto& [key, value] : flags) {
        // The first star follows the pointer and the second opens the optional, so a marker set to
        // false is written as false while an unset one has no key.
        if (*value) out[std::string(key)] = **value;
    }
    if (title) out["title"] = *title;
    if (snippet) out["snippet"] = *snippet;
    if (could_not_see) out["could_not_see"] = *could_not_see;
    return out;
}

Json PauseXp::to_json() const {
    Json out = {{"gained", gained}, {"leveled_up", leveled_up}};
    if (!reason.empty()) out["reason"] = reason;
    return out;
}

// The keys in the literal are present in every served pause, with null, an empty object or an
// empty value where nothing is known. The keys added after it appear only when they are set, so a
// reader has to test for those.
Json MoneyPause::to_json(GateNonce nonce) const {
    // The nonce needs both the caller's GateNonce::shown and a value to show. In the other cases
    // the gate_nonce key stays and holds null, and the default argument withholds it.
    const bool show_nonce = nonce == GateNonce::shown && !gate_nonce.empty();
    Json out = {
        {"id", id},
        {"hold_class", hold_class},
        {"surface", surface},
        {"source", source},
        {"domain", domain},
        {"display_host", display_host},
        {"ascii_host", ascii_host},
        {"reason", reason},
        {"details", details.to_json()},
        {"require_ritual", require_ritual},
        {"band", band},
        {"moment_score", or_null(moment_score)},
        {"moment_signals", moment_signals},
        {"why_held", records(why_held)},
        {"legit", record_or_null(legit)},
        {"status", status},
        {"created_at", created_at},
        {"headline", headline},
        {"plain", plain},
        {"script_id", script_id},
        {"cool_hint", cool_hint},
        {"cool_seconds", cool_seconds},
        {"cool_until", cool_until > 0 ? Json(cool_until) : Json(nullptr)},
        {"rails", rails},
        {"require_word", require_word},
        {"hide_bypass", hide_bypass},
        {"gate_nonce", show_nonce ? Json(gate_nonce) : Json(nullptr)},
        {"education_line", education_line},
        {"route_line", route_line},
        {"limit_line", limit_line},
        {"kit_warn", kit_warn},
        {"cta_primary", cta_primary},
        {"checklist", records(checklist)},
        {"ask_two", records(ask_two)},
        {"safe_word_set", safe_word_set},
        {"house_key_unread", house_key_unread},
        {"safe_word_prompt", safe_word_prompt},
        {"help_mode", help_mode},
        {"message_fee_usd", message_fee_usd},
        {"slm_ready", slm_ready},
        {"slm_label", slm_label},
        {"message_label", message_label},
        {"bridge", bridge ? bridge->to_json() : Json::object()},
        {"card_plain", card_plain},
        {"you_ip", you_ip},
        {"site_ip", site_ip},
        {"kiv_check", record_or_null(kiv_check)},
        {"check_surface", check_surface},
        {"check_line", check_line},
        {"check_verdict", check_verdict},
        {"legit_label", legit_label},
        {"legit_plain", legit_plain},
        {"legit_verdict", legit_verdict},
        {"feed_check", feed_check},
        {"reach", record_or_null(reach)},
        {"reach_line", reach_line},
        {"how", how},
        {"kicker", kicker},
        {"screen_look", record_or_null(screen_look)},
        {"xp", xp.to_json()},
        {"body", record_or_null(body)},
    };
    if (!decision.empty()) out["decision"] = decision;
    if (!vault_action.empty()) out["vault_action"] = vault_action;
    if (resolved_at > 0) out["resolved_at"] = resolved_at;
    // access_kind is served only together with access, so a kind left on a record without the flag
    // does not reach the reader.
    if (access) {
        out["access"] = true;
        out["access_kind"] = access_kind;
    }
    const std::pair<std::string_view, const std::string*> opener_texts[] = {
        {"check_kind", &check_kind}, {"brand", &brand}, {"action", &action}, {"verdict", &verdict}};
    for (const auto& [key, value] : opener_texts) {
        if (!value->empty()) out[std::string(key)] = *value;
    }
    if (blocked) out["blocked"] = true;
    if (pasted_link) out["pasted_link"] = true;
    if (!ask_kiv_proof.empty()) out["ask_kiv_proof"] = ask_kiv_proof;
    return out;
}

// No nonce gives an empty string and not the digest of empty input, so the other code can tell
// with empty() that a pause has no nonce.
std::string gate_nonce_hash(std::string_view nonce) {
    return nonce.empty() ? std::string() : sha256_hex(nonce);
}

// Copies the nonce's hash and never the nonce itself, so a row made here cannot give the nonce
// back.
SoftCaseRow SoftCaseRow::from_pause(const MoneyPause& pause) {
    SoftCaseRow row;
    row.id = pause.id;
    row.domain = pause.domain;
    row.reason = pause.reason;
    row.band = pause.band;
    row.status = pause.status;
    row.created_at = pause.created_at;
    row.cool_seconds = pause.cool_seconds;
    // The record uses 0 for "not set" and the row uses a missing value, which to_json stores as
    // null; to_pause turns it back into 0.
    if (pause.cool_until > 0) row.cool_until = pause.cool_until;
    row.gate_nonce_hash = pause.gate_nonce_hash;
    row.headline = pause.headline;
    row.plain = pause.plain;
    row.script_id = pause.script_id;
    row.source = pause.source;
    row.check_surface = pause.check_surface;
    row.hide_bypass = pause.hide_bypass;
    row.rails = pause.rails;
    row.details = pause.details;
    return row;
}

// The key gate_nonce holds the hash here, whereas in MoneyPause::to_json the same key holds the
// nonce itself. from_json reads it back into gate_nonce_hash, so the two forms must not be mixed.
Json SoftCaseRow::to_json() const {
    return Json{
        {"id", id},
        {"domain", domain},
        {"reason", reason},
        {"band", band},
        {"status", status},
        {"created_at", or_null(created_at)},
        {"cool_seconds", or_null(cool_seconds)},
        {"cool_until", or_null(cool_until)},
        {"gate_nonce", gate_nonce_hash.empty() ? Json(nullptr) : Json(gate_nonce_hash)},
        {"headline", headline},
        {"plain", plain},
        {"script_id", script_id},
        {"source", source},
        {"check_surface", check_surface},
        {"hide_bypass", hide_bypass},
        {"rails", rails},
        {"details", details.to_json()},
    };
}

// Fields are read leniently: a number of the wrong type becomes a missing value and does not
// reject the row. Only a stored value that is not an object gives none.
std::optional<SoftCaseRow> SoftCaseRow::from_json(const Json& stored) {
    if (!stored.is_object()) return std::nullopt;
    SoftCaseRow row;
    // The id is trimmed because resolve_pause trims the id it is given before the look-up; an id
    // stored with spaces around it would not match.
    row.id = trim(string_member(stored, "id"));
    row.domain = string_member(stored, "domain");
    row.reason = string_member(stored, "reason");
    row.band = string_member(stored, "band");
    row.status = string_member(stored, "status");
    row.created_at = number_of<double>(stored, "created_at");
    row.cool_seconds = number_of<int>(stored, "cool_seconds");
    row.cool_until = number_of<double>(stored, "cool_until");
    row.gate_nonce_hash = string_member(stored, "gate_nonce");
    row.headline = string_member(stored, "headline");
    row.plain = string_member(stored, "plain");
    row.script_id = string_member(stored, "script_id");
    row.source = string_member(stored, "source");
    row.check_surface = string_member(stored, "check_surface");
    row.hide_bypass = is_truthy(find_member(stored, "hide_bypass"));
    row.rails = texts_of(stored, "rails");
    if (const Json* details = find_member(stored, "details"))
        row.details = PauseDetails::from_json(*details);
    return row;
}

// The status is set to pending whatever the row says. The plain nonce stays empty, since the row
// has only its hash. A missing cool_until becomes 0, and the end of the wait is then worked out
// from created_at and cool_seconds: 1000 and 30 give 1030.
MoneyPause SoftCaseRow::to_pause() const {
    MoneyPause pause;
    pause.id = id;
    pause.domain = domain;
    pause.reason = reason;
    pause.band = band;
    pause.status = "pending";
    pause.created_at = created_at.value_or(0);
    pause.cool_seconds = cool_seconds.value_or(0);
    pause.cool_until = cool_until.value_or(0);
    pause.gate_nonce_hash = gate_nonce_hash;
    pause.headline = headline;
    pause.plain = plain;
    pause.script_id = script_id;
    pause.source = source;
    pause.check_surface = check_surface;
    pause.hide_bypass = hide_bypass;
    pause.rails = rails;
    pause.details = details;
    // The row has no kit_warn of its own, so the flag is taken from the details; the answer gates
    // read it to lift the cooling wait.
    pause.kit_warn = details.kit_warn;
    return pause;
}

namespace {

// An evaluation that left the question open counts as no pause.
bool should_pause(const MomentSnapshot& snapshot) { return snapshot.should_pause.value_or(false); }

// Runs the Check the pause will carry and lets its card move the score and the band.
void run_check(MomentSnapshot& snapshot, const PauseCollaborators& with) {
    const std::string domain = snapshot.domain.value_or("");
    // Without a domain there is nothing to check, and a snapshot that already carries a card is
    // not checked or scored a second time.
    if (domain.empty() || snapshot.legit) return;
    std::string reason = snapshot.reason.value_or("");
    // The default goes into the local copy only; snapshot.reason stays as it was, which is why
    // open_from_evaluation fills in the same default again.
    if (reason.empty()) reason = "money_pattern";
    check::CheckRequest request{.reason = reason};
    if (snapshot.deception && snapshot.deception->short_link)
        request.url = snapshot.deception->short_link->start_url;
    const std::optional<check::CheckCard> card = with.check(domain, request);
    if (!card) return;
    // The card is stored and the score moved before either gate is called, so both gates get a
    // snapshot that already has the Check's result.
    snapshot.legit = card;
    move_score(snapshot, card->score_delta);
    const std::string mode = snapshot.mode.empty() ? "soft" : snapshot.mode;
    if (card->verdict == check::CheckVerdict::likely_fake) {
        // This fallback differs from the one above: for a snapshot with no reason the Check is
        // asked about money_pattern, but the forced hold is given deception.
        with.forced_hold(snapshot, snapshot.reason.value_or("deception"));
    } else {
        with.soft_gate(snapshot, mode, reason, *card);
    }
}

// Whether the person is looking at this moment; a download or a deception hit always is.
bool passes_focus(const MomentSnapshot& snapshot, const PauseCollaborators& with) {
    const std::string band = snapshot.band;
    // Either the ritual or a holding band is enough to count as stacked, and an unset ritual
    // counts as no.
    const bool stacked = snapshot.require_ritual.value_or(false) || band_holds(band);
    const std::string domain = snapshot.domain.value_or("");
    if (!with.surface_check(domain, stacked, band)) {
        const bool always = snapshot.deception && snapshot.deception->kind == "deception";
        if (!always) return false;
    }
    // Reached only when the surface check agrees or the deception kind overrides its refusal, so a
    // snapshot dropped above begins no moment.
    with.begin_moment(domain);
    return true;
}

}  // namespace

// Without a trap the details hold the snapshot and nothing else. With one, the addresses come from
// the paired wire result and not straight from the trap, so that details.wire and the flat address
// fields agree.
PauseDetails pause_details(const MomentSnapshot& snapshot, const PauseCollaborators& with) {
    PauseDetails details;
    details.moment = snapshot;
    if (!snapshot.trap) return details;
    const sense::TrapResult& trap = *snapshot.trap;
    details.trap = trap;
    const std::string domain = snapshot.domain.value_or("");
    // The last DNS address of the domain is preferred and the trap's own address fills in when
    // there is none. With neither, trap_ip stays empty and the pair is asked with an empty site
    // address.
    std::string site_ip = domain.empty() ? std::string() : with.last_dns_ip(domain);
    if (site_ip.empty()) site_ip = trap.site_ip;
    if (!site_ip.empty()) details.trap_ip = site_ip;
    const sense::WirePair wire =
        with.pair({.you_ip = trap.you_ip, .site_ip = site_ip, .host = domain});
    details.wire = wire;
    details.you_ip = wire.you_ip;
    details.site_ip = wire.site_ip;
    // The line is kept only when the pair knows at least one of the two addresses.
    if (!wire.you_ip.empty() || !wire.site_ip.empty()) details.alone_line = trap.alone_line;
    details.niche = trap.niche;
    details.functions = trap.functions;
    details.page_stack_hint = trap.page_stack_hint;
    // The prefix is five characters long, which is what substr(5) cuts off: "land:abc" gives the
    // destination abc and the route "landed on abc". Any other link reason leaves both fields
    // empty.
    if (trap.look.why_link.starts_with("land:")) {
        details.destination_host = trap.look.why_link.substr(5);
        details.route = "landed on " + details.destination_host;
    }
    return details;
}

std::optional<MoneyPause> maybe_create_from_evaluation(const MomentSnapshot& snapshot,
                                                       std::string_view source) {
    return open_from_evaluation(snapshot, source, default_pause_collaborators());
}

// Takes the snapshot by value because run_check changes it; the caller's own snapshot stays as it
// was. None means that the snapshot should not pause, that the focus step dropped it, or that
// emit_check gave none.
std::optional<MoneyPause> open_from_evaluation(MomentSnapshot snapshot, std::string_view source,
                                               const PauseCollaborators& with) {
    if (!should_pause(snapshot)) return std::nullopt;
    run_check(snapshot, with);
    // Asked again because the Check has worked on the snapshot since the first test; a snapshot
    // that no longer should pause leaves before the camera and focus steps.
    if (!should_pause(snapshot)) return std::nullopt;
    const std::string domain = snapshot.domain.value_or("");
    if (!domain.empty()) with.camera_need(domain);
    if (!passes_focus(snapshot, with)) return std::nullopt;
    if (!should_pause(snapshot)) return std::nullopt;
    std::string reason = snapshot.reason.value_or("");
    if (reason.empty()) reason = "money_pattern";
    // Built after the Check, so the reason, ritual, band and details come from the updated
    // snapshot. An empty band becomes hold. The snapshot travels twice, as moment and inside the
    // details.
    PauseRequest request{
        .source = std::string(source),
        .domain = domain,
        .reason = reason,
        .details = pause_details(snapshot, with),
        .require_ritual = snapshot.require_ritual.value_or(false),
        .band = snapshot.band.empty() ? "hold" : snapshot.band,
        .moment = snapshot,
    };
    return with.emit_check(request);
}

}  // namespace kiv::moment
