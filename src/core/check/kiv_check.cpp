// The Check, step by step: the early cards (a wallet, a scrap that is no link, a practice host,
// a short link that hid its land), then one look at the page, the payment-site base result, the
// short-link and redirect findings, the scam-kit overlay, the wording, and the seal that never
// lets a page Kiv did not get back read as a pass.
#include "core/check/kiv_check.h"

#include <utility>

#include "core/check/check_sources.h"
#include "core/net/public_fetch.h"
#include "core/sense/links/host_alias.h"
#include "core/sense/links/link_shape.h"
#include "core/sense/site/reach_seal.h"
#include "core/voice/kiv_voice_lines.h"

namespace kiv::check {
namespace {

// Read in both directions by to_text and check_verdict_from_text, so each verdict and each word
// must stand here once. check_with compares the same words as plain text while the card is built;
// changing one means changing those comparisons too.
constexpr std::array<std::pair<CheckVerdict, std::string_view>, 4> VERDICT_WORDS = {{
    {CheckVerdict::likely_legit, "likely_legit"},
    {CheckVerdict::likely_fake, "likely_fake"},
    {CheckVerdict::caution, "caution"},
    {CheckVerdict::unknown, "unknown"},
}};

// One of these tags is enough for kit_strong_enough to accept a kit warning, whatever the
// payment-site look said.
constexpr std::array<std::string_view, 28> STRONG_KIT_WHY = {
    "job_fee",          "identity",          "kit_face",           "quiz_pay",
    "earn_watch",       "kit_layout",        "prize_rush",         "young_name",
    "remote_page",      "card_harvest",      "crypto_drain",       "delivery_fee",
    "sideload_ext",     "urgent_money",      "off_host_form",      "redirect_land",
    "romance_money",    "brand_download",    "packed_landing",     "password_money",
    "subscribe_trap",   "investment_rush",   "password_remote",    "password_urgent",
    "refresh_off_host", "password_off_host", "tech_support_scare", "unknown_brand_login"};

// With one of these errors the land was not seen, so short_link_card starts from unknown with no
// score instead of caution with 10.
constexpr std::array<std::string_view, 5> BLIND_ERRORS = {"cloaked", "rate_limited", "fetch_failed",
                                                          "no_path", "no_url"};

// The card while it is built: the fields the seal irons and those only a Check card has.
struct Work : LegitResult {
    std::string surface;
    std::string kicker;
    std::string education_line;
    std::string feed_line;
    std::optional<sense::ShortLinkExpansion> short_link;
    std::optional<sense::RedirectEscapeResult> redirect_escape;
    bool kit_warn = false;
    std::string scam_why;
    std::string crypto_limit;
    std::string alias_note;
    std::string alias_from;
    std::optional<SiteBrief> site_brief;
    // Shown as the card's facts while card_facts is empty; check_with clears these rows when the
    // seal has filled card_facts.
    std::vector<BriefFact> fact_rows;
};

bool contains(const std::vector<std::string>& texts, std::string_view text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

void cut(std::vector<std::string>& signals) {
    if (signals.size() > sense::MAX_RESULT_SIGNALS) signals.resize(sense::MAX_RESULT_SIGNALS);
}

// On a full list the last signal makes room for the new one.
void put_first(std::vector<std::string>& signals, std::string signal) {
    signals.insert(signals.begin(), std::move(signal));
    cut(signals);
}

// What the name alone shows, which the seal lets stand over a page Kiv did not see.
bool is_name_fact(std::string_view signal) {
    // The colon matters: shortener: followed by the two hosts is a name fact, the bare word
    // shortener is not.
    return signal.starts_with("lookalike") || signal.starts_with("redirect_lookalike") ||
           signal.starts_with("shortener:") || signal == "tls_name_mismatch" ||
           signal == "punycode" || signal == "ip_literal" || signal == "wallet_reported";
}

// The first 14 in order, but a name fact is never pushed out by the moment's own signals.
std::vector<std::string> first_keeping_name_facts(const std::vector<std::string>& merged) {
    if (merged.size() <= sense::MAX_RESULT_SIGNALS) return merged;
    // Two passes: count the facts, then share out the room they leave. With 16 signals of which 3
    // are facts, 11 places remain, so the first 11 others and all 3 facts are kept in their
    // original order. The inner minimum stops the unsigned subtraction from wrapping when there
    // are more than 14 facts.
    std::size_t facts = 0;
    for (const std::string& signal : merged) facts += is_name_fact(signal) ? 1 : 0;
    std::size_t others = sense::MAX_RESULT_SIGNALS - std::min(facts, sense::MAX_RESULT_SIGNALS);
    std::vector<std::string> out;
    for (const std::string& signal : merged) {
        if (out.size() == sense::MAX_RESULT_SIGNALS) break;
        if (is_name_fact(signal)) {
            out.push_back(signal);
        } else if (others > 0) {
            out.push_back(signal);
            --others;
        }
    }
    return out;
}

std::string joined_lower(const std::vector<std::string>& signals) {
    std::string out;
    for (const std::string& signal : signals) out += to_lower_ascii(signal) + " ";
    return out;
}

// Trailing dots are removed so that a fully qualified name, written with its final dot, compares
// equal to the usual form.
std::string norm(std::string_view text) {
    std::string host = sense::reach_host(text);
    while (!host.empty() && host.back() == '.') host.pop_back();
    return host;
}

// A host name with a dot wins outright; otherwise the host is read from the address, and the given
// name, perhaps empty, is returned if that yields nothing. An address without a scheme loses its
// leading slashes and gets https, so a bare or double-slash form can be read like a full one.
std::string asked_host_of(std::string_view hostname, std::string_view url) {
    std::string host = norm(hostname);
    if (host.find('.') != std::string::npos) return host;
    std::string_view address = trim_view(url);
    if (address.empty()) return host;
    std::string full(address);
    if (full.find("://") == std::string::npos) {
        while (!full.empty() && full.front() == '/') full.erase(full.begin());
        full = "https://" + full;
    }
    std::string from_url = norm(full);
    return from_url.empty() ? host : from_url;
}

// Joins the compact reach of an expansion with its fetch again, giving the full record that
// payment_site, reach_copy and the seal take.
sense::ReachRecord from_copy(const sense::ReachCopy& copy,
                             const std::optional<net::FetchResult>& fetch) {
    return sense::record({.depth = copy.depth,
                          .gate = copy.gate,
                          .allowed = copy.allowed,
                          .fetch = fetch,
                          .url = copy.url,
                          .host = copy.host,
                          .error = copy.error});
}

// Consumes the work. A verdict word outside the table becomes unknown. tls, wallet, listed and
// shape are not filled here: check_with sets tls on its final card, and its presence decides
// whether to_json writes the page's title and description.
CheckCard to_card(Work&& work) {
    CheckCard card;
    card.verdict = check_verdict_from_text(work.verdict).value_or(CheckVerdict::unknown);
    card.label = std::move(work.label);
    card.plain = std::move(work.plain);
    card.soft_line = std::move(work.soft_line);
    card.card_plain = std::move(work.card_plain);
    card.score_delta = work.score_delta;
    card.signals = std::move(work.signals);
    card.domain = std::move(work.domain);
    card.asked_host = std::move(work.asked_host);
    card.url = std::move(work.url);
    card.error = std::move(work.error);
    card.surface = std::move(work.surface);
    card.short_link = std::move(work.short_link);
    card.reach = std::move(work.reach);
    card.how = std::move(work.how);
    card.reach_line = std::move(work.reach_line);
    card.kicker = std::move(work.kicker);
    card.education_line = std::move(work.education_line);
    card.feed_line = std::move(work.feed_line);
    card.card_facts = std::move(work.card_facts);
    card.next_line = std::move(work.next_line);
    card.need_actual_link = work.need_actual_link;
    card.crypto_limit = std::move(work.crypto_limit);
    card.kit_warn = work.kit_warn;
    card.scam_why = std::move(work.scam_why);
    card.alias_note = std::move(work.alias_note);
    card.alias_from = std::move(work.alias_from);
    card.redirect_chain = std::move(work.redirect_chain);
    card.redirect_escape = std::move(work.redirect_escape);
    card.hops = std::move(work.hops);
    card.title = std::move(work.title);
    card.description = std::move(work.description);
    card.site_name = std::move(work.site_name);
    card.site_brief = std::move(work.site_brief);
    card.fact_rows = std::move(work.fact_rows);
    return card;
}

// soft_line, kicker and card_plain are replaced even by empty text; facts, next line and label
// keep their earlier value when the voice has none. This matters in short_link_card, which applies
// a voice twice.
void apply_voice(Work& work, const VoiceBlock& voice) {
    work.soft_line = voice.soft_line;
    work.kicker = voice.kicker;
    work.card_plain = voice.card_plain;
    if (!voice.card_facts.empty()) work.card_facts = voice.card_facts;
    if (!voice.next_line.empty()) work.next_line = voice.next_line;
    if (!voice.label.empty()) work.label = voice.label;
}

CheckCard need_real_link(std::string_view hostname, std::string_view url) {
    Work work;
    work.verdict = "unknown";
    work.label = std::string(voice::ACTUAL_LINKS_LINE);
    work.surface = "link";
    work.kicker = work.label;
    work.soft_line = work.label;
    work.feed_line = work.label;
    work.plain = std::string(voice::ACTUAL_LINKS_PLAIN);
    work.education_line = work.plain;
    work.card_plain = work.plain;
    work.next_line = work.plain;
    work.need_actual_link = true;
    work.domain = std::string(hostname);
    work.asked_host = std::string(hostname);
    work.url = std::string(url);
    sense::attach_reach(work,
                        sense::name_only(sense::GATE_CHECK, hostname, url, "need_actual_link"));
    return to_card(std::move(work));
}

// Built without asking any of the sources. The request's signals only help to pick the surface;
// the card's own signals are the fixed pair.
CheckCard practice_card(std::string_view hostname, std::string_view url,
                        const CheckRequest& request) {
    Work work;
    work.verdict = "caution";
    work.label = "Practice";
    work.score_delta = 20;
    work.signals = {"fire_drill", "practice"};
    work.surface = pick_surface(
        {.hostname = hostname, .reason = request.reason, .moment_signals = request.signals});
    work.kicker = "ONLY PRACTICE";
    work.plain = "This is only practice. Kiv never opens a real page for this.";
    work.soft_line = soft_line(work.surface);
    work.card_plain = work.soft_line;
    work.education_line = education_line(work.surface);
    work.feed_line = feed_line(work.surface, "caution", "held");
    work.domain = std::string(hostname);
    work.asked_host = std::string(hostname);
    work.url = std::string(url);
    sense::attach_reach(work, sense::name_only(sense::GATE_CHECK, hostname, url, "practice"));
    return to_card(std::move(work));
}

// Adds what chain_depth and redirect_escape find in the hops. A hit puts its signal first if it is
// new, may lift the verdict and leads the plain text with its story. The escape is handled second,
// so its signal and story end up ahead of the chain's.
void merge_redirect(Work& work, const std::vector<std::string>& hops, std::string_view error) {
    // Skips a story the plain text already contains, so a finding the base result has told is not
    // told twice.
    const auto lead = [&](std::string_view plain) {
        const std::string story = trim(plain);
        if (!story.empty() && work.plain.find(story) == std::string::npos)
            work.plain = trim(story + " " + work.plain);
    };
    // Lifts unknown only: a likely_legit verdict stays, with the higher score, and likely_fake is
    // not softened to caution.
    const auto warn = [&] {
        if (work.verdict == "unknown") {
            work.verdict = "caution";
            work.label = "Be careful";
        }
    };
    const sense::RedirectChainResult chain = sense::chain_depth(hops, error);
    if (chain.hits) {
        const std::string signal = chain.signal.empty() ? "redirect_chain" : chain.signal;
        if (!contains(work.signals, signal)) work.signals.insert(work.signals.begin(), signal);
        work.score_delta += chain.score_delta;
        work.redirect_chain = chain;
        warn();
        lead(chain.plain);
    }
    if (hops.size() >= 2) {
        std::string brand;
        // The first signal that names a brand supplies it: lookalike:somebrand gives somebrand.
        // With none, the brand stays empty.
        for (const std::string& signal : work.signals) {
            if (signal.starts_with("brand_mismatch:") || signal.starts_with("lookalike:")) {
                brand = signal.substr(signal.find(':') + 1);
                break;
            }
        }
        const sense::RedirectEscapeResult escape =
            sense::redirect_escape(hops.front(), hops.back(), brand, hops);
        if (escape.hits) {
            // The payment-site result may already carry an escape signal; then neither the signal
            // nor its score is added again.
            const bool already =
                std::any_of(work.signals.begin(), work.signals.end(),
                            [](const std::string& s) { return s.starts_with("redirect_escape"); });
            if (!already) {
                work.signals.insert(work.signals.begin(),
                                    escape.signal.empty() ? "redirect_escape" : escape.signal);
                work.score_delta += escape.score_delta;
            }
            work.redirect_escape = escape;
            warn();
            lead(escape.plain);
            if (!escape.soft_line.empty()) {
                // The escape's line travels in redirect_chain, which is created here when depth
                // alone found nothing.
                if (!work.redirect_chain) work.redirect_chain = sense::RedirectChainResult{};
                work.redirect_chain->soft_line = escape.soft_line;
                work.redirect_chain->hits = true;
            }
        }
    }
    cut(work.signals);
}

bool blind(const sense::ShortLinkExpansion& route) {
    return std::find(BLIND_ERRORS.begin(), BLIND_ERRORS.end(), route.error) != BLIND_ERRORS.end();
}

// Finishes a card for a short link whose land stayed unknown, without a payment-site or kit look.
// The cloaked case and the blind errors start from unknown with no score; rate_limited, for
// example, gives the signals shortener, shortener_rate_limited and could_not_see. Any other route
// starts from caution with 10 points, and with an empty error its sole signal is shortener.
// Redirect findings are added on top.
CheckCard short_link_card(std::string_view hostname, std::string_view url,
                          const sense::ShortLinkExpansion& route, bool cloaked) {
    Work work;
    work.surface = "link";
    work.domain = std::string(hostname);
    work.asked_host = std::string(hostname);
    work.url = std::string(url);
    work.short_link = route;
    work.signals = {"shortener"};
    const bool is_blind = cloaked || blind(route);
    if (cloaked) {
        work.verdict = "unknown";
        work.label = "Couldn't see";
        work.signals = {"shortener", "shortener_cloaked", "could_not_see"};
        work.plain = !route.plain.empty()
                         ? route.plain
                         : "Kiv followed this short link on " + std::string(hostname) +
                               ". A check page hid where it goes. That's not a pass.";
    } else {
        work.verdict = is_blind ? "unknown" : "caution";
        work.label = is_blind ? "Couldn't see" : "Short link hides the real site";
        work.score_delta = is_blind ? 0 : 10;
        if (!route.error.empty()) work.signals.push_back("shortener_" + route.error);
        if (is_blind) work.signals.push_back("could_not_see");
        work.plain = !route.plain.empty()
                         ? route.plain
                         : std::string(hostname) +
                               " hides where you will land. Kiv checks the real site once the "
                               "short link opens.";
    }
    work.education_line = education_line("link");
    work.feed_line = feed_line("link", work.verdict, "held");
    const CheckVerdict verdict =
        check_verdict_from_text(work.verdict).value_or(CheckVerdict::unknown);
    // The first voice gives the card its base wording. merge_redirect may then change verdict and
    // plain, so the voice is asked again below with the new verdict and the reach.
    apply_voice(work, voice_card(verdict, "link", work.signals, work.plain));
    merge_redirect(work, route.hops, route.error);

    sense::ReachRecord reach;
    // The expansion's own reach is preferred; otherwise one is recorded as could-not-see for a
    // blind route, or as name depth when the land was just hidden.
    if (route.reach) {
        reach = from_copy(*route.reach, route.fetch);
    } else {
        const bool unseen = cloaked || is_blind;
        reach = sense::record(
            {.depth = unseen ? sense::DEPTH_COULD_NOT_SEE : sense::DEPTH_NAME,
             .gate = sense::GATE_SHORTENER,
             .allowed = true,
             .url = !url.empty() ? url : hostname,
             .host = hostname,
             .error = cloaked ? std::string_view("cloaked") : std::string_view(route.error)});
    }
    const CheckVerdict now = check_verdict_from_text(work.verdict).value_or(CheckVerdict::unknown);
    apply_voice(work, voice_card(now, "link", work.signals, work.plain, sense::reach_copy(reach)));
    // Sealing comes last so that no later wording can overwrite what the seal sets.
    sense::seal_result(work, reach);
    return to_card(std::move(work));
}

// Decides whether a kit's why tags may turn the card to likely_fake. One strong tag is enough.
// wallet_in_job alone needs a base verdict of caution or likely_fake. Other tags pass when the
// base already warned, or when at least one is outside the weak list: login,iframe over unknown
// fails, the same pair over caution passes, and an unlisted tag passes by itself.
bool kit_strong_enough(std::string_view why, std::string_view base_verdict) {
    std::vector<std::string> tags;
    std::string_view rest = why;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string tag = trim(rest.substr(0, comma));
        if (!tag.empty()) tags.push_back(tag);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (tags.empty()) return false;
    for (const std::string& tag : tags)
        if (std::find(STRONG_KIT_WHY.begin(), STRONG_KIT_WHY.end(), tag) != STRONG_KIT_WHY.end())
            return true;
    const bool warned = base_verdict == "likely_fake" || base_verdict == "caution";
    // Must stand before the weak-list test: wallet_in_job is in neither list, so without this line
    // it would pass alone over unknown.
    if (tags.size() == 1 && tags.front() == "wallet_in_job") return warned;
    if (warned) return true;
    static constexpr std::array<std::string_view, 4> WEAK = {"login", "iframe", "brand_mismatch",
                                                             "iframe_off_host"};
    return !std::all_of(tags.begin(), tags.end(), [](const std::string& tag) {
        return std::find(WEAK.begin(), WEAK.end(), tag) != WEAK.end();
    });
}

void push_once(std::vector<std::string>& signals, const std::string& signal) {
    if (!contains(signals, signal)) signals.push_back(signal);
}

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

// Runs the numbered steps in order; steps 1, 2, 4 and 6 can return early, and each return gives a
// card. From step 9 on work holds the growing card: the base result first, then route, kit,
// wording and brief, each building on the one before, with the seal last. hostname stays the host
// asked for, target becomes the host judged.
std::optional<CheckCard> check_with(std::string_view hostname_in, const CheckRequest& request,
                                    const CheckSources& sources) {
    // 1. A wallet address never reaches the network.
    const std::string wallet_text =
        !trim(request.url).empty() ? trim(request.url) : trim(hostname_in);
    // The request's address is searched when it has one, else the host name; the host name also
    // goes along as a second place to look.
    if (sources.wallet_card) {
        if (std::optional<CheckCard> wallet = sources.wallet_card(wallet_text, hostname_in))
            return wallet;
    }
    // 2. Only a public host is looked at.
    std::string hostname = asked_host_of(hostname_in, request.url);
    if (hostname.empty() || !sense::looks_like_public_host(hostname))
        return need_real_link(norm(hostname_in), request.url);
    std::string url = request.url;
    // 3. A host people mistype for a known service is judged as that service.
    Work work;
    // Host and address are switched together, so the later look, the short-link probe and the card
    // all concern the known service; alias_from keeps what was asked. Without a note nothing is
    // switched.
    if (auto [canonical, note] = sense::resolve_host(hostname); note && canonical != hostname) {
        work.alias_note = *note;
        work.alias_from = hostname;
        url = sense::canonical_url(url, hostname, canonical);
        hostname = canonical;
    }
    // 4. Practice hosts are never opened.
    if (net::is_practice_host(hostname)) return practice_card(hostname, url, request);

    // Starts as the asked host and moves to the land once a short link is followed. The card
    // reports it as domain and the asked one as asked_host.
    std::string target = hostname;
    std::optional<net::FetchResult> page;
    std::optional<sense::ReachRecord> reach;
    std::optional<sense::ShortLinkExpansion> route;
    const std::string_view gate_word = request.hold_open ? sense::GATE_HOLD : sense::GATE_CHECK;
    // 5. A page handed in is read, not fetched again.
    if (request.fetched) {
        page = request.fetched;
        reach = sense::record({.depth = sense::classify_fetch(&*page),
                               .gate = gate_word,
                               .allowed = true,
                               .fetch = page,
                               .url = !url.empty() ? url : "https://" + target + "/",
                               .host = target});
    }
    // 6. A short link is followed to its land.
    const std::string probe = !trim(url).empty() ? trim(url) : hostname;
    // With an address, hides_land decides alone; a host name without one also qualifies when
    // hint_shortener knows it. A handed-in page skips the expansion.
    if (!request.fetched && !probe.empty() &&
        (sense::hides_land(probe) || (trim(url).empty() && sense::hint_shortener(hostname)))) {
        route = sources.expand(probe, request.force);
        std::string land = sense::destination_host(*route);
        // When destination_host names nothing, a successful route that ended on another host still
        // counts as a land.
        if (land.empty() && route->ok && route->final_host != route->start_host)
            land = route->final_host;
        // With no land, a route that is neither cloaked nor a shortener falls through with target
        // unchanged, and step 8 looks at the page directly.
        if (!land.empty()) {
            target = land;
            page = route->fetch;
            if (route->reach) reach = from_copy(*route->reach, route->fetch);
        } else if (route->error == "cloaked") {
            return short_link_card(hostname, url, *route, true);
        } else if (route->shortener) {
            return short_link_card(hostname, url, *route, false);
        }
    }
    const bool via_shortener = route && route->shortener;
    // 7. The address looked at.
    const std::string check_url = route && route->ok && !route->final_url.empty()
                                      ? route->final_url
                                      : (!url.empty() ? url : "https://" + target + "/");
    // 8. At most one page look of the Check's own.
    if (!page) {
        // A followed short link has had its look already. If it brought no page, page stays empty
        // and nothing is fetched a second time.
        if (route && route->ok && via_shortener && !route->final_host.empty()) {
            page = route->fetch;
            if (route->reach) reach = from_copy(*route->reach, route->fetch);
        } else {
            // First match wins: an open hold outranks a short link, which outranks a given
            // address.
            const std::string_view gate = request.hold_open ? sense::GATE_HOLD
                                          : via_shortener   ? sense::GATE_SHORTENER
                                          : !url.empty()    ? sense::GATE_CLIPBOARD_URL
                                                            : sense::GATE_CHECK;
            reach = sources.public_get(check_url, {.gate = gate,
                                                   .hostname = target,
                                                   .shortener_with_path = via_shortener,
                                                   .allow_http_shortener_hop = via_shortener});
            // A refused look leaves page empty, but its reach is kept for the voice and the seal.
            if (reach->allowed) page = reach->fetch;
        }
    }
    // 9. The payment-site look is the card's starting point.
    LegitResult base = sources.payment_site(
        target, {.force = request.force, .url = check_url, .fetched = page, .reach = reach});
    // Kept apart because step 10 may lift work.verdict from unknown to caution, while the kit
    // rules in step 11 judge what the payment-site look said.
    const std::string base_verdict = base.verdict.empty() ? "unknown" : base.verdict;
    // Assigns the LegitResult part alone, so alias_note and alias_from from step 3 survive. base
    // is copied, not moved, because its reach, hops, redirect_chain and tls are read later.
    static_cast<LegitResult&>(work) = base;
    work.verdict = base_verdict;
    // 10. What the short link showed.
    if (via_shortener) {
        const std::string start = !route->start_host.empty() ? route->start_host : hostname;
        const bool followed = route->ok && target != start;
        // A followed link records both hosts after the colon, which makes the signal a name fact
        // that survives the cut in step 11.
        put_first(work.signals, followed ? "shortener:" + start + "->" + target : "shortener");
        if (followed) {
            if (!(base.reach && sense::is_could_not_see(*base.reach))) work.score_delta += 18;
            std::string extra;
            if (route->click_ids > 0) {
                // Goes in just behind the shortener signal, which put_first has placed at the
                // front, so the position exists.
                work.signals.insert(work.signals.begin() + 1, "click_ids");
                cut(work.signals);
                extra = " The land carried click IDs.";
            }
            // A verdict the look did reach is kept and gets just the click-ID note; an unseen page
            // stays unknown.
            if (work.verdict == "unknown" && !contains(work.signals, "could_not_see")) {
                work.verdict = "caution";
                work.label = "Be careful";
                work.plain = "Kiv followed a short link on " + start + " to " + target +
                             ". A short link is not itself the real site." + extra;
            } else {
                work.plain += extra;
            }
        }
        merge_redirect(work, !route->hops.empty() ? route->hops : base.hops, route->error);
    } else if (page) {
        merge_redirect(work, !page->hops.empty() ? page->hops : base.hops, page->error);
    }
    // 11. The scam-kit overlay.
    std::vector<std::string> merged = request.signals;
    // The request's signals come first, then the card's. merged feeds the voice, the fog test and
    // the crypto test in full, while work.signals takes it over, shortened, when a kit warning is
    // accepted.
    merged.insert(merged.end(), work.signals.begin(), work.signals.end());
    if (page && page->ok && !page->body.empty() && sources.kit_look) {
        const std::string html = utf8_prefix(to_valid_utf8(page->body), net::MAX_FETCH_BODY);
        const std::optional<KitOverlay> kit = sources.kit_look(target, check_url, html);
        if (kit && kit->action == "warn") {
            // An empty why becomes kit_warn, a tag in neither list, which kit_strong_enough
            // accepts.
            const std::string why = !kit->why.empty() ? kit->why : "kit_warn";
            // A known good tail stops the kit warning, but only together with a likely_legit base
            // verdict.
            const bool good_tail =
                contains(merged, "known_good_tail") && base_verdict == "likely_legit";
            if (!good_tail && kit_strong_enough(why, base_verdict)) {
                push_once(merged, why);
                if (kit->name_young) push_once(merged, "young_name");
                if (kit->name_missed) push_once(merged, "name_date_could_not_see");
                work.verdict = "likely_fake";
                work.label = "Looks fake or risky";
                // A floor, not a sum: 18 becomes 28 and 40 stays 40.
                work.score_delta = std::max(work.score_delta, 28);
                work.kit_warn = true;
                work.scam_why = why;
                if (!kit->line.empty()) work.plain = kit->line;
                // The request's signals stand first in merged, so the cut may drop the kit's tags
                // from the list; scam_why still holds them.
                work.signals = first_keeping_name_facts(merged);
            }
        }
    }
    // 12. The surface and the wording.
    work.surface = pick_surface({.signals = work.signals,
                                 .hostname = target,
                                 .reason = request.reason,
                                 .moment_signals = merged});
    const CheckVerdict verdict =
        check_verdict_from_text(work.verdict).value_or(CheckVerdict::unknown);
    // The Check's own reach goes first; the payment-site look's copy is used when no record was
    // made here.
    const std::optional<sense::ReachCopy> voice_reach =
        reach ? std::optional(sense::reach_copy(*reach)) : base.reach;
    VoiceBlock voice = voice_card(verdict, work.surface, merged, work.plain, voice_reach);
    const bool warns = verdict == CheckVerdict::likely_fake || verdict == CheckVerdict::caution;
    // Restricted to warnings so that a redirect line does not end up on a card that passes or is
    // unsure.
    if (warns && base.redirect_chain && base.redirect_chain->hits &&
        !base.redirect_chain->soft_line.empty()) {
        voice.soft_line = base.redirect_chain->soft_line;
        voice.card_plain = base.redirect_chain->soft_line;
    }
    // 13. The card.
    work.domain = target;
    work.asked_host = hostname;
    work.education_line = education_line(work.surface);
    work.feed_line = feed_line(work.surface, work.verdict, "held");
    work.short_link = route;
    apply_voice(work, voice);
    if (!voice.next_line.empty()) work.education_line = voice.next_line;
    // Either a signal, from the request too, or the reach itself can mean fog; plain then gives
    // way to the voice's text.
    const bool fog =
        contains(merged, "could_not_see") || (voice_reach && sense::is_could_not_see(*voice_reach));
    if (!voice.card_plain.empty() && fog) work.plain = voice.card_plain;
    // 14. Kiv cannot take crypto back once it is sent.
    const std::string blob = joined_lower(merged);
    // A substring test over all merged signals, so crypto_drain and crypto_shape both count.
    if (blob.find("crypto") != std::string::npos ||
        blob.find("wallet_reported") != std::string::npos) {
        work.crypto_limit = std::string(CRYPTO_LIMIT);
        work.card_plain = trim(trim(work.card_plain) + " " + work.crypto_limit);
        work.plain = trim(trim(work.plain) + " " + work.crypto_limit);
    }
    // 15. The site brief tells the story; without one the card keeps its lines.
    if (sources.brief) {
        const std::optional<SiteBrief> brief =
            sources.brief(target, {.domain = target,
                                   .signals = work.signals,
                                   .reach = voice_reach,
                                   .alias_note = work.alias_note,
                                   .hops = work.hops,
                                   .verdict = work.verdict,
                                   .title = work.title,
                                   .site_name = work.site_name,
                                   .description = work.description});
        if (brief) {
            work.fact_rows = brief->facts;
            // to_json prefers card_facts over fact_rows, so the old facts must go for the brief's
            // rows to show.
            work.card_facts.clear();
            if (!brief->about.empty()) work.card_plain = brief->about;
            if (!brief->verdict.empty()) {
                work.soft_line = brief->verdict;
                // A likely_fake card whose brief has the stop tone keeps the label it already has.
                if (!(work.verdict == "likely_fake" && brief->tone == "stop"))
                    work.label = brief->verdict;
            }
            work.site_brief = brief;
        }
    }
    // 16. The seal; a card it irons shows the fog lines, not the brief's facts.
    sense::seal_result(work, reach);
    // Step 15 emptied card_facts if there was a brief, so anything in it now came from the seal.
    // Without a brief there are no rows to lose.
    if (!work.card_facts.empty()) work.fact_rows.clear();
    CheckCard card = to_card(std::move(work));
    // Set after to_card, which does not carry it; with it to_json writes title, description and
    // site_name.
    card.tls = base.tls;
    return card;
}

// The keys listed first are written for each card; the rest appear when there is something to
// tell, so a missing key means empty or not applicable.
Json CheckCard::to_json() const {
    Json out = {{"verdict", std::string(to_text(verdict))},
                {"label", label},
                {"plain", plain},
                {"soft_line", soft_line},
                {"card_plain", card_plain},
                {"score_delta", score_delta},
                {"signals", signals},
                {"domain", domain},
                {"asked_host", asked_host},
                {"product", std::string(PRODUCT)},
                {"url", url},
                {"surface", surface},
                {"how", how},
                {"reach_line", reach_line}};
    const std::pair<std::string_view, const std::string*> optional_texts[] = {
        {"kicker", &kicker},         {"education_line", &education_line}, {"feed_line", &feed_line},
        {"next_line", &next_line},   {"crypto_limit", &crypto_limit},     {"scam_why", &scam_why},
        {"alias_note", &alias_note}, {"alias_from", &alias_from}};
    for (const auto& [key, value] : optional_texts) {
        if (!value->empty()) out[std::string(key)] = *value;
    }
    if (!error.empty()) out["error"] = error;
    // The same key holds either the brief's rows or plain facts, and card_facts wins. For a card
    // that needs a real link it is written even when empty.
    if (!fact_rows.empty() && card_facts.empty()) {
        Json rows = Json::array();
        for (const BriefFact& row : fact_rows) rows.push_back(row.to_json());
        out["card_facts"] = rows;
    } else if (!card_facts.empty() || need_actual_link) {
        out["card_facts"] = card_facts;
    }
    if (site_brief) out["site_brief"] = site_brief->to_json();
    if (need_actual_link) out["need_actual_link"] = true;
    if (kit_warn) out["kit_warn"] = true;
    if (!hops.empty()) out["hops"] = hops;
    if (tls) {
        out["title"] = title;
        out["description"] = description;
        out["site_name"] = site_name;
        out["tls"] = {{"ok", tls->ok}, {"issuer", tls->issuer}};
    }
    if (wallet) {
        out["ok"] = true;
        out["wallet"] = true;
        if (listed) out["listed"] = *listed;
        out["shape"] = shape;
    }
    if (reach) out["reach"] = reach->to_json();
    if (short_link) {
        // The fetch and its page body stay out of the JSON.
        out["short_link"] = {{"ok", short_link->ok},
                             {"start_host", short_link->start_host},
                             {"final_host", short_link->final_host},
                             {"final_url", short_link->final_url},
                             {"hops", short_link->hops},
                             {"error", short_link->error}};
    }
    if (redirect_chain) {
        out["redirect_chain"] = {{"hits", redirect_chain->hits},
                                 {"depth", redirect_chain->depth},
                                 {"signal", redirect_chain->signal},
                                 {"soft_line", redirect_chain->soft_line}};
    }
    if (redirect_escape) {
        out["redirect_escape"] = {{"hits", redirect_escape->hits},
                                  {"signal", redirect_escape->signal},
                                  {"soft_line", redirect_escape->soft_line}};
    }
    return out;
}

}  // namespace kiv::check
