/*
 * Turns a finished check card into a short brief: facts, one story line, a verdict with its tone,
 * device cells and a recommendation. Signal words from the card become a map, outside sources add
 * rating, age, logo and block list, and both feed one list of facts. The story line and the
 * verdict are each worked out from that full list, and only afterwards is it cut to the display
 * limit. The recommendation needs the tone, so it follows the verdict.
 */
#include "core/check/site_brief.h"

#include <algorithm>
#include <array>
#include <map>

#include "common/text.h"
#include "core/sense/brands/brand_tail.h"
#include "core/sense/site/outside_looks.h"
#include "core/trackers/lists/running_verdict.h"

namespace kiv::check {
namespace {

using SignalMap = std::map<std::string, std::string, std::less<>>;

// Keys each signal by its lower-cased word before the colon and keeps the whole signal as the
// value: "lookalike:Some Shop" is stored under "lookalike". When a word occurs twice, the later
// signal replaces the earlier one.
SignalMap signal_map(const std::vector<std::string>& signals) {
    SignalMap map;
    for (const std::string& raw : signals) {
        const std::string signal = trim(raw);
        if (signal.empty()) continue;
        map[to_lower_ascii(signal.substr(0, signal.find(':')))] = signal;
    }
    return map;
}

bool has(const SignalMap& map, std::string_view key) { return map.find(key) != map.end(); }

std::string after_colon(const std::string& signal) {
    const std::size_t colon = signal.find(':');
    return trim(colon == std::string::npos ? signal : signal.substr(colon + 1));
}

// Makes a fact with a trimmed detail. A status outside "ok", "warn" and "bad" becomes "warn", so
// the counting in `verdict_ladder` meets only those three.
BriefFact fact(std::string id, std::string label, std::string_view detail, std::string status) {
    if (status != "ok" && status != "warn" && status != "bad") status = "warn";
    return {std::move(id), std::move(label), trim(detail), std::move(status)};
}

std::string lookalike_line(std::string_view brand) {
    return "The name looks like " + std::string(brand.empty() ? "a known brand" : brand) +
           ", but this is not the usual official site.";
}

// Gives no fact when there is neither an age nor a reported miss, so silence from the source is
// not shown as a warning.
std::optional<BriefFact> age_fact(const sense::NameDate& date) {
    if (date.seen && date.age_days) {
        // An age below zero, as from a registration date in the future, is treated as 0 days.
        const std::int64_t days = std::max<std::int64_t>(*date.age_days, 0);
        // Whole years of 365 days: 3650 days reach the ten-year wording, 3649 do not.
        const std::int64_t years = days / 365;
        if (years >= 10)
            return fact("age", "Domain age",
                        "Registered about " + std::to_string(years) +
                            " years ago \u2014 well-established on the open web.",
                        "ok");
        if (date.young)
            return fact("age", "Domain age",
                        "Registered within the last six months \u2014 newer than most big brands.",
                        "warn");
        // Months are counted as 30 days and rounded down, so 400 days read as 13. The lower bound
        // of 1 keeps the line from saying 0 months.
        const std::int64_t months = std::max<std::int64_t>(days / 30, 1);
        return fact("age", "Domain age",
                    "Registered about " + std::to_string(months) + " months ago.", "ok");
    }
    if (date.miss)
        return fact("age", "Domain age", "Kiv could not read registration dates for this name.",
                    "warn");
    return std::nullopt;
}

void route_facts(const BriefCard& card, const SignalMap& map, std::vector<BriefFact>& facts) {
    const std::vector<std::string>& hops = card.hops;
    // A path that ends where it began gives no fact, even if it passed through other hosts.
    if (hops.size() >= 2 && hops.front() != hops.back()) {
        std::string path;
        // Shows at most the first four hops; a longer path ends in an ellipsis, so its final host
        // is not named here.
        for (std::size_t i = 0; i < hops.size() && i < 4; ++i)
            path += (i == 0 ? "" : " \u2192 ") + hops[i];
        if (hops.size() > 4) path += " \u2192 \u2026";
        // The worse signal is tested first, so a path with both marks is "bad". A plain redirect
        // is only information and stays "ok".
        const std::string status = has(map, "redirect_lookalike") ? "bad"
                                   : has(map, "redirect_escape")  ? "warn"
                                                                  : "ok";
        facts.push_back(fact("redirect", "Redirect path", "Kiv followed: " + path + ".", status));
    }
    // At most one certificate fact is added, and a name mismatch outranks the other two signals.
    if (has(map, "tls_name_mismatch")) {
        facts.push_back(fact("tls", "Secure connection",
                             "Certificate name does not match this address.", "bad"));
    } else if (has(map, "tls_ok")) {
        facts.push_back(fact("tls", "Secure connection", "HTTPS certificate looks normal.", "ok"));
    } else if (has(map, "tls_fail_or_unreachable")) {
        facts.push_back(fact("tls", "Secure connection",
                             "Kiv could not confirm a clean HTTPS handshake.", "warn"));
    }
}

void payment_facts(const BriefCard& card, const SignalMap& map, std::vector<BriefFact>& facts) {
    // Sign-in wording alone does not open this row; it is only mentioned beside a password field
    // or payment wording.
    if (has(map, "password_form") || has(map, "money_copy")) {
        std::vector<std::string> bits;
        if (has(map, "password_form")) bits.push_back("password field");
        if (has(map, "money_copy")) bits.push_back("payment wording");
        if (has(map, "login_copy")) bits.push_back("sign-in wording");
        std::string joined;
        for (const std::string& bit : bits) joined += (joined.empty() ? "" : ", ") + bit;
        // The same fields read as normal on a known brand or a likely legitimate site and as a
        // warning elsewhere.
        const bool ok = has(map, "known_good_tail") || card.verdict == "likely_legit";
        std::string detail = "Kiv saw " + joined + " on the public page.";
        if (ok) detail += " Normal for shops and media sites \u2014 not a scam signal by itself.";
        facts.push_back(fact("payment", "Payment / sign-in", detail, ok ? "ok" : "warn"));
    }
    if (has(map, "urgent_scam_copy"))
        facts.push_back(fact("urgent", "Rush wording",
                             "Urgent or threatening language showed up on the page.", "bad"));
}

// One cell, first match: live, heavy, required, asks, idle.
DeviceCell device_cell(std::string_view id, std::string_view label, const SensorNeed& sensor,
                       bool heavy) {
    const std::string name(label);
    const std::string lower = to_lower_ascii(label);
    const std::string need = to_lower_ascii(sensor.need);
    DeviceCell cell{.id = std::string(id), .label = name};
    if (sensor.live) {
        cell.state = "live";
        cell.detail = name + " is in use in a browser on this PC.";
    } else if (heavy) {
        cell.state = "heavy";
        cell.detail = name + " looks heavy on this check.";
    } else if (need == "required") {
        cell.state = "required";
        cell.detail = "This site needs " + lower + ".";
    } else if (sensor.asks || need == "optional") {
        cell.state = "asks";
        cell.detail = "This page may ask for " + lower + ".";
    } else {
        cell.state = "idle";
        cell.detail = id == "performance" ? std::string("Looks normal on this pass.")
                                          : name + " is not required on this pass.";
    }
    // `state` is the word to act on and `detail` the sentence to show; each branch above sets
    // both.
    return cell;
}

// Performance, camera, location, microphone; without the device side every cell is idle.
std::vector<DeviceCell> device_grid(const std::optional<BriefDevices>& devices) {
    // The three sensors pass `heavy` as false and performance passes an empty need, so only the
    // performance cell can turn heavy.
    const BriefDevices side = devices.value_or(BriefDevices{});
    return {device_cell("performance", "Performance", {}, side.heavy),
            device_cell("camera", "Camera", side.camera, false),
            device_cell("location", "Location", side.location, false),
            device_cell("microphone", "Microphone", side.microphone, false)};
}

// The running lists' category in the brief's words: "ads" is the ad list.
std::optional<std::string> listed_category(std::string_view host) {
    // No value means not listed. A listed host whose category is empty still returns an empty
    // string, which `build_brief` treats as blocked.
    if (host.empty()) return std::nullopt;
    const trackers::BlockVerdict verdict = trackers::running_verdict(host);
    if (!verdict.blocked) return std::nullopt;
    const std::string category = to_lower_ascii(verdict.category);
    return category == "ads" ? std::string("ad") : category;
}

bool contains_ci(std::string_view text, std::string_view word) {
    return to_lower_ascii(text).find(to_lower_ascii(word)) != std::string::npos;
}

// Decides whether the site's description may stand as the story line. Text under 24 bytes, notes
// that nothing could be read, and generic "Public website at" lines are refused, so the story
// falls through to Kiv's own findings.
bool usable_blurb(std::string_view blurb) {
    const std::string text = trim(blurb);
    if (text.size() < 24) return false;
    for (const std::string_view bad :
         {"couldn't read", "could not read", "no strong public description"})
        if (contains_ci(text, bad)) return false;
    return !text.starts_with("Public website at ") && !text.starts_with("Public site listed as ");
}

// The rating side of the brief, gathered once and read by both the story line and the
// recommendation.
struct Pack {
    std::optional<sense::TrustCard> trust;
    std::optional<long long> score;
    bool blacklisted = false;
};

// Writes the `about` text in three steps: up to three distinct reasons for concern, else the
// site's own description, else up to two good signs or a neutral sentence. A description is thus
// never shown in place of a warning.
std::string story_line(const std::vector<BriefFact>& facts, const std::string& brand,
                       bool lookalike, bool blocked, bool known, const Pack& pack,
                       std::string_view blurb) {
    std::vector<std::string> reasons;
    if (lookalike) reasons.push_back(lookalike_line(brand));
    if (blocked) reasons.push_back("This exact host is on Kiv's block list.");
    // A "warn" counts as a reason only for these ids. Payment fields are absent, so an ordinary
    // checkout form does not take over the story line, whereas a "bad" fact of nearly any id does.
    static constexpr std::array<std::string_view, 5> WARN_IDS = {"age", "trust", "tls", "redirect",
                                                                 "urgent"};
    for (const BriefFact& f : facts) {
        // The lookalike sentence was already put first above, so its fact is skipped here.
        if (f.id == "lookalike" || f.detail.empty()) continue;
        if (f.status == "bad" || (f.status == "warn" && std::find(WARN_IDS.begin(), WARN_IDS.end(),
                                                                  f.id) != WARN_IDS.end()))
            reasons.push_back(f.detail);
    }
    // Captures `reasons` by reference, so each later test also sees sentences added just before
    // it.
    const auto any_reason = [&](std::string_view word) {
        return std::any_of(reasons.begin(), reasons.end(),
                           [&](const std::string& r) { return contains_ci(r, word); });
    };
    if (pack.blacklisted && !any_reason("blacklist") && !any_reason("risky"))
        reasons.push_back("Public records list this name as risky.");
    if (pack.trust) {
        const std::string reviews = trim(pack.trust->reviews_summary);
        std::string joined;
        // Joins all reasons in lower case so that a review summary already quoted inside one of
        // them is not said twice.
        for (const std::string& r : reasons) joined += to_lower_ascii(r) + " ";
        if (!reviews.empty() && joined.find(to_lower_ascii(reviews)) == std::string::npos)
            reasons.push_back(reviews);
    }
    // A score of 59 adds its sentence and 60 does not. It is also left out when a reason already
    // speaks of a trust score.
    if (pack.score && *pack.score < 60 && !any_reason("trust score"))
        reasons.push_back("Public trust score is " + std::to_string(*pack.score) + "/100.");
    if (!reasons.empty()) {
        std::vector<std::string> kept;
        std::vector<std::string> heads;
        for (const std::string& reason : reasons) {
            // Reasons that open with the same text, compared without case, count as duplicates,
            // and the first is kept. The limit of three favours the order in which they were
            // added: name, block list, facts, then rating.
            const std::string head = to_lower_ascii(utf8_prefix(reason, 56));
            if (std::find(heads.begin(), heads.end(), head) != heads.end()) continue;
            heads.push_back(head);
            kept.push_back(reason);
            if (kept.size() == 3) break;
        }
        std::string line;
        for (const std::string& reason : kept) line += (line.empty() ? "" : " ") + reason;
        return line;
    }
    if (usable_blurb(blurb)) return trim(blurb);
    std::vector<std::string> good;
    // Goes in before the facts, so on a known brand it is the first of the two sentences shown.
    if (known) good.push_back("This matches a brand Kiv already trusts.");
    for (const BriefFact& f : facts)
        if (f.status == "ok" && (f.id == "age" || f.id == "tls" || f.id == "trust"))
            good.push_back(f.detail);
    if (!good.empty()) return good.size() == 1 ? good[0] : good[0] + " " + good[1];
    return "Kiv saw no strong warning signs on this pass.";
}

// Sets verdict id, line and tone from the first rung that matches, so the order of the tests is
// the policy. It needs the uncut facts, or warnings beyond the display limit would not be counted.
void verdict_ladder(SiteBrief& brief, const std::vector<BriefFact>& facts,
                    std::string_view card_verdict, const std::string& brand, bool lookalike,
                    bool blocked, bool known, bool seen) {
    // Only the ids named here count. Payment facts are left out, and rush wording counts when
    // "bad": with a certificate mismatch it makes 2, which is "risky".
    int bad = 0;
    int warn = 0;
    for (const BriefFact& f : facts) {
        const std::string_view id = f.id;
        if (f.status == "bad" && (id == "lookalike" || id == "tls" || id == "blocklist" ||
                                  id == "urgent" || id == "redirect" || id == "trust"))
            ++bad;
        if (f.status == "warn" &&
            (id == "lookalike" || id == "tls" || id == "redirect" || id == "trust" || id == "age"))
            ++warn;
    }
    const auto set = [&](std::string id, std::string line, std::string tone) {
        brief.verdict_id = std::move(id);
        brief.verdict = std::move(line);
        brief.tone = std::move(tone);
    };
    // An imitated name outranks all else, even a known brand tail.
    if (lookalike)
        return set("impersonator",
                   "Impersonator of " + (brand.empty() ? std::string("a known brand") : brand),
                   "stop");
    if (blocked) return set("blocked", "Hang on \u2014 on Kiv's block list", "stop");
    if (card_verdict == "likely_fake" || bad >= 2)
        return set("risky", "Hang on \u2014 stacked warning signs", "stop");
    // Stands below two bad facts but above one, so a known brand with a single bad fact still
    // reads "You're good".
    if (known || card_verdict == "likely_legit") return set("legit", "You're good", "ok");
    // One "bad" or two "warn" facts are needed: a young domain plus a warned trust score is
    // "careful", while the young domain alone goes on to the next tests.
    if (card_verdict == "caution" || bad == 1 || warn >= 2)
        return set("careful", "Worth a closer look", "warn");
    if (!seen || card_verdict == "unknown")
        return set("unknown", "Kiv could not see everything", "fog");
    set("calm", "You're good", "ok");
}

std::string norm(std::string_view text) {
    std::string host = sense::reach_host(text);
    while (!host.empty() && host.back() == '.') host.pop_back();
    return host;
}

}  // namespace

Json BriefFact::to_json() const {
    return {{"id", id}, {"label", label}, {"detail", detail}, {"status", status}};
}

Json DeviceCell::to_json() const {
    return {{"id", id}, {"label", label}, {"state", state}, {"detail", detail}};
}

Json SiteBrief::to_json() const {
    Json fact_rows = Json::array();
    for (const BriefFact& f : facts) fact_rows.push_back(f.to_json());
    Json cells = Json::array();
    for (const DeviceCell& cell : devices) cells.push_back(cell.to_json());
    // The story text goes out under both `about` and `summary`, so a change to one key needs the
    // other.
    Json out = {{"host", host},
                {"about", about},
                {"summary", about},
                {"verdict", verdict},
                {"verdict_id", verdict_id},
                {"tone", tone},
                {"facts", fact_rows},
                {"devices", cells},
                {"logo", logo},
                {"logo_fallback", logo_fallback},
                {"recommend",
                 {{"id", recommend.id}, {"line", recommend.line}, {"status", recommend.status}}},
                {"trust", nullptr}};
    // `trust` is null unless a trust card exists, and inside it `score` is null when there was no
    // number, which keeps "no score" apart from a score of 0.
    if (trust) {
        out["trust"] = {{"score", trust->score ? Json(*trust->score) : Json(nullptr)},
                        {"status", trust->status},
                        {"detail", trust->detail},
                        {"reviews_summary", trust->reviews_summary},
                        {"blacklisted", trust->blacklisted}};
    }
    return out;
}

// The program-wide sources, built on first use and kept until exit, so the reference stays good.
// The lambdas ask for the shared lookups on each call and do not hold on to them. A BriefSources
// made elsewhere needs all six set, because `build_brief` calls each one.
const BriefSources& default_brief_sources() {
    static const BriefSources sources{
        .name_date = [](std::string_view host) { return sense::program_domain_look().look(host); },
        .rating = [](std::string_view host) { return sense::program_reputation().fetch(host); },
        .about = [](std::string_view host,
                    const sense::CheckPage& page) { return sense::about(host, page); },
        .logo =
            [](std::string_view host) {
                return sense::logo_url(sense::program_reputation_hosts(), host);
            },
        .logo_fallback =
            [](std::string_view host) {
                return sense::logo_fallback_url(sense::program_reputation_hosts(), host);
            },
        .blocked = listed_category,
    };
    return sources;
}

// Works in a fixed order: brand and rating first, then facts, story, verdict and recommendation,
// since each uses results from the steps before.
SiteBrief build_brief(std::string_view host_text, const BriefCard& card,
                      const BriefSources& sources) {
    SiteBrief brief;
    // Falls back to the card's own domain when the given text holds no host.
    brief.host = !norm(host_text).empty() ? norm(host_text) : norm(card.domain);
    const SignalMap map = signal_map(card.signals);
    // A card without a reach record counts as seen; only a record that says otherwise takes away
    // the payment facts.
    const bool seen = !(card.reach && sense::is_could_not_see(*card.reach));
    std::string brand;
    // When both signals are present, the brand named by the lookalike is used.
    if (const auto it = map.find("lookalike"); it != map.end()) {
        brand = after_colon(it->second);
    } else if (const auto clone = map.find("clone"); clone != map.end()) {
        brand = after_colon(clone->second);
    }
    // A clone of a sign-in kit that names no brand says "clone:unknown": no brand to name.
    if (brand == "unknown") brand.clear();
    // The signals themselves are tested as well, so "clone:unknown", whose brand was cleared,
    // still counts as an imitation and is worded as "a known brand".
    const bool lookalike = !brand.empty() || has(map, "lookalike") || has(map, "clone");
    const std::string blurb = sources.about(
        brief.host,
        {.description = card.description, .title = card.title, .site_name = card.site_name});

    Pack pack;
    brief.logo = sources.logo(brief.host);
    brief.logo_fallback = sources.logo_fallback(brief.host);
    const std::optional<sense::ScamRating> rating = sources.rating(brief.host);
    pack.trust = sense::trust_card(sense::trust_fact(rating), rating);
    if (pack.trust) pack.score = pack.trust->score;
    // Read from the rating itself, so a blacklisted name counts even when no trust card was made.
    pack.blacklisted = rating && rating->blacklisted;

    std::vector<BriefFact> facts;
    if (!trim(card.alias_note).empty())
        facts.push_back(fact("alias", "Site name", card.alias_note, "ok"));
    if (lookalike) facts.push_back(fact("lookalike", "Name check", lookalike_line(brand), "bad"));
    // A trust fact without a status is shown as "warn", not left blank.
    if (pack.trust && !pack.trust->detail.empty())
        facts.push_back(fact("trust", "Trust score", pack.trust->detail,
                             pack.trust->status.empty() ? "warn" : pack.trust->status));
    if (const std::optional<BriefFact> age = age_fact(sources.name_date(brief.host)))
        facts.push_back(*age);
    route_facts(card, map, facts);
    // Page wording is reported only when the page was seen; the route and certificate facts do not
    // depend on it.
    if (seen) payment_facts(card, map, facts);
    const std::optional<std::string> blocked = sources.blocked(brief.host);
    if (blocked)
        facts.push_back(fact("blocklist", "Blocklist",
                             "This exact host appears on Kiv's " +
                                 (blocked->empty() ? std::string("block") : *blocked) + " list.",
                             "bad"));

    const bool known = sense::brand_tail(brief.host) || has(map, "known_good_tail");
    brief.devices = device_grid(card.devices);
    brief.about = story_line(facts, brand, lookalike, blocked.has_value(), known, pack, blurb);
    // An empty verdict is passed as "unknown", so a card that was never judged ends in the fog
    // tone unless an earlier rung matches.
    const std::string verdict = card.verdict.empty() ? "unknown" : card.verdict;
    verdict_ladder(brief, facts, verdict, brand, lookalike, blocked.has_value(), known, seen);
    brief.recommend = sense::recommend_for(
        brief.tone,
        pack.score ? std::optional<double>(static_cast<double>(*pack.score)) : std::nullopt,
        pack.blacklisted);
    brief.trust = pack.trust;
    // Cut only after story and verdict have used the whole list. Facts added last go first, and
    // the block list fact is the last one added.
    if (facts.size() > MAX_BRIEF_FACTS) facts.resize(MAX_BRIEF_FACTS);
    brief.facts = std::move(facts);
    return brief;
}

}  // namespace kiv::check
