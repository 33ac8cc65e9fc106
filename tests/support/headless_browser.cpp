/*
 * Drives a browser process by writing JSON commands to its message pipe and reading answers and
 * events back. The constructor creates a page target, attaches to it and keeps the session id that
 * page commands carry. The page operations then go through call, which numbers a command and reads
 * until the answer with that number arrives. Events read in the meantime are kept in events_,
 * where wait_event looks before it reads more. A failing command leaves its text in failure_,
 * which failure() joins with the browser's error output.
 */
#include "support/headless_browser.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "common/base64.h"
#include "platform/atomic_file.h"
#include "support/test_data.h"

namespace kiv::test {
namespace fs = std::filesystem;
namespace {

// Ends each message in both directions. dump() writes a NUL inside a string as an escape, so this
// byte cannot appear within a command.
constexpr char MESSAGE_END = '\0';
// How long wait_for lets a condition stay false inside the page.
constexpr int CONDITION_BOUND_MS = 30'000;

std::vector<std::string> browser_arguments() {
    // Numbers the browsers of this process: the first gets browser-profile-1, the second
    // browser-profile-2, so two never share a profile folder.
    static std::atomic<int> runs{0};
    const fs::path profile = scratch_dir() / ("browser-profile-" + std::to_string(++runs));
    std::vector<std::string> args = {
        "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--no-proxy-server", "--window-size=1280,900", "--remote-debugging-pipe",
        "--user-data-dir=" + profile.string(),
        // Every name but the loopback address leads nowhere, so no page reaches the internet.
        "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", "about:blank"};
    // The sandbox stays on for people; only root cannot have it.
    if (running_as_root()) args.insert(args.begin(), "--no-sandbox");
    return args;
}

// Points the home and XDG folders into the scratch folder, so that settings and caches kept there
// do not touch those of the person running the tests. message_pipes belongs with
// --remote-debugging-pipe above: the one is of no use without the other.
ProgramOptions browser_options() {
    const fs::path home = scratch_dir() / "browser-home";
    ProgramOptions options{.own_group = true, .split_errors = true, .message_pipes = true};
    options.environment = {{"HOME", home.string()},
                           {"XDG_CONFIG_HOME", (home / ".config").string()},
                           {"XDG_CACHE_HOME", (home / ".cache").string()}};
    return options;
}

// A missing member and one that is not a string both give an empty text, so callers need only one
// check.
std::string text_of(const Json* value) {
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace

std::optional<fs::path> find_chromium() {
    // An empty KIV_CHROMIUM counts as unset. A path given there is returned without a look at
    // whether it exists.
    if (const char* named = std::getenv("KIV_CHROMIUM"); named != nullptr && *named != '\0')
        return fs::path(named);
    return find_on_path("chromium");
}

// The first two commands go to the browser itself, as there is no page session yet. A failure at
// any step leaves session_ empty, which is what ok() reports.
HeadlessBrowser::HeadlessBrowser(const fs::path& executable)
    : program_(executable, browser_arguments(), browser_options()) {
    const auto target = call("Target.createTarget", {{"url", "about:blank"}}, false);
    if (!target) return;
    // With `flatten` the page's messages travel on the same pipe, marked by a sessionId member.
    // call adds that member to page commands and wait_event compares it.
    const auto attached =
        call("Target.attachToTarget",
             {{"targetId", text_of(find_member(*target, "targetId"))}, {"flatten", true}}, false);
    if (!attached) return;
    session_ = text_of(find_member(*attached, "sessionId"));
    // Without Page.enable the browser sends no page events, and open would wait in vain for the
    // load event.
    if (session_.empty() || !call("Page.enable", Json::object())) session_.clear();
}

HeadlessBrowser::~HeadlessBrowser() {
    // A browser that does not close by itself is ended with its whole group by Program.
    if (call("Browser.close", Json::object(), false)) program_.exit_status();
}

bool HeadlessBrowser::open(const std::string& url) {
    // Cleared before the navigation: a load event kept from the previous page would end the wait
    // at once. Clearing after the command could lose the new page's event, which may come before
    // the answer.
    events_.clear();
    const auto navigated = call("Page.navigate", {{"url", url}});
    if (!navigated) return false;
    // A refused load is no protocol error: the command succeeds and its result carries errorText,
    // so call does not catch it.
    if (const std::string error = text_of(find_member(*navigated, "errorText")); !error.empty()) {
        failure_ = "navigation to " + url + " failed: " + error;
        return false;
    }
    return wait_event("Page.loadEventFired");
}

std::optional<Json> HeadlessBrowser::evaluate(const std::string& expression) {
    const auto evaluated =
        call("Runtime.evaluate",
             {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
    if (!evaluated) return std::nullopt;
    // A thrown exception also arrives as a successful answer, with the details beside the result.
    if (const Json* thrown = find_member(*evaluated, "exceptionDetails")) {
        failure_ = "the page threw: " + thrown->dump();
        return std::nullopt;
    }
    const Json* result = find_member(*evaluated, "result");
    const Json* value = result != nullptr ? find_member(*result, "value") : nullptr;
    return value != nullptr ? *value : Json(nullptr);
}

// The condition is pasted into the script as it stands, so it must be an expression. If it throws,
// it counts as not yet met, and may thus name an element that does not exist so far.
bool HeadlessBrowser::wait_for(const std::string& condition) {
    // The page checks the condition on its own timers, so the test neither sleeps nor spins.
    const std::string waiting =
        "new Promise(function (resolve) {"
        "  var until = Date.now() + " +
        std::to_string(CONDITION_BOUND_MS) +
        ";"
        "  (function check() {"
        "    var met = false;"
        "    try { met = !!(" +
        condition +
        "); } catch (e) {}"
        "    if (met) resolve(true);"
        "    else if (Date.now() > until) resolve(false);"
        "    else setTimeout(check, 25);"
        "  })();"
        "})";
    // A navigation ends the page the check ran on; the check starts again on the next page.
    constexpr int NAVIGATIONS = 10;
    // Runs at most 11 times, for the first page and ten navigations. Each round gives the
    // condition its full 30 seconds again.
    for (int page = 0; page <= NAVIGATIONS; ++page) {
        const auto met = evaluate(waiting);
        if (met && *met == true) return true;
        // An answer of false means the page stayed and the time ran out; with no answer at all,
        // evaluate has set failure_, which is examined below.
        if (met) {
            failure_ =
                "still false after " + std::to_string(CONDITION_BOUND_MS) + " ms: " + condition;
            return false;
        }
        // Only the browser's error text tells a lost page from other failures, such as a syntax
        // error in the condition, which would fail again on each round.
        const bool navigated = failure_.find("navigated") != std::string::npos ||
                               failure_.find("context was destroyed") != std::string::npos;
        if (!navigated) return false;
    }
    return false;
}

bool HeadlessBrowser::screenshot(const fs::path& path) {
    const auto metrics = call("Page.getLayoutMetrics", Json::object());
    if (!metrics) return false;
    const Json* size = find_member(*metrics, "cssContentSize");
    if (size == nullptr || !size->contains("width") || !size->contains("height")) {
        failure_ = "the page gave no content size";
        return false;
    }
    // The clip spans the whole content from its top left corner: a page 3000 pixels high is
    // captured at that height, though the window has only 900. This needs captureBeyondViewport
    // below.
    const Json clip = {{"x", 0},
                       {"y", 0},
                       {"width", (*size)["width"]},
                       {"height", (*size)["height"]},
                       {"scale", 1}};
    const auto shot = call("Page.captureScreenshot",
                           {{"format", "png"}, {"clip", clip}, {"captureBeyondViewport", true}});
    if (!shot) return false;
    const auto png = base64_decode(text_of(find_member(*shot, "data")));
    if (!png || png->empty()) {
        failure_ = "the screenshot came without image data";
        return false;
    }
    // The error is not looked at here: if the folder could not be made, the write below fails and
    // reports it.
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    const Status written = write_file_atomic(path, *png);
    if (!written.ok()) failure_ = "could not write " + path.string();
    return written.ok();
}

std::string HeadlessBrowser::failure() const {
    return failure_ + "\nbrowser's messages:\n" + program_.errors();
}

std::optional<Json> HeadlessBrowser::call(std::string_view method, Json params, bool on_page) {
    // Numbers start at 1 and are not reused within a browser, so an answer can be matched to its
    // command.
    const int id = ++next_id_;
    Json command = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (on_page) command["sessionId"] = session_;
    if (!program_.send_message(command.dump() + MESSAGE_END)) {
        failure_ = "the browser no longer reads its pipe";
        return std::nullopt;
    }
    for (;;) {
        auto message = next_message();
        if (!message) return std::nullopt;
        const Json* answer_id = find_member(*message, "id");
        if (answer_id == nullptr) {
            events_.push_back(std::move(*message));
            continue;
        }
        // An answer to an earlier command that was given up on: if 7 timed out, its late answer is
        // dropped while 8 waits for its own.
        if (*answer_id != id) continue;
        if (const Json* error = find_member(*message, "error")) {
            failure_ = std::string(method) + " failed: " + error->dump();
            return std::nullopt;
        }
        const Json* result = find_member(*message, "result");
        // A command without a result gives an empty object, so that nullopt stands for failure
        // alone.
        return result != nullptr ? *result : Json::object();
    }
}

bool HeadlessBrowser::wait_event(std::string_view method) {
    const auto is_it = [&](const Json& event) {
        return text_of(find_member(event, "method")) == method &&
               text_of(find_member(event, "sessionId")) == session_;
    };
    // A match stays in the list, so a second wait for the same method succeeds at once until open
    // clears the events.
    for (const Json& event : events_)
        if (is_it(event)) return true;
    // A busy page sends many events; the whole wait still has one bound.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(PROGRAM_BOUND_MS);
    // The deadline is checked between messages, so the wait can outlast it by the time
    // next_message takes for the last one.
    while (std::chrono::steady_clock::now() < deadline) {
        auto message = next_message();
        if (!message) return false;
        // No command is pending here, so anything with an id is a late answer.
        if (find_member(*message, "id") != nullptr) continue;
        if (is_it(*message)) return true;
        events_.push_back(std::move(*message));
    }
    failure_ = "no " + std::string(method) + " event came";
    return false;
}

std::optional<Json> HeadlessBrowser::next_message() {
    const auto text = program_.receive_message(MESSAGE_END);
    if (!text) {
        failure_ = "the browser's pipe ended or stayed silent";
        return std::nullopt;
    }
    auto message = parse_json(*text);
    if (!message || !message->is_object()) {
        failure_ = "the browser sent a message that is not a JSON object";
        return std::nullopt;
    }
    return message;
}

}  // namespace kiv::test
