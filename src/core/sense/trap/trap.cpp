/*
 * Turns one block into a decision about its host, with reasons, the hosts that were cut and, where
 * backed, a risk signal. notice takes the quick look, then tries the DNS hide test, the page text
 * and the look's spikes in that order; the first that decides fills the result and trains the
 * memory. Those paths end in finish, which settles addresses, niche, cuts and intents before the
 * moment decision may overrule what was found. A failed look or training returns its status at
 * once and skips finish, while calls wrapped in quietly fall back to a stated value and go on.
 */
#include "core/sense/trap/trap.h"

#include <re2/re2.h>

#include <algorithm>

#include "common/hook.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/persist/app_state.h"
#include "core/sense/pc/pc_clear.h"
#include "core/sense/pc/sensitive_context.h"
#include "core/sense/trap/pattern_watch.h"
#include "core/sense/trap/trap_hide.h"
#include "core/sense/trap/trap_memory.h"
#include "core/sense/upper_peers.h"
#include "core/trackers/dns/dns_look.h"
#include "core/trackers/lists/running_verdict.h"
#include "core/trackers/pac/repel.h"
#include "core/trackers/verdict/comfort.h"
#include "core/trackers/verdict/money_trust.h"

namespace kiv::sense {
namespace {

using Strings = std::vector<std::string>;

bool contains(const Strings& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

bool one_of(std::string_view word, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// The count is clamped to the list's size, so a short list is copied whole instead of being read
// past its end.
Strings first(const Strings& list, std::size_t count) {
    return Strings(list.begin(), list.begin() + std::min(count, list.size()));
}

// Also removes repeats within `more` itself, since each word is checked against the growing list.
// finish relies on this to build lists without empties or duplicates.
void merge_into(Strings& into, const Strings& more) {
    for (const std::string& word : more)
        if (!word.empty() && !contains(into, word)) into.push_back(word);
}

std::string join(const Strings& list, std::string_view sep) {
    std::string out;
    for (const std::string& word : list) {
        // Tests the text so far, not the position, so a leading empty word brings no separator:
        // "", "a" gives "a".
        if (!out.empty()) out += sep;
        out += word;
    }
    return out;
}

// Page bytes as text; what does not decode is dropped.
std::string decoded(std::string_view bytes) {
    static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
    std::string text = to_valid_utf8(bytes);
    // The search resumes at the same position after an erase, because the following text has moved
    // there; stepping forward would miss two markers in a row. A replacement character that was
    // really in the page is dropped as well.
    for (std::size_t at = text.find(REPLACEMENT); at != std::string::npos;
         at = text.find(REPLACEMENT, at))
        text.erase(at, REPLACEMENT.size());
    return text;
}

constexpr std::string_view LOGGER = "trap";

// A collaborator that may fail; its failure is logged and counts as `fallback`.
template <class Call, class T>
T quietly(std::string_view what, Call&& call, T fallback) {
    // The return type comes from the fallback, which is why callers spell out a typed empty
    // optional or list.
    return hook::attempt({LOGGER, what}, std::forward<Call>(call), std::move(fallback));
}

// The order of the pushes matters: notice takes the first hard spike, or the first spike when none
// is hard, as the act.
Strings spikes_of(const TrapLook& look) {
    Strings spikes;
    if (one_of(look.why_place, {"lookalike", "punycode", "ip_literal", "fresh", "clone"}))
        spikes.push_back(look.why_place);
    if (look.ask == "off_chrome") spikes.push_back("off_chrome");
    if (!look.status.empty()) {
        const bool remembered = one_of(look.status, {"shape_seen", "ip_seen"});
        // A remembered address or shape is no spike by itself; something else in the look has to
        // support it. "ip_seen" with all else empty gives no spikes, but with a why_link of
        // "land:b.example" it gives "ip_seen" and "odd_route".
        const bool co_signed = !look.why_place.empty() ||
                               one_of(look.ask, {"off_chrome", "program", "pay", "download"}) ||
                               !look.why_link.empty() ||
                               one_of(look.how, {"clipboard", "shortener", "deep_hops"}) ||
                               look.hide.starts_with("cname:");
        // could_not_see is not a memory, so it goes in without support.
        if (!remembered || co_signed) spikes.push_back(look.status);
    }
    if (!look.why_link.empty()) spikes.push_back("odd_route");
    // The other values of `how`, such as "tab", "dns" and "process", are ordinary arrivals and
    // raise nothing.
    if (one_of(look.how, {"clipboard", "shortener", "deep_hops"})) spikes.push_back(look.how);
    if (look.ask == "program") spikes.push_back("program");
    return spikes;
}

// One of these is enough for a check. "fresh", "clipboard", "shortener" and "deep_hops" are not,
// and "could_not_see" belongs to neither group, which notice handles apart.
bool hard_spike(std::string_view spike) {
    return one_of(spike, {"lookalike", "clone", "punycode", "ip_literal", "off_chrome", "odd_route",
                          "program", "shape_seen", "ip_seen"});
}

// The page text the trap may read, and where it came from.
struct PageText {
    std::string body;
    std::string title;
    // The host where the text was found: the block's final host, else the asked host, unless a
    // fetch reports its own.
    std::string landing;
    bool brought = false;  // the block itself brought body or title
    bool seen = true;      // false when the fetch met a cloak
};

// Prefers the text the block brought and turns to its fetch only when there is no body. Fetch
// trouble is written into the look, so this changes `look` as well as returning the page.
PageText page_text(const TrapBlock& block, std::string_view host, TrapLook& look) {
    // Filled by position, so the order of the fields in PageText matters; `seen` keeps its default
    // of true.
    PageText page{decoded(block.body), block.title,
                  block.final_host.empty() ? std::string(host) : block.final_host,
                  !block.body.empty() || !block.title.empty()};
    // A title alone does not stop the fetched body from being used, and `brought` stays true in
    // that case.
    if (!block.body.empty() || !block.fetch) return page;
    const net::FetchResult& fetch = *block.fetch;
    page.body = decoded(fetch.body);
    if (!fetch.final_host.empty()) page.landing = fetch.final_host;
    // Tested before `ok`, so a cloak is recorded whatever the fetch says of its success. The body
    // is kept, but `seen` tells the page readers that it was not a plain public page.
    if (fetch.error == "cloaked") {
        look.error = "cloaked";
        look.status = "could_not_see";
        page.seen = false;
    } else if (!fetch.ok) {
        look.error = fetch.error.empty() ? "fetch_fail" : fetch.error;
    }
    return page;
}

// The trackers a page names, cut only when they are not hosts that must always work: page text
// is outside input and may name a sign-in or update host to have it starved.
Strings page_hosts_to_cut(std::string_view page_host, std::string_view text,
                          const TrapSources& sources) {
    if (text.empty()) return {};
    const Strings named = quietly(
        "The page trackers", [&] { return sources.page_trackers(page_host, text); }, Strings{});
    Strings out;
    for (const std::string& host : named) {
        // The cap counts accepted hosts, not names looked at, so skipped names do not use up
        // places.
        if (out.size() == PAGE_TRACKERS_MAX) break;
        const std::string normal = trap_host(host);
        if (normal.empty() || normal == page_host || contains(out, normal)) continue;
        // The fallback is true: when the check itself fails, the host is left alone rather than
        // cut.
        if (quietly(
                "The never-block check", [&] { return sources.never_block(normal); }, true))
            continue;
        out.push_back(normal);
    }
    return out;
}

// The result inside carries no look of its own; notice puts the edited one back.
struct BackDecision {
    TrapResult result;
    bool trainable = true;  // a page claim that nothing backs is not learned
};

// The wall's reading of what the page is built to do.
std::optional<BackDecision> face_decision(std::string_view host, TrapLook& look,
                                          const PageSeen& seen, const Strings& page_trackers,
                                          const TrapSources& sources) {
    // A failed reading counts as no hit, and notice then goes on to the spikes.
    const auto hit = quietly(
        "The page face", [&] { return sources.face(host, seen); },
        std::optional<sense::DeceptionHit>{});
    if (!hit) return std::nullopt;
    // Ask and audience are filled only when empty, so what the quick look found is kept.
    if (look.ask.empty()) look.ask = !hit->surface.empty() ? hit->surface : std::string("pay");
    if (look.audience.empty()) look.audience = hit->brand;
    // The look gets a shortened, joined list, while the result below keeps all the functions.
    if (!hit->functions.empty())
        look.functions = join(first(hit->functions, LOOK_FUNCTIONS_MAX), ",");
    // Asked with the page text and the functions just found, which gives more to go on than the
    // host alone did in the quick look. finish asks again only if this ends up unknown.
    const auto niche = quietly(
        "The site niche",
        [&] { return std::optional(sources.niche(host, seen.body, seen.title, hit->functions)); },
        std::optional<voice::SiteNiche>{});
    TrapResult result;
    if (niche) {
        result.niche = niche->niche.empty() ? "unknown" : niche->niche;
        // The look shows an unknown niche as empty, while the result says "unknown".
        look.niche = result.niche == "unknown" ? std::string() : result.niche;
        merge_into(look.intents, niche->intents);
        result.intents = look.intents;
        if (!niche->page_stack_hint.empty()) look.page_stack_hint = niche->page_stack_hint;
        result.page_stack_hint = niche->page_stack_hint;
    }
    result.decision = tissue::Decision::check;
    result.act = hit->foresee ? "foresee" : "intercept";
    result.surface = !hit->surface.empty() ? hit->surface : std::string("link");
    result.reasons = {!hit->why.empty() ? hit->why : std::string("intercept")};
    result.backed = true;
    result.foresee = hit->foresee;
    result.functions = hit->functions;
    // finish recognizes these as named by the page and cuts them for a limited time only.
    result.starve_hosts = page_trackers;
    result.hit = TrapHit{.found = *hit};
    return BackDecision{std::move(result), true};
}

// Three readings in order of precedence: a link out of the browser, a page claim, then the page's
// face. The first that applies decides; an empty return leaves the verdict to the spikes.
std::optional<BackDecision> back_decision(std::string_view host, TrapLook& look,
                                          const PageText& page, const Strings& page_trackers,
                                          const TrapSources& sources) {
    if (off_browser_link(page.body)) {
        // Replaces an ask that was already set, unlike the later readings, which only fill an
        // empty one.
        look.ask = "off_chrome";
        TrapResult result;
        result.decision = tissue::Decision::check;
        result.act = "off_chrome";
        result.surface = "link";
        result.reasons = {"off_chrome"};
        result.backed = true;
        result.starve_hosts = page_trackers;
        return BackDecision{std::move(result), true};
    }
    const PageSeen seen{page.title, page.body, page.seen ? "public_page" : "could_not_see",
                        page.landing};
    const auto hit = quietly(
        "The page claim", [&] { return sources.look_page(host, seen); },
        std::optional<DeceptionHit>{});
    if (!hit) return face_decision(host, look, seen, page_trackers, sources);
    // A claim on the page settles the place and the audience, whatever the host name suggested.
    look.why_place = "clone";
    look.audience = !hit->brand.empty() ? hit->brand : hit->original;
    if (look.ask.empty()) look.ask = "pay";
    TrapResult result;
    result.decision = tissue::Decision::check;
    result.act = "claim";
    result.surface = "pay";
    result.reasons = {"claim_mismatch"};
    result.backed = true;
    result.hit = TrapHit{.found = *hit, .page_claim = true};
    result.starve_hosts = page_trackers;
    // `backed` is optional, and a missing value counts as false: the check still stands, but
    // notice does not train on it.
    return BackDecision{std::move(result), hit->backed.value_or(false)};
}

// Keeps only the status. Whether anything was learned makes no difference to notice, but a failure
// ends it.
Status train(const TrapSources& sources, std::string_view host, const TrapLook& look,
             tissue::Decision decision, std::string_view ip) {
    const auto trained = sources.train(host, look, tissue::to_text(decision), ip);
    return trained.status;
}

// What the moment decision reads of the result.
tissue::TrapAsk trap_ask(const TrapResult& result, bool stack, bool safe) {
    // finish must have merged niche and intents into both the result and its look before this is
    // called, since the moment decision reads both.
    const TrapLook& look = result.look;
    return {.reasons = result.reasons,
            .act = result.act,
            .functions = result.functions,
            .foresee = result.foresee,
            .starve = result.starve,
            .decision = result.decision,
            .cloaked_as = result.cloaked_as,
            .category = result.category,
            .niche = result.niche,
            .intents = result.intents,
            .look = {.how = look.how,
                     .ask = look.ask,
                     .why_place = look.why_place,
                     .hide = look.hide,
                     .error = look.error,
                     .status = look.status,
                     .niche = look.niche,
                     .intents = look.intents},
            .stack = stack,
            .safe = safe};
}

Strings cut_through_fire_tails(const TrapSources& sources, const Strings& hosts,
                               std::optional<double> lifetime_seconds) {
    // An empty list never reaches the collaborator. A failure gives an empty list too, so the
    // result then reports nothing as cut.
    if (hosts.empty()) return {};
    return quietly(
        "The fire tails", [&] { return sources.starve(hosts, lifetime_seconds); }, Strings{});
}

// The order here matters: the niche adds intents, the cuts fill starve_hosts, and the moment
// decision reads the outcome before the flags and the signal are derived from it.
void finish(TrapResult& result, const TrapBlock& block, std::string_view host,
            const Strings& page_trackers, const TrapSources& sources) {
    // Address pair: the seen address, else the last DNS answer's.
    const std::string site_ip =
        !block.ip.empty()
            ? block.ip
            : quietly(
                  "The DNS glance", [&] { return sources.last_dns_ip(host); }, std::string{});
    // No lookup is requested for a block that came from a process. If the pair fails, the fallback
    // still names the host, with no addresses.
    const WirePair wire = quietly(
        "The address pair",
        [&] {
            return sources.pair({.you_ip = block.you_ip,
                                 .host = std::string(host),
                                 .known_site_ip = site_ip,
                                 .look_up = block.source != "process"});
        },
        WirePair{.host = std::string(host)});
    result.wire = wire;
    result.you_ip = wire.you_ip;
    result.site_ip = wire.site_ip;

    // Tests the result's niche, not the look's, so a niche found from the host name alone is asked
    // again with the block's body and title.
    if (result.niche.empty() || result.niche == "unknown") {
        const auto niche = quietly(
            "The site niche",
            [&] {
                return std::optional(
                    sources.niche(host, decoded(block.body), block.title, result.functions));
            },
            std::optional<voice::SiteNiche>{});
        if (niche) {
            result.niche = niche->niche.empty() ? "unknown" : niche->niche;
            // Merged in the order result, look, niche, then written to both sides so that they
            // agree.
            Strings intents = result.intents;
            merge_into(intents, result.look.intents);
            merge_into(intents, niche->intents);
            result.intents = intents;
            // An empty hint does not erase one found earlier.
            if (!niche->page_stack_hint.empty()) result.page_stack_hint = niche->page_stack_hint;
            result.look.niche = result.niche == "unknown" ? std::string() : result.niche;
            result.look.intents = intents;
            if (!result.page_stack_hint.empty())
                result.look.page_stack_hint = result.page_stack_hint;
        }
    }

    // Uses the flags as they stand before the moment decision, so the line can remain when that
    // decision later changes them.
    if (result.check || result.starve || result.backed) result.alone_line = soft_line(wire);

    // Fire tails: the result's hosts and the trackers the page loads, never the asked host
    // unless it hides a tracker itself. What only the page named is cut for a while.
    Strings own, named;
    // Splits the hosts by origin. A hidden tracker's own host lands in `own`; after a page
    // reading, starve_hosts equals page_trackers, so `own` stays empty and they go through
    // `named`.
    for (const std::string& name : result.starve_hosts)
        if (!name.empty() && !contains(page_trackers, name) && !contains(own, name))
            own.push_back(name);
    merge_into(named, page_trackers);
    if (result.act != "hide") {
        // The names are normalized for this comparison because `host` already is.
        const auto asked = [&](const std::string& name) { return trap_host(name) == host; };
        std::erase_if(own, asked);
        std::erase_if(named, asked);
    }
    // Hosts the result itself decided on are passed with no lifetime, and those named only by the
    // page with PAGE_STARVE_SECONDS.
    Strings cut = cut_through_fire_tails(sources, own, std::nullopt);
    merge_into(cut, cut_through_fire_tails(sources, named, PAGE_STARVE_SECONDS));
    // From here the list holds what the cut reported back, not what was asked for.
    result.starve_hosts = cut;
    result.repel = !cut.empty();

    // Repeated outside the niche branch, since that branch is skipped for a known niche or a
    // failed call and the two intent lists could then still differ.
    Strings intents = result.intents;
    merge_into(intents, result.look.intents);
    if (!intents.empty()) {
        result.intents = intents;
        result.look.intents = intents;
    }

    // The moment decision has the final word.
    const bool stack = quietly(
        "The rush stack", [&] { return sources.stack_active(); }, false);
    // A failed check counts as not safe, so an outage does not ease a decision.
    const bool safe = quietly(
        "The safe check", [&] { return sources.safe(host); }, false);
    const auto verdict = quietly(
        "The moment decision", [&] { return sources.from_trap(trap_ask(result, stack, safe)); },
        std::optional<tissue::DecideVerdict>{});
    // Without a verdict, the decision made in notice stands and the flags below are derived from
    // it.
    if (verdict) {
        result.verdict = verdict;
        result.decision = verdict->decision;
        // The verdict can add backing but not take it away.
        result.backed = verdict->backed || result.backed;
        // Reasons found earlier are kept; the verdict's fill in only when there are none.
        if (result.reasons.empty()) result.reasons = first(verdict->reasons, TRAP_REASONS_MAX);
    }
    // Both flags are set again from the final decision, so they cannot disagree with it, whatever
    // notice had put there.
    result.starve = result.decision == tissue::Decision::starve;
    result.check = result.decision == tissue::Decision::check;
    if (result.decision == tissue::Decision::walk) {
        result.act.clear();
    } else if (result.decision == tissue::Decision::starve) {
        // When no cut was reported, the asked host is named instead. `repel` was settled from the
        // cuts above and stays false.
        if (result.starve_hosts.empty()) result.starve_hosts = {std::string(host)};
    } else if (result.decision == tissue::Decision::could_not_see) {
        result.act = "could_not_see";
    }

    // A decision that nothing backs is returned to the caller but leaves no risk signal.
    if (!result.backed) return;
    const auto signal = [&](std::string_view kind, std::string_view reason) {
        // The lambda returns true only to give quietly a value of the same type as its fallback.
        quietly(
            "The risk signal",
            [&] {
                sources.record_signal(kind, host, reason, kind);
                return true;
            },
            false);
    };
    if (result.check) {
        // Falls from the reasons to the act to a fixed word, so the signal always has a reason.
        // Reasons "clone" and "odd_route" become "clone,odd_route".
        const std::string reason = !result.reasons.empty() ? join(result.reasons, ",")
                                   : !result.act.empty()   ? result.act
                                                           : "trap";
        signal("trap", reason);
    } else if (result.starve &&
               (contains(result.reasons, "cname_hide") || contains(result.reasons, "shape_hide"))) {
        // When both hide reasons are present, cname_hide is the one recorded.
        signal("trap", contains(result.reasons, "cname_hide") ? "cname_hide" : "shape_hide");
    } else if (result.starve && stack) {
        // A starve without a hide reason is recorded only while the rush stack is active, and
        // under a kind of its own.
        signal("phone_home", "phone_home");
    }
}

Result<bool> train_default(std::string_view host, const TrapLook& look, std::string_view decision,
                           std::string_view ip) {
    // The shape is taken from the look as it is now, after the hide test or the page reading has
    // edited it, so those findings are part of what is learned.
    const auto trained = sense::train(host, TrapShape::of(look), decision, true, ip);
    if (!trained.ok()) return {trained.status, false};
    // Runs only after training succeeded, and its own failure does not turn that success into an
    // error.
    quietly(
        "The pattern watch", [&] { return after_train(trained.value).ok(); }, false);
    return {{}, trained.value.trained};
}

}  // namespace

Json TrapResult::to_json() const {
    Json out = {{"decision", std::string(tissue::to_text(decision))},
                {"act", act},
                {"surface", surface},
                {"starve", starve},
                {"check", check},
                {"starve_hosts", starve_hosts},
                {"reasons", reasons},
                {"backed", backed},
                {"look", look.to_json()}};
    // Unset values below leave their key out, except niche, intents, you_ip and site_ip, which are
    // served even when empty.
    if (hit) out["hit"] = hit->to_json();
    if (!cloaked_as.empty()) out["cloaked_as"] = cloaked_as;
    if (!category.empty()) out["category"] = category;
    if (foresee) out["foresee"] = true;
    if (!functions.empty()) out["functions"] = functions;
    out["niche"] = niche;
    out["intents"] = intents;
    if (!page_stack_hint.empty()) out["page_stack_hint"] = page_stack_hint;
    if (wire) out["wire"] = wire->to_json();
    out["you_ip"] = you_ip;
    out["site_ip"] = site_ip;
    if (!alone_line.empty()) out["alone_line"] = alone_line;
    if (repel) out["repel"] = true;
    return out;
}

std::string trap_host(std::string_view text) {
    std::string host = to_lower_ascii(trim_view(text));
    if (const std::size_t scheme = host.find("://"); scheme != std::string::npos) {
        host.erase(0, scheme + 3);
        // find_first_of gives npos when nothing follows the host, and erase throws on a start past
        // the end; min turns that case into erasing nothing.
        host.erase(std::min(host.find_first_of("/?#"), host.size()));
        // Comes after the path is cut, so an "@" in the path is not mistaken for the end of the
        // user part, and before the port is cut, so a colon in a password is not taken for the
        // port.
        if (const std::size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
        host.erase(std::min(host.find(':'), host.size()));
    }
    while (!host.empty() && host.back() == '.') host.pop_back();
    if (host.starts_with("www.")) host.erase(0, 4);
    return host;
}

std::string look_depth() {
    const Json stored = persist::get(persist::state::TRAP_LOOK_DEPTH);
    // The type is tested first because get<std::string> throws on a value that is not a string.
    // Such a value, like every word other than "full", means "look".
    const std::string depth =
        stored.is_string() ? to_lower_ascii(trim(stored.get<std::string>())) : std::string("look");
    return depth == "full" ? depth : "look";
}

bool off_browser_link(std::string_view text) {
    static const RE2 pattern(
        "(?i)(?:^|[^a-z0-9.-])(?:wa\\.me/|t\\.me/|telegram\\.me/|discord\\.gg/)"
        "|api\\.whatsapp\\.com/|whatsapp\\.com/send|tg://|viber://|\\.onion[/\"']|tor2web");
    // Only the start of the text is scanned, which bounds the work on a long page; a link beyond
    // PAGE_TEXT_SCAN is not noticed.
    return RE2::PartialMatch(utf8_prefix(text, PAGE_TEXT_SCAN), pattern);
}

const TrapSources& default_trap_sources() {
    // None of these functions captures anything, so the one set can serve every call.
    static const TrapSources sources{
        .compose = [](const TrapBlock& block) { return compose(block); },
        .list_check = [](std::string_view host) { return trackers::running_verdict(host); },
        .page_trackers =
            [](std::string_view host, std::string_view text) {
                return upper_peers()->hidden_trackers(host, text, PAGE_TRACKERS_MAX);
            },
        .look_page = [](std::string_view host,
                        const PageSeen& page) { return sense::look_page(host, page); },
        .face =
            [](std::string_view host, const PageSeen& page) {
                return upper_peers()->face(host, page.body, page.title, page.final_host);
            },
        .never_block = [](std::string_view host) { return sense::never_block(host); },
        .starve =
            [](const Strings& hosts, std::optional<double> lifetime_seconds) {
                return trackers::repel::starve(hosts, "tracker", lifetime_seconds);
            },
        .train = train_default,
        .last_dns_ip = [](std::string_view host) { return trackers::dns_look::peek(host).ip; },
        .pair = [](const PairAsk& ask) { return sense::pair(ask); },
        .niche =
            [](std::string_view host, std::string_view body, std::string_view title,
               const Strings& functions) { return voice::classify(host, body, title, functions); },
        .stack_active = [] { return upper_peers()->rush_stack_active() || sense::rush_live(); },
        .safe =
            [](std::string_view host) {
                return trackers::is_host_eased(host) || trackers::is_cool_allowed(host);
            },
        .from_trap =
            [](const tissue::TrapAsk& ask) { return std::optional(tissue::from_trap(ask)); },
        .record_signal =
            [](std::string_view kind, std::string_view domain, std::string_view reason,
               std::string_view rail) { upper_peers()->record_signal(kind, domain, reason, rail); },
        .look_depth = [] { return sense::look_depth(); },
    };
    return sources;
}

Result<TrapResult> notice(const TrapBlock& block, const TrapSources& sources) {
    TrapResult result;
    const std::string host = trap_host(block.host);
    // A name without a dot, such as "localhost", gets the default result before any collaborator
    // is asked.
    if (host.empty() || host.find('.') == std::string::npos) return {{}, result};

    auto look = sources.compose(block);
    if (!look.ok()) return {look.status, {}};
    result.look = std::move(look.value);
    Strings page_trackers;
    // Captures by reference, so finish sees the result and the page trackers as they are at the
    // moment of the call. It moves the result out, so it has to be the last thing done on a path.
    const auto done = [&]() -> Result<TrapResult> {
        finish(result, block, host, page_trackers, sources);
        return {{}, std::move(result)};
    };
    // Covers familiar hosts too. The tests and the training are skipped, but finish still runs and
    // the moment decision still has its say.
    if (result.look.forgotten) return done();

    if (!block.dns_wire.empty()) {
        const auto hit = quietly(
            "The hide test", [&] { return hide_test(host, block.dns_wire, sources.list_check); },
            std::optional<HideHit>{});
        if (hit) {
            // Set before training so that the learned shape carries it. Every kind other than
            // "shape_hide" is written with "cname:"; a shape_hide hit on "ads.example" gives
            // "shape:ads.example".
            result.look.hide = (hit->kind == "shape_hide" ? "shape:" : "cname:") + hit->target;
            result.decision = tissue::Decision::starve;
            // This exact word is what lets finish keep the asked host among the hosts to cut.
            result.act = "hide";
            result.surface = "link";
            result.starve = true;
            result.starve_hosts = {host};
            result.reasons = {hit->kind, "tracker"};
            result.backed = true;
            result.cloaked_as = hit->target;
            result.category = hit->category;
            if (Status trained =
                    train(sources, host, result.look, tissue::Decision::starve, block.ip);
                !trained.ok())
                return {trained, {}};
            return done();
        }
    }

    // Taken before page_text, which may set the status to could_not_see; a cloaked fetch therefore
    // does not become a spike here.
    const Strings spikes = spikes_of(result.look);

    const std::string depth = quietly(
        "The look depth", [&] { return sources.look_depth(); }, std::string("look"));
    const PageText page = page_text(block, host, result.look);
    // Collected whatever the depth, so finish can cut the page's trackers even when the page
    // itself is not judged below.
    page_trackers = page_hosts_to_cut(host, page.body, sources);
    // Text the block brought is judged at every depth, but text that came only from a fetch needs
    // "full".
    if ((!page.body.empty() || !page.title.empty()) && (depth == "full" || page.brought)) {
        if (auto back = back_decision(host, result.look, page, page_trackers, sources)) {
            // Saved first because the move replaces the whole result, and back_decision made its
            // edits in the look held there.
            const TrapLook look = result.look;
            result = std::move(back->result);
            result.look = look;
            result.starve = result.decision == tissue::Decision::starve;
            result.check = result.decision == tissue::Decision::check;
            if (back->trainable) {
                if (Status trained = train(sources, host, result.look, result.decision, block.ip);
                    !trained.ok())
                    return {trained, {}};
            }
            return done();
        }
    }

    if (spikes.empty()) return done();
    Strings hard;
    std::copy_if(spikes.begin(), spikes.end(), std::back_inserter(hard), hard_spike);
    if (hard.empty()) {
        // Only "could_not_see" can fail this test, being neither hard nor soft. With the spikes
        // "could_not_see" and "clipboard" the host is checked, the act is "could_not_see" and both
        // become reasons.
        const bool all_soft = std::all_of(spikes.begin(), spikes.end(), [](const auto& spike) {
            return one_of(spike, {"clipboard", "shortener", "deep_hops", "fresh"});
        });
        if (all_soft) return done();
    }

    result.decision = tissue::Decision::check;
    result.check = true;
    result.backed = true;
    const bool program = result.look.ask == "program";
    if (!program) {
        // When a hard spike exists, the soft ones are left out of act and reasons: "lookalike"
        // with "clipboard" gives the act "lookalike" and that one reason.
        result.act = hard.empty() ? spikes.front() : hard.front();
        result.surface =
            one_of(result.look.ask, {"pay", "download"}) ? result.look.ask : std::string("link");
        result.reasons = first(hard.empty() ? spikes : hard, TRAP_REASONS_MAX);
    } else {
        result.act = "program";
        result.surface = "download";
        // A program keeps soft spikes among its reasons as well, up to the same limit.
        result.reasons = first(spikes, TRAP_REASONS_MAX);
    }
    // For a program the address is passed as empty, so the training is given the host and its
    // shape but no address.
    if (Status trained =
            train(sources, host, result.look, tissue::Decision::check, program ? "" : block.ip);
        !trained.ok())
        return {trained, {}};
    return done();
}

// Cuts the trackers a page names without a full notice, under the same filters and time limit as
// finish uses for them, and returns those that were cut.
Strings starve_hosts_from_back(std::string_view host, std::string_view text,
                               const TrapSources& sources) {
    return cut_through_fire_tails(sources, page_hosts_to_cut(trap_host(host), text, sources),
                                  PAGE_STARVE_SECONDS);
}

// For callers that can go on without a result: a failure is logged at debug level and becomes an
// empty optional, so its status does not reach them.
std::optional<TrapResult> notice_or_none(const TrapBlock& block) {
    auto result = notice(block);
    if (result.ok()) return std::move(result.value);
    log::get(LOGGER)->debug("The trap failed for {}: {}", trap_host(block.host),
                            result.status.text());
    return std::nullopt;
}

}  // namespace kiv::sense
