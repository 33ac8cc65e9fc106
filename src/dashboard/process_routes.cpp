/*
 * Handles sign-in by boot code, the dashboard's pages, the PAC file, the window count and
 * quitting. An accepted boot code at the root is traded for a session cookie through a redirect,
 * and the browser's next request then gets the page from the same handler. The index page and the
 * revision route each start the live revision before using it, so either may be called first.
 * Quitting runs on a thread of its own, apart from the request that asked for it.
 */
#include "dashboard/process_routes.h"

#include <exception>
#include <thread>

#include "common/host_name.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/act/ui_live.h"
#include "core/persist/loopback.h"
#include "core/trackers/block_page/block_page.h"
#include "core/trackers/lists/host_form.h"
#include "core/trackers/pac/pac.h"
#include "core/trackers/protection/browser_protection.h"
#include "dashboard/api.h"
#include "dashboard/api_parts.h"
#include "dashboard/no_cache_layer.h"
#include "dashboard/query_text.h"
#include "dashboard/shutdown_hook.h"
#include "dashboard/static_folder.h"
#include "dashboard/ui_sessions.h"
#include "platform/thread_name.h"

namespace kiv::dashboard {
namespace {

auto log() { return kiv::log::get("dashboard_api"); }

constexpr int DEFAULT_PORT = 8000;
constexpr std::string_view STILL_ON =
    "Kiv is still on. Quit Kiv from the tray when you want it to stop.";
constexpr std::string_view TOKEN_HINT =
    "Send X-Kiv-Token from the tray or CLI, or open Kiv from the tray so a session cookie is "
    "set.";

// Leaves out the spent code and keeps the other parameters: "/?boot=abc&tab=lists" goes to
// "/?tab=lists", and "/?boot=abc" to "/". Without "boot" in the new address, the next request
// takes the ordinary page path instead of trying the code again.
ApiReply redirect_with_session(const ApiRequest& request) {
    QueryPairs rest;
    for (const auto& [name, value] : request.query)
        if (name != "boot") rest.emplace_back(name, value);
    ApiReply reply{302, "text/plain; charset=utf-8", "", {}};
    reply.headers.emplace_back("Location", rest.empty() ? "/" : "/?" + encode_query(rest));
    // The redirect is sent even when there is no cookie to give; the browser then arrives without
    // a new session.
    if (const auto cookie = persist::session_cookie(); cookie && !cookie->value.empty())
        reply.headers.emplace_back("Set-Cookie", cookie->header_value());
    return reply;
}

ApiReply serve_index(const ApiRequest& request) {
    const std::string boot = trim(request.query_value("boot").value_or(""));
    // A code that is not accepted does not end the request: it falls through to the ordinary page,
    // with no cookie set.
    if (!boot.empty() && persist::consume_boot_code(boot)) return redirect_with_session(request);
    const auto file = static_file("index.html");
    const auto page = file ? read_static_file(*file) : std::nullopt;
    if (!page) return json_reply(Json{{"error", "Dashboard UI missing (index.html)"}});
    act::ui_live::start();
    ApiReply reply = html_reply(act::ui_live::stamp_html(*page));
    // The outer layer does this again for "/"; as the headers are replaced and not appended, each
    // still appears once.
    set_no_cache(reply.headers);
    return reply;
}

ApiReply session_token_hint(const ApiRequest&) {
    return json_reply(Json{{"ok", true}, {"hint", std::string(TOKEN_HINT)}});
}

// A fresh one-use sign-in link, for `kiv link` in a terminal of the same user (it needs the
// token, as every API route does).
ApiReply boot_link(const ApiRequest&) {
    return json_reply(
        Json{{"ok", true}, {"url", boot_url()}, {"seconds", static_cast<int>(persist::BOOT_TTL)}});
}

ApiReply end_sessions(const ApiRequest&) {
    persist::end_browser_sessions();
    return json_reply(Json{{"ok", true}, {"message", "Every browser is signed out of Kiv."}});
}

ApiReply ui_rev(const ApiRequest&) {
    // Started here too, because an open page may poll the revision before this process has served
    // the index page.
    act::ui_live::start();
    return json_reply(Json{{"ok", true}, {"rev", act::ui_live::revision()}});
}

ApiReply proxy_pac(const ApiRequest&) {
    return {200, std::string(trackers::PAC_CONTENT_TYPE), trackers::pac_bytes(),
            trackers::pac_response_headers()};
}

ApiReply serve_blocked(const ApiRequest& request) {
    std::string host = normalize_host(request.query_value("host").value_or(""));
    // Only a real host name reaches the page (and its button token); anything else reads as
    // "this site".
    if (!trackers::valid_hostname(host)) host.clear();
    // Anyone can write the link, so its category is only shown: the buttons' token carries the
    // list verdict Kiv gives the host itself.
    std::string shown = to_lower_ascii(trim_view(request.query_value("category").value_or("")));
    // A link without a category, or with only blanks in it, is shown as "custom".
    if (shown.empty()) shown = "custom";
    const auto parts = bound_parts();
    // With no list loaded or no usable host the verdict stays empty; the link's category is never
    // put in its place.
    const std::string verdict =
        parts->blocklist && !host.empty() ? parts->blocklist->is_blocked(host).category : "";
    const int port = trackers::browser_protection::get_state().dashboard_port;
    const std::string base =
        "http://127.0.0.1:" + std::to_string(port > 0 ? port : DEFAULT_PORT) + "/";
    return html_reply(trackers::render_linked_block_page(host, shown, verdict, base));
}

ApiReply serve_verify(const ApiRequest&) {
    const auto file = static_file("verify.html");
    const auto page = file ? read_static_file(*file) : std::nullopt;
    if (!page) return detail_reply(404, "Verify page missing");
    // No cache headers are set here, since with_no_cache covers "/verify" by its path.
    return html_reply(*page);
}

// Browsers ask for /favicon.ico on every page; an SVG under that name is enough for them.
ApiReply serve_favicon(const ApiRequest&) { return serve_static("favicon.svg"); }

ApiReply quit_kiv(const ApiRequest&) {
    // The callback is moved into the thread's closure, so the detached thread uses nothing from
    // this frame after the handler returns. When no callback is set, no thread starts and the
    // answer is the same.
    if (std::function<void()> callback = shutdown_callback()) {
        // Answered first: the stop tears the server down.
        std::thread([callback = std::move(callback)] {
            platform::set_thread_name("kiv-quit");
            // An exception that leaves a thread's function ends the process through
            // std::terminate, so standard exceptions stop here as a log line.
            try {
                callback();
            } catch (const std::exception& e) {
                log()->warn("Shutdown callback failed: {}", e.what());
            }
        }).detach();
    }
    return json_reply(Json{{"ok", true}, {"message", "Kiv is quitting."}});
}

ApiReply ui_session_open(const ApiRequest&) {
    return json_reply(Json{{"ok", true}, {"sessions", open_ui_session()}});
}

ApiReply ui_session_close(const ApiRequest&) {
    // The count is only reported: this handler does not call the shutdown callback, even when the
    // count reaches 0.
    const int sessions = close_ui_session();
    return json_reply(
        Json{{"ok", true}, {"sessions", sessions}, {"message", std::string(STILL_ON)}});
}

}  // namespace

void add_process_routes(RouteTable& table) {
    table.add("GET", "/", serve_index);
    table.add("GET", "/api/session-token", session_token_hint);
    table.add("GET", "/api/ui-rev", ui_rev);
    table.add("POST", "/api/boot-link", boot_link);
    table.add("POST", "/api/sessions/end", end_sessions);
    table.add("GET", "/proxy.pac", proxy_pac);
    table.add("GET", "/blocked", serve_blocked);
    table.add("GET", "/verify", serve_verify);
    table.add("GET", "/favicon.ico", serve_favicon);
    table.add("POST", "/api/quit", quit_kiv);
    table.add("POST", "/api/ui/session", ui_session_open);
    table.add("POST", "/api/ui/session/close", ui_session_close);
}

}  // namespace kiv::dashboard
