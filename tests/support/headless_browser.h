// A headless Chromium driven over its DevTools protocol on the debugging pipe (descriptors 3
// and 4, JSON messages ended by a NUL byte), one page at a time: no websocket, no extra
// package. Each browser gets a fresh profile under the test's scratch folder, resolves only
// 127.0.0.1 and goes through no proxy, so it never reaches the internet. Every wait has a
// generous bound that only fails the test. One test thread drives each browser.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "support/child_process.h"

namespace kiv::test {

// KIV_CHROMIUM when set, else chromium on PATH.
std::optional<std::filesystem::path> find_chromium();

class HeadlessBrowser {
public:
    // Starts the browser and attaches to one blank page; ok() says whether that worked.
    explicit HeadlessBrowser(const std::filesystem::path& executable);
    ~HeadlessBrowser();
    HeadlessBrowser(const HeadlessBrowser&) = delete;
    HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

    bool ok() const { return !session_.empty(); }

    // Loads `url` and waits for the load event of the page it lands on (redirects followed).
    bool open(const std::string& url);
    // The value of a JavaScript expression in the page, a promise awaited; nullopt when it
    // throws or the browser does not answer. An undefined value comes back as null.
    std::optional<Json> evaluate(const std::string& expression);
    // Waits in the page until `condition` (an expression) is truthy; false when the bound
    // passes or the page goes away first.
    bool wait_for(const std::string& condition);
    // Writes a PNG of the whole page, beyond the window's height too.
    bool screenshot(const std::filesystem::path& path);

    // What went wrong last (a protocol error, a thrown exception or the browser's own
    // messages), for the test's failure message.
    std::string failure() const;

private:
    // One protocol command on the page's session (or the browser's, when `on_page` is false);
    // its `result`, or nullopt with failure_ set. Events that come meanwhile are kept.
    std::optional<Json> call(std::string_view method, Json params, bool on_page = true);
    // Waits for an event of the page's session with this method, kept or still to come.
    bool wait_event(std::string_view method);
    // The next message from the browser, parsed; nullopt when the pipe ends or the bound passes.
    std::optional<Json> next_message();

    Program program_;
    std::string session_;
    int next_id_ = 0;
    std::vector<Json> events_;
    std::string failure_;
};

}  // namespace kiv::test
