/*
 * Judges whether a host looks like a trustworthy place to pay, from its name and one public copy
 * of its page. The host is normalised, its name is scored, a page is taken from the caller or
 * fetched, and the page is scored into the same Risk. The summed points, together with whether the
 * page could be seen, choose the verdict, and the result is sealed with the record of how far the
 * look reached. Points and `score_delta` are separate scales: points only select a verdict, and
 * each verdict sets its own fixed delta.
 */
#include "core/check/payment_site.h"

#include <algorithm>

#include "common/site_apex.h"
#include "common/text.h"
#include "core/net/public_fetch.h"
#include "core/sense/brands/brand_tail.h"
#include "core/sense/brands/clone_look.h"
#include "core/sense/brands/payment_page.h"
#include "core/sense/brands/site_guard.h"
#include "core/sense/site/html_unescape.h"
#include "core/voice/kiv_voice_card.h"
#include "core/voice/kiv_voice_lines.h"

namespace kiv::check {
namespace {

// What one fetch yielded. With `reachable` false only `error` and `hops` can be filled; the page
// fields stay empty.
struct PageRead {
    bool reachable = false;
    std::string final_host;
    std::string text;
    std::string title;
    std::string site_name;
    std::string heading;
    std::string error;
    std::vector<std::string> hops;
};

// The inner text of the first <title> element, unescaped and trimmed.
std::string title_of(std::string_view page) {
    // Only the first 48000 bytes are searched, so a title further down counts as none. Positions
    // found in this lower-cased copy are used on the original page, which works because ASCII
    // lower-casing changes no lengths.
    const std::string lower =
        to_lower_ascii(page.substr(0, std::min<std::size_t>(page.size(), 48000)));
    // The bracket is left open so that a tag with attributes matches too; the search for '>' then
    // finds where the text begins.
    const std::size_t open = lower.find("<title");
    if (open == std::string::npos) return {};
    const std::size_t start = lower.find('>', open);
    if (start == std::string::npos) return {};
    const std::size_t end = lower.find("</title", start);
    if (end == std::string::npos) return {};
    return trim(sense::html_unescape(page.substr(start + 1, end - start - 1)));
}

PageRead read_page(std::string_view host, const std::optional<net::FetchResult>& fetch) {
    PageRead page;
    if (!fetch) return page;
    // Copied before the success test, so a failed fetch still reports its error and the hops it
    // went through.
    page.error = fetch->error;
    page.hops = fetch->hops;
    // An empty body counts as not reachable even when the fetch succeeded, since there is nothing
    // to judge.
    if (!fetch->ok || fetch->body.empty()) return page;
    page.reachable = true;
    page.final_host = fetch->final_host.empty() ? std::string(host) : fetch->final_host;
    page.text = to_valid_utf8(fetch->body);
    page.title = title_of(page.text);
    page.site_name = trim(sense::og_site_name(page.text));
    page.heading = trim(sense::first_h1(page.text));
    return page;
}

// Reduces the text to a host and drops closing dots, so "shop.example." and "shop.example" compare
// equal.
std::string norm(std::string_view host) {
    std::string name = sense::reach_host(host);
    while (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

// The first label of the registered name without hyphens: an apex of "some-shop.example" gives
// "someshop", the form a squeezed brand name is searched in.
std::string registered_label(std::string_view host) {
    const std::string apex = site_apex(host);
    std::string label = apex.substr(0, apex.find('.'));
    std::erase(label, '-');
    return label;
}

// Collects signal words and points side by side. A signal added with 0 points is still reported
// but cannot move the verdict.
struct Risk {
    int points = 0;
    std::vector<std::string> signals;
    void add(std::string signal, int more) {
        signals.push_back(std::move(signal));
        points += more;
    }
};

// Scores the name alone, so it works even when no page can be read. `own_brand` receives the
// imitated brand for the later redirect test. A name hit is worth 45, which by itself reaches
// caution (25) but not fake (55).
void name_findings(std::string_view host, Risk& risk, std::string& own_brand) {
    if (const std::optional<sense::DeceptionHit> hit = sense::check_lookalike(host)) {
        own_brand = hit->brand;
        if (hit->kind == "clone") {
            const std::string& named = !hit->original.empty() ? hit->original : hit->brand;
            risk.add("clone:" + (named.empty() ? std::string("unknown") : named), 45);
        } else {
            risk.add("lookalike:" + hit->brand, 45);
        }
    }
    if (sense::brand_tail(host)) risk.add("known_good_tail", -40);
}

// Adds what the page shows to the points from the name. Called only for a reachable page.
void page_findings(std::string_view host, const PageRead& page, std::string_view own_brand,
                   Risk& risk) {
    risk.add("page_reachable", 0);
    const bool tail = sense::brand_tail(host);
    const std::string brand = sense::brand_in_page({page.title, page.site_name, page.heading});
    // A redirect that ends on a known brand tail costs nothing. Otherwise 12 points are added, and
    // a lookalike at the far end brings 25 more: 37 in all, enough for caution.
    if (page.final_host != host && !sense::brand_tail(page.final_host)) {
        risk.add("redirect:" + page.final_host, 12);
        if (const std::optional<sense::DeceptionHit> hit = sense::check_lookalike(page.final_host))
            risk.add("redirect_lookalike:" + hit->brand, 25);
        std::vector<std::string> hops = page.hops;
        // With no recorded hops, the start and end hosts stand in, so the escape test still has a
        // path to judge.
        if (hops.empty()) hops = {std::string(host), page.final_host};
        // The brand that the host's name imitates takes precedence over the one the page claims.
        const sense::RedirectEscapeResult escape = sense::redirect_escape(
            host, page.final_host, !own_brand.empty() ? own_brand : std::string_view(brand), hops);
        if (escape.hits) {
            risk.add(escape.signal.empty() ? std::string("redirect_escape") : escape.signal,
                     escape.score_delta != 0 ? escape.score_delta : 22);
        }
    }
    const bool password = sense::has_password_form(page.text);
    const bool urgent = sense::has_urgent_copy(page.text);
    const bool money = sense::has_money_copy(page.text);
    if (password) risk.add("password_form", 8);
    if (urgent) risk.add("urgent_scam_copy", 22);
    if (sense::has_login_copy(page.text)) risk.add("login_copy", 0);
    if (money) risk.add("money_copy", 0);
    // A password field is common and costs 8 alone. Beside money wording on an unknown name it
    // makes 8 + 32 = 40, a caution; beside urgent wording it makes 8 + 22 + 32 = 62, which is
    // fake.
    if (!tail && password && (urgent || money)) risk.add("unknown_brand_login", 32);
    if (!brand.empty() && !tail) {
        std::string squeezed = to_lower_ascii(brand);
        std::erase(squeezed, ' ');
        // Compares without case, spaces or hyphens. A page claiming "Some Shop" on
        // "some-shop-sale.example" passes, because "someshopsale" contains "someshop".
        if (registered_label(host).find(squeezed) == std::string::npos)
            risk.add("brand_mismatch:" + brand, 28);
    }
}

// True when a signal rests on a name or certificate and not on page content. Such a fact holds
// even if the page could not be seen.
bool name_fact(const std::vector<std::string>& signals) {
    return std::any_of(signals.begin(), signals.end(), [](const std::string& s) {
        return s.starts_with("lookalike") || s.starts_with("clone") ||
               s.starts_with("redirect_lookalike") || s == "tls_name_mismatch";
    });
}

// Tests from worst to mildest, and the first match wins. `out.signals` must be filled before the
// call, since both the name facts and the known brand tail are looked up there.
void set_verdict(LegitResult& out, int risk, bool unseen, std::string_view host,
                 std::string_view error) {
    const std::string name(host);
    const auto fake = [&] {
        out.verdict = "likely_fake";
        out.label = "Looks fake or risky";
        out.plain = "Kiv opened " + name +
                    " itself (not by reading your private connection). It does not look like a "
                    "trustworthy payment site. Treat it as a walk-through risk.";
        out.score_delta = 28;
    };
    const auto caution = [&] {
        out.verdict = "caution";
        out.label = "Be careful";
        out.plain = "Kiv checked " + name +
                    ". Some warning signs showed up. See the full report before you continue.";
        out.score_delta = 14;
    };
    // Points alone are not enough when the page went unseen: without a name fact both risk
    // verdicts are passed over and the answer is "unknown".
    if (risk >= FAKE_RISK && (!unseen || name_fact(out.signals))) return fake();
    if (risk >= CAUTION_RISK && (!unseen || name_fact(out.signals))) return caution();
    if (unseen) {
        out.verdict = "unknown";
        out.label = "Couldn't see";
        out.plain = voice::fog_plain(host, error);
        out.score_delta = 0;
        return;
    }
    out.verdict = "likely_legit";
    // Reached only below 25 points, so a known brand tail does not hide stacked warning signs.
    if (std::find(out.signals.begin(), out.signals.end(), "known_good_tail") != out.signals.end()) {
        out.label = "Looks like a known brand site";
        out.plain = "Kiv checked " + name +
                    ". It matches a known brand domain. Legit sites get used in scams too \u2014 "
                    "read the full report before you continue.";
        out.score_delta = -8;
        return;
    }
    out.label = std::string(voice::FREE_TITLE);
    out.plain = "Kiv checked " + name + ". Nothing Kiv could see looked off. You can go.";
    out.score_delta = 0;
}

}  // namespace

LegitResult check_payment_site(std::string_view host_text, const PaymentAsk& ask) {
    const std::string host = norm(host_text);
    LegitResult out;
    out.domain = host;
    out.asked_host = host;
    out.url = ask.url;
    // Turned away before any scoring or fetching; the record attached says that only the name was
    // looked at.
    if (host.empty() || !sense::looks_like_public_host(host)) {
        out.verdict = "unknown";
        out.label = std::string(voice::ACTUAL_LINKS_LINE);
        out.plain = std::string(voice::ACTUAL_LINKS_PLAIN);
        out.need_actual_link = true;
        sense::attach_reach(out, sense::name_only(sense::GATE_CHECK, host_text, ask.url));
        return out;
    }
    Risk risk;
    std::string own_brand;
    name_findings(host, risk, own_brand);

    const std::string address = !ask.url.empty() ? ask.url : "https://" + host + "/";
    // The page comes from the first source present: the caller's fetch, then the fetch inside the
    // caller's reach record, then a fetch made here.
    std::optional<net::FetchResult> fetch = ask.fetched;
    std::optional<sense::ReachRecord> reach = ask.reach;
    if (!fetch && reach) fetch = reach->fetch;
    // A caller's reach record without a page also stops the fetch here. That look has already been
    // made, and the host then counts as not reachable.
    if (!fetch && !ask.reach) {
        // Demo hosts are recorded by name only and never fetched, so they go on as unseen.
        if (net::is_demo_host(host)) {
            reach = sense::name_only(sense::GATE_CHECK, host, address, "demo_host");
        } else {
            reach = sense::public_get(address, {.gate = sense::GATE_CHECK, .hostname = host});
            // When the look was not allowed, `fetch` stays empty and the page reads as
            // unreachable.
            if (reach->allowed) fetch = reach->fetch;
        }
    }
    const PageRead page = read_page(host, fetch);
    const std::string error =
        reach && !reach->error.empty() ? reach->error : (fetch ? fetch->error : std::string());
    // Happens when the caller gave a fetched page but no reach record. One is made to match what
    // was read, because the code below uses `reach` without testing it again.
    if (!reach) {
        if (!page.reachable) {
            reach = sense::record({.depth = sense::DEPTH_COULD_NOT_SEE,
                                   .gate = sense::GATE_CHECK,
                                   .allowed = true,
                                   .url = address,
                                   .host = host,
                                   .error = error.empty() ? "could_not_see" : error});
        } else {
            reach = sense::record({.depth = sense::DEPTH_PUBLIC_PAGE,
                                   .gate = sense::GATE_CHECK,
                                   .allowed = true,
                                   .fetch = fetch,
                                   .host = page.final_host});
        }
    }
    // The record can also say "could not see" for a page that did return a body. Its findings are
    // still scored, but the verdict then needs a name fact.
    const bool unseen = !page.reachable || reach->depth == sense::DEPTH_COULD_NOT_SEE;
    if (page.reachable) {
        page_findings(host, page, own_brand, risk);
    } else if (unseen) {
        risk.add("could_not_see", 0);
    }
    out.signals = risk.signals;
    // The list is cut from the end. Name findings were added first, so they stand at the front and
    // are the last to be lost.
    if (out.signals.size() > sense::MAX_RESULT_SIGNALS)
        out.signals.resize(sense::MAX_RESULT_SIGNALS);
    out.title = page.title;
    out.site_name = page.site_name;
    out.hops = page.hops;
    set_verdict(out, risk.points, unseen, host, error);
    sense::seal_result(out, reach);
    return out;
}

}  // namespace kiv::check
