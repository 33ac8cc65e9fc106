// The trap's hide test: a host whose DNS answer points, through a CNAME, at a tracker under
// another name. Pure apart from the list check it is given; any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/trackers/verdict/tracker_cloak.h"

namespace kiv::sense {

// The CDN apexes of the tracker cloak plus the public DNS-over-HTTPS name of one CDN: a CNAME
// into these (or a host on them) says nothing about tracking.
inline constexpr std::array<std::string_view, 16> TRAP_CDN_APEX = {
    "akamai.net",    "akamaiedge.net", "akamaihd.net",
    "akamaized.net", "edgekey.net",                              // Akamai
    "gstatic.com",   "googleapis.com", "googleusercontent.com",  // Google
    "amazonaws.com", "cloudfront.net",                           // Amazon
    "azurefd.net",   "azureedge.net",                            // Azure
    "fastly.net",    "cloudflare.net", "cloudflare-dns.com",     // Fastly, Cloudflare
    "fbcdn.net",                                                 // Facebook
};

// A word of tracking between the ends of the text, dots or dashes. Ignores case.
bool tracker_label(std::string_view text);

struct HideHit {
    std::string target;
    std::string category;
    std::string kind;  // "cname_hide" (a listed target) or "shape_hide"
    bool operator==(const HideHit&) const = default;
};

// The hide test of `host` (normalised) on its DNS answer. `list_check` judges a CNAME target
// against the lists; empty, the tracker facade's own classification stands in. A CNAME into a
// content network (or from a host on one) hides something only when the lists name its target.
std::optional<HideHit> hide_test(std::string_view host, std::string_view wire,
                                 const trackers::CheckFn& list_check = {});

}  // namespace kiv::sense
