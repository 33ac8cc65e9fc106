/*
 * Turns a typed site into a cached JSON report on what the page may ask for, how many ads and
 * trackers it shows and how heavy it may feel on a small PC. The input is first reduced to a bare
 * lower-case host, which is both the cache key and the name every host rule is matched against. On
 * a cache miss one page fetch, recent block events, live sensor use and an optional outside grade
 * are merged into four check rows, and the number of rows that are not "ok" picks the verdict. The
 * cache is the only shared state, and its lock is not held during the fetch.
 */
#include "core/sense/site/site_health.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <mutex>
#include <span>

#include <fmt/format.h>

#include "common/bounded_map.h"
#include "common/clock.h"
#include "common/idna.h"
#include "common/site_apex.h"
#include "common/text.h"
#include "core/net/public_fetch.h"
#include "core/sense/brands/brand_tail.h"
#include "core/sense/brands/site_guard.h"

namespace kiv::sense {
namespace {

using Words = std::span<const std::string_view>;

// The hint tables are searched as plain substrings in text that was lowered first, so an entry
// with a capital letter would never match.
constexpr std::string_view CAMERA_HINTS[] = {
    "getusermedia",      "mediadevices",          "facingmode",
    "videoinput",        "enumeratedevices",      "webcam",
    "camera permission", "access to your camera", "use your camera"};
constexpr std::string_view VIDEO_CHAT_BODY[] = {"random video chat", "video chat with strangers",
                                                "stranger video",    "webcam chat",
                                                "start video chat",  "random cam",
                                                "live video chat"};
constexpr std::string_view VIDEO_CHAT_HOST[] = {"camsurf",     "omegle", "chatroulette",
                                                "emeraldchat", "shagle", "chatrandom",
                                                "coomeet",     "camgo",  "flingster"};
constexpr std::string_view LOCATION_HINTS[] = {
    "geolocation", "nearme", "weather", "locationiq",  "openstreetmap",
    "ipapi",       "ipinfo", "maxmind", "maps.google", "maps.gstatic"};
// A trailing dot ends the name but leaves the ending open, so any country's domain matches.
constexpr std::string_view LOCATION_HOST[] = {"waze.", "mapquest.", "here.com", "maps.apple",
                                              "citymapper."};
constexpr std::string_view CAMERA_MIC_HOST[] = {"zoom.us",  "meet.google", "teams.microsoft",
                                                "webex.",   "whereby.",    "jitsi",
                                                "discord.", "gotomeeting."};
// Unlike the hint tables, this one is compared with the whole host.
constexpr std::array<std::string_view, 10> HEAVY_SHELLS = {
    "softonic.com",  "download.cnet.com", "filehippo.com", "uptodown.com",   "malavida.com",
    "softpedia.com", "filehorse.com",     "apkpure.com",   "majorgeeks.com", "sourceforge.net"};
// Ad and push networks. "onclick" is left out: every page with a button holds it.
constexpr std::string_view POP_CLUTTER[] = {"popads",   "popcash",    "propeller",  "exoclick",
                                            "adsterra", "pushnative", "pushengage", "taboola",
                                            "outbrain", "revcontent", "mgid",       "zergnet"};
constexpr std::string_view TRACKER_MARKS[] = {
    "google-analytics", "googletagmanager", "doubleclick", "googlesyndication",
    "facebook.net",     "connect.facebook", "hotjar",      "scorecardresearch",
    "quantserve",       "criteo",           "adnxs",       "amazon-adsystem",
    "cdn.segment",      "mixpanel",         "clarity.ms",  "newrelic",
    "nr-data.net",      "fullstory"};
// Looked for inside lowered app names, so "edge" also finds "msedge.exe".
constexpr std::array<std::string_view, 5> BROWSERS = {"chrome", "edge", "firefox", "brave",
                                                      "opera"};

constexpr std::string_view NOT_A_SITE = "Enter a site like news.example.com";
// Used for comparison in the texts and the report; no threshold depends on it.
constexpr int YOUTUBE_VIDEO_MB = 450;
constexpr int LOW_END_RAM_GB = 2;
constexpr double EVENTS_WINDOW_SECONDS = 1800.0;

bool holds(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}
bool holds_any(std::string_view text, Words words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return holds(text, w); });
}
// Lets callers pass a braced list. The list lives until the end of the call, so the span over it
// stays valid.
bool holds_any(std::string_view text, std::initializer_list<std::string_view> words) {
    return holds_any(text, Words(words.begin(), words.size()));
}
// Counts how many of the words occur, each once however often it repeats: a page naming "hotjar"
// five times gives 1.
int count_present(std::string_view text, Words words) {
    return static_cast<int>(std::count_if(words.begin(), words.end(),
                                          [&](std::string_view w) { return holds(text, w); }));
}
// Counts every occurrence, without overlap, by continuing after the end of the last match.
int count_of(std::string_view text, std::string_view word) {
    int found = 0;
    for (std::size_t at = text.find(word); at != std::string_view::npos;
         at = text.find(word, at + word.size()))
        ++found;
    return found;
}

// Expects lowered ASCII: a capital letter fails, as do a port, a slash, a name without a dot and
// two dots in a row.
bool host_shaped(std::string_view host) {
    if (host.empty() || host.size() > 253 || !holds(host, ".") || holds(host, "..")) return false;
    const auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    if (!alnum(host.front()) || !alnum(host.back())) return false;
    return std::all_of(host.begin(), host.end(),
                       [&](char c) { return alnum(c) || c == '.' || c == '-'; });
}

// The optional fields stay unset when the page was not read, which lets the report tell "not
// known" from zero.
struct Probe {
    bool reachable = false;
    std::optional<std::int64_t> ms;
    bool location = false, mic = false, camera = false, video_chat = false;
    std::size_t bytes = 0;
    std::optional<int> scripts, clutter, trackers;
    std::string error;
};

// Gets the page once and reads all hints from its lowered body. Without a readable page it returns
// early, with the hints false and the counts unset.
Probe probe_page(const std::string& host, const SiteHealthSources& sources) {
    Probe probe;
    // Demo hosts are never fetched, so even the time stays unset.
    if (net::is_demo_host(host)) {
        probe.error = "demo_host";
        return probe;
    }
    const std::string url = "https://" + host;
    // The steady clock keeps a change of the PC's time out of the measurement.
    const auto started = steady_now();
    const ReachRecord reach =
        sources.look ? sources.look(url) : public_get(url, {.gate = GATE_CHECK, .hostname = host});
    // Set before the outcome is checked, so a failed fetch has a time too, and one of 2500 ms or
    // more still counts as heavy in build().
    probe.ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(steady_now() - started).count();
    if (!reach.allowed || !reach.fetch || !reach.fetch->ok) {
        // The fetch's own error is the most exact, then the reach's; the fixed word is used when
        // both are empty.
        probe.error = reach.fetch && !reach.fetch->error.empty() ? reach.fetch->error
                      : !reach.error.empty()                     ? reach.error
                                                                 : "unreachable";
        return probe;
    }
    probe.reachable = true;
    probe.bytes = reach.fetch->body.size();
    const std::string text = to_lower_ascii(reach.fetch->body);
    // The bare word "geolocation" is not enough; it needs "permissions" on the same page.
    probe.location = holds_any(text, {"navigator.geolocation", "getcurrentposition",
                                      "watchposition", "enable location"}) ||
                     (holds(text, "geolocation") && holds(text, "permissions"));
    probe.mic = holds_any(text, {"getusermedia", "mediadevices", "audioinput", "audioconstraints",
                                 "permission=microphone"}) ||
                (holds(text, "microphone") &&
                 holds_any(text, {"enumeratedevices", "audio:true", "audio: true"}));
    probe.camera = holds_any(text, CAMERA_HINTS) || holds_any(text, {"video:true", "video: true"});
    // A video chat needs all three devices, so one match turns on every hint, even if the script
    // that asks for them was not found in the page.
    if (holds_any(text, VIDEO_CHAT_BODY) || holds_any(host, VIDEO_CHAT_HOST)) {
        probe.video_chat = probe.location = probe.mic = probe.camera = true;
    }
    probe.scripts = count_of(text, "<script");
    probe.clutter = count_present(text, POP_CLUTTER);
    probe.trackers = count_present(text, TRACKER_MARKS);
    return probe;
}

// Tracker and ad blocks of the last half hour whose name belongs to this site: a block of some
// other name on the PC says nothing about it.
int own_blocks_near(const std::string& host, const std::vector<persist::EventRow>& events) {
    const double since = now() - EVENTS_WINDOW_SECONDS;
    const std::string apex = site_apex(host);
    int count = 0;
    for (const persist::EventRow& row : events) {
        if (row.timestamp < since) continue;
        if (row.type != "dns_block" && row.type != "proxy_block") continue;
        if (row.category != "tracker" && row.category != "ad" && row.category != "custom") continue;
        // Both names are cut to their apex, so a block of a sibling subdomain counts for this
        // host, while a tracker on its own domain does not.
        if (site_apex(to_lower_ascii(row.domain)) == apex) ++count;
    }
    return count;
}

struct Live {
    bool camera = false, mic = false, browser = false;
};
// Without a sensor status everything stays false.
Live sensors_live(const std::optional<tissue::DeviceStatus>& status) {
    Live live;
    if (!status) return live;
    std::string apps;
    for (const tissue::SensorUseRow& row : status->in_use) {
        live.camera = live.camera || row.label == "camera";
        live.mic = live.mic || row.label == "microphone";
        // The space keeps two neighbouring names from joining into a false browser match.
        apps += to_lower_ascii(row.name) + " ";
    }
    live.browser = std::any_of(BROWSERS.begin(), BROWSERS.end(),
                               [&](std::string_view b) { return holds(apps, b); });
    return live;
}

// `need` goes from "none" through "optional", for a hint found in the page, to "required", for
// what the kind of site calls for.
struct Ask {
    bool asks = false;
    std::string need = "none";
};

Json check_row(std::string_view id, std::string_view label, std::string_view status,
               std::string_view detail) {
    return {{"id", id}, {"label", label}, {"status", status}, {"detail", detail}};
}

// The order matters for the asks: page hints set "optional" first, then the host rules overwrite
// them with "required".
Json build(const std::string& host, const SiteHealthSources& sources) {
    const Probe probe = probe_page(host, sources);
    const int near = own_blocks_near(host, sources.events);
    const Live live = sensors_live(sources.sensor);
    const std::optional<Json> grade =
        sources.grade ? sources.grade("https://" + host) : std::nullopt;

    Ask location, mic, camera;
    for (auto [ask, hint] :
         {std::pair{&location, probe.location}, {&mic, probe.mic}, {&camera, probe.camera}})
        if (hint) *ask = {true, "optional"};
    // Both lists are matched against the host here, not the page text, so they work even when the
    // page could not be read.
    if (holds_any(host, LOCATION_HINTS) || holds_any(host, LOCATION_HOST))
        location = {true, "required"};
    if (holds_any(host, CAMERA_MIC_HOST)) camera = mic = {true, "required"};
    const bool chat_host = holds_any(host, VIDEO_CHAT_HOST);
    // The host is tested again because the probe returns before its own test when the fetch fails.
    // For an ordinary host whose page says "webcam chat", camera and microphone become required
    // and location optional.
    if (probe.video_chat || chat_host) {
        camera = mic = {true, "required"};
        location = {true, chat_host || location.need == "required" ? "required" : "optional"};
    }
    // A device in use counts only while a browser is among the apps using sensors.
    const bool camera_live = live.camera && live.browser;
    const bool mic_live = live.mic && live.browser;

    const int scripts = probe.scripts.value_or(0);
    // One ad or tracker mark in the page is enough, but blocks seen on this PC need three. Unset
    // counts are taken as zero.
    const bool ad_load =
        near >= 3 || probe.clutter.value_or(0) >= 1 || probe.trackers.value_or(0) >= 1;
    // Any one reason is enough. A page of 20000 bytes with 8 scripts is heavy, while the same
    // scripts in a smaller, quick page are not.
    const bool heavy = is_heavy_shell(host) || scripts >= 12 || probe.ms.value_or(0) >= 2500 ||
                       (probe.bytes >= 20000 && scripts >= 8);
    // The outside grade is optional and loosely typed: a missing or non-numeric score is ignored,
    // and a score below 55 makes the page busy without touching its weight.
    const Json* score = grade && grade->is_object() ? find_member(*grade, "score") : nullptr;
    const bool busy = ad_load || (score != nullptr && score->is_number() && !score->is_boolean() &&
                                  score->get<double>() < 55);
    // A rough figure from fixed steps, not a measurement. Without heaviness or ads, 6 scripts give
    // 140 + 35 * 6 = 350 MB.
    const int rough_mb = heavy && ad_load ? 700
                         : heavy          ? 520
                         : ad_load        ? 380
                         : scripts >= 1   ? std::min(650, 140 + 35 * scripts)
                                          : 120;
    // Adds the pages that are not heavy but pass 400 MB by scripts alone: 7 scripts give 385 and
    // stay below, 8 give 420. The fixed 380 for ads alone stays below too.
    const bool low_end = rough_mb >= 400 || heavy;
    // A known brand softens the weight, ads and page-feel rows to "ok"; permission asks are
    // flagged for it all the same.
    const bool brand = brand_tail(host) || is_safe_tail(host);

    std::string weight_status = "ok";
    std::string weight = "Should feel lighter than a video tab.";
    // Must stay the first branch, or a heavy brand page would fall into the "bad" or "warn" cases
    // below.
    if (brand && (heavy || low_end)) {
        weight = "Busy media page \u2014 normal for this brand.";
    } else if (heavy && ad_load) {
        weight_status = "bad";
        weight = fmt::format(
            "Feels like about {} MB of work. A YouTube tab is often near {} MB. A bit heavy for a "
            "simple page on a small PC.",
            rough_mb, YOUTUBE_VIDEO_MB);
    } else if (heavy || low_end) {
        weight_status = "warn";
        weight = fmt::format("Feels like about {} MB of work. A YouTube tab is often near {} MB.",
                             rough_mb, YOUTUBE_VIDEO_MB);
    }

    // Each sentence ends in a space so that they can be joined in any mix; the trim drops the last
    // one.
    std::string asks;
    if (location.asks) asks += "May ask for location. ";
    if (mic.asks) asks += "May ask for microphone. ";
    if (camera.asks) asks += "May ask for camera. ";
    if (camera_live || mic_live) asks += "Camera or mic already live in a browser. ";
    asks = trim(asks);
    if (asks.empty()) asks = "No strong permission pressure on first look.";
    // Only asks flag the row; a live camera adds its sentence but does not change the status.
    const bool any_ask = location.asks || mic.asks || camera.asks;

    // Status and text are chosen apart: with 2 nearby blocks and no marks in the page, the text
    // names the 2 blocks while the status stays "ok".
    std::string ads_status = !brand && ad_load ? "warn" : "ok";
    std::string ads =
        "No loud tracker pattern on this check. Kiv still blocks known ones when they try.";
    if (brand && ad_load)
        ads =
            "Trackers and ads are common on big media sites. Kiv blocks known tracker names on "
            "this PC.";
    else if (near > 0)
        ads = fmt::format("Kiv stopped {} nearby. Kiv keeps blocking known trackers.", near);
    else if (ad_load)
        ads = "This page looks like it involves trackers or ads. Kiv blocks known ones on this PC.";

    const std::string ui_status = !brand && busy ? "warn" : "ok";
    const std::string ui = brand && busy ? "Busy page chrome \u2014 normal for this brand."
                           : busy        ? "Pop-ups or push prompts can make this page feel busy."
                                         : "Nothing loud jumped out on this pass.";

    const Json checks = Json::array({
        check_row("permissions", "Permission asks", any_ask ? "warn" : "ok", asks),
        check_row("ads", "Ads & trackers", ads_status, ads),
        check_row("weight", "How heavy it feels", weight_status, weight),
        check_row("ui", "Page feel", ui_status, ui),
    });
    // "warn" and "bad" weigh the same. A page with 6 scripts and one tracker mark is flagged for
    // ads and page feel, while its 380 MB passes, so it gets "careful". A brand can be flagged for
    // permissions alone and never goes past "okish".
    const auto flagged = std::count_if(checks.begin(), checks.end(),
                                       [](const Json& row) { return row["status"] != "ok"; });
    const auto [verdict, verdict_id] = flagged >= 3   ? std::pair{"Skip on a small PC", "skip"}
                                       : flagged == 2 ? std::pair{"Use carefully", "careful"}
                                       : flagged == 1 ? std::pair{"Mostly fine", "okish"}
                                                      : std::pair{"Looks calm", "calm"};
    const auto device = [](const Ask& ask, bool is_live) {
        return Json{{"asks", ask.asks}, {"live", is_live}, {"need", ask.need}};
    };
    // Keeps an unknown value as null in the report, where value_or(0) in the sums above treats it
    // as zero.
    const auto or_null = [](const auto& value) { return value ? Json(*value) : Json(nullptr); };
    // `involves` is true from a single nearby block, a lower bar than the three that `ad_load`
    // needs. Location is never shown as live, since only camera and microphone use is tracked.
    return {
        {"ok", true},
        {"domain", host},
        {"verdict", verdict},
        {"verdict_id", verdict_id},
        {"checks", checks},
        {"devices",
         {{"camera", device(camera, camera_live)},
          {"microphone", device(mic, mic_live)},
          {"location", device(location, false)}}},
        {"trackers",
         {{"involves", ad_load || near > 0},
          {"stopped_near", near},
          {"hits", probe.trackers.value_or(0)}}},
        {"performance",
         {{"heavy", (heavy || low_end) && !brand}, {"rough_mb", rough_mb}, {"detail", weight}}},
        {"popularity_note",
         "Popular doesn\u2019t mean light. A plain download site can cost more RAM than YouTube "
         "playing a video."},
        {"compare",
         {{"youtube_video_mb", YOUTUBE_VIDEO_MB},
          {"rough_site_mb", rough_mb},
          {"low_end_ram_gb", LOW_END_RAM_GB}}},
        {"probe",
         {{"reachable", probe.reachable},
          {"ms", or_null(probe.ms)},
          {"scripts_sample", or_null(probe.scripts)}}},
        {"remote_grade", grade ? *grade : Json(nullptr)},
        {"tips", Json::array({"Keep Kiv tracker blocking on. Known junk names don't land here.",
                              "Deny location/mic unless you truly need them.",
                              "On a 2 GB PC, prefer simple sites; close extra tabs first."})},
        {"checked_at", static_cast<std::int64_t>(std::floor(now()))},
    };
}

// `mutex` guards every access to `reports`, lookups included.
struct Cache {
    std::mutex mutex;
    BoundedMap<Json> reports{SITE_HEALTH_CACHE_ROWS};
};
Cache& cache() {
    static Cache instance;
    return instance;
}

}  // namespace

// The host must equal an entry exactly, so a subdomain of a listed site does not match.
bool is_heavy_shell(std::string_view host) {
    return std::find(HEAVY_SHELLS.begin(), HEAVY_SHELLS.end(), host) != HEAVY_SHELLS.end();
}

std::optional<std::string> site_health_host(std::string_view typed) {
    std::string text = to_lower_ascii(trim_view(typed));
    if (const std::size_t scheme = text.find("://"); scheme != std::string::npos) {
        std::string rest = text.substr(scheme + 3);
        // The path goes first, so an "@" or ":" inside it cannot be taken for a login or port.
        rest = rest.substr(0, rest.find_first_of("/?#"));
        // The login must go before the port is looked for, because "name:word@host" has a colon of
        // its own.
        if (const std::size_t at = rest.rfind('@'); at != std::string::npos) rest.erase(0, at + 1);
        if (const std::size_t colon = rest.find(':'); colon != std::string::npos)
            rest.resize(colon);
        if (!rest.empty()) text = rest;
    }
    while (!text.empty() && text.back() == '.') text.pop_back();
    if (text.starts_with("www.")) text.erase(0, 4);
    // Names in other scripts are turned into their ASCII form before the shape test, which accepts
    // ASCII only.
    if (!is_ascii(text)) {
        const std::optional<std::string> ascii = idna_to_ascii(text);
        if (!ascii) return std::nullopt;
        text = *ascii;
    }
    if (!host_shaped(text)) return std::nullopt;
    return text;
}

// Input that is no site gets an error object, which is not cached. The key holds the host alone,
// so while a report lives, calls with other `sources` get it too.
Json assess(std::string_view domain, const SiteHealthSources& sources) {
    const std::optional<std::string> host = site_health_host(domain);
    if (!host) return {{"ok", false}, {"error", NOT_A_SITE}};
    const std::string key = "full:v5:" + *host;
    {
        Cache& c = cache();
        std::lock_guard lock(c.mutex);
        // The report is copied out while the lock is held, since the pointer leads into the map.
        if (const Json* kept = c.reports.find_live(key, now())) return *kept;
    }
    // Runs unlocked so that a slow site does not hold up the others; two threads asking for the
    // same new host may both build it.
    Json report = build(*host, sources);
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    // The lifetime starts when the report is done, not when it was asked for, so a slow fetch does
    // not shorten it.
    c.reports.put(key, report, now() + SITE_HEALTH_TTL_SECONDS);
    return report;
}

}  // namespace kiv::sense
