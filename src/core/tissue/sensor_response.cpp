/*
 * Turns one sensor start into a decision, a cover and the words of a toast. on_device_start asks
 * site_wants_camera first, and a use that walks on ends there, before a drain look, cover or
 * toast. For the rest the drain look comes next, then a cover of the site or of the app, and both
 * feed the spoken line. Making the decision strict comes last, so the cover is tried whether or
 * not the use turns out strict.
 */
#include "core/tissue/sensor_response.h"

#include <array>
#include <vector>

#include "common/hook.h"
#include "common/text.h"
#include "core/tissue/consent_store.h"
#include "core/tissue/device_app_hide.h"
#include "core/tissue/device_drain.h"
#include "core/tissue/watch_preference.h"
#include "core/voice/kiv_voice_card.h"

namespace kiv::tissue {
namespace {

// Holds spoken labels and store keys side by side. Entries must be lower case, because
// is_eaves_label lowers its input before comparing.
constexpr std::array<std::string_view, 6> EAVES_LABELS = {
    "camera", "webcam", "microphone", "mic", "screen", "graphicscaptureprogrammatic"};

// Tells a site's host from a bare name: "example.com" passes, "localhost" and an empty host do
// not.
bool dotted(std::string_view host) { return host.find('.') != std::string_view::npos; }

// A call made strict: the use asks for a Kiv Check, spoken as a stacked check.
void make_stacked_check(CameraNeedCall& call) {
    // A call that is a check already keeps the kicker and lines it came with.
    if (call.decision == Decision::check) return;
    set_decision(call, Decision::check);
    call.stacked = true;
    call.kicker = voice::device_kicker("check");
    call.line = voice::device_line("check", call.host, false);
    call.fact_line = voice::device_fact_line("check", false);
}

}  // namespace

bool is_eaves_label(std::string_view label) {
    const std::string low = to_lower_ascii(label);
    return std::find(EAVES_LABELS.begin(), EAVES_LABELS.end(), low) != EAVES_LABELS.end();
}

// `owned` and `ok` can differ: an entry that was added but whose cover is not applied gives owned
// true and ok false. `hard_deny` is set even then, so on_device_start still notes the attempt in
// the feed.
HideResult hard_deny_for_app(const SensorUseRow& item) {
    if (!get_watch_preference().hide_sensors_on_check)
        return {.skipped = true, .reason = "pref_off"};
    if (is_known_call_app(item.name) || is_known_call_app(item.id))
        return {.skipped = true, .reason = "known_call"};
    if (to_lower_ascii(item.actor) == "browser") return {.skipped = true, .reason = "browser"};
    // Without a consent store no app cover can take hold, and none is claimed.
    if (!consent_store_available(platform::current_user()))
        return {.skipped = true, .reason = "unsupported"};
    // The id is preferred to the name. app_id keeps the id as given, while exe holds its
    // normalized form.
    const std::string leaf = normalize_exe(!item.id.empty() ? item.id : item.name);
    const AppHideChange added = add_app_hide({.app_id = !item.id.empty() ? item.id : leaf,
                                              .exe = leaf,
                                              .name = !item.name.empty() ? item.name : leaf,
                                              .camera = true,
                                              .mic = true,
                                              .location = true});
    const bool applied = added.ok && added.cover && added.cover->applied;
    return {.ok = applied,
            .error = added.error,
            .owned = added.ok,
            .hard_deny = true,
            .critical = true};
}

DeviceStartSolve on_device_start(const SensorUseRow& given) {
    // The copy is marked in use whatever the row said, so the need call and the drain look both
    // judge a live use.
    SensorUseRow item = given;
    item.in_use = true;
    const std::string site = device_site_key(item.site);
    DeviceStartSolve solve;
    solve.decision = site_wants_camera(CameraNeedAsk{.host = site,
                                                     .in_use = std::vector{item},
                                                     .actor = item.actor,
                                                     .name = item.name,
                                                     .allow_look = false});
    // A reference, not a copy: after make_stacked_check runs it shows the changed decision.
    const CameraNeedCall& call = solve.decision;
    // One of the four is enough to stop. The drain then stays as default-built and no toast is
    // set.
    if (call.decision == Decision::walk || call.decision == Decision::could_not_see ||
        call.known_call || !call.needed) {
        solve.walk_on = true;
        return solve;
    }
    const std::string host = !call.host.empty() ? call.host : site;
    // With no label on the call or the row this falls to "camera", which also makes `eaves` true
    // below.
    const std::string label = !call.label.empty()   ? call.label
                              : !item.label.empty() ? item.label
                                                    : "camera";
    SensorUseRow seen = item;
    seen.site = host;
    solve.drain = hook::attempt({"camera_need", "The drain look", host}, [&] {
        return look({.host = host, .labels = {label}, .in_use = {seen}});
    });
    const DrainLook& drain = solve.drain;
    HideResult cover;
    // A dotted host wins even when the actor is an app. A browser with an undotted host, such as
    // "localhost", matches neither branch and gets no cover. An empty host with an unnamed actor
    // is treated as an app.
    if (dotted(host)) {
        cover = hard_deny_for_host(host);
    } else if (item.actor == "app" || item.actor == "game" ||
               (host.empty() && item.actor != "browser")) {
        cover = hard_deny_for_app(item);
    }
    solve.hid = cover.ok;
    const bool eaves =
        drain.eaves_strict || label == "camera" || label == "microphone" || label == "screen";
    const std::string line = voice::sensors_address_line({.drain = drain.drain, .eaves = eaves});
    // A hard denial counts here even when it did not take hold. This branch alone writes to the
    // feed and sets `addressed`.
    if (solve.hid || cover.hard_deny) {
        note_feed_hide(host, line);
        solve.toast = true;
        solve.toast_plain = line;
        solve.addressed = true;
    }
    const bool strict = call.stacked || call.decision == Decision::check || rush_stacked(host) ||
                        drain.strict || drain.drain;
    if (strict) {
        make_stacked_check(solve.decision);
        // Not built yet: the sensor Check (the moment engine's pending pauses and emit_check);
        // meanwhile the call reads as a stacked check and no Check is opened.
    }
    // Each use that did not walk on ends with a toast. Without a cover it carries the same line,
    // but leaves no feed note.
    if (!solve.toast) {
        solve.toast = true;
        solve.toast_plain = line;
    }
    return solve;
}

}  // namespace kiv::tissue
