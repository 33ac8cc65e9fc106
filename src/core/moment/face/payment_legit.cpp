/*
 * Judges a host as a payment site by adding up points from its name, its certificate and its page,
 * then words the verdict for the person. check_payment_site gathers the signals in that order,
 * page_from_fetch turns a fetch into the PageRead it scores, and set_verdict maps the sum to a
 * verdict, texts and a score change. When the page could not be seen, points alone do not warn: a
 * name fact must back them. Only answers from the check's own look are cached; those built on a
 * caller's page or reach record are not.
 */
#include "core/moment/face/payment_legit.h"

#include <mutex>

#include <re2/re2.h>

#include "common/bounded_map.h"
#include "common/clock.h"
#include "common/hook.h"
#include "common/text.h"
#include "core/moment/face/kit_hosts.h"
#include "core/moment/face/kit_page.h"
#include "core/moment/face/wall.h"
#include "core/net/page_signs.h"
#include "core/net/public_fetch.h"
#include "core/sense/brands/brand_tail.h"
#include "core/sense/brands/clone_look.h"
#include "core/sense/brands/payment_page.h"
#include "core/sense/brands/site_guard.h"
#include "core/sense/links/redirect_chain.h"
#include "core/voice/kiv_voice_card.h"
#include "core/voice/kiv_voice_lines.h"

namespace kiv::moment {
namespace {

constexpr std::string_view LOGGER = "payment_legit";

struct Cached {
    double until = 0;
    LegitResult result;
};

// The mutex is held for a lookup or a store, not during the probe or the fetch. Two checks of one
// host at once may therefore both do the work, and the later result stays.
struct LegitCache {
    std::mutex mutex;
    BoundedMap<Cached> entries{LEGIT_CACHE_MAX};  // guarded by mutex
};

LegitCache& legit_cache() {
    static LegitCache cache;
    return cache;
}

const RE2& title_pattern() {
    static const RE2 pattern(R"((?is)<title[^>]*>(.*?)</title>)");
    return pattern;
}

const RE2& download_story() {
    static const RE2 pattern(
        R"((?i)download\s+(?:google\s+)?chrome|thanks\s+for\s+downloading|chrome\s+setup)"
        R"(|install\s+chrome)");
    return pattern;
}

// Attributes may come in either order, so one pattern wants `attribute` before content and the
// other after it. `value` is quoted for the pattern but `attribute` goes in as it is, so it must
// be a plain word.
std::string meta_content(std::string_view page, std::string_view attribute,
                         std::string_view value) {
    const std::string quoted = "[\"']" + RE2::QuoteMeta(std::string(value)) + "[\"']";
    const RE2 first("(?i)<meta[^>]*" + std::string(attribute) + "=" + quoted +
                    "[^>]*content=[\"']([^\"']*)[\"']");
    const RE2 second("(?i)<meta[^>]*content=[\"']([^\"']*)[\"'][^>]*" + std::string(attribute) +
                     "=" + quoted);
    std::string content;
    if (RE2::PartialMatch(page, first, &content) || RE2::PartialMatch(page, second, &content))
        return content;
    return {};
}

// Blank runs become one space and blanks at the ends are dropped: "\n Pay \t now\n" gives "Pay
// now".
std::string folded(std::string_view text) {
    std::string out;
    bool blank = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// The path part of the cache key. End slashes are dropped so "/pay/" and "/pay" share one entry;
// an address that is blank or has no scheme adds no path to the key.
std::string path_key(std::string_view url) {
    if (trim_view(url).empty()) return {};
    std::string path = page_face::address_path(url);
    if (trim_view(url).find("://") == std::string_view::npos) return {};
    while (path.ends_with('/')) path.pop_back();
    return path;
}

// Signals and risk grow together through add. A signal of 0 points is still reported but does not
// move the verdict, and the order of adding is the order in the result.
struct Findings {
    std::vector<std::string> signals;
    int risk = 0;
    void add(std::string signal, int points) {
        signals.push_back(std::move(signal));
        risk += points;
    }
    bool has(std::string_view word) const {
        return std::ranges::find(signals, word) != signals.end();
    }
};

// Signals that hold even when the page was not read. The first three are matched by their start
// because a brand or site name follows the colon.
bool name_fact(std::string_view signal) {
    return signal.starts_with("lookalike") || signal.starts_with("clone") ||
           signal.starts_with("redirect_lookalike") || signal == "tls_name_mismatch";
}

// result.domain must be filled before the call, since the texts name the host from it.
void set_verdict(LegitResult& result, const Findings& found, bool could_not_see,
                 const std::string& error) {
    const std::string& host = result.domain;
    std::string verdict;
    bool known_brand = false;
    if (could_not_see) {
        // Without a name fact an unseen page stays unknown whatever its points. A lookalike (45)
        // with a failed TLS probe (10) reaches 55 and is likely_fake; a certificate name mismatch
        // alone (35) is caution; a failed probe alone stays unknown.
        const bool fact = std::ranges::any_of(found.signals, name_fact);
        verdict = !fact              ? "unknown"
                  : found.risk >= 55 ? "likely_fake"
                  : found.risk >= 25 ? "caution"
                                     : "unknown";
    } else {
        verdict = found.risk >= 55 ? "likely_fake" : found.risk >= 25 ? "caution" : "likely_legit";
        // This only picks the wording and the small bonus; the brand's effect on the risk was
        // already counted when the signal was added.
        known_brand = found.has("known_good_tail");
    }
    result.verdict = verdict;
    if (verdict == "likely_fake") {
        result.label = "Looks fake or risky";
        result.plain = "Kiv opened " + host +
                       " itself (not by reading your private connection). It does not look like "
                       "a trustworthy payment site. Treat it as a walk-through risk.";
        // score_delta is a fixed step for each outcome, not the risk sum, so a risk of 55 and one
        // of 120 both give 28.
        result.score_delta = 28;
    } else if (verdict == "caution") {
        result.label = "Be careful";
        result.plain = "Kiv checked " + host +
                       ". Some warning signs showed up. See the full report before you continue.";
        result.score_delta = 14;
    } else if (verdict == "likely_legit" && known_brand) {
        result.label = "Looks like a known brand site";
        result.plain = "Kiv checked " + host +
                       ". It matches a known brand domain. Legit sites get used in scams too — "
                       "read the full report before you continue.";
        result.score_delta = -8;
    } else if (verdict == "likely_legit") {
        result.label = "You're good";
        result.plain = "Kiv checked " + host + ". Nothing Kiv could see looked off. You can go.";
        result.score_delta = 0;
    } else {
        result.label = "Couldn't see";
        result.plain = voice::fog_plain(host, error);
        result.score_delta = 0;
    }
}

}  // namespace

const LegitSources& default_legit_sources() {
    static const LegitSources sources{
        .tls = [](std::string_view host) { return net::tls_probe(host); },
        .get = [](std::string_view url,
                  const sense::GateAsk& ask) { return sense::public_get(url, ask); },
    };
    return sources;
}

// Takes null for a fetch that never came back. Each way out sets either could_not_see or
// reachable, and the page's texts and flags are filled only for a reachable one.
PageRead page_from_fetch(std::string_view host, const net::FetchResult* fetch) {
    PageRead page{.final_host = page_face::norm_host(host)};
    if (fetch == nullptr) {
        page.error = "unreachable";
        page.could_not_see = true;
        return page;
    }
    // Copied before the failure test, so a fetch that failed still reports the hops it made.
    page.hops = fetch->hops;
    const std::string landed = page_face::norm_host(fetch->final_host);
    if (!landed.empty()) page.final_host = landed;
    if (sense::classify_fetch(fetch) == sense::DEPTH_COULD_NOT_SEE || !fetch->ok) {
        page.error = fetch->error.empty() ? std::string("unreachable") : fetch->error;
        page.could_not_see = true;
        return page;
    }
    page.reachable = true;
    // Made valid UTF-8 first, then cut, which bounds the text that the patterns below scan.
    const std::string text = utf8_prefix(to_valid_utf8(fetch->body), page_face::PAGE_BYTES_MAX);
    std::string title;
    RE2::PartialMatch(text, title_pattern(), &title);
    // Folding before the cut keeps blank runs from using up the 120; the trim comes last because
    // the cut may end on a space.
    page.title = trim(utf8_prefix(folded(title), 120));
    for (const auto& [attribute, value] :
         {std::pair{"name", "description"}, std::pair{"property", "og:description"}}) {
        const std::string description = trim(folded(meta_content(text, attribute, value)));
        // A description under 20 characters is passed over, which gives the og one its turn. When
        // both are long enough the plain one wins.
        if (utf8_length(description) >= 20) {
            page.description = utf8_prefix(description, 220);
            break;
        }
    }
    page.site_name = utf8_prefix(trim(sense::og_site_name(text)), 80);
    page.has_password_form = sense::has_password_form(text);
    page.urgent_copy = sense::has_urgent_copy(text);
    page.login_copy = sense::has_login_copy(text);
    page.money_copy = sense::has_money_copy(text);
    page.packed_kit = net::looks_packed_kit(text);
    page.download_story = RE2::PartialMatch(text, download_story());
    const std::string h1 = sense::first_h1(text);
    // Only the title, site name and first heading are searched, so a brand merely mentioned in the
    // body does not count as the page's claim.
    page.brand_in_page = sense::brand_in_page({page.title, page.site_name, h1});
    return page;
}

LegitResult check_payment_site(std::string_view host_text, const LegitAsk& ask,
                               const LegitSources& sources) {
    const std::string host = page_face::norm_host(host_text);
    // Ends before any probe or fetch, and is not cached: there is no public host to open, so the
    // answer asks for the actual link.
    if (host.empty() || !sense::looks_like_public_host(host)) {
        LegitResult result;
        result.verdict = "unknown";
        result.label = std::string(voice::ACTUAL_LINKS_LINE);
        result.plain = std::string(voice::ACTUAL_LINKS_PLAIN);
        result.need_actual_link = true;
        result.domain = host;
        result.asked_host = std::string(host_text);
        result.url = std::string(ask.url);
        sense::attach_reach(result, sense::name_only(sense::GATE_DENIED, host_text, ask.url));
        return result;
    }
    const std::string key = "legit:" + host + ":" + path_key(ask.url);
    // The key does not say whose page was judged, so a result built on a caller's page or reach
    // record is neither looked up nor stored. `force` skips only the lookup; the fresh result
    // still replaces the stored one.
    const bool cacheable = ask.fetched == nullptr && ask.reach == nullptr;
    if (cacheable && !ask.force) {
        LegitCache& cache = legit_cache();
        std::lock_guard lock(cache.mutex);
        if (Cached* cached = cache.entries.find_live(key, now())) return cached->result;
    }

    Findings found;
    const std::optional<sense::DeceptionHit> look = sense::check_lookalike(host);
    // A clone is named by the site it copies, else by its brand, else as unknown. Clone and
    // lookalike both weigh 45: caution alone, likely_fake with 10 more.
    if (look && look->kind == "clone") {
        found.add("clone:" + (!look->original.empty() ? look->original
                              : !look->brand.empty()  ? look->brand
                                                      : std::string("unknown")),
                  45);
    } else if (look) {
        found.add("lookalike:" + look->brand, 45);
    }
    // Kept for the page tests below, where several signals count only on a host that is not under
    // a brand tail.
    const bool brand_tail = sense::brand_tail(host);
    if (brand_tail) found.add("known_good_tail", -40);
    // The fallback error matches neither named case below, so a probe that breaks scores 10, like
    // an unreachable one.
    const net::TlsProbe tls = hook::attempt(
        {LOGGER, "the TLS probe", host}, [&] { return sources.tls(host); },
        net::TlsProbe{.error = "handshake_failed"});
    if (tls.ok) {
        found.add("tls_ok", 0);
    } else if (tls.error == "cert_name_mismatch") {
        found.add("tls_name_mismatch", 35);
    } else if (tls.error == "tls_untrusted") {
        found.add("tls_untrusted", 10);
    } else {
        found.add("tls_fail_or_unreachable", 10);
    }

    // The page: the caller's, else the one in its reach record, else our own fetch.
    const std::string target =
        trim_view(ask.url).empty() ? "https://" + host + "/" : std::string(trim_view(ask.url));
    // Copied, so the record can be sealed into the result without touching the caller's; the
    // check's own fetch fills it when the caller gave no page or record.
    std::optional<sense::ReachRecord> reach =
        ask.reach != nullptr ? std::optional(*ask.reach) : std::nullopt;
    PageRead page;
    if (ask.fetched != nullptr) {
        page = page_from_fetch(host, ask.fetched);
    } else if (ask.reach != nullptr && ask.reach->fetch) {
        page = page_from_fetch(host, &*ask.reach->fetch);
    } else if (ask.reach != nullptr) {
        // The caller's record says no page was fetched. That is taken as the answer, with no
        // second try here.
        page = page_from_fetch(host, nullptr);
    } else if (net::is_demo_host(host)) {
        page = {.final_host = host, .could_not_see = true, .error = "demo_host"};
    } else {
        reach = hook::attempt(
            {LOGGER, "the page fetch", host}, [&]() -> std::optional<sense::ReachRecord> {
                return sources.get(target, {.gate = sense::GATE_CHECK, .hostname = host});
            });
        page = page_from_fetch(host, reach && reach->fetch ? &*reach->fetch : nullptr);
    }
    // Still empty for a caller's page that came without a record, for a demo host, or when the
    // fetch attempt gave nothing. One is built from the page's outcome, because the code below
    // reads *reach unconditionally.
    if (!reach) {
        if (page.could_not_see) {
            reach = sense::record({.depth = sense::DEPTH_COULD_NOT_SEE,
                                   .gate = sense::GATE_CHECK,
                                   .allowed = true,
                                   .url = target,
                                   .host = host,
                                   .error = page.error});
        } else if (page.reachable) {
            reach = sense::record({.depth = sense::DEPTH_PUBLIC_PAGE,
                                   .gate = sense::GATE_CHECK,
                                   .allowed = true,
                                   .url = target,
                                   .host = page.final_host});
        } else {
            reach = sense::name_only(sense::GATE_DENIED, host, target);
        }
    }
    const bool could_not_see = page.could_not_see || sense::is_could_not_see(*reach);

    if (page.reachable) {
        found.add("page_reachable", 0);
        const std::string& final_host = page.final_host;
        // Landing on a brand's own host adds nothing. Any other new host costs 12, and 25 more if
        // it is a lookalike: 37, caution by itself. An escape at its default 22 makes 59, which is
        // likely_fake.
        if (final_host != host && !sense::brand_tail(final_host)) {
            found.add("redirect:" + final_host, 12);
            const std::optional<sense::DeceptionHit> landed = sense::check_lookalike(final_host);
            if (landed) found.add("redirect_lookalike:" + landed->brand, 25);
            // The brand the name imitates goes first; the one the page shows is used only when the
            // name imitates none.
            const std::string claimed = look ? look->brand : page.brand_in_page;
            // Without recorded hops, the start and the landing stand as the shortest chain.
            const std::vector<std::string> hops =
                page.hops.empty() ? std::vector<std::string>{host, final_host} : page.hops;
            const sense::RedirectEscapeResult escape =
                sense::redirect_escape(host, final_host, claimed, hops);
            if (escape.hits) {
                found.add(escape.signal.empty() ? std::string("redirect_escape") : escape.signal,
                          escape.score_delta != 0 ? escape.score_delta : 22);
            }
        }
        if (page.has_password_form) found.add("password_form", 8);
        if (page.urgent_copy) found.add("urgent_scam_copy", 22);
        // Login and money words cost nothing alone, as honest shops use them too; money words
        // weigh only beside a password form below.
        if (page.login_copy) found.add("login_copy", 0);
        if (page.money_copy) found.add("money_copy", 0);
        // A password form (8) with rush words (22) on an unknown host adds 32 here and comes to
        // 62, likely_fake. Under a brand tail the same page skips this and has 40 taken off,
        // ending at -10.
        if (!brand_tail && page.has_password_form && (page.urgent_copy || page.money_copy))
            found.add("unknown_brand_login", 32);
        if (!page.brand_in_page.empty() && !brand_tail) {
            std::string brand = to_lower_ascii(page.brand_in_page);
            // Spaces leave the brand and hyphens leave the label so the two can be compared: "Best
            // Shop" becomes "bestshop" and is found in "best-shop-pay", so no mismatch is added.
            // The host asked about is compared, not the landing.
            std::erase(brand, ' ');
            std::string label = registered_label(host);
            std::erase(label, '-');
            if (label.find(brand) == std::string::npos)
                found.add("brand_mismatch:" + page.brand_in_page, 28);
        }
        if (page.packed_kit) found.add("packed_landing", 40);
        if (page.download_story && !brand_tail) found.add("brand_download", 22);
    } else if (could_not_see) {
        found.add("could_not_see", 0);
    }

    LegitResult result;
    result.domain = host;
    result.asked_host = std::string(host_text);
    result.url = std::string(ask.url);
    result.error = page.error;
    // The reach record's error goes first; the page's own is used only when the record has none.
    const std::string error = !reach->error.empty() ? reach->error : page.error;
    // A page that was read is judged as seen, even when the reach record says otherwise.
    set_verdict(result, found, could_not_see && !page.reachable, error);
    result.signals = found.signals;
    // Cut after the verdict, so dropped signals have still counted. Those added last are the ones
    // lost.
    if (result.signals.size() > sense::MAX_RESULT_SIGNALS)
        result.signals.resize(sense::MAX_RESULT_SIGNALS);
    result.title = page.title;
    result.description = page.description;
    result.site_name = page.site_name;
    result.tls = {.ok = tls.ok, .issuer = tls.ok ? tls.issuer : std::string()};
    result.hops = page.hops;
    sense::seal_result(result, reach);

    // An answer that could not see the page is not stored, so the next ask tries again. The result
    // goes in after sealing, so a cached copy carries its reach too.
    if (cacheable && !sense::is_could_not_see(*reach)) {
        LegitCache& cache = legit_cache();
        std::lock_guard lock(cache.mutex);
        cache.entries.put(key, Cached{.until = now() + LEGIT_CACHE_SECONDS, .result = result},
                          now() + LEGIT_CACHE_SECONDS);
    }
    return result;
}

// The main fields, how and reach_line are written even when empty. The reach record and the lines
// below it appear only when set, so a reader must test for those keys.
Json to_json(const LegitResult& result) {
    Json out = {{"verdict", result.verdict},
                {"label", result.label},
                {"plain", result.plain},
                {"score_delta", result.score_delta},
                {"signals", result.signals},
                {"domain", result.domain},
                {"title", result.title},
                {"description", result.description},
                {"site_name", result.site_name},
                {"tls", {{"ok", result.tls.ok}, {"issuer", result.tls.issuer}}},
                {"hops", result.hops}};
    if (result.reach) out["reach"] = result.reach->to_json();
    out["how"] = result.how;
    out["reach_line"] = result.reach_line;
    if (result.need_actual_link) out["need_actual_link"] = true;
    if (!result.soft_line.empty()) out["soft_line"] = result.soft_line;
    if (!result.card_plain.empty()) out["card_plain"] = result.card_plain;
    if (!result.card_facts.empty()) out["card_facts"] = result.card_facts;
    if (!result.next_line.empty()) out["next_line"] = result.next_line;
    return out;
}

}  // namespace kiv::moment
