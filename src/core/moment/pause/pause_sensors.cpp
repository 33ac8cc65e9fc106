/*
 * Decides whether a pause on a site calls for hiding its sensors, has the device side hide them,
 * and lifts that hide again. maybe_hide_sensors_for_check runs its tests without the module's
 * mutex and takes it in hide_under_lock; clear_sensors_for_check takes the same mutex. The two
 * meet in the set of covered hosts, so both must turn the domain into its key with
 * device_site_key. The outside calls come in through PauseSensorSources and run inside
 * hook::attempt.
 */
#include "core/moment/pause/pause_sensors.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <set>

#include "common/hook.h"
#include "common/text.h"
#include "core/moment/score/band.h"
#include "core/moment/score/moment_rails.h"
#include "core/moment/score/moment_score.h"
#include "core/persist/app_state.h"
#include "core/voice/kiv_voice_card.h"
#include "core/voice/kiv_voice_lines.h"

namespace kiv::moment {
namespace {

constexpr std::string_view LOGGER = "money_pause";
constexpr double COVER_TOAST_SECONDS = 8.0;

// Compared with the whole rail after trimming and lower-casing: " Gift " counts, "giftcard" does
// not.
constexpr std::array<std::string_view, 8> COVER_MONEY_RAILS = {
    "gift", "wire", "money", "crypto", "payapp", "clipboard", "clipboard_gift", "clipboard_crypto"};

// Hosts this module covered for open pauses. Whether another open pause still needs a cover is
// the pending store's question (it asks before it clears), so one entry per host is enough.
struct CoveredHosts {
    std::mutex mutex;
    std::set<std::string, std::less<>> hosts;
};

CoveredHosts& covered_hosts() {
    static CoveredHosts covered;
    return covered;
}

// unwanted_reason takes one text, so the rails {"gift", "wire"} become "gift wire".
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        if (!text.empty()) text += ' ';
        text += word;
    }
    return text;
}

bool already_hidden(std::string_view host, const PauseSensorSources& sources) {
    const std::vector<tissue::SiteHide> hides = hook::attempt(
        {LOGGER, "Reading the site hides", host}, [&] { return sources.list_hides(); });
    return std::any_of(hides.begin(), hides.end(), [&](const tissue::SiteHide& hide) {
        // The argument is already a site key, so the stored host is turned into one too before the
        // two are compared.
        return tissue::device_site_key(hide.host) == host;
    });
}

// Steps of the cover up to the device side's hide, under the module's mutex.
SensorCover hide_under_lock(const std::string& host, const PauseSensorSources& sources) {
    CoveredHosts& covered = covered_hosts();
    std::lock_guard lock(covered.mutex);
    // The set is asked before the device side's list, since a hide this module placed may be in
    // that list and would then pass for one that was there before the pause.
    if (covered.hosts.contains(host)) return SensorCover::joined;
    // Leaving the host out of the set keeps this hide from being taken for a pause's own, so
    // clearing does not reach remove_hide for it.
    if (already_hidden(host, sources)) return SensorCover::already_hidden;
    const tissue::HideResult hide = hook::attempt({LOGGER, "The sensor hide", host},
                                                  [&] { return sources.hard_deny_for_host(host); });
    if (!hide.ok && hide.skipped) return SensorCover::skipped;
    // A failed hide may still have left part of a cover, which the clearing must take away.
    covered.hosts.insert(host);
    // After a failure the host is in the set as well, so a second pause on it gets joined and no
    // new attempt is made until a clearing has erased it.
    return hide.ok ? SensorCover::covered : SensorCover::failed;
}

}  // namespace

const PauseSensorSources& default_pause_sensor_sources() {
    static const PauseSensorSources sources{
        .is_known_call_host =
            [](std::string_view host) { return tissue::is_known_call_host(host); },
        .list_hides = [] { return tissue::list_hides(); },
        .hard_deny_for_host =
            [](std::string_view host) { return tissue::hard_deny_for_host(host); },
        .clear_owned_hide = [](std::string_view host) { return tissue::clear_owned_hide(host); },
        .remove_hide =
            [](std::string_view host) {
                const tissue::SiteHideChange removed = tissue::remove_hide(host);
                return tissue::HideResult{.ok = removed.ok, .error = removed.error};
            },
        .show_toast =
            [](const flow::Toast& toast) {
                // Without a notifier the toast counts as not shown, and the cover itself is
                // unaffected.
                const auto notifier = flow::get_notifier();
                return notifier != nullptr && notifier->show_toast(toast);
            },
        .note_feed_hide = [](std::string_view host,
                             std::string_view line) { tissue::note_feed_hide(host, line); },
    };
    return sources;
}

bool hide_sensors_pref() {
    return hook::attempt(
        {LOGGER, "Reading hide_sensors_on_check"},
        [] {
            // A value that is not a boolean, such as a number or a string, leaves hiding on; a
            // stored false turns it off.
            const Json hide = persist::get(persist::state::HIDE_SENSORS_ON_CHECK);
            return hide.is_boolean() ? hide.get<bool>() : true;
        },
        true);
}

bool money_or_remote_check(std::string_view raw_band, const std::vector<std::string>& rails) {
    const std::string band = to_lower_ascii(trim_view(raw_band));
    if (!band.empty() && !band_holds(band)) return false;
    return std::any_of(rails.begin(), rails.end(), [](const std::string& raw_rail) {
        const std::string rail = to_lower_ascii(trim_view(raw_rail));
        // Remote rails match by prefix, so "remote_access" counts without being listed.
        return rail.starts_with("remote") ||
               std::find(COVER_MONEY_RAILS.begin(), COVER_MONEY_RAILS.end(), rail) !=
                   COVER_MONEY_RAILS.end();
    });
}

SensorCover maybe_hide_sensors_for_check(std::string_view domain, std::string_view band,
                                         const std::vector<std::string>& rails,
                                         const PauseSensorSources& sources) {
    if (!hide_sensors_pref()) return SensorCover::pref_off;
    // Must come before the tests below: unwanted_reason and rush_stack_active are not given the
    // band, so either could otherwise cover on a whisper.
    if (band_from_text(to_lower_ascii(trim_view(band))) == Band::whisper)
        return SensorCover::whisper_band;
    // One of the three is enough, and the band matters to the last alone: an unwanted rail covers
    // even when the band does not hold.
    const bool needed =
        unwanted_reason(joined(rails)) || rush_stack_active() || money_or_remote_check(band, rails);
    if (!needed) return SensorCover::not_needed;
    const std::string host = tissue::device_site_key(domain);
    if (host.find('.') == std::string::npos) return SensorCover::no_host;
    if (hook::attempt({LOGGER, "The call-host test", host},
                      [&] { return sources.is_known_call_host(host); }))
        return SensorCover::call_host;

    const SensorCover cover = hide_under_lock(host, sources);
    // A failed hide hid nothing the person could rely on, so nothing says it did.
    if (cover != SensorCover::covered) return cover;
    const std::string line = voice::sensors_hidden_line();
    hook::attempt({LOGGER, "The sensor cover toast", host}, [&] {
        return sources.show_toast({.title = std::string(voice::HOLD_TITLE),
                                   .line = line,
                                   .key = "sensors:" + host,
                                   .category = "site",
                                   .seconds = COVER_TOAST_SECONDS});
    });
    hook::attempt({LOGGER, "The sensor cover feed line", host},
                  [&] { sources.note_feed_hide(host, line); });
    return SensorCover::covered;
}

SensorUncover clear_sensors_for_check(std::string_view domain, const PauseSensorSources& sources) {
    const std::string host = tissue::device_site_key(domain);
    if (host.empty()) return SensorUncover::not_covered;
    CoveredHosts& covered = covered_hosts();
    std::lock_guard lock(covered.mutex);
    // Erased before the device calls and whatever they return, so the next pause on this host
    // starts a fresh cover instead of getting joined.
    const bool ours = covered.hosts.erase(host) > 0;
    const tissue::HideResult cleared =
        hook::attempt({LOGGER, "Clearing the owned sensor hide", host},
                      [&] { return sources.clear_owned_hide(host); });
    // Guards the stronger remove_hide below, which is meant for hides a pause placed; a hide from
    // elsewhere must not reach it.
    if (!ours) return SensorUncover::not_covered;
    if (!cleared.ok) {
        hook::attempt({LOGGER, "Removing the sensor hide", host},
                      [&] { return sources.remove_hide(host); });
    }
    return SensorUncover::lifted;
}

}  // namespace kiv::moment
