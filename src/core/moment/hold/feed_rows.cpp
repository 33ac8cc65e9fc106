/*
 * Turns four kinds of source record into one row shape and writes that shape as JSON. Each builder
 * fills the shared fields and at most one group of extra keys; to_json adds a group only when its
 * optional is set, so the row's origin decides which keys a reader sees. Money and site rows ask
 * whatever the quiet mode is, while sensor and event rows get their action from should_surface.
 * The builders keep no state, but a malware or miner event also looks up the host in the attack
 * memory.
 */
#include "core/moment/hold/feed_rows.h"

#include "common/text.h"
#include "core/moment/decide/interrupt_policy.h"
#include "core/moment/hold/feed_outside.h"
#include "core/moment/hold/hold_classes.h"
#include "core/voice/kiv_voice.h"
#include "core/voice/kiv_voice_notices.h"

namespace kiv::moment {
namespace {

// Returns a reference to one of its arguments, so both must outlive the use of the result. The
// calls here pass fields of the pause and copy the result at once.
const std::string& or_else(const std::string& value, const std::string& fallback) {
    return value.empty() ? fallback : value;
}

// Compares exactly, so the category must be lower-cased first, as event_row does.
bool is_attack(std::string_view category) { return category == "malware" || category == "miner"; }

// Settles every fallback here, so that add_money_keys can write the fields without choosing again.
MoneyRowKeys money_keys(const MoneyPause& pause) {
    MoneyRowKeys keys;
    keys.band = pause.band;
    keys.moment_score = pause.moment_score;
    for (const WinningEvent& event : pause.why_held) keys.why_held.push_back(event.to_json());
    keys.safe_word_prompt = pause.safe_word_prompt;
    keys.safe_word_set = pause.safe_word_set;
    keys.kicker = pause.kicker.empty() ? std::string(voice::KICKER_CHECK) : pause.kicker;
    keys.check_line = pause.check_line;
    keys.card_plain = or_else(pause.card_plain, pause.plain);
    keys.education_line = pause.education_line;
    // These two lines stand in for each other: with only `how` set to "Call them", both keys say
    // "Call them". Both stay empty only when the pause has neither.
    keys.reach_line = or_else(pause.reach_line, pause.how);
    keys.how = or_else(pause.how, pause.reach_line);
    keys.check_surface = pause.check_surface;
    const std::optional<check::CheckCard>& legit = pause.legit;
    // The legit card fills each of its three fields separately, and only where the pause left it
    // empty. A pause with its own label but no verdict thus shows its label beside the card's
    // verdict.
    keys.legit_verdict = pause.legit_verdict.empty() && legit
                             ? std::string(check::to_text(legit->verdict))
                             : pause.legit_verdict;
    keys.legit_label = pause.legit_label.empty() && legit ? legit->label : pause.legit_label;
    keys.legit_plain = pause.legit_plain.empty() && legit ? legit->plain : pause.legit_plain;
    // An empty checklist is replaced by the standard one as a whole; a list with even one item is
    // kept as it is.
    const std::vector<ChecklistItem> checklist =
        pause.checklist.empty() ? verify_checklist() : pause.checklist;
    for (const ChecklistItem& item : checklist) keys.checklist.push_back(item.to_json());
    for (const ContactBridge& link : pause.ask_two) keys.ask_two.push_back(link.to_json());
    // A default-made HelpOptions supplies the missing words. The fee and slm_ready are copied as
    // they are, since 0 and false are real values there and not signs of a gap.
    const HelpOptions defaults;
    keys.help_mode = pause.help_mode.empty() ? defaults.help_mode : pause.help_mode;
    keys.message_fee_usd = pause.message_fee_usd;
    keys.slm_ready = pause.slm_ready;
    keys.slm_label = pause.slm_label.empty() ? defaults.slm_label : pause.slm_label;
    keys.message_label = pause.message_label.empty() ? defaults.message_label : pause.message_label;
    // Without a bridge the key keeps its initial empty object, so a reader finds an object either
    // way.
    if (pause.bridge) keys.bridge = pause.bridge->to_json();
    keys.fire_drill = pause.details.fire_drill;
    return keys;
}

void add_money_keys(Json& out, const MoneyRowKeys& keys) {
    out["band"] = keys.band;
    // A missing score is written as null, so the key is present in every money row.
    out["moment_score"] = keys.moment_score ? Json(*keys.moment_score) : Json(nullptr);
    out["why_held"] = keys.why_held;
    out["safe_word_prompt"] = keys.safe_word_prompt;
    out["safe_word_set"] = keys.safe_word_set;
    out["kicker"] = keys.kicker;
    out["check_line"] = keys.check_line;
    out["card_plain"] = keys.card_plain;
    out["education_line"] = keys.education_line;
    out["reach_line"] = keys.reach_line;
    out["how"] = keys.how;
    out["check_surface"] = keys.check_surface;
    out["legit_verdict"] = keys.legit_verdict;
    out["legit_label"] = keys.legit_label;
    out["legit_plain"] = keys.legit_plain;
    out["checklist"] = keys.checklist;
    out["ask_two"] = keys.ask_two;
    out["help_mode"] = keys.help_mode;
    out["message_fee_usd"] = keys.message_fee_usd;
    out["slm_ready"] = keys.slm_ready;
    out["slm_label"] = keys.slm_label;
    out["message_label"] = keys.message_label;
    out["bridge"] = keys.bridge;
    out["fire_drill"] = keys.fire_drill;
}

}  // namespace

Json HoldFeedItem::to_json() const {
    Json out{{"id", id},         {"hold_class", hold_class},
             {"action", action}, {"require_ritual", require_ritual},
             {"domain", domain}, {"headline", headline},
             {"plain", plain},   {"timestamp", timestamp},
             {"status", status}, {"category", category},
             {"source", source}, {"cta_primary", cta_primary}};
    // An optional that holds an empty string still writes the key. Event rows use this to send ""
    // where sensor rows send no key at all.
    if (cta_secondary) out["cta_secondary"] = *cta_secondary;
    // None of the money keys shares a name with a key above, so adding them overwrites nothing.
    if (money) add_money_keys(out, *money);
    if (kind) out["kind"] = *kind;
    if (event) {
        out["event_id"] = event->event_id;
        out["blocked"] = event->blocked;
        out["grew"] = event->grew;
        out["hits"] = event->hits;
    }
    return out;
}

// The second button and the ritual are fixed here, and the row counts as pending through its
// status.
HoldFeedItem money_row(const MoneyPause& pause) {
    return {.id = pause.id,
            .hold_class = "money",
            .action = std::string(SURFACE_ASK),
            .require_ritual = true,
            .domain = pause.domain,
            .headline = pause.headline,
            .plain = pause.plain,
            .timestamp = pause.created_at,
            .status = std::string(FEED_PENDING),
            .category = "money",
            .source = pause.source,
            .cta_primary = "Open note",
            .cta_secondary = "Keep me safe",
            .money = money_keys(pause)};
}

// An alert with no kind gets the category "site", while the `kind` key still carries the empty
// string as stored.
HoldFeedItem site_row(const SiteAlert& alert) {
    return {.id = alert.id,
            .hold_class = "site",
            .action = std::string(SURFACE_ASK),
            .require_ritual = false,
            .domain = alert.domain,
            .headline = alert.headline,
            .plain = alert.plain,
            .timestamp = alert.created_at,
            .status = std::string(FEED_PENDING),
            .category = alert.kind.empty() ? "site" : alert.kind,
            .source = alert.source,
            .cta_primary = "Keep me safe",
            .cta_secondary = "Go on",
            .kind = alert.kind};
}

// Each text falls back by itself. A use with no name, label or site and the capability
// "microphone" gives the headline "An app is using your microphone", the domain "An app" and an id
// that starts with "sensor-microphone-".
HoldFeedItem sensor_row(const tissue::SensorUseRow& use, std::string_view mode, double now) {
    const std::string label = !use.label.empty()        ? use.label
                              : !use.capability.empty() ? use.capability
                                                        : "device";
    const std::string app = use.name.empty() ? "An app" : use.name;
    // Trimmed before the tests below, so a site of blanks counts as none and the app's name
    // becomes the domain.
    const std::string site = trim(use.site);
    std::string headline = app + " is using your " + label;
    if (!site.empty()) headline += ". " + site;
    return {
        .id = "sensor-" + use.capability + "-" + use.id,
        .hold_class = "sensor",
        .action = std::string(should_surface("sensor", "sensor", mode)),
        .require_ritual = false,
        .domain = site.empty() ? app : site,
        .headline = std::move(headline),
        .plain = use.plain.empty() ? "An app is using your " + label + " right now." : use.plain,
        .timestamp = use.started_at.value_or(now),
        .status = "live",
        .category = label,
        .source = "device_privacy",
        .cta_primary = "See devices"};
}

// Passes the category as stored, not lower-cased as in event_row; only an empty host is replaced.
std::string headline_for_event(const persist::EventRow& event) {
    return voice::event_headline(event.category, event.domain.empty() ? "unknown" : event.domain,
                                 event.details);
}

HoldFeedItem event_row(const persist::EventRow& event, std::string_view mode) {
    // One lower-cased copy serves the class, the surface, the status and the attack test, so
    // "Malware" and "malware" give the same row.
    const std::string category = to_lower_ascii(event.category);
    const std::string hold_class(classify_network(category));
    // Headline, plain text and first button are left empty here, because the two branches below
    // word them differently.
    HoldFeedItem row{.id = "evt-" + std::to_string(event.id),
                     .hold_class = hold_class,
                     .action = std::string(should_surface(hold_class, category, mode)),
                     .require_ritual = hold_class == "money",
                     .domain = event.domain,
                     .timestamp = event.timestamp,
                     .status = is_attack(category) ? "quiet" : "logged",
                     .category = category,
                     .source = event.type,
                     .cta_secondary = std::string(),
                     .event = EventRowKeys{.event_id = event.id}};
    if (is_attack(category)) {
        // One hit is the meeting this row already tells of, so growth starts at two: a count of 1
        // or no memory leaves grew false and hits 1, a count of 3 gives true and 3.
        const std::optional<AttackGrowth> growth = attack_growth(event.domain);
        if (growth && growth->hits > 1) {
            row.event->grew = true;
            row.event->hits = growth->hits;
        }
        // Comes after the growth lookup because the tip's wording takes `grew`.
        const voice::NoticeCopy tip = voice::malware_tip(event.domain, category, row.event->grew);
        row.headline = tip.headline;
        row.plain = tip.plain;
        row.cta_primary = "You're okay";
        return row;
    }
    const std::string domain = event.domain.empty() ? "unknown" : event.domain;
    row.headline = headline_for_event(event);
    // The host and category are joined, so an event with neither reads "unknown. network".
    row.plain = domain + ". " + (category.empty() ? "network" : category);
    // Only a row that asks gets button words; the others keep both buttons as empty strings.
    if (row.action == SURFACE_ASK) {
        row.cta_primary = std::string(voice::CTA_GO);
        row.cta_secondary = "Stop this";
    }
    return row;
}

}  // namespace kiv::moment
