/*
 * Builds the first reading of one host from its name, its link, its landing host and what the trap
 * memory recalls of it. compose fills a single TrapLook from top to bottom, and later steps test
 * fields that earlier ones set, so the order of the steps is part of the result. A familiar or
 * forgotten host leaves early with a nearly empty look. A failed is_forgotten, recall_ip or
 * recall_shape ends the call with its status, while a failed shapes_watching only skips the clone
 * watch at the end.
 */
#include "core/sense/trap/quick_look.h"

#include <algorithm>
#include <initializer_list>

#include "common/text.h"
#include "core/sense/brands/site_guard.h"
#include "core/sense/links/link_shape.h"
#include "core/sense/site/site_reach.h"
#include "core/sense/trap/trap.h"
#include "core/sense/trap/trap_memory.h"
#include "core/sense/trap/trap_shape.h"
#include "core/sense/upper_peers.h"

namespace kiv::sense {
namespace {

constexpr int CLONE_WATCH_SHAPES = 6;

// The match is exact and case-sensitive. An empty word matches only when the list holds "", which
// compose uses to mean "not set yet".
bool is_one_of(std::string_view word, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Either field is enough. A name hit that fails both tests is treated as a lookalike by compose.
bool hit_is_clone(const DeceptionHit& hit) {
    return hit.kind == "clone" || is_one_of(hit.clone_kind, {"this_pc", "kit", "claim"});
}

// The answer is never empty. A hit with neither brand nor original keeps the audience found
// earlier, so a second hit on the landing host cannot blank out the first.
std::string audience_of(const DeceptionHit& hit, const std::string& current) {
    if (!hit.brand.empty()) return hit.brand;
    if (!hit.original.empty()) return hit.original;
    if (!current.empty()) return current;
    return "brand";
}

// Keeps the order in which intents first arrive and drops empty or repeated ones.
void add_intent(std::vector<std::string>& intents, std::string_view intent) {
    if (intent.empty() || std::find(intents.begin(), intents.end(), intent) != intents.end())
        return;
    intents.emplace_back(intent);
}

// The route's say on where the link lands, into the look.
void take_route(TrapLook& look, const RouteLook& route) {
    // The route's own word wins; the final host is used only when the route left the starting site
    // and gave no word.
    if (!route.why_link.empty()) {
        look.why_link = route.why_link;
    } else if (route.escape) {
        const std::string land = reach_host(route.final_host);
        if (!land.empty() && land != look.host) look.why_link = "land:" + land;
    }
    if (route.could_not_see) {
        look.error = route.error.empty() ? "could_not_see" : route.error;
        look.status = "could_not_see";
    }
}

// The newest watched shape that is a clone's, if the memory can say.
std::optional<TrapShape> newest_clone_shape(const QuickLookSources& sources) {
    const Result<ShapesWatched> watched = sources.shapes_watching(CLONE_WATCH_SHAPES);
    if (!watched.ok()) return std::nullopt;
    // The first match is returned, so this relies on the list running from newest to oldest.
    for (const WatchedShape& shape : watched.value.recent)
        if (shape.fields.why_place == "clone") return shape.fields;
    return std::nullopt;
}

// A watched clone shape speaks only for a look that is a clone itself: its `ask` never spreads
// to unrelated hosts, where it would co-sign their spikes.
void watch_clones(TrapLook& look, const QuickLookSources& sources) {
    const std::optional<TrapShape> shape = newest_clone_shape(sources);
    // With no clone shape in memory, even a host with a clone label is left as it was.
    if (!shape) return;
    const bool clone_label = has_clone_label(look.host);
    if (!clone_label && look.why_place != "clone") return;
    // The watched shape's ask goes first, and "pay" below fills in only if that was empty too. For
    // "shop-clone.example" with no ask and a watched ask of "download", the look ends with
    // "download", "clone" and "shape_seen".
    if (look.ask.empty()) look.ask = shape->ask;
    // A look that is a clone by other evidence takes only the ask; the place, status and intent
    // below are for labelled hosts.
    if (!clone_label) return;
    look.why_place = "clone";
    if (look.ask.empty()) look.ask = "pay";
    if (look.status.empty()) look.status = "shape_seen";
    add_intent(look.intents, "clone");
}

}  // namespace

Json TrapLook::to_json() const {
    Json out = {{"source", source},     {"host", host},         {"how", how},
                {"ask", ask},           {"audience", audience}, {"why_place", why_place},
                {"why_link", why_link}, {"hide", hide},         {"error", error},
                {"status", status}};
    // From here a missing key stands for false or empty, so readers must not expect these keys.
    if (forgotten) out["forgotten"] = true;
    if (learned) out["learned"] = true;
    if (!niche.empty()) out["niche"] = niche;
    if (!intents.empty()) out["intents"] = intents;
    if (!functions.empty()) out["functions"] = functions;
    if (!page_stack_hint.empty()) out["page_stack_hint"] = page_stack_hint;
    return out;
}

// Goes label by label and expects lower case. "my-clone.shop.example" matches on its first label,
// while "cyclone.example" does not, because the hyphen is required.
bool has_clone_label(std::string_view host) {
    while (!host.empty()) {
        const std::size_t dot = host.find('.');
        const std::string_view label = host.substr(0, dot);
        if (label == "clone" || label.ends_with("-clone") || label.starts_with("clone-"))
            return true;
        // The last label has no dot after it. Without this break, npos + 1 would wrap to 0,
        // nothing would be removed and the loop would never end.
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    return false;
}

const QuickLookSources& default_quick_look_sources() {
    static const QuickLookSources sources{
        .is_familiar = [](std::string_view host) { return upper_peers()->is_familiar(host); },
        .is_forgotten = is_forgotten,
        .look_name = look_name,
        .punycode = [](std::string_view host) { return sense::check_punycode(host).has_value(); },
        .ip_literal =
            [](std::string_view host) { return sense::check_ip_literal(host).has_value(); },
        .fresh_host =
            [](std::string_view host) { return sense::check_fresh_host(host).has_value(); },
        .safe_tail = sense::is_safe_tail,
        .resolve = [](std::string_view link) { return resolve(link); },
        .recall_ip = recall_ip,
        .recall_shape = recall_shape,
        .shapes_watching = shapes_watching,
        .niche = [](std::string_view host) { return voice::classify(host); },
    };
    return sources;
}

Result<TrapLook> compose(const TrapBlock& block, const QuickLookSources& sources) {
    TrapLook look;
    look.host = reach_host(block.host);
    const std::string url(trim_view(block.url));
    if (!trim_view(block.source).empty()) look.source = std::string(trim_view(block.source));
    // A host that normalizes to nothing is a success with only the source filled in, not an error.
    if (look.host.empty()) return {Status::success(), std::move(look)};

    // Asked before the trap memory, so a familiar host costs no query there. Both flags are set
    // because notice tests only `forgotten`.
    if (sources.is_familiar(look.host)) {
        look.forgotten = look.learned = true;
        return {Status::success(), std::move(look)};
    }
    const Result<bool> forgotten = sources.is_forgotten(look.host);
    if (!forgotten.ok()) return {forgotten.status, {}};
    if (forgotten.value) {
        look.forgotten = true;
        return {Status::success(), std::move(look)};
    }

    if (const std::optional<DeceptionHit> hit = sources.look_name(look.host)) {
        look.why_place = hit_is_clone(*hit) ? "clone" : "lookalike";
        look.audience = audience_of(*hit, look.audience);
    }
    // These two overwrite the name's verdict, and ip_literal beats punycode. The audience found by
    // the name hit stays. "fresh" is the weakest and is asked only when nothing else explains the
    // place.
    if (sources.punycode(look.host)) look.why_place = "punycode";
    if (sources.ip_literal(look.host)) look.why_place = "ip_literal";
    if (look.why_place.empty() && sources.fresh_host(look.host)) look.why_place = "fresh";

    const bool followed_source = is_one_of(look.source, {"clipboard", "tab", "shortener"});
    if (followed_source || look.source == "dns") look.how = look.source;

    // With no link given, the host's root page stands in, so the hidden link test still has
    // something to judge.
    const std::string page = url.empty() ? "https://" + look.host + "/" : url;
    if (hides_land(page)) {
        if (look.how.empty()) look.how = "shortener";
        // A route the block already carries saves the blocking fetch. Otherwise only a clipboard,
        // tab or shortener source is followed; a plain visit gets no route.
        if (block.route) {
            look.route = block.route;
        } else if (followed_source) {
            look.route = sources.resolve(page);
        }
        if (look.route) take_route(look, *look.route);
    }

    const std::string land = reach_host(block.final_host);
    if (look.why_link.empty() && !land.empty() && land != look.host && !sources.safe_tail(land)) {
        look.why_link = "land:" + land;
        if (const std::optional<DeceptionHit> hit = sources.look_name(land)) {
            look.audience = audience_of(*hit, look.audience);
            // A clone at the landing host replaces an earlier place, but a lookalike there only
            // fills an empty one.
            if (hit_is_clone(*hit)) {
                look.why_place = "clone";
            } else if (look.why_place.empty()) {
                look.why_place = "lookalike";
            }
        }
    }

    if (block.hops.size() >= 3 && look.how.empty()) look.how = "deep_hops";
    if (!block.process_name.empty()) {
        look.ask = "program";
        if (look.how.empty()) look.how = "process";
    }

    const std::string_view ip = trim_view(block.ip);
    if (!ip.empty()) {
        const Result<bool> seen = sources.recall_ip(look.host, ip);
        if (!seen.ok()) return {seen.status, {}};
        // Replaces a could_not_see left by the route, whereas the shape recall below only fills an
        // empty status.
        if (seen.value) look.status = "ip_seen";
    }

    // Taken before the intents, the niche and the clone watch, so it never carries them.
    const TrapShape probe = TrapShape::of(look);
    if (!probe.empty()) {
        const Result<bool> recalled = sources.recall_shape(probe);
        if (!recalled.ok()) return {recalled.status, {}};
        if (recalled.value && look.status.empty()) look.status = "shape_seen";
    }

    // The optional network-intelligence package is not part of this build: it adds no intents.
    std::vector<std::string> intents;
    const voice::SiteNiche niche = sources.niche(look.host);
    for (const std::string& intent : niche.intents) add_intent(intents, intent);
    if (niche.niche != "unknown") look.niche = niche.niche;
    if (is_one_of(look.why_place, {"lookalike", "clone"})) add_intent(intents, "lookalike");
    if (look.why_place == "clone") add_intent(intents, "clone");
    if (is_one_of(look.how, {"shortener", "deep_hops"})) add_intent(intents, "shortener");

    const auto has = [&](std::string_view intent) {
        return std::find(intents.begin(), intents.end(), intent) != intents.end();
    };
    // Intents from the niche can name the place too, but only over an empty or "fresh" one; firmer
    // findings stay.
    if (has("lookalike") && is_one_of(look.why_place, {"", "fresh"})) look.why_place = "lookalike";
    if (has("clone") && is_one_of(look.why_place, {"", "fresh"})) look.why_place = "clone";
    look.intents = std::move(intents);

    // Must follow the move above, which would otherwise overwrite the intent that the clone watch
    // adds.
    watch_clones(look, sources);
    return {Status::success(), std::move(look)};
}

}  // namespace kiv::sense
