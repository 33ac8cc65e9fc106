// The browser driver against a small loopback site: loading through a redirect, reading the
// page, waiting for what its script does later, a refused load and a screenshot.
#include "support/headless_browser.h"

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/atomic_file.h"
#include "support/httplib_warm_up.h"
#include "support/port_holder.h"
#include "support/test_data.h"

namespace kiv::test {
namespace {
namespace fs = std::filesystem;

// /start sets a cookie and redirects to /page; /page changes its text a moment after load;
// /cookie answers the cookie that came with the request.
class LoopbackSite {
public:
    LoopbackSite() {
        server_.Get("/start", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Set-Cookie", "visit=first; Path=/; SameSite=Strict");
            response.set_redirect("/page");
        });
        server_.Get("/page", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(
                "<!doctype html><title>driver page</title><p id=\"state\">loading</p>"
                "<script>setTimeout(function () {"
                "  document.getElementById('state').textContent = 'ready'; }, 200);</script>",
                "text/html; charset=utf-8");
        });
        server_.Get("/cookie", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.get_header_value("Cookie"), "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        EXPECT_GT(port_, 0);
        warm_up_httplib();
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only reaches a server that is already accepting.
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~LoopbackSite() {
        server_.stop();
        thread_.join();
    }
    LoopbackSite(const LoopbackSite&) = delete;
    LoopbackSite& operator=(const LoopbackSite&) = delete;

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

class HeadlessBrowserTest : public testing::Test {
protected:
    void SetUp() override {
        const auto executable = find_chromium();
        ASSERT_TRUE(executable) << "headless Chromium not found: set KIV_CHROMIUM or put "
                                   "chromium on PATH (scripts/setup installs Debian's chromium)";
        browser_ = std::make_unique<HeadlessBrowser>(*executable);
        ASSERT_TRUE(browser_->ok()) << browser_->failure();
    }

    LoopbackSite site_;
    std::unique_ptr<HeadlessBrowser> browser_;
};

TEST_F(HeadlessBrowserTest, FollowsTheRedirectKeepsTheCookieAndReadsThePage) {
    ASSERT_TRUE(browser_->open(site_.url("/start"))) << browser_->failure();
    EXPECT_EQ(browser_->evaluate("location.pathname"), Json("/page"));
    EXPECT_EQ(browser_->evaluate("document.title"), Json("driver page"));
    EXPECT_EQ(browser_->evaluate("({n: 1 + 2, list: [true, null]})"),
              Json::parse(R"({"n": 3, "list": [true, null]})"));
    EXPECT_EQ(browser_->evaluate("undefined"), Json(nullptr));
    // A promise is awaited: the fetch carries the cookie the redirect set.
    EXPECT_EQ(browser_->evaluate("fetch('/cookie').then(function (r) { return r.text(); })"),
              Json("visit=first"));
}

TEST_F(HeadlessBrowserTest, WaitsForWhatThePageDoesLater) {
    ASSERT_TRUE(browser_->open(site_.url("/page"))) << browser_->failure();
    ASSERT_TRUE(browser_->wait_for("document.getElementById('state').textContent === 'ready'"))
        << browser_->failure();
    EXPECT_EQ(browser_->evaluate("document.getElementById('state').textContent"), Json("ready"));
}

TEST_F(HeadlessBrowserTest, SaysWhenTheScriptThrowsOrTheLoadIsRefused) {
    ASSERT_TRUE(browser_->open(site_.url("/page"))) << browser_->failure();
    EXPECT_FALSE(browser_->evaluate("no_such_name.field"));
    EXPECT_NE(browser_->failure().find("no_such_name"), std::string::npos) << browser_->failure();

    // A port bound but never listened on refuses the connection.
    PortHolder closed("127.0.0.1", 0, {.tcp = true, .listen = false});
    ASSERT_TRUE(closed.ok());
    EXPECT_FALSE(browser_->open("http://127.0.0.1:" + std::to_string(closed.port()) + "/"));
    EXPECT_NE(browser_->failure().find("ERR_CONNECTION_REFUSED"), std::string::npos)
        << browser_->failure();
    // The browser still serves the next load.
    EXPECT_TRUE(browser_->open(site_.url("/page"))) << browser_->failure();
}

TEST_F(HeadlessBrowserTest, WritesAScreenshotAsPng) {
    ASSERT_TRUE(browser_->open(site_.url("/page"))) << browser_->failure();
    const fs::path shot = scratch_dir() / "shots" / "page.png";
    ASSERT_TRUE(browser_->screenshot(shot)) << browser_->failure();
    const auto bytes = read_file(shot);
    ASSERT_TRUE(bytes);
    EXPECT_GT(bytes->size(), 1000u);
    EXPECT_EQ(bytes->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

}  // namespace
}  // namespace kiv::test
