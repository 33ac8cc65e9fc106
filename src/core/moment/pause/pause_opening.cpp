/*
 * Turns a request to pause a host into one pending record. While it holds the pending table,
 * create_pause refuses a recent repeat, then refreshes an open pause of the same story or builds
 * and stores a new one; counting, notices and sensor covering follow once the table is released. A
 * new record is worded in layers: script, decoy, kit warning, address lines, foresee, Check, then
 * the moment's script line. A later layer can overwrite an earlier one, so their order matters.
 * attach_screen_look adds the look to the stored record by its id.
 */
#include "core/moment/pause/pause_opening.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "common/clock.h"
#include "common/crypto.h"
#include "common/text.h"
#include "core/moment/intake/hold_engine.h"
#include "core/moment/pause/pause_gate.h"
#include "core/moment/pause/pending_pauses.h"
#include "core/moment/score/band.h"
#include "core/moment/score/moment_rails.h"
#include "core/voice/kiv_voice_card.h"
#include "core/voice/kiv_voice_notices.h"

namespace kiv::moment {
namespace {

using namespace std::string_view_literals;

// Searched for as fragments of the reason and domain by surface_for, so the reason
// "shortener_cloaked" counts as a link through "shortener".
constexpr std::array LINK_WORDS = {"lookalike"sv, "punycode"sv, "ip_literal"sv, "email_site"sv,
                                   "shortener"sv};
// Reasons, matched whole, for which the moment's script line has the last word on `plain`, even
// over the Check. Those also in FALLBACK_LINE_REASONS get a stock line when the moment has none
// and `plain` is still empty.
constexpr std::array SCRIPT_LINE_REASONS = {
    "lookalike"sv,    "punycode"sv,          "ip_literal"sv, "shortener"sv,
    "short_hide"sv,   "shortener_cloaked"sv, "email_site"sv, "sensor_stack"sv,
    "sensor_drain"sv, "sensor_eavesdrop"sv};
constexpr std::array FALLBACK_LINE_REASONS = {"short_hide"sv, "shortener_cloaked"sv,
                                              "sensor_stack"sv, "sensor_drain"sv,
                                              "sensor_eavesdrop"sv};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Either mark is enough. A drill skips merging, gets the practice timer and an empty XP record,
// and has no screen look scheduled.
bool is_fire_drill(const PauseRequest& request) {
    return request.source == "fire_drill" || (request.details && request.details->fire_drill);
}

// Returns a copy, so a field can be passed as its own fallback: an empty new value then leaves the
// field as it was.
std::string or_else(const std::string& value, const std::string& fallback) {
    return value.empty() ? fallback : value;
}

// Step 1: true when the same story opened less than 180 s ago. Records now either way.
bool repeat_opening(PendingTable& table, const std::string& key, double now) {
    const auto last = table.recent_hosts.find(key);
    if (last != table.recent_hosts.end() && now - last->second < DEDUP_SECONDS) return true;
    // Reached only when the opening is let through, so a refused repeat does not stretch the
    // window: openings at 0, 100 and 190 s give open, repeat, open.
    table.recent_hosts[key] = now;
    // Keeps the map from growing without end. The key just written has age 0 and stays.
    std::erase_if(table.recent_hosts,
                  [&](const auto& entry) { return now - entry.second > DEDUP_KEY_SECONDS; });
    return false;
}

// An empty `script_id` matches the first pause that is not a drill. The pointer leads into the
// table, so use it only while the table is locked and before `pauses` changes.
MoneyPause* first_mergeable(PendingTable& table, std::string_view script_id = {}) {
    for (MoneyPause& pause : table.pauses) {
        if (pause.details.fire_drill || pause.source == "fire_drill") continue;
        if (script_id.empty() || pause.script_id == script_id) return &pause;
    }
    return nullptr;
}

std::string quiet_mode_of(const std::optional<MomentSnapshot>& moment) {
    if (moment && !moment->mode.empty()) return moment->mode;
    return get_quiet_mode();
}

// Step 3: the open pause this opening refreshes instead of making a second card.
MoneyPause* merge_target(PendingTable& table, const PauseRequest& request,
                         const PauseScriptLines& script, const PauseCollaborators& with) {
    const std::optional<MomentSnapshot>& moment = request.moment;
    // A chain needs at least two stages. A moment with one or none falls back to the stages the
    // collaborator knows for the quiet mode.
    std::vector<std::string> stages = moment ? moment->chain_stages : std::vector<std::string>{};
    if (stages.size() < 2) stages = with.chain_stages(quiet_mode_of(moment));
    if (stages.size() >= 2) {
        std::optional<std::string> line = moment ? moment->script_line : std::nullopt;
        if (!line) line = with.chain_line();
        // A chain joins the first open pause whatever its script word. With no chain line to show,
        // or no open pause, the script match below still gets its turn.
        MoneyPause* chained = line ? first_mergeable(table) : nullptr;
        if (chained != nullptr) {
            // Only wording and score are refreshed; the id, nonce and cool timer of the open pause
            // stay, so a merge does not restart the wait.
            chained->plain = *line;
            chained->headline = or_else(script.headline, chained->headline);
            chained->script_id = "chain_walkthrough";
            // The score can rise but not fall: a stored 40 meeting a moment of 25 stays 40, and a
            // missing score counts as 0.
            if (moment)
                chained->moment_score = std::max(chained->moment_score.value_or(0), moment->score);
            return chained;
        }
    }
    // Called before looking for a match, so the script is noted even when nothing merges; a chain
    // merge returns earlier and does not get here.
    const int bonus = with.note_script(script.script_id);
    // An unworded pause has no story to share, so it never merges on its script word.
    if (script.script_id.empty()) return nullptr;
    MoneyPause* same = first_mergeable(table, script.script_id);
    if (same == nullptr) return nullptr;
    if (moment && moment->script_line) {
        same->plain = *moment->script_line;
    } else {
        same->plain = or_else(script.plain, same->plain);
    }
    same->headline = or_else(script.headline, same->headline);
    // The bonus adds to the stored score, so none plus 5 gives 5. A bonus of 0 leaves a missing
    // score missing.
    if (bonus != 0) same->moment_score = same->moment_score.value_or(0) + bonus;
    return same;
}

void apply_decoy(MoneyPause& pause, const PauseRequest& request, const PauseCollaborators& with) {
    const PauseDetails& d = pause.details;
    // The details know the hop better than the request does, so its domain is only the fallback
    // for the start. The landing host is the first filled of the three fields.
    const std::string start = or_else(d.start_host, request.domain);
    const std::string land = or_else(d.open_redirect_land, or_else(d.land, d.link_out));
    const std::optional<DecoyLines> decoy = with.decoy(start, land, request.reason);
    if (!decoy || decoy->empty()) return;
    if (!decoy->checklist.empty()) {
        // The decoy's own items go in front of the standard ones. Without any, the pause keeps the
        // checklist it had.
        std::vector<moment::ChecklistItem> items = decoy->checklist;
        for (moment::ChecklistItem& item : moment::verify_checklist())
            items.push_back(std::move(item));
        pause.checklist = std::move(items);
    }
    pause.route_line = or_else(decoy->route_line, pause.route_line);
    pause.limit_line = or_else(decoy->limit_line, pause.limit_line);
    pause.headline = or_else(decoy->headline, pause.headline);
    pause.education_line = or_else(decoy->education_line, pause.education_line);
    if (!decoy->plain.empty()) {
        pause.plain = decoy->plain;
        pause.card_plain = decoy->plain;
    }
    pause.script_id = or_else(decoy->script_id, pause.script_id);
}

void apply_kit_warning(MoneyPause& pause, double now, const PauseCollaborators& with) {
    const PauseDetails& d = pause.details;
    if (!d.kit_warn) return;
    pause.headline = std::string(voice::SITE_NOT_TRUSTED);
    pause.plain =
        voice::kit_warn_plain({.why = d.scam_why, .host = pause.domain, .link_out = d.link_out});
    // Overrides the gate's timer and the practice timer alike: `cool_until` equals `now`, so there
    // is no wait.
    pause.cool_seconds = 0;
    pause.cool_until = now;
    pause.kit_warn = true;
    // This still runs while create_pause holds the table, so slow work here keeps other users of
    // the table waiting.
    with.note_kit_warn(d.layout_hash, d.html);
}

// Gives whether the line was added.
bool append_alone_line(MoneyPause& pause) {
    const std::string& alone = pause.details.alone_line;
    if (alone.empty() || pause.plain.find(alone) != std::string::npos) return false;
    // The trim removes the leading space when `plain` was empty.
    pause.plain = trim(pause.plain + " " + alone);
    return true;
}

void apply_foresee(MoneyPause& pause) {
    const std::optional<sense::TrapResult>& trap = pause.details.trap;
    if (!trap || !(trap->foresee || trap->act == "foresee")) return;
    const voice::NoticeCopy copy =
        voice::foresee_functions(pause.domain, trap->functions, trap->surface);
    if (copy.plain.empty()) return;
    // The new text replaces what earlier steps built, so the alone line has to be put back after
    // it.
    pause.plain = copy.plain;
    append_alone_line(pause);
    pause.headline = or_else(copy.headline, pause.headline);
    pause.script_id = "foresee_functions";
}

bool could_not_see(const check::CheckCard& card) {
    return std::find(card.signals.begin(), card.signals.end(), "could_not_see") !=
           card.signals.end();
}

void apply_check(MoneyPause& pause) {
    if (!pause.legit) return;
    const check::CheckCard& card = *pause.legit;
    pause.kiv_check = card;
    pause.check_surface = card.surface;
    pause.check_line = card.soft_line;
    pause.check_verdict = to_text(card.verdict);
    pause.legit_verdict = to_text(card.verdict);
    pause.legit_label = card.label;
    pause.legit_plain = card.plain;
    pause.feed_check = card.feed_line;
    if (card.reach) {
        pause.reach = card.reach;
        // A reach without a depth is worded as "name". The line shown is the card's reach line,
        // else its `how`, else the stock line for that depth.
        const std::string depth = or_else(card.reach->depth, "name");
        pause.reach_line = or_else(card.reach_line, or_else(card.how, voice::reach_line(depth)));
        pause.how = pause.reach_line;
        const std::string feed_reach = voice::feed_reach_line(depth);
        const std::string old = trim(pause.feed_check);
        // The feed reach line is joined on only when the feed text does not already hold it, so it
        // is not said twice.
        if (!old.empty() && old.find(feed_reach) == std::string::npos) {
            pause.feed_check = trim(old + " " + feed_reach);
        } else {
            pause.feed_check = or_else(feed_reach, old);
        }
    }
    const std::string card_kicker = or_else(card.kicker, std::string(voice::KICKER_CHECK));
    if (card.verdict == check::CheckVerdict::likely_fake ||
        card.verdict == check::CheckVerdict::caution) {
        pause.kicker = card_kicker;
        // When the card has no words of its own, the text built so far becomes the card text.
        // `card_plain` is thus empty only if both were, and then `plain` becomes the soft line
        // alone.
        pause.card_plain = or_else(card.card_plain, pause.plain);
        pause.plain =
            pause.card_plain.empty() ? trim(card.soft_line + " " + pause.plain) : pause.card_plain;
        pause.education_line = or_else(card.education_line, pause.education_line);
    } else if (card.verdict == check::CheckVerdict::unknown && could_not_see(card)) {
        // An unknown verdict takes over the text only when the page could not be seen and the card
        // has words for it; otherwise `plain` stands.
        pause.kicker = card_kicker;
        if (!card.card_plain.empty()) {
            pause.card_plain = card.card_plain;
            pause.plain = card.card_plain;
        }
        pause.education_line = or_else(card.education_line, pause.education_line);
    } else if (pause.kicker.empty()) {
        pause.kicker = card_kicker;
    }
}

std::string surface_for(const PauseRequest& request) {
    const std::optional<MomentSnapshot>& moment = request.moment;
    const bool chain =
        moment &&
        (moment->chain_stages.size() >= 2 ||
         std::any_of(moment->signals.begin(), moment->signals.end(),
                     [](const std::string& signal) { return signal.starts_with("chain:"); }));
    if (chain) return "chain";
    // The domain is searched too, so a host such as "remote-help.example" gives "download"
    // whatever the reason. Link words are tried first: the reason "lookalike" with that host gives
    // "link".
    const std::string text = to_lower_ascii(request.reason + " " + request.domain);
    const auto holds = [&](std::string_view word) { return text.find(word) != text.npos; };
    if (std::any_of(LINK_WORDS.begin(), LINK_WORDS.end(), holds)) return "link";
    if (holds("remote") || std::any_of(REMOTE_FRAGMENTS.begin(), REMOTE_FRAGMENTS.end(), holds))
        return "download";
    return "pay";
}

void apply_script_line(MoneyPause& pause, const PauseRequest& request) {
    const std::string& reason = request.reason;
    if (request.moment && request.moment->script_line && listed(SCRIPT_LINE_REASONS, reason)) {
        pause.plain = *request.moment->script_line;
        return;
    }
    if (!listed(FALLBACK_LINE_REASONS, reason) || !pause.plain.empty()) return;
    if (reason == "short_hide") {
        pause.plain = std::string(voice::SHORT_HIDE_LINE);
    } else if (reason == "shortener_cloaked") {
        pause.plain = std::string(voice::REACH_COULD_NOT_SEE);
    } else {
        // "sensor_stack" sets neither flag and so gets the general sensor line.
        pause.plain = voice::sensors_address_line(
            {.drain = reason == "sensor_drain", .eaves = reason == "sensor_eavesdrop"});
    }
    pause.screen_look.reset();
}

// Steps 4 to 13: the new record, worded. None when the secure random source failed.
std::optional<MoneyPause> build_record(const PauseRequest& request, const PauseScriptLines& script,
                                       std::string id, double now, const PauseCollaborators& with) {
    // Drawn first, so a failed source leaves before anything is built or stored.
    const std::optional<std::string> nonce = new_gate_nonce();
    if (!nonce) return std::nullopt;
    const std::optional<MomentSnapshot>& moment = request.moment;
    const DisplayHosts hosts = display_hosts(request.domain);
    MoneyPause pause;
    pause.id = std::move(id);
    pause.source = request.source;
    pause.domain = request.domain;
    pause.display_host = or_else(hosts.display_host, request.domain);
    pause.ascii_host = or_else(hosts.ascii_host, request.domain);
    pause.reason = request.reason;
    pause.details = request.details.value_or(PauseDetails{});
    // The full band forces the ritual even when the request did not ask for it.
    pause.require_ritual = request.require_ritual || band_from_text(request.band) == Band::full;
    pause.band = request.band;
    if (moment) {
        pause.moment_score = moment->score;
        pause.moment_signals = moment->signals;
        pause.why_held = moment->winning;
    }
    // The moment's Check wins over the one in the details. apply_check does nothing when both are
    // missing.
    pause.legit = moment && moment->legit ? moment->legit : pause.details.legit;
    pause.created_at = now;
    pause.headline = script.headline;
    pause.plain = script.plain;
    pause.script_id = script.script_id;
    pause.cool_hint = std::string(COOL_HINT);
    // The rails must come first, because the gate reads them to set the timer and `hide_bypass`.
    pause.rails = rails_from_moment(request.reason, moment);
    const CoolGate gate = freeze_gate(request.band, pause.rails, quiet_mode_of(moment));
    pause.cool_seconds = gate.cool_seconds;
    pause.cool_until = now + gate.cool_seconds;
    // Set before the record is first stored, so a restart keeps the practice timer.
    if (is_fire_drill(request)) {
        pause.cool_seconds = PRACTICE_COOL_SECONDS;
        pause.cool_until = now + PRACTICE_COOL_SECONDS;
        pause.cool_hint = std::string(PRACTICE_COOL_HINT);
    }
    pause.hide_bypass = gate.hide_bypass;
    pause.gate_nonce = *nonce;
    pause.gate_nonce_hash = gate_nonce_hash(*nonce);
    pause.education_line = or_else(script.education_line, std::string(voice::SITE_NOT_TRUSTED));
    pause.route_line = script.route_line;
    pause.limit_line = script.limit_line;
    pause.kit_warn = pause.details.kit_warn;
    pause.cta_primary = std::string(voice::CTA_GO);
    // Runs before the wording steps, so they can still override what it fills.
    fill_help_fields(pause);

    apply_decoy(pause, request, with);
    apply_kit_warning(pause, now, with);
    // Shows both forms when they differ by more than letter case: "bücher.example" gets
    // "(xn--bcher-kva.example)" added, a plain ASCII host nothing. It comes after the kit warning,
    // which would otherwise overwrite it.
    if (hosts.ascii_host != to_lower_ascii(hosts.display_host)) {
        pause.plain =
            trim(pause.plain + " Address: " + hosts.display_host + " (" + hosts.ascii_host + ").");
    }
    if (append_alone_line(pause)) {
        pause.you_ip = pause.details.you_ip;
        pause.site_ip = pause.details.site_ip;
    }
    apply_foresee(pause);
    apply_check(pause);
    // Covers a pause without a Check, since apply_check leaves a kicker whenever it has a card.
    if (pause.kicker.empty()) pause.kicker = std::string(voice::KICKER_CHECK);
    if (pause.check_surface.empty()) pause.check_surface = surface_for(request);
    apply_script_line(pause, request);
    pause.xp = is_fire_drill(request) ? PauseXp{} : PauseXp{.reason = "check_open_no_xp"};
    return pause;
}

// Steps 15 to 20, outside the lock: count, announce, keep the body record, cover, look.
void announce(const MoneyPause& pause, const PauseRequest& request, const PauseScriptLines& script,
              const PauseCollaborators& with) {
    with.bump_held(pause);
    // The notice carries the script's own words, not those the later steps gave the pause.
    with.notify_money_pause(pause.domain, script.headline, script.plain);
    std::optional<moment::BodyRecord> body =
        with.keep_body(pause.domain, request.moment, pause.band);
    // The table was free in between, so the pause may be gone by now; the body is then dropped.
    // The copy create_pause returns does not carry it.
    if (body) {
        pending::LockedTable table;
        if (MoneyPause* stored = table->find(pause.id)) stored->body = std::move(body);
    }
    pending::cover_sensors(pause, with);
    if (!is_fire_drill(request)) with.schedule_screen_look(pause.id, pause.domain);
}

}  // namespace

std::optional<MoneyPause> create_pause(const PauseRequest& request,
                                       const PauseCollaborators& with) {
    const PauseDetails details = request.details.value_or(PauseDetails{});
    // The band is part of the key, so the same host and reason at another band is a new story and
    // not a repeat.
    const std::string key =
        request.source + ":" + request.domain + ":" + request.reason + ":" + request.band;
    std::optional<MoneyPause> opened;
    PauseScriptLines script;
    {
        // Held from the repeat check to the store, so two threads asking for the same story cannot
        // both open it.
        pending::LockedTable locked;
        PendingTable& table = *locked;
        const double now = kiv::now();
        if (repeat_opening(table, key, now)) return std::nullopt;
        std::optional<std::string> id = random_uuid();
        if (!id) return std::nullopt;
        script = with.script(request.reason, request.domain, details);
        // A drill does not merge into a real pause, and first_mergeable skips open drills, so
        // practice and real pauses stay apart.
        if (!is_fire_drill(request)) {
            if (MoneyPause* merged = merge_target(table, request, script, with)) {
                // A merge is saved and returned without announce, so it is not counted or notified
                // as a new pause.
                pending::persist_locked(table);
                return *merged;
            }
        }
        opened = build_record(request, script, std::move(*id), now, with);
        if (!opened) return std::nullopt;
        table.pauses.push_back(*opened);
        pending::persist_locked(table);
    }
    // Must stay outside the block above, as announce locks the table itself to store the body.
    announce(*opened, request, script, with);
    return opened;
}

bool attach_screen_look(std::string_view hold_id, const std::optional<PageMarkers>& markers) {
    const std::string id = trim(hold_id);
    if (id.empty()) return false;
    PageMarkers look = markers.value_or(PageMarkers{.could_not_see = true});
    const std::array<std::optional<bool>, 10> risk = {
        look.password_form, look.login_copy,    look.money_copy, look.urgent_copy,
        look.gift_copy,     look.crypto_copy,   look.wire_copy,  look.remote_copy,
        look.download_copy, look.brand_mismatch};
    // An unset marker counts as not lit.
    const bool lit = std::any_of(risk.begin(), risk.end(), [](const std::optional<bool>& marker) {
        return marker.value_or(false);
    });
    // A look that lights nothing is stored as not seen, so a quiet page is not taken as proof that
    // it is harmless.
    if (!look.could_not_see && !lit) look.could_not_see = true;
    pending::LockedTable table;
    MoneyPause* pause = table->find(id);
    if (pause == nullptr) return false;
    // A later look for the same pause replaces the earlier one.
    pause->screen_look = std::move(look);
    return true;
}

}  // namespace kiv::moment
