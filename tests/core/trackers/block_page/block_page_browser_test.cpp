// The block page in a real browser, served at the blocked site's own address as the sinkhole and
// the proxy serve it: a press there cannot be made (the API takes presses from its own origin
// only), so it opens Kiv's own copy of the page for that site.
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>
#include <httplib.h>

#include "core/trackers/block_page/block_page.h"
#include "support/headless_browser.h"
#include "support/httplib_warm_up.h"

namespace kiv::trackers {
namespace {

// One page at one path on a loopback port of its own. The page is fixed before the server's
// thread starts: the browser's request reaches it through another process, which a race
// detector cannot see.
class OnePageSite {
public:
    OnePageSite(std::string path, std::string page) : page_(std::move(page)) {
        server_.Get(path, [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(page_, "text/html; charset=utf-8");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        EXPECT_GT(port_, 0);
        test::warm_up_httplib();
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~OnePageSite() {
        server_.stop();
        thread_.join();
    }
    OnePageSite(const OnePageSite&) = delete;
    OnePageSite& operator=(const OnePageSite&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    const std::string page_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

TEST(BlockPageInABrowser, APressAtTheBlockedSitesAddressOpensKivsOwnCopy) {
    const auto executable = test::find_chromium();
    ASSERT_TRUE(executable) << "headless Chromium not found: set KIV_CHROMIUM or put chromium "
                               "on PATH (scripts/setup installs Debian's chromium)";
    OnePageSite kiv("/blocked", "<!doctype html><title>Kiv's copy</title>");
    OnePageSite sinkhole("/", render_block_page("shop.example", "tracker", kiv.base()));

    test::HeadlessBrowser browser(*executable);
    ASSERT_TRUE(browser.ok()) << browser.failure();
    ASSERT_TRUE(browser.open(sinkhole.base() + "/")) << browser.failure();
    ASSERT_TRUE(browser.evaluate("document.getElementById('btn-continue').click(), true"))
        << browser.failure();
    EXPECT_TRUE(browser.wait_for("location.href === '" + kiv.base() +
                                 "/blocked?host=shop.example&category=tracker' && "
                                 "document.title === \"Kiv's copy\""))
        << browser.failure();
}

}  // namespace
}  // namespace kiv::trackers
