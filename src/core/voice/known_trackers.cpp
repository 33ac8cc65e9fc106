/*
 * Turns a host name into the company behind a known tracker and a ready sentence about what it was
 * collecting. Both public lookups go through one matching step, so the owner and the sentence for
 * a host come from the same table row. That step normalizes the host, looks for an equal domain,
 * then for a parent domain. The table is constant and nothing is kept between calls, so they can
 * come in any order.
 */
#include "core/voice/known_trackers.h"

#include <array>

#include "common/host_name.h"

namespace kiv::voice {
namespace {

// The views point at string literals, so a row, and the pointer `match` returns to it, stays valid
// for the whole run.
struct KnownTracker {
    std::string_view domain;  // registrable domain, lower case; no key is a suffix of another
    std::string_view owner;
    std::string_view collects;
};

constexpr std::array<KnownTracker, 24> KNOWN_TRACKERS{{
    {"doubleclick.net", "Google advertising",
     "Google was collecting ad clicks and impressions to target you across sites. Kiv stopped that "
     "on this PC."},
    {"googlesyndication.com", "Google Ads",
     "Google Ads was loading and measuring ads on the page. Kiv stopped those calls so they can't "
     "follow you here."},
    {"googleadservices.com", "Google Ads",
     "Google was measuring ad clicks and conversions. Kiv blocked that ping on this PC."},
    {"app-measurement.com", "Google tracking",
     "Google was sending tiny background check-ins to track what you open. Kiv stopped them on "
     "this PC."},
    {"googletagservices.com", "Google tracking",
     "Google was sending tiny background check-ins to track what you open. Kiv stopped them on "
     "this PC."},
    {"google-analytics.com", "Google Analytics",
     "Google Analytics was collecting page views, device details, and how long you stayed. Kiv "
     "stopped that report "
     "from leaving this PC."},
    {"googletagmanager.com", "Google Tag Manager",
     "Google Tag Manager was loading marketing tags that can share what you do with ad companies. "
     "Kiv stopped that "
     "load on this PC."},
    {"facebook.com", "Meta",
     "Meta pixels and plugins can report your visit back to Facebook. Kiv stopped that phone-home "
     "on this PC."},
    {"facebook.net", "Meta",
     "Meta was using an SDK or pixel to measure ads and visits. Kiv stopped that call on this PC."},
    {"scorecardresearch.com", "Comscore",
     "Comscore was measuring audience size across sites. Kiv stopped that count from this PC."},
    {"hotjar.com", "Hotjar",
     "Hotjar was recording heatmaps and how you click or scroll. Kiv stopped that session capture "
     "on this PC."},
    {"mixpanel.com", "Mixpanel",
     "Mixpanel was logging product events and funnels about how you use the site. Kiv stopped "
     "those events here."},
    {"segment.io", "Twilio Segment",
     "Segment was routing your activity to other marketing tools. Kiv stopped that handoff on this "
     "PC."},
    {"adsrvr.org", "The Trade Desk",
     "An ad exchange was bidding and retargeting with IDs tied to your browsing. Kiv stopped that "
     "on this PC."},
    {"criteo.com", "Criteo",
     "Criteo was building a retargeting profile from browsing and shopping signals. Kiv stopped "
     "that on this PC."},
    {"criteo.net", "Criteo",
     "Criteo was building a retargeting profile from browsing and shopping signals. Kiv stopped "
     "that on this PC."},
    {"adthrive.com", "AdThrive",
     "AdThrive was serving ads and measuring who saw them. Kiv stopped that on this PC."},
    {"taboola.com", "Taboola",
     "Taboola was tracking you for \u201crecommended\u201d content and ads. Kiv stopped that on "
     "this PC."},
    {"outbrain.com", "Outbrain",
     "Outbrain was tracking you for native ads and recommendations. Kiv stopped that on this PC."},
    {"amazon-adsystem.com", "Amazon Ads",
     "Amazon Ads was measuring ad views and purchases. Kiv stopped that ping on this PC."},
    {"bing.com", "Microsoft Advertising / Bing",
     "Microsoft ads or Bing measurement was trying to record search or ad activity. Kiv stopped "
     "that on this PC."},
    {"linkedin.com", "LinkedIn / Microsoft",
     "LinkedIn was using an insight tag to track ads and conversions. Kiv stopped that on this "
     "PC."},
    {"twitter.com", "X (Twitter)",
     "X was using ad or conversion pixels to follow visits. Kiv stopped that on this PC."},
    {"tiktok.com", "TikTok",
     "TikTok was collecting ad events from the page. Kiv stopped that on this PC."},
}};

// Gives the row for a host, or null when the host normalizes to nothing or is not listed. Callers
// must test for null before reading the row.
const KnownTracker* match(std::string_view domain) {
    const std::string host = normalize_host(domain);
    if (host.empty()) return nullptr;
    // Equality is tried over the whole table before any parent domain. "ads.criteo.com" finds
    // nothing here and is matched to "criteo.com" by the second loop. As no key is a suffix of
    // another, the order of the rows does not change the answer.
    for (const auto& entry : KNOWN_TRACKERS) {
        if (host == entry.domain) return &entry;
    }
    for (const auto& entry : KNOWN_TRACKERS) {
        if (is_host_under(host, entry.domain)) return &entry;
    }
    return nullptr;
}

}  // namespace

// Returns a copy of the owner; an unknown host and an unusable one both give the empty string, so
// the caller cannot tell them apart.
std::string who_for(std::string_view domain) {
    const KnownTracker* entry = match(domain);
    return entry != nullptr ? std::string(entry->owner) : std::string();
}

// Matches the host afresh instead of sharing a result with who_for; the constant table makes both
// land on the same row.
std::string collects_for(std::string_view domain) {
    const KnownTracker* entry = match(domain);
    return entry != nullptr ? std::string(entry->collects) : std::string();
}

}  // namespace kiv::voice
