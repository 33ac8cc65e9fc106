/*
 * Turns a host, an address and possibly page text into facts, has them sealed into a decision and
 * packs both into one result. The main `look` seals first on what the caller gave and stops there
 * on a warning or when page text was supplied. Otherwise a permitted fetch leads to `seen_page`,
 * which seals again on the fetched text and its out-links, while a fetch that shows no page seals
 * facts marked as failed. Each of these paths ends in `pack`, so the rules for warn, block and
 * tell live in one place. `apply_know` works later from that packed result and the source alone,
 * without looking again.
 */
#include "core/moment/face/scam_look.h"

#include "common/hook.h"
#include "common/host_name.h"
#include "common/text.h"
#include "core/moment/face/face_seal.h"
#include "core/moment/face/kit_extract.h"
#include "core/moment/face/kit_hosts.h"
#include "core/moment/face/kit_page.h"
#include "core/moment/face/wall.h"
#include "core/sense/site/domain_look.h"
#include "core/sense/site/outside_looks.h"
#include "core/sense/site/reviews_look.h"
#include "core/sense/site/site_reach.h"
#include "core/tissue/decide.h"
#include "core/trackers/verdict/comfort.h"

namespace kiv::moment::scam_look {
namespace {

using page_face::Action;
using page_face::Decision;
using page_face::Facts;

constexpr std::string_view LOGGER = "scam_look";
constexpr std::size_t OUT_LINKS_MAX = 4;

bool eased(std::string_view host) {
    return hook::attempt({LOGGER, "the ease test", host},
                         [&] { return trackers::is_host_eased(host); });
}

bool clipboard_source(std::string_view source) { return iequals_ascii(source, "clipboard"); }

// The facts of `host` at `address`, with the page wall's hit on `html` folded in; `face_why`
// takes the hit's why (else its signal).
Facts page_facts(const LookAsk& ask, std::string_view host, std::string_view address,
                 std::string_view html, bool get_failed, std::string* face_why) {
    // The ease test runs on the `host` argument, so a page that landed elsewhere is tested under
    // its landing host and not the one first asked about.
    Facts facts = page_face::hot_facts({.host = host,
                                        .address = address,
                                        .source = ask.source,
                                        .ease = eased(host),
                                        .html = html,
                                        .get_failed = get_failed,
                                        .authenticode_mismatch = ask.authenticode_mismatch,
                                        .remote_tool = ask.remote_tool,
                                        .short_hide = ask.short_hide});
    // Without page text the wall has nothing to read and is skipped. On no hit `face_why` keeps
    // its old value, so a caller's empty string stays empty and `pack` falls back to the
    // decision's why.
    if (!html.empty()) {
        const std::optional<sense::DeceptionHit> hit = face(facts.host, html);
        if (hit) {
            facts = page_face::merge_face(std::move(facts), &*hit);
            if (face_why != nullptr) *face_why = hit->why.empty() ? hit->signal : hit->why;
        }
    }
    return facts;
}

// The domain age (asked live only when allowed) and the page's own review claims.
void attach_extras(Facts& facts, std::string_view html, bool live) {
    // The age is looked up only when the facts hold neither a date nor a recorded miss, so an
    // answer already present is not asked for twice. The review facts are set anew each time.
    if (!facts.name_date.seen && !facts.name_date.miss && !facts.host.empty()) {
        facts.name_date = sense::program_domain_look().look(facts.host, live);
    }
    facts.reviews = sense::look(facts.host, html);
}

ScamLookResult pack(Facts facts, Decision decision, std::string html, std::string link_out,
                    const std::string& face_why) {
    // Block and tell count only on a warning: a decision with `block` set but another action gives
    // a result with `block` false.
    const bool warned = decision.action == Action::warn;
    ScamLookResult result{
        .warn = warned,
        .block = warned && decision.block,
        .tell = warned && decision.tell,
        .line = decision.line.empty() && warned ? std::string(page_face::WARN_LINE) : decision.line,
        .why = face_why.empty() ? decision.why : face_why,
        .link_out = std::move(link_out),
        .html = std::move(html),
        .layout_hash = facts.representation.layout_hash};
    // Filled only for a blocking result. `build_kit_check_payload` and `apply_know` read an empty
    // `block_host` as the facts' own host.
    if (result.block) {
        result.block_host = normalize_host(
            !decision.land.empty() ? decision.land
                                   : (!result.link_out.empty() ? result.link_out : facts.host));
    }
    // The moves come last because the steps above still read the host, the layout hash and the
    // land from `facts` and `decision`.
    result.facts = std::move(facts);
    result.decision = std::move(decision);
    return result;
}

// The page address to open: the asked address when it is the host's own page, else its root.
std::string fetch_target(std::string_view address, const Facts& facts) {
    std::string target = trim(address);
    if (target.empty()) target = facts.url;
    if (!target.empty() && page_face::host_from_url(target) == facts.host) {
        return target.find("://") == std::string::npos ? "https://" + target : target;
    }
    return "https://" + facts.host + "/";
}

// The page facts routed through a warning out-link.
Facts routed(Facts page, const Facts& out) {
    // `page` is a copy, so the caller's facts stay as they were and the loop in `seen_page` can
    // route them again for another link.
    page.two_channels = true;
    page.routing.open_redirect_land = out.host;
    page.routing.dest_query = out.host;
    page.routing.short_hide = true;
    const page_face::Identity& link = out.identity;
    // Only a lookalike, hunt-log or punycode name opens this branch; an out-link that is merely an
    // IP address does not. Inside, the signs are joined with "or", so one the page already had is
    // never lost, and its brand is replaced only when the link names one.
    if (link.lookalike || link.hunt_log || link.punycode) {
        page.safe_tail = false;
        page.unseen = true;
        page_face::Identity& own = page.identity;
        own.punycode = own.punycode || link.punycode;
        own.ip_url = own.ip_url || link.ip_url;
        own.lookalike = own.lookalike || link.lookalike;
        own.hunt_log = own.hunt_log || link.hunt_log;
        if (!link.lookalike_brand.empty()) own.lookalike_brand = link.lookalike_brand;
    }
    return page;
}

ScamLookResult seen_page(const LookAsk& ask, const sense::ReachRecord& reach,
                         std::string_view host) {
    // `reach.fetch` must be set, which `look` tests before it calls this.
    const net::FetchResult& fetched = *reach.fetch;
    // The text is made valid UTF-8 before it is cut, so that the prefix is measured on whole
    // characters.
    const std::string html = utf8_prefix(to_valid_utf8(fetched.body), page_face::PAGE_BYTES_MAX);
    // The facts must describe the host that served the page, so the reach's host comes first, then
    // the fetch's final host, and the asked host only when both are empty.
    std::string final_host = page_face::norm_host(reach.host);
    if (final_host.empty()) final_host = page_face::norm_host(fetched.final_host);
    if (final_host.empty()) final_host = std::string(host);
    const std::string address = reach.url.empty() ? std::string(ask.address) : reach.url;

    std::string face_why;
    Facts facts = page_facts(ask, final_host, address, html, false, &face_why);
    // The age look may always go live here, whatever `extras_live` says, since this point is
    // reached only when the caller allowed fetching.
    attach_extras(facts, html, true);

    const std::vector<std::string> out_hosts =
        page_face::outbound_http_hosts(html, facts.host, OUT_LINKS_MAX);
    for (const std::string& out_host : out_hosts) {
        // An out-link is judged without page text and without being opened, so following up to
        // four links costs no further page fetch.
        const Facts out =
            page_face::hot_facts({.host = out_host, .source = ask.source, .ease = eased(out_host)});
        // The first out-link that warns settles the answer and later ones are not judged. The page
        // is then sealed again with the routed facts, and that decision is the one returned.
        if (page_face::seal(out).action != Action::warn) continue;
        Facts through = routed(facts, out);
        Decision decision = page_face::seal(through);
        return pack(std::move(through), std::move(decision), html, out_host, face_why);
    }
    Decision decision = page_face::seal(facts);
    return pack(std::move(facts), std::move(decision), html, {}, face_why);
}

}  // namespace

ScamLookResult look(const LookAsk& ask) {
    std::string host = page_face::norm_host(ask.host);
    if (host.empty()) host = page_face::host_from_url(ask.address);
    const std::string_view html = ask.html.substr(0, page_face::PAGE_BYTES_MAX);

    std::string face_why;
    Facts facts = page_facts(ask, host, ask.address, html, false, &face_why);
    // `extras_live` overrides `fetch` in either direction when set: a look that must not open the
    // page can still ask for the domain age.
    attach_extras(facts, html, ask.extras_live.value_or(ask.fetch));
    Decision decision = page_face::seal(facts);
    // A warning needs no further proof, and page text from the caller has just been judged, so
    // neither case spends a fetch.
    if (decision.action == Action::warn || !html.empty()) {
        return pack(std::move(facts), std::move(decision), std::string(html), {}, face_why);
    }

    if (!ask.fetch || host.empty() || !page_face::deepen_needed(facts) ||
        !page_face::look_budget_ok()) {
        // A host that was not seen, with no page fetched, ends as fog. The whole decision is
        // replaced, so its earlier line and why are dropped too.
        if (facts.unseen && !facts.representation.get_seen) decision = {.action = Action::fog};
        return pack(std::move(facts), std::move(decision), {}, {}, {});
    }

    // The look is noted before the fetch starts, so a fetch that fails is noted as well.
    page_face::note_look();
    const std::string target = fetch_target(ask.address, facts);
    const bool clipboard = clipboard_source(ask.source);
    const sense::ReachRecord reach = sense::public_get(
        target, {.gate = clipboard ? sense::GATE_CLIPBOARD_URL : sense::GATE_CHECK,
                 .source = clipboard ? "clipboard" : "hold",
                 .hostname = host,
                 .look_spiked = true});
    // Both tests are needed: the depth says a public page was reached, and `seen_page`
    // dereferences the fetch.
    if (reach.depth == sense::DEPTH_PUBLIC_PAGE && reach.fetch) return seen_page(ask, reach, host);

    // The facts are built again with `get_failed` set, so the seal knows the page was tried and
    // not merely left unopened.
    Facts unseen = page_facts(ask, host, ask.address, {}, true, nullptr);
    Decision sealed = page_face::seal(unseen);
    return pack(std::move(unseen), std::move(sealed), {}, {}, {});
}

std::optional<ScamLookResult> look(std::string_view host, std::string_view address,
                                   std::string_view source, bool fetch) {
    if (trim_view(host).empty() && trim_view(address).empty()) return std::nullopt;
    return look(LookAsk{.host = host, .address = address, .source = source, .fetch = fetch});
}

CheckPayload build_kit_check_payload(const ScamLookResult& result, std::string_view source) {
    const Facts& facts = result.facts;
    const std::string block_host = result.block_host.empty() ? facts.host : result.block_host;
    const std::string& start_host = facts.host;
    // The landing is the routed land, else the out-link, else the block host. If shop.example was
    // routed through pay.example, the landing is pay.example; it differs from the start host, so
    // the reason is "redirect_land" and pay.example is both the domain and the starved host.
    std::string landing = facts.routing.open_redirect_land;
    if (landing.empty()) landing = result.link_out;
    if (landing.empty()) landing = block_host;
    const bool redirect = result.why == "redirect_land" ||
                          (!landing.empty() && !start_host.empty() && landing != start_host);
    const std::string domain = redirect ? landing : block_host;
    const std::string link_out = result.link_out.empty() ? landing : result.link_out;

    CheckPayload payload{.source = std::string(source),
                         .domain = domain.empty() ? facts.host : domain,
                         .reason = redirect ? "redirect_land" : "kit_warn",
                         .band = "full",
                         .require_ritual = false,
                         .why = result.why,
                         .link_out = link_out,
                         .wallets = facts.wallets,
                         .starve_category = "malware"};
    payload.details.kit_warn = !redirect;
    payload.details.land = landing;
    payload.details.layout_hash = result.layout_hash;
    payload.details.scam_why = result.why;
    payload.details.link_out = link_out;
    payload.blocked = true;
    if (redirect) {
        payload.details.start_host = start_host;
        payload.details.open_redirect_land = landing;
    }
    if (!payload.domain.empty()) payload.starve_hosts = {payload.domain};
    return payload;
}

// The payload is built first because the fusion takes it along with the verdict, and its starve
// list must name the same host as the Check.
std::optional<MoneyPause> apply_know(const ScamLookResult& result, std::string_view source) {
    if (!result.warn) return std::nullopt;
    CheckPayload payload = build_kit_check_payload(result, source);
    const std::string block_host =
        result.block_host.empty() ? result.facts.host : result.block_host;
    std::vector<std::string> danger = {result.why.empty() ? std::string("kit_face") : result.why,
                                       "land"};
    // "odd_route" is added only when the out-link is not the host being blocked. On a blocking
    // warning without a land the two are normally the same host, so the tag stays out.
    if (!result.link_out.empty() && result.link_out != block_host) danger.emplace_back("odd_route");
    const tissue::DecideVerdict verdict =
        tissue::resolve({.seen = true,
                         .safe = false,
                         .danger_facts = std::move(danger),
                         .junk = false,
                         .stack = true,
                         .force_ripple = true,
                         .openings = tissue::cover({}, {.stack = true})});
    const bool surface = clipboard_source(source);
    payload.surface = surface;
    AppliedVerdict applied = apply(verdict, {.host = block_host,
                                             .starve_hosts = payload.starve_hosts,
                                             .source = std::string(source),
                                             .check_payload = payload,
                                             .surface = surface});
    // The hold is optional, so it is tested before the fields below are set and before it is moved
    // out.
    if (!applied.hold) return std::nullopt;
    applied.hold->check_kind = "kit";
    applied.hold->blocked = true;
    return std::move(*applied.hold);
}

}  // namespace kiv::moment::scam_look
