// Per-site sensor hides: the device side's host form, the stored hide rows, the match of a site
// against a listed host, and adding and removing rows. Any thread: every read-change-save of the
// list goes through the state file's one serialised writer, so two covers made at once both
// stay. Adding and removing apply the list afterwards (sensor_cover.h), on the caller's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/tissue/sensor_cover.h"

namespace kiv::tissue {

// The site a hide is kept under, from any text a person or page gives for it: lower case,
// trimmed, trailing dots dropped, the host taken out of a URL, port and path cut, one leading
// "www" label dropped. Looser than the network's host form, which knows no URLs or "www".
std::string device_site_key(std::string_view text);

// The hide list's host test on a host already in its site form: 1 to 253 characters of
// lower-case letters, digits, dots and hyphens, a letter or digit first and last, and not a
// program's file name (".exe").
bool is_site_host(std::string_view host);

// True when the site equals the listed host or lies under it, both as `device_site_key`.
bool hosts_match(std::string_view site, std::string_view listed);

// One site's hidden sensors, as the person's site-hide list stores it.
struct SiteHide {
    std::string host;
    bool camera = false;
    bool mic = false;
    bool location = false;
    std::int64_t added_at = 0;  // whole Unix seconds of the first add

    Json to_json() const;
    bool operator==(const SiteHide&) const = default;
};

Json to_json(const std::vector<SiteHide>& hides);

// What a hide call did. `skipped` with its `reason` (pref_off, known_call, eased, browser,
// not_owned, not_hidden, unsupported; `error` no_host) when it chose to do nothing; `ok` false
// without `skipped` is a failure, told in `error`.
struct HideResult {
    bool ok = false;
    bool skipped = false;
    std::string reason;
    std::string error;
    bool owned = false;  // the device side put the hide there itself
    bool hard_deny = false;
    bool critical = false;
};

// What adding or removing a site did. `ok` false with `error` when it refused the site or the
// state file did not take the change; `hides` is the list as stored afterwards either way.
struct SiteHideChange {
    bool ok = false;
    std::string error;
    std::optional<SiteHide> hide;  // adding: the row as saved
    std::vector<SiteHide> hides;
    SensorCoverResult cover;  // the apply; a queued add says so in its `message`

    // `ok`, then `error` or `hide`, `hides` and the apply's fields.
    Json to_json() const;
};

// The stored list in its order; rows whose host fails the host test are left out.
std::vector<SiteHide> list_hides();

// The first row the site lies under, in list order; none for a site with no host.
std::optional<SiteHide> hide_for_site(std::string_view site);

struct HideAsk {
    std::string host;
    bool camera = false;
    bool mic = false;
    bool location = false;
    bool apply_now = true;  // false: the caller applies the list itself
};

// Merges the asked sensors into the row of exactly this host (never clearing one, keeping its
// first `added_at`) or appends a row; errors "Enter a site like example.com" and "Pick camera,
// mic, or location".
SiteHideChange add_hide(const HideAsk& ask);

// Drops the rows of exactly this host and applies the list (with `apply_now` false the caller
// applies it); errors "Unknown site" and "Site not on your hide list" (a subdomain or parent of a
// listed host is not on it).
SiteHideChange remove_hide(std::string_view host, bool apply_now = true);

}  // namespace kiv::tissue
