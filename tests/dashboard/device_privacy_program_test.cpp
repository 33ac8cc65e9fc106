// The device page's covers in the real `kiv` program: a site cover asked for over the API lands
// in the policy lists of the program's registry and in the camera exceptions of a Chrome
// profile under the test's own configuration folder, shows on the next read, and goes again on
// removal; a rushed gift-card pause covers its site's sensors by itself. Without the token the
// routes answer 401. A headless Chromium adds and removes a cover on the page's hardware part.
// Every wait has a generous bound that only fails the test.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "core/persist/secret_box.h"
#include "platform/atomic_file.h"
#include "platform/port_probe.h"
#include "platform/registry.h"
#include "support/headless_browser.h"
#include "support/kiv_program.h"

namespace kiv {
namespace {
namespace fs = std::filesystem;

// Each test runs the real program as its own process, drives it through an API client or a browser
// page, then sends SIGTERM and expects exit status 0. The test and the program meet only outside
// the process: in the registry key named here, in the Preferences file under XDG_CONFIG_HOME and
// over loopback HTTP. The helpers read those places afresh on each call, so a check made after a
// request sees what the program has written by then. The profile is therefore put in place before
// the program starts, and covers that may arrive later are polled for.
const std::string CHROME_VIDEO = "Software\\Policies\\Google\\Chrome\\VideoCaptureBlockedForUrls";

// An unset variable gives the relative path google-chrome/Default/Preferences, because building a
// path from a null pointer is undefined.
fs::path chrome_preferences() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    return fs::path(config != nullptr ? config : "") / "google-chrome" / "Default" / "Preferences";
}

// Null and an empty object mean different things here: null says the profile or its camera
// exceptions are absent, while {} says the dictionary is there with no entries. A missing or
// unparsable file also ends as null.
Json camera_exceptions() {
    const Json prefs =
        parse_json(read_file(chrome_preferences()).value_or("")).value_or(Json::object());
    const Json* profile = find_member(prefs, "profile");
    if (profile == nullptr) return Json();
    return profile->value("/content_settings/exceptions/media_stream_camera"_json_pointer, Json());
}

// Sleeps at most 200 times 50 ms, about ten seconds plus the time of the requests, and returns on
// the first match. The host is compared exactly, so callers pass the bare form, such as
// shop.example, and not a URL.
bool hides_hold(test::ApiClient& api, std::string_view host) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const Json read = api.get("/api/device-privacy").json();
        // An answer without a hides array counts as not there yet and is asked for again.
        if (const Json* hides = find_member(read, "hides"); hides != nullptr && hides->is_array())
            for (const Json& hide : *hides)
                if (hide.value("host", "") == host) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(DevicePrivacyProgram, ASiteCoverReachesTheBrowsersAndGoesAgain) {
    // create_directories returns true only when it made something, so this also demands a
    // configuration folder without a Default profile in it.
    ASSERT_TRUE(fs::create_directories(chrome_preferences().parent_path()));
    // The profile starts with a name and no content settings, so camera exceptions found later
    // were put there by the program.
    ASSERT_TRUE(write_file_atomic(chrome_preferences(), R"({"profile":{"name":"Me"}})").ok());
    std::optional<test::StartedKiv> started = test::start_kiv();
    ASSERT_TRUE(started);
    test::Program& kiv = *started->program;
    test::ApiClient& api = *started->api;

    test::ApiClient bare(started->api_port);
    EXPECT_EQ(bare.get("/api/device-privacy").status, 401);
    // The body is valid and asks for location alone, which needs no warning, so the missing token
    // is what earns the 401.
    EXPECT_EQ(
        bare.post("/api/device-privacy/hide", R"({"host":"shop.example","location":true})").status,
        401);

    const test::ApiAnswer hid = api.post(
        "/api/device-privacy/hide",
        R"({"host":"https://www.shop.example/pay","camera":true,"acknowledged_warning":true})");
    ASSERT_EQ(hid.status, 200) << hid.body << kiv.output();
    EXPECT_EQ(hid.json()["hide_result"]["message"],
              "Camera, mic, and location cover is on for those sites.");
    // Chrome keeps a list policy as values named by number, so "1" is the first entry. The posted
    // URL has been cut to its host without www, and [*.] makes the pattern match subdomains too.
    const Result<platform::RegValue> listed = platform::current_user().get_value(CHROME_VIDEO, "1");
    ASSERT_TRUE(listed.ok()) << listed.status.detail;
    EXPECT_EQ(listed.value.data, "https://[*.]shop.example");
    const Json camera = camera_exceptions();
    // Asserted before the lookup so that a profile left untouched fails with the file's text
    // instead of by indexing into null.
    ASSERT_TRUE(camera.is_object()) << read_file(chrome_preferences()).value_or("");
    EXPECT_EQ(camera["https://[*.]shop.example,*"]["setting"], 2);
    EXPECT_TRUE(hides_hold(api, "shop.example"));

    const test::ApiAnswer gone =
        api.post("/api/device-privacy/unhide", R"({"host":"shop.example"})");
    ASSERT_EQ(gone.status, 200) << gone.body;
    // The key itself has to go, not just its value.
    EXPECT_FALSE(platform::current_user().key_exists(CHROME_VIDEO));
    // Only the entry is taken out: the emptied dictionary stays, and null would fail this
    // comparison.
    EXPECT_EQ(camera_exceptions(), Json::object());

    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
}

TEST(DevicePrivacyProgram, ARushedGiftCardPauseCoversItsSite) {
    std::optional<test::StartedKiv> started = test::start_kiv();
    ASSERT_TRUE(started);
    test::Program& kiv = *started->program;
    test::ApiClient& api = *started->api;
    const test::ApiAnswer opened = api.post("/api/try-a-fake-link");
    ASSERT_EQ(opened.status, 200) << opened.body;
    const std::string domain = opened.json()["hold"].value("domain", "");
    // An entry without a host reads as "" in hides_hold, so an empty domain could match the wrong
    // thing.
    ASSERT_FALSE(domain.empty()) << opened.body;
    EXPECT_TRUE(hides_hold(api, domain)) << kiv.output();

    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
}

TEST(DevicePrivacyProgram, ThePageAddsAndRemovesASiteCover) {
    const auto executable = test::find_chromium();
    ASSERT_TRUE(executable) << "headless Chromium not found: set KIV_CHROMIUM or put "
                               "chromium on PATH (scripts/setup installs Debian's chromium)";
    // The number is picked before the start because the settings, the API client and the page's
    // origin all need it.
    const int api_port = platform::system_port(platform::PortProtocol::tcp);
    ASSERT_GT(api_port, 0);
    // Both the upstream and its fallback point at loopback, so lookups sent to them stay on this
    // machine.
    const fs::path program = test::program_with_settings(
        "dashboard_port: " + std::to_string(api_port) +
        "\nblock_page_port: 0\n"
        "upstream_doh: \"https://127.0.0.1:9/dns-query\"\n"
        "upstream_doh_fallbacks: [\"https://127.0.0.1:9/dns-query\"]\n");
    ASSERT_FALSE(program.empty());
    ASSERT_TRUE(test::place_shipped_pages(program));
    test::Program kiv(program, std::vector<std::string>{});
    ASSERT_TRUE(kiv.read_until("Kiv is running.")) << kiv.output();
    test::ApiClient api(api_port);
    api.set_header("X-Kiv-Token", persist::read_api_token().value_or(""));
    std::smatch link;
    // The match holds iterators into this string, so it must stay alive until link[1] is used to
    // open the page.
    const std::string output = kiv.output();
    ASSERT_TRUE(std::regex_search(output, link, std::regex("(/\\?boot=[A-Za-z0-9_-]{32})\n")))
        << output;
    const std::string origin = "http://127.0.0.1:" + std::to_string(api_port);

    test::HeadlessBrowser browser(*executable);
    ASSERT_TRUE(browser.ok()) << browser.failure();
    ASSERT_TRUE(browser.open(origin + link[1].str())) << browser.failure();
    // The headline holds an ellipsis until the page's script replaces it, so the form is not
    // touched before then.
    ASSERT_TRUE(
        browser.wait_for("document.getElementById('hardware-headline').textContent "
                         "!== '\u2026'"))
        << browser.failure();
    // The comma expression fills in the site and ticks the box before the click, and ends in true
    // so that evaluate has a plain result.
    ASSERT_TRUE(
        browser.evaluate("document.getElementById('cover-input').value = 'shop.example', "
                         "document.getElementById('cover-ack').checked = true, "
                         "document.getElementById('cover-add').click(), true"))
        << browser.failure();
    // Joining the names makes the comparison exact: one cover gives 'shop.example', a second would
    // add a comma, and none gives ''.
    const std::string listed =
        "Array.from(document.querySelectorAll('#covers-list .name')).map(n => n.textContent)"
        ".join(',')";
    ASSERT_TRUE(browser.wait_for(listed + " === 'shop.example'")) << browser.failure();
    EXPECT_TRUE(hides_hold(api, "shop.example"));
    ASSERT_TRUE(browser.evaluate("document.querySelector('#covers-list button').click(), true"))
        << browser.failure();
    ASSERT_TRUE(browser.wait_for(listed + " === ''")) << browser.failure();
    // Read once without polling: when the row has left the page, the program must have dropped the
    // cover already.
    EXPECT_EQ(api.get("/api/device-privacy").json()["hides"], Json::array());

    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
}

}  // namespace
}  // namespace kiv
