/*
 * Reads and changes the camera, mic and location covers and locks through the tissue code. A
 * handler that makes a change reads its body, refuses bad fields, asks for an acknowledged warning
 * where hiding or locking can break calls, makes the change and only then builds the answer. The
 * main GET, the cover handlers and the lock handlers share with_device_kiv, which gathers status,
 * covers, body record and card; they then add or replace keys of their own. The watch handlers and
 * the body route answer without it.
 */
#include "dashboard/device_privacy_routes.h"

#include <optional>
#include <string>
#include <vector>

#include "common/hook.h"
#include "common/text.h"
#include "core/moment/score/body_record.h"
#include "core/tissue/account_lock.h"
#include "core/tissue/browser_lock.h"
#include "core/tissue/camera_need.h"
#include "core/tissue/device_app_hide.h"
#include "core/tissue/device_hide.h"
#include "core/tissue/status_json.h"
#include "core/tissue/watch_preference.h"
#include "dashboard/body_model.h"
#include "platform/registry.h"

namespace kiv::dashboard {
namespace {

constexpr std::string_view LOGGER = "device_privacy";
constexpr std::string_view CONFIRM_SITE =
    "Confirm first. Hiding camera or mic for this site can break calls on that site.";
constexpr std::string_view CONFIRM_BROWSER =
    "Confirm first. Hiding camera or mic in all of Chrome can break Meet, Zoom in the browser, "
    "and site calls.";
constexpr std::string_view CONFIRM_ACCOUNT =
    "Confirm the warning first. Locking camera, mic, or location can break calls, maps, and apps "
    "that need those devices.";
constexpr std::string_view CONFIRM_APP =
    "Confirm first. Hiding camera or mic for this app can break calls on that app.";
constexpr std::string_view COULD_NOT_HIDE_APP = "Could not hide app";
constexpr std::string_view COULD_NOT_UNHIDE_APP = "Could not unhide app";
constexpr std::string_view UNKNOWN_APP = "Unknown app";
// There is no minimum, so an empty or missing text passes the reader and is judged by the code
// after it.
constexpr TextLimits APP_LIMITS{.max = 1024};
constexpr std::string_view COULD_NOT_HIDE = "Could not hide site";
constexpr std::string_view COULD_NOT_UNHIDE = "Could not unhide site";
constexpr TextLimits HOST_LIMITS{.max = 2048};

// The stand-by card handed to hook::attempt for the device card. It is built once, on the first
// call, and shared by reference, so callers copy it before changing anything.
const Json& calm_card() {
    static const Json card = {{"decision", "walk"},
                              {"kicker", "YOU'RE GOOD"},
                              {"line", "You're good."},
                              {"fact_line", "I only step in when a link or pay page looks rushed."},
                              {"backed", true},
                              {"walk", true}};
    return card;
}

// Gives the fallback when the key is missing, holds something other than a string, or holds an
// empty string. Testing the type first matters, because get on a value of another type would
// throw.
std::string text_or(const Json& record, const char* name, const std::string& fallback) {
    const auto it = record.find(name);
    return it != record.end() && it->is_string() && !it->get<std::string>().empty()
               ? it->get<std::string>()
               : fallback;
}

// The status with the covers, the device card and the body record.
Json with_device_kiv(const tissue::DeviceStatus& status,
                     std::optional<std::vector<tissue::SiteHide>> given) {
    // A caller that has just changed the site covers passes the list it got back, and it is used
    // in place of a new read. With nullopt the list is read here. The same list then feeds the
    // answer, the device card and the body record, so the three agree.
    const std::vector<tissue::SiteHide> hides =
        given
            ? std::move(*given)
            : hook::attempt({LOGGER, "The site covers read"}, [] { return tissue::list_hides(); });
    Json answer = tissue::to_json(status);
    answer["watch"] = tissue::to_json(tissue::get_watch_preference());
    answer["hides"] = tissue::to_json(hides);
    answer["app_hides"] = tissue::to_json(
        hook::attempt({LOGGER, "The app covers read"}, [] { return tissue::list_app_hides(); }));
    // Kept unchanged beside card, because its texts fill the gaps further down even after card has
    // been replaced.
    const Json first = hook::attempt(
        {LOGGER, "The device card"},
        [&] { return Json(tissue::pc_camera_need(status, hides).to_json()); }, calm_card());
    Json card = first;
    const std::optional<moment::BodyRecord> body = hook::attempt(
        {LOGGER, "The body record"},
        [&] { return std::optional(moment::body::snapshot(status, hides)); },
        std::optional<moment::BodyRecord>());
    // Without a record the page gets a null body, and the device card stays in place.
    answer["body"] = body ? body->to_json() : Json(nullptr);
    // The record's moment replaces the device card only when it calls for a check or reports an
    // unwanted land. An unset unwanted_land counts as false.
    if (body && body->moment &&
        (body->moment->check || body->moment->unwanted_land.value_or(false))) {
        const moment::MomentLimb& limb = *body->moment;
        // Empty texts are filled in one by one. With check true and the kicker and line empty, the
        // card says check, HANG ON and the device card's line, and walk is false. With only
        // unwanted_land set, the decision is walk and walk is true.
        card = {{"decision", limb.check ? "check" : "walk"},
                {"kicker", limb.kicker.empty() ? std::string("HANG ON") : limb.kicker},
                {"line", limb.line.empty() ? text_or(first, "line", "") : limb.line},
                {"fact_line",
                 limb.fact_line.empty() ? text_or(first, "fact_line", "") : limb.fact_line},
                {"backed", true},
                {"walk", !limb.check}};
        // The headline and feeling follow the replaced card, so the page does not show the
        // status's texts beside a card that says something else.
        answer["headline"] = card["line"];
        answer["feeling"] = card["fact_line"];
    }
    answer["kiv"] = card;
    // Comes after the replacement above, so it fills only what is still empty; a headline or
    // feeling from the status or the moment is kept.
    if (text_or(answer, "headline", "").empty()) answer["headline"] = text_or(first, "line", "");
    if (text_or(answer, "feeling", "").empty()) answer["feeling"] = text_or(first, "fact_line", "");
    return answer;
}

// The handlers that change something call this after the change, so that the status in the answer
// is read from the new state.
tissue::DeviceStatus fresh_status() {
    return hook::attempt({LOGGER, "The sensor status read"}, [] { return tissue::get_status(); });
}

ApiReply get_device_privacy(const ApiRequest&) {
    Json answer = with_device_kiv(fresh_status(), std::nullopt);
    answer["chrome_locks"] = tissue::get_locks().to_json();
    // Not built yet: the apps seen using a sensor, offered for a cover, with their icons;
    // meanwhile none is offered.
    answer["app_candidates"] = Json::array();
    return json_reply(answer);
}

// Hands on the list that came back with the change, so the answer shows the covers as that change
// left them.
ApiReply covers_answer(const tissue::SiteHideChange& change) {
    Json answer = with_device_kiv(fresh_status(), change.hides);
    answer["hide_result"] = {{"message", change.cover.message},
                             {"needs_browser_restart", change.cover.needs_browser_restart}};
    return json_reply(answer);
}

ApiReply set_hide(const ApiRequest& request) {
    BodyReader body(request.body);
    const std::string host = body.text_or("host", "", HOST_LIMITS);
    const bool camera = body.flag_or("camera", false);
    const bool mic = body.flag_or("mic", false);
    const bool location = body.flag_or("location", false);
    const bool acknowledged = body.flag_or("acknowledged_warning", false);
    if (!body.ok()) return body.refusal();
    // Location alone needs no acknowledgement. The test stands before add_hide, so an ask that is
    // turned away here changes nothing.
    if ((camera || mic) && !acknowledged) return detail_reply(400, CONFIRM_SITE);
    const tissue::SiteHideChange change =
        tissue::add_hide({.host = host, .camera = camera, .mic = mic, .location = location});
    if (!change.ok) return detail_reply(400, change.error.empty() ? COULD_NOT_HIDE : change.error);
    return covers_answer(change);
}

ApiReply set_unhide(const ApiRequest& request) {
    BodyReader body(request.body);
    const std::string host = body.text_or("host", "", HOST_LIMITS);
    if (!body.ok()) return body.refusal();
    // Taking a cover off asks for no acknowledgement, unlike putting one on.
    const tissue::SiteHideChange change = tissue::remove_hide(host);
    if (!change.ok)
        return detail_reply(400, change.error.empty() ? COULD_NOT_UNHIDE : change.error);
    return covers_answer(change);
}

// An app named by a request: a file name, a store app's name or a "#"-joined drive path, and a
// path that is a local drive's program (never a network share or a device path).
bool is_local_program_path(std::string_view path) {
    // The path is optional, so an empty one passes.
    if (path.empty()) return true;
    const std::string low = to_lower_ascii(path);
    return low.size() > 7 && low[0] >= 'a' && low[0] <= 'z' && low[1] == ':' && low[2] == '\\' &&
           low.ends_with(".exe") && low.find('/') == std::string::npos &&
           low.find("\\\\") == std::string::npos && low.find("\\..\\") == std::string::npos;
}

bool is_app_name(std::string_view name) {
    // A drive path joined with "#", such as C:#Tools#a.exe, has no slash and passes. Two leading
    // "#" are what a path starting with two backslashes becomes when joined that way, so they are
    // refused.
    return name.find_first_of("\\/") == std::string_view::npos && !name.starts_with("##");
}

ApiReply app_answer(const tissue::AppHideChange& change) {
    Json answer = with_device_kiv(fresh_status(), std::nullopt);
    // Replaces the list that with_device_kiv has just read with the one the change returned, so
    // this must come after it.
    answer["app_hides"] = tissue::to_json(change.hides);
    // A change may carry no cover; its message is then an empty text, so the page finds the key
    // either way.
    answer["hide_result"] = {{"message", change.cover ? change.cover->message : std::string()},
                             {"needs_browser_restart", false}};
    return json_reply(answer);
}

ApiReply set_app_hide(const ApiRequest& request) {
    BodyReader body(request.body);
    // Every field is read before ok() is asked, so that one refusal can list all the failing
    // fields.
    tissue::AppHideAsk ask{.app_id = body.text_or("app_id", "", APP_LIMITS),
                           .exe = body.text_or("exe", "", APP_LIMITS),
                           .name = body.text_or("name", "", APP_LIMITS),
                           .camera = body.flag_or("camera", false),
                           .mic = body.flag_or("mic", false),
                           .location = body.flag_or("location", false),
                           .reach = body.text_or("reach", "", {.max = 32}),
                           .path = body.text_or("path", "", APP_LIMITS)};
    const bool acknowledged = body.flag_or("acknowledged_warning", false);
    if (!body.ok()) return body.refusal();
    if ((ask.camera || ask.mic) && !acknowledged) return detail_reply(400, CONFIRM_APP);
    // Trimmed in the ask itself, since the same text is tested and then passed on. A leading blank
    // would otherwise take the place of the drive letter and fail the test.
    ask.path = std::string(trim_view(ask.path));
    if (!is_app_name(trim_view(ask.app_id)) || !is_app_name(trim_view(ask.exe)) ||
        !is_local_program_path(ask.path))
        return detail_reply(400, UNKNOWN_APP);
    const tissue::AppHideChange change = tissue::add_app_hide(ask);
    if (!change.ok)
        return detail_reply(400, change.error.empty() ? COULD_NOT_HIDE_APP : change.error);
    return app_answer(change);
}

ApiReply set_app_unhide(const ApiRequest& request) {
    BodyReader body(request.body);
    const std::string app_id = body.text_or("app_id", "", APP_LIMITS);
    const std::string exe = body.text_or("exe", "", APP_LIMITS);
    if (!body.ok()) return body.refusal();
    const tissue::AppHideChange change = tissue::remove_app_hide(app_id, exe);
    if (!change.ok)
        return detail_reply(400, change.error.empty() ? COULD_NOT_UNHIDE_APP : change.error);
    return app_answer(change);
}

ApiReply preference_answer(const tissue::WatchPreference& preference) {
    Json answer = {{"ok", true}};
    // The preference's fields are merged beside ok; on an equal key the preference's value wins.
    answer.update(tissue::to_json(preference));
    return json_reply(answer);
}

ApiReply set_watch(const ApiRequest& request) {
    BodyReader body(request.body);
    // This flag has no fallback, so leaving it out is a 422. In set_hide_on_check below, an empty
    // body is accepted and means true.
    const bool enabled = body.flag("watch_enabled");
    if (!body.ok()) return body.refusal();
    return preference_answer(tissue::set_watch_preference(enabled));
}

ApiReply set_hide_on_check(const ApiRequest& request) {
    BodyReader body(request.body, true);
    const bool enabled = body.flag_or("hide_sensors_on_check", true);
    if (!body.ok()) return body.refusal();
    return preference_answer(tissue::set_hide_sensors_on_check(enabled));
}

// The three lock flags of a lock body; none for a flag left null or out.
struct LockAsk {
    std::optional<bool> camera;
    std::optional<bool> microphone;
    std::optional<bool> location;
    bool acknowledged = false;

    // True when at least one flag asks for a lock. False and absent count alike here, so camera
    // false with the others left out is no locking, and an unlock needs no acknowledgement.
    bool locking() const {
        return camera.value_or(false) || microphone.value_or(false) || location.value_or(false);
    }
};

// The reader is taken by reference because it gathers the problems: on nullopt the caller still
// holds it and sends its refusal.
std::optional<LockAsk> lock_ask(BodyReader& body) {
    LockAsk ask{.camera = body.maybe_flag("camera_locked"),
                .microphone = body.maybe_flag("microphone_locked"),
                .location = body.maybe_flag("location_locked"),
                .acknowledged = body.flag_or("acknowledged_warning", false)};
    if (!body.ok()) return std::nullopt;
    return ask;
}

ApiReply set_chrome_lock(const ApiRequest& request) {
    BodyReader body(request.body, true);
    const std::optional<LockAsk> ask = lock_ask(body);
    if (!ask) return body.refusal();
    if (ask->locking() && !ask->acknowledged) return detail_reply(400, CONFIRM_BROWSER);
    const tissue::BrowserLockChange change =
        tissue::set_lock(ask->camera, ask->microphone, ask->location);
    Json answer = with_device_kiv(fresh_status(), std::nullopt);
    answer["chrome_locks"] = change.locks.to_json();
    // A lock that could not be set is told in this result's ok and message; the rest of the device
    // state is sent all the same.
    answer["chrome_lock_result"] = {{"ok", change.ok}, {"message", change.message}};
    return json_reply(answer);
}

ApiReply set_account_lock(const ApiRequest& request) {
    BodyReader body(request.body, true);
    const std::optional<LockAsk> ask = lock_ask(body);
    if (!ask) return body.refusal();
    if (ask->locking() && !ask->acknowledged) return detail_reply(400, CONFIRM_ACCOUNT);
    // Done before the lock, and only when something is to be locked; a body that only unlocks
    // leaves the watch preference alone.
    if (ask->locking()) tissue::set_watch_preference(true, true);
    const tissue::AccountLockChange change = tissue::set_account_lock(
        platform::current_user(), ask->camera, ask->microphone, ask->location);
    Json answer = with_device_kiv(fresh_status(), std::nullopt);
    // Set after with_device_kiv, so these replace keys of the same name that came from the status.
    answer["ok"] = change.ok;
    answer["changed"] = change.changed;
    answer["message"] = change.message;
    answer["chrome_locks"] = tissue::get_locks().to_json();
    return json_reply(answer);
}

ApiReply get_body(const ApiRequest&) {
    Json answer = {{"ok", true}};
    // No status or covers have been read here, so both are passed empty, where with_device_kiv
    // passes the ones it has.
    answer.update(moment::body::snapshot(std::nullopt, std::nullopt).to_json());
    return json_reply(answer);
}

}  // namespace

// The handlers have internal linkage, so other files reach them only through the entries added
// here. The two GET routes report, and the POST routes change something.
void add_device_privacy_routes(RouteTable& table) {
    table.add("GET", "/api/device-privacy", get_device_privacy);
    table.add("POST", "/api/device-privacy/hide", set_hide);
    table.add("POST", "/api/device-privacy/unhide", set_unhide);
    table.add("POST", "/api/device-privacy/app-hide", set_app_hide);
    table.add("POST", "/api/device-privacy/app-unhide", set_app_unhide);
    table.add("POST", "/api/device-privacy/watch", set_watch);
    table.add("POST", "/api/device-privacy/hide-on-check", set_hide_on_check);
    table.add("POST", "/api/device-privacy/chrome-lock", set_chrome_lock);
    table.add("POST", "/api/device-privacy/lock", set_account_lock);
    table.add("GET", "/api/body", get_body);
}

}  // namespace kiv::dashboard
