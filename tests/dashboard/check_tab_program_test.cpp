// The page's Kiv Check section in a headless Chromium against the real `kiv` program: a site
// typed in is checked (its page and TLS handshake served by a loopback fake that the settings'
// test network sends the name to) and its card shown, every word as text even where the name
// typed in holds markup; "Try a fake site" checks a practice host without any network use.
// Only loopback services are reached; every wait has a bound that only fails the test.
#include <csignal>
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "core/persist/secret_box.h"
#include "platform/port_probe.h"
#include "support/api_client.h"
#include "support/fake_public_web.h"
#include "support/headless_browser.h"
#include "support/kiv_program.h"
#include "support/offline_feeds.h"
#include "support/test_data.h"
#include "support/test_tls.h"

namespace kiv {
namespace {

// The .test ending is reserved and has no public DNS entry, so the name can only lead to the fake
// through the settings written in SetUp.
constexpr std::string_view SITE = "garden-login.kiv.test";
// Were the words on the page parsed as HTML, the page would hold this <img>.
constexpr std::string_view HOSTILE_NAME = "<img src=x id=planted>.example";
// Carries several signs of a phishing page at once: a brand's login title on a host that isn't the
// brand's, a threat with a time limit, and a form asking for a password. The test expects the
// verdict "likely_fake" for it, so softening this text may change the verdict.
constexpr std::string_view PAGE =
    "<html><head><title>PayPal - Log in to your account</title></head>"
    "<body><h1>Your account has been suspended</h1>"
    "<p>Verify your account within 24 hours to keep using PayPal.</p>"
    "<form action=\"/verify.php\" method=\"post\"><input type=\"password\" name=\"p\">"
    "<button>Log In</button></form></body></html>";

// A JSON string is also a valid JavaScript string literal, with its quotes included and inner ones
// escaped: a"b becomes "a\"b". Text put into a script this way can't end the literal early.
std::string js_text(std::string_view text) { return Json(text).dump(); }

// Runs a fresh program for each test, next to a fake web server that lives as long as the fixture.
// Setup failures end SetUp early, so TearDown must cope with a program that was never started.
class CheckTabProgram : public testing::Test {
protected:
    void SetUp() override {
        // The page must be in place before a Check can ask for it.
        web_.page("/", std::string(PAGE));
        const std::string address = test::FAKE_PUBLIC_ADDRESSES[0];
        // The port is picked before the start because the settings, the API client and the
        // browser's origin all need the same number.
        api_port_ = platform::system_port(platform::PortProtocol::tcp);
        ASSERT_GT(api_port_, 0);
        // Both upstream resolvers point at loopback, so a name sent upstream doesn't leave this
        // PC. The lines added last tie SITE to the fake's address, HTTPS port and test CA.
        const std::filesystem::path program = test::program_with_settings(
            "dashboard_port: " + std::to_string(api_port_) +
            "\nblock_page_port: 0\n"
            "upstream_doh: \"https://127.0.0.1:9/dns-query\"\n"
            "upstream_doh_fallbacks: [\"https://127.0.0.1:9/dns-query\"]\n" +
            test::one_site_testing_yaml(SITE, address, web_.https_port(), tls_.ca_cert.string()));
        ASSERT_FALSE(program.empty());
        ASSERT_TRUE(test::place_shipped_pages(program));
        kiv_ = std::make_unique<test::Program>(program, std::vector<std::string>{});
        // Nothing may talk to the dashboard before this line is printed; waiting for it also
        // collects the output in which the test later finds the boot link.
        ASSERT_TRUE(kiv_->read_until("Kiv is running.")) << kiv_->output();
        api_ = std::make_unique<test::ApiClient>(api_port_);
        // Read only after the program is up. If no token can be read the header is empty, and the
        // failure shows up at the first API call that needs one.
        api_->set_header("X-Kiv-Token", persist::read_api_token().value_or(""));
    }

    void TearDown() override {
        // Null when SetUp stopped before starting the program.
        if (!kiv_) return;
        kiv_->signal(SIGTERM);
        // Every test thus also checks that SIGTERM ends the program with status 0.
        EXPECT_EQ(kiv_->exit_status(), 0) << kiv_->output();
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(api_port_); }

    // When no text comes back, the browser's failure is returned in angle brackets, so a
    // comparison fails with the reason in its message instead of with an empty string.
    std::string text_of(test::HeadlessBrowser& browser, std::string_view id) {
        const auto text =
            browser.evaluate("document.getElementById(" + js_text(id) + ").textContent");
        return text && text->is_string() ? text->get<std::string>() : "<" + browser.failure() + ">";
    }

    // Types `domain` into the section (empty: presses "Try a fake site") and waits for the new
    // card.
    bool check_on_page(test::HeadlessBrowser& browser, std::string_view domain) {
        // The trailing ", true" gives the script a plain result, where click() alone would yield
        // undefined.
        const std::string press =
            domain.empty() ? "document.getElementById('check-practice').click(), true"
                           : "document.getElementById('check-input').value = " + js_text(domain) +
                                 ", document.getElementById('check-run').click(), true";
        // The old card must be hidden and its label emptied before the press. Otherwise the wait
        // below would succeed at once on the card of the previous Check.
        if (!browser.evaluate("document.getElementById('check-card').hidden = true, "
                              "document.getElementById('check-label').textContent = '', true"))
            return false;
        if (!browser.evaluate(press)) return false;
        // Both marks cleared above have to change, so a card that is shown before its label is
        // filled in doesn't count yet.
        return browser.wait_for(
            "!document.getElementById('check-card').hidden && "
            "document.getElementById('check-label').textContent !== ''");
    }

    // The order of these members matters: web_ is built from tls_, and destruction runs backwards,
    // so the program goes before the server it talks to.
    test::TestTls tls_ = test::make_test_tls(test::scratch_dir() / "tls");
    test::FakePublicWeb web_{tls_};
    int api_port_ = 0;
    std::unique_ptr<test::Program> kiv_;
    std::unique_ptr<test::ApiClient> api_;
};

TEST_F(CheckTabProgram, TheSectionShowsTheCardOfASiteAndOfAFakeOneAsText) {
    const auto executable = test::find_chromium();
    ASSERT_TRUE(executable) << "headless Chromium not found: set KIV_CHROMIUM or put "
                               "chromium on PATH (scripts/setup installs Debian's chromium)";
    std::smatch link;
    // Kept in a named string because the match holds iterators into it, and link[1] is still used
    // when the page is opened.
    const std::string output = kiv_->output();
    // The newline in the pattern makes the 32 characters the end of the line, so a longer code
    // can't match in part. The group starts with '/', ready to be appended to the origin.
    ASSERT_TRUE(std::regex_search(output, link, std::regex("(/\\?boot=[A-Za-z0-9_-]{32})\n")))
        << output;
    test::HeadlessBrowser browser(*executable);
    ASSERT_TRUE(browser.ok()) << browser.failure();
    ASSERT_TRUE(browser.open(origin() + link[1].str())) << browser.failure();

    ASSERT_TRUE(check_on_page(browser, SITE))
        << browser.failure() << "\nmessage: " << text_of(browser, "check-message");
    // The same Check over the API: the page shows its words, unchanged.
    const test::ApiAnswer asked = api_->get("/api/kiv-check?domain=" + std::string(SITE));
    // This is a second Check of the same site, so the comparisons below rely on both giving the
    // same words.
    ASSERT_EQ(asked.status, 200) << asked.body;
    const Json card = asked.json();
    EXPECT_EQ(card["verdict"], "likely_fake") << card.dump(2);
    EXPECT_EQ(browser.evaluate("document.getElementById('check-card').dataset.verdict"),
              card["verdict"]);
    EXPECT_EQ(text_of(browser, "check-label"), card.value("label", ""));
    EXPECT_EQ(text_of(browser, "check-verdict"), card.value("soft_line", ""));
    EXPECT_EQ(text_of(browser, "check-plain"), card.value("plain", ""));
    EXPECT_EQ(text_of(browser, "check-brief"), card.value("card_plain", ""));
    EXPECT_EQ(text_of(browser, "check-kicker"), card.value("kicker", ""));
    const Json& facts = card["card_facts"];
    // Guards facts[0] below: indexing an empty constant array would be undefined behaviour.
    ASSERT_TRUE(facts.is_array() && !facts.empty()) << card.dump(2);
    EXPECT_EQ(browser.evaluate("document.querySelectorAll('#check-facts li').length"),
              Json(facts.size()));
    EXPECT_EQ(browser.evaluate("document.querySelector('#check-facts li .fact-label')"
                               ".textContent"),
              facts[0]["label"]);
    EXPECT_EQ(browser.evaluate("document.querySelector('#check-facts li .fact-detail')"
                               ".textContent"),
              facts[0]["detail"]);

    // Counted after both Checks of SITE, so any later increase could only come from the practice
    // host.
    const std::size_t pages_served = web_.requests().size();
    ASSERT_TRUE(check_on_page(browser, "")) << browser.failure();
    EXPECT_EQ(text_of(browser, "check-label"), "Practice");
    EXPECT_EQ(text_of(browser, "check-kicker"), "ONLY PRACTICE");
    EXPECT_EQ(text_of(browser, "check-plain"),
              "This is only practice. Kiv never opens a real page for this.");
    // The page itself puts the practice host into the input box. The .invalid ending is reserved
    // and never resolves.
    EXPECT_TRUE(browser.evaluate("document.getElementById('check-input').value")
                    ->get<std::string>()
                    .ends_with(".kiv-practice.invalid"));
    EXPECT_EQ(web_.requests().size(), pages_served) << "a practice host is never opened";

    // The refusal is shown in the same card, so check_on_page can wait for it like for any other
    // result.
    ASSERT_TRUE(check_on_page(browser, HOSTILE_NAME)) << browser.failure();
    EXPECT_EQ(text_of(browser, "check-label"), "That doesn't look like a website.");
    // An element with this id could only come from the typed name being parsed as markup. The
    // comparison runs in the page and comes back as a JSON true.
    EXPECT_EQ(browser.evaluate("document.getElementById('planted') === null"), Json(true));
}

}  // namespace
}  // namespace kiv
