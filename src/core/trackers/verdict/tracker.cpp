/*
 * Turns one host name, and optionally its DNS answer, into a tracker decision and acts on it.
 * look_host drives the whole path: it classifies the name, tries to uncloak it, builds the tissue
 * look from what was found, starves the resulting host and adds the opt-out status. The smaller
 * steps can also be called alone. They share no mutable state here, and classify, uncloak and
 * signal run inside hook::attempt so that a failing check does not reach the caller.
 */
#include "core/trackers/verdict/tracker.h"

#include <array>

#include "common/hook.h"

#include "core/trackers/pac/repel.h"
#include "core/trackers/verdict/host_match.h"

namespace kiv::trackers::tracker {
namespace {

constexpr std::string_view KIN =
    "Host starving from the EasyList and EasyPrivacy lists, with CNAME uncloaking; not a TLS "
    "filter.";
constexpr std::array<std::string_view, 5> FOLLOWS = {
    "EasyList / EasyPrivacy network filters", "RFC 1035 CNAME uncloak",
    "W3C Global Privacy Control Sec-GPC", "DNT: 1",
    "Windows Advertising ID off while Browse with Kiv is on"};

}  // namespace

// The trap's list check asks these with the trap's own check: an unanswerable one is no listing.
Classified classify(std::string_view host, const CheckFn& check) {
    return hook::attempt({"tracker", "classify", host}, [&]() -> Classified {
        const NormalHost normal(host);
        if (normal.empty() || !normal.has_dot()) return {};
        // The name's shape is tested first, so a tracker-shaped host gets the category "tracker"
        // and the check function is not called for it.
        if (hostname_shaped_tracker(normal.view())) return {true, "tracker"};
        if (check) {
            const BlockVerdict verdict = check(normal.view());
            if (verdict.blocked)
                return {true, verdict.category.empty() ? "tracker" : verdict.category};
        }
        return {};
    });
}

std::optional<CloakHit> uncloak(std::string_view host, std::string_view wire,
                                const CheckFn& check) {
    return hook::attempt({"tracker", "uncloak", host}, [&]() -> std::optional<CloakHit> {
        const CheckFn never = [](std::string_view) { return BlockVerdict{}; };
        const CheckFn& asked = check ? check : never;
        if (!wire.empty()) {
            // A DNS answer that hides nothing does not end the search: the host's own shape is
            // still tested afterwards.
            if (auto hit = hidden_tracker(host, wire, asked)) return hit;
        }
        return probe_slipped_tracker(host, asked);
    });
}

std::vector<std::string> starve(const std::vector<std::string>& hosts) {
    return repel::starve(hosts, "tracker");
}

AdIdStatus signal() {
    return hook::attempt(
        {"tracker", "signal"}, [] { return ad_id_status(); },
        AdIdStatus{.plain = std::string(HONEST)});
}

Json TrackerLook::to_json() const {
    // The base look's keys come first, so a key of the same name set below replaces the base
    // value.
    Json out = TissueLook::to_json();
    out["host"] = host;
    out["category"] = category;
    out["starve_host"] = starve_host;
    out["cut"] = cut;
    out["gpc"] = {{"ad_id_off", gpc.ad_id_off}, {"plain", gpc.plain}};
    out["schema"] = SCHEMA;
    return out;
}

TrackerLook look_host(std::string_view host, std::string_view wire, const CheckFn& check) {
    const NormalHost normal(host);
    const std::string asked(normal.view());
    const Classified listing = classify(asked, check);
    std::string category = listing.category;
    std::string starve_host;
    std::vector<std::string> facts;
    // A cloak hit outranks the listing. If a.example points to a hidden b.example, then b.example
    // is starved and the fact reads "cname:a.example->b.example"; a host that is merely listed is
    // starved under its own name. An empty name is not uncloaked at all.
    const std::optional<CloakHit> cloak =
        asked.empty() ? std::nullopt : uncloak(asked, wire, check);
    if (cloak) {
        starve_host = cloak->target;
        category = cloak->category;
        facts.push_back("cname:" + asked + "->" + starve_host);
    } else if (listing.listed) {
        starve_host = asked;
        facts.push_back("list:" + asked);
    }
    TrackerLook look;
    // Assigns the base part only; the tracker's own fields are filled in below and would otherwise
    // keep their defaults.
    static_cast<tissue::TissueLook&>(look) = tissue::look({
        .tissue = std::string(TISSUE),
        .kin = std::string(KIN),
        .follows = {FOLLOWS.begin(), FOLLOWS.end()},
        .decision = starve_host.empty() ? tissue::Decision::walk : tissue::Decision::starve,
        .facts = std::move(facts),
        .honest = std::string(HONEST),
    });
    // Here the look acts: the host is really starved, and cut records the hosts that repel::starve
    // gives back. Nothing is starved when the decision was walk.
    if (!starve_host.empty()) look.cut = starve({starve_host});
    look.host = asked;
    look.category = category;
    look.starve_host = starve_host;
    look.gpc = signal();
    return look;
}

}  // namespace kiv::trackers::tracker
