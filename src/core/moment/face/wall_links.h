// The page wall's link readers: whether a host is worth a page look at all, whether a page's
// forms, frames or refreshes send the person to another site, and which tracker hosts a page
// hides in its links. RE2 patterns over at most the first 48000 bytes, with the link scans
// capped (8 form actions, 8 frames, 4 refreshes, 96 linked addresses). Pure apart from the
// optional host-knowledge package; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::moment {

// First labels of infrastructure hosts, which serve pages' parts and are never a page.
inline constexpr std::array<std::string_view, 22> SKIP_LABELS = {
    "js",     "s3",     "ws",      "ads",     "api",     "cdn",      "css",    "img",
    "tag",    "fonts",  "image",   "media",   "pixel",   "assets",   "beacon", "images",
    "ingest", "static", "collect", "metrics", "storage", "telemetry"};

inline constexpr std::size_t FORMS_MAX = 8;
inline constexpr std::size_t IFRAMES_MAX = 8;
inline constexpr std::size_t REFRESHES_MAX = 4;
inline constexpr std::size_t LINKED_MAX = 96;

// A dotted host that is no practice host, no CDN or tracker host of the host-knowledge package
// and whose first label is not an infrastructure label.
bool page_host(std::string_view host);

// `address` lands on another site than `host`: not relative, not the host, a subdomain or a
// parent of it, and not a trusted tail.
bool off_host(std::string_view host, std::string_view address);
bool form_off_host(std::string_view host, std::string_view html);
bool iframe_off_host(std::string_view host, std::string_view html);
bool refresh_off_host(std::string_view host, std::string_view html);

// Tracker hosts of the page's linked addresses, in order, each once, never the asked host
// itself (its subdomains may be), at most `limit`.
std::vector<std::string> hidden_trackers(std::string_view host, std::string_view text,
                                         std::size_t limit = 8);

}  // namespace kiv::moment
