/*
 * Opens the root page of a held host, turns the outcome into markers and remembers it under the
 * hold id. ensure_public_look works on its own copy of the facts and returns it updated, while
 * stored_public_look only reads what an earlier call kept. Both share one guarded map, and the
 * fetch runs outside its lock, so a slow site doesn't hold up readers.
 */
#include "core/act/ask_kiv/public_look.h"

#include "common/bounded_map.h"
#include "common/guarded.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/act/ask_kiv/page_markers.h"
#include "core/moment/pause/pending_pauses.h"

namespace kiv::act::ask_kiv {
namespace {

auto log() { return kiv::log::get("ask_kiv.facts"); }

Guarded<BoundedMap<StoredLook>>& looks() {
    // Built on the first call and shared by every caller after it; the language makes that first
    // construction thread-safe.
    static Guarded<BoundedMap<StoredLook>> instance(std::in_place, moment::SOFT_CASES_MAX);
    return instance;
}

}  // namespace

std::optional<StoredLook> stored_public_look(std::string_view hold_id) {
    if (hold_id.empty()) return std::nullopt;
    return looks().with([&](BoundedMap<StoredLook>& map) -> std::optional<StoredLook> {
        const StoredLook* found = map.find(hold_id);
        // The entry is copied while the lock is held, because a pointer into the map could dangle
        // once another thread puts a look.
        return found ? std::optional<StoredLook>(*found) : std::nullopt;
    });
}

HoldFacts ensure_public_look(HoldFacts facts, std::string_view hold_id, const PublicFetch& fetch) {
    if (facts.host.empty() || !facts.has_hold) return facts;
    // Markers and a final depth are both needed to skip the fetch, so facts left at name depth are
    // looked up again on the next ask.
    if (facts.public_markers &&
        (facts.reach_depth == DEPTH_PUBLIC_PAGE || facts.reach_depth == DEPTH_COULD_NOT_SEE))
        return facts;
    const std::string url = "https://" + facts.host + "/";
    const sense::GateAsk ask{.gate = sense::GATE_CHECK,
                             .source = "ask_kiv",
                             .hostname = facts.host,
                             .look_spiked = true};
    sense::ReachRecord reach;
    try {
        reach = fetch ? fetch(url, ask) : sense::public_get(url, ask);
    } catch (const std::exception& e) {
        log()->debug("The public look failed: {}", e.what());
        // A throw becomes an ordinary record with the could_not_see depth, so the steps below
        // treat it like a look that came back unseen.
        reach = sense::name_only(sense::GATE_CHECK, facts.host, url, "could_not_see");
        reach.depth = std::string(DEPTH_COULD_NOT_SEE);
    }
    const std::string depth = reach.depth.empty() ? std::string(DEPTH_NAME) : reach.depth;
    facts.reach_depth = depth;
    if (depth == DEPTH_COULD_NOT_SEE) {
        moment::PageMarkers unseen;
        unseen.could_not_see = true;
        unseen.title = "";
        unseen.brand_mismatch = false;
        facts.public_markers = unseen;
    } else if (depth == DEPTH_PUBLIC_PAGE) {
        const std::string body = reach.fetch ? to_valid_utf8(reach.fetch->body) : std::string();
        facts.public_markers = markers_from_html(facts.host, body);
    }
    // At name depth nothing above sets markers, so an entry is kept only if the facts already
    // carried some.
    if (!hold_id.empty() && facts.public_markers) {
        sense::ReachCopy copy = sense::reach_copy(reach);
        // The resolved depth replaces the record's own, which may be empty, so the copy and the
        // StoredLook agree.
        copy.depth = depth;
        copy.gate = std::string(sense::GATE_CHECK);
        copy.allowed = true;
        copy.host = facts.host;
        StoredLook stored{depth, *facts.public_markers, std::move(copy)};
        looks().with([&](BoundedMap<StoredLook>& map) { map.put(hold_id, std::move(stored)); });
    }
    return facts;
}

}  // namespace kiv::act::ask_kiv
