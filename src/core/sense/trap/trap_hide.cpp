#include "core/sense/trap/trap_hide.h"

#include <algorithm>
#include <array>

#include "common/text.h"
#include "core/trackers/verdict/tracker.h"

namespace kiv::sense {
namespace {

constexpr std::array<std::string_view, 11> TRACKER_WORDS = {
    "pixel", "collect", "beacon", "tag",       "ads",   "telemetry",
    "telem", "metrics", "track",  "analytics", "ingest"};

bool on_cdn(std::string_view apex) {
    return std::find(TRAP_CDN_APEX.begin(), TRAP_CDN_APEX.end(), apex) != TRAP_CDN_APEX.end();
}

trackers::BlockVerdict listed(std::string_view target, const trackers::CheckFn& list_check) {
    if (list_check) return list_check(target);
    const auto classified = trackers::tracker::classify(target);
    return {classified.listed, classified.category};
}

}  // namespace

bool tracker_label(std::string_view text) {
    const std::string lower = to_lower_ascii(text);
    std::size_t start = 0;
    while (start <= lower.size()) {
        const std::size_t end = std::min(lower.find_first_of(".-", start), lower.size());
        const std::string_view word = std::string_view(lower).substr(start, end - start);
        if (std::find(TRACKER_WORDS.begin(), TRACKER_WORDS.end(), word) != TRACKER_WORDS.end())
            return true;
        start = end + 1;
    }
    return false;
}

std::optional<HideHit> hide_test(std::string_view host, std::string_view wire,
                                 const trackers::CheckFn& list_check) {
    const std::string host_apex = trackers::apex(host);
    // A content network's edge names carry their customers' words ("shop-tag.azureedge.net"):
    // by its shape alone a CNAME into one, or from a host on one, says nothing. A listed edge
    // name still hides.
    const auto shaped =
        on_cdn(host_apex)
            ? std::nullopt
            : trackers::shape_hide(host, wire, [](std::string_view apex) { return on_cdn(apex); });
    // A list check that fails counts as "not listed", never as a hide.
    const trackers::CheckFn guarded = [&](std::string_view target) {
        try {
            return listed(target, list_check);
        } catch (...) {  // a failing list says nothing about the target
            return trackers::BlockVerdict::pass();
        }
    };
    auto hidden = trackers::hidden_tracker(host, wire, guarded);
    // The listed test falls back on the plain shape test; only a list's word counts as listed.
    if (hidden && !guarded(hidden->target).blocked) {
        const auto plain_shape = trackers::shape_hide(host, wire);
        if (plain_shape && plain_shape->target == hidden->target) hidden.reset();
    }
    if (shaped && hidden && shaped->target == hidden->target)
        return HideHit{shaped->target, shaped->category, "shape_hide"};
    if (hidden) return HideHit{hidden->target, hidden->category, "cname_hide"};
    if (shaped) return HideHit{shaped->target, shaped->category, "shape_hide"};

    if (on_cdn(host_apex)) return std::nullopt;
    for (const std::string& target : trackers::cname_targets(wire)) {
        if (target.empty() || target == host) continue;
        const std::string target_apex = trackers::apex(target);
        if (target_apex == host_apex || on_cdn(target_apex)) continue;
        // The whole name's words include its first label's.
        if (tracker_label(target)) return HideHit{target, "tracker", "shape_hide"};
    }
    return std::nullopt;
}

}  // namespace kiv::sense
