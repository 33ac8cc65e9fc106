// The dashboard page in a real headless Chromium against the real API on loopback, with a real
// list manager and a real event store bound: the boot code trades for the session cookie, the
// page reads the routes with it, shows what the log holds as text, adds a rule and an allowed
// site, and ends a time-limited allowance.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/moment/pause/manual_pause.h"
#include "core/moment/pause/pending_pauses.h"
#include "core/persist/event_store.h"
#include "core/persist/loopback.h"
#include "core/settings/settings.h"
#include "core/trackers/lists/blocklist_loader.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/verdict/comfort.h"
#include "dashboard/api.h"
#include "dashboard/api_frame.h"
#include "support/headless_browser.h"
#include "support/test_data.h"

namespace kiv::dashboard {
namespace {
namespace fs = std::filesystem;

// A name no page may turn into markup: were it parsed as HTML, the page would hold an <img>.
constexpr std::string_view HOSTILE_NAME = "<img src=x id=planted>.example";

// Dumping the text as JSON adds the quotes and escapes, so a selector or name can be pasted into a
// script as a string literal: #notice goes in as "#notice", quotes included. A selector that
// itself holds a quoted value passes through here twice, once for the value and once for the whole
// selector.
std::string js_text(std::string_view text) { return Json(text).dump(); }

// Builds the store, lists, server and browser afresh for each test, in the test's own process.
// That is why a test can act through the page and then ask lists_ or the trackers and moment
// functions directly whether the change took hold.
class DashboardPage : public testing::Test {
protected:
    void SetUp() override {
        const auto executable = test::find_chromium();
        // A failed assertion returns from SetUp at once and the test body is skipped, but TearDown
        // still runs, so it has to cope with members that were never filled.
        ASSERT_TRUE(executable) << "headless Chromium not found: set KIV_CHROMIUM or put "
                                   "chromium on PATH (scripts/setup installs Debian's chromium)";

        store_ = std::make_shared<persist::EventStore>();
        ASSERT_TRUE(store_->connect().get());
        // These two rows are the whole starting activity. The search test counts on exactly two,
        // and the hostile name is also the catch that the inbox test looks up.
        store_->log_event("dns_block", HOSTILE_NAME, "tracker", "127.0.0.1");
        store_->log_event("dns_block", "analytics.example", "tracker", "127.0.0.1");
        // Waits for the queued events to be written, so they are in the store before a page can
        // ask for them.
        store_->flush().get();
        lists_ = std::make_shared<trackers::BlocklistManager>(Json::object());
        // One shipped backup list and one the page has no name for.
        const fs::path backups = test::scratch_dir() / "backup_sources.json";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete on disk before the loader is given its path.
        std::ofstream(backups)
            << R"([{"name": "oisd-small", "url": "https://small.oisd.nl/", "category": "ads"},)"
            << R"( {"name": "new-backup", "url": "https://new.example/", "category": "ad"}])";
        // Starts from the options that empty settings give and replaces only the backup file, so
        // the names expected in the lists table come from a file this test controls.
        trackers::LoaderOptions options = trackers::loader_options(Json::object());
        options.backup_file = backups;
        loader_ = std::make_shared<trackers::BlocklistLoader>(lists_, Json::object(), options);

        // The page files as the build ships them beside the program.
        const fs::path pages = fs::path(KIV_BINARY).parent_path() / "dashboard" / "static";
        ASSERT_TRUE(fs::exists(pages / "index.html")) << pages;
        // Port 0 lets the system choose a free port. The real number is read back with port()
        // further down, which is why the loop first waits until the server has started.
        server_ =
            ApiServer::start("127.0.0.1", 0, nullptr, std::make_shared<const ApiFrame>(pages));
        while (!server_->started()) std::this_thread::yield();

        // The guard expects the port the server listens on, which the settings name.
        Json settings = core::default_config();
        settings["dashboard_port"] = server_->port();
        // The settings are moved into the config here, so the port has to be written into them
        // before this line.
        auto config = std::make_shared<core::EngineConfig>(std::move(settings));
        // The API gets the same store and lists objects that the fixture keeps, so a rule added
        // through the page shows up in lists_. This comes before the browser exists, so no page
        // can ask an API that is still unbound.
        init_api({.config = config, .store = store_, .blocklist = lists_, .lists_loader = loader_});
        base_ = "http://127.0.0.1:" + std::to_string(server_->port());

        browser_ = std::make_unique<test::HeadlessBrowser>(*executable);
        ASSERT_TRUE(browser_->ok()) << browser_->failure();
    }

    void TearDown() override {
        // The browser goes first, so no open page is still talking to the server when it is asked
        // to exit. The store closes last, because the API reads from it.
        browser_.reset();
        if (server_) {
            server_->request_exit();
            EXPECT_TRUE(server_->join_for(5.0));
        }
        if (store_) store_->close().get();
    }

    // Reads the text as it is now, without waiting, so callers first wait for a state that
    // guarantees the text is there.
    std::string text_of(std::string_view selector) {
        const auto text =
            browser_->evaluate("document.querySelector(" + js_text(selector) + ").textContent");
        // A selector that finds nothing makes the script fail on null, and the failure comes back
        // in angle brackets. A missing element therefore never equals an expected empty string,
        // and the reason appears in the test output.
        return text && text->is_string() ? text->get<std::string>()
                                         : "<" + browser_->failure() + ">";
    }

    std::shared_ptr<persist::EventStore> store_;
    std::shared_ptr<trackers::BlocklistManager> lists_;
    std::shared_ptr<trackers::BlocklistLoader> loader_;
    // Stays null when SetUp stops before the server starts, which TearDown checks.
    std::shared_ptr<ApiServer> server_;
    // Has no trailing slash, so tests append a path that begins with one, such as "/?boot=" and
    // the code.
    std::string base_;
    std::unique_ptr<test::HeadlessBrowser> browser_;
};

TEST_F(DashboardPage, OpensWithTheBootCodeAndAddsARuleThroughThePage) {
    ASSERT_TRUE(browser_->open(base_ + "/?boot=" + persist::mint_boot_code()))
        << browser_->failure();
    // The code is traded for the cookie and gone from the address.
    EXPECT_EQ(browser_->evaluate("location.pathname + location.search"), Json("/"));
    // The page fills its cards by script after the document opens. Waiting for this mark lets the
    // checks below read the text directly.
    ASSERT_TRUE(browser_->wait_for("document.body.getAttribute('data-loaded') === 'true'"))
        << browser_->failure();
    // The notice is what a browser without a session gets to see, so its being hidden shows that
    // the cookie was accepted.
    EXPECT_EQ(browser_->evaluate("document.getElementById('notice').hidden"), Json(true))
        << text_of("#notice");

    // The lists card names kinds in the block verdicts' singular words, though the feed table
    // says "trackers" and "ads".
    ASSERT_TRUE(browser_->wait_for("document.querySelectorAll('#lists-table tbody tr').length > 0"))
        << browser_->failure();
    // Collects the second column as an array of whole cell texts, so the comparisons below are
    // exact: a cell reading "trackers" does not count as "tracker".
    const auto kinds = browser_->evaluate(
        "Array.from(document.querySelectorAll('#lists-table tbody td:nth-child(2)'))"
        ".map(function (cell) { return cell.textContent; })");
    ASSERT_TRUE(kinds && kinds->is_array()) << browser_->failure();
    for (const char* word : {"tracker", "ad", "malware"}) {
        EXPECT_NE(std::find(kinds->begin(), kinds->end(), Json(word)), kinds->end()) << word;
    }
    for (const char* word : {"trackers", "ads"}) {
        EXPECT_EQ(std::find(kinds->begin(), kinds->end(), Json(word)), kinds->end()) << word;
    }
    // Backup lists go by their names, marked as backups, never by the id they are kept under.
    const auto names = browser_->evaluate(
        "Array.from(document.querySelectorAll('#lists-table tbody td:first-child'))"
        ".map(function (cell) { return cell.textContent; })");
    ASSERT_TRUE(names && names->is_array()) << browser_->failure();
    // The first two come from the backup file written in SetUp. The id oisd-small has a display
    // name, while new-backup has none and is shown under its own name. EasyList carries no backup
    // mark.
    for (const char* name : {"OISD small (backup)", "new-backup (backup)", "EasyList"}) {
        EXPECT_NE(std::find(names->begin(), names->end(), Json(name)), names->end())
            << name << " in " << names->dump();
    }
    EXPECT_EQ(std::find(names->begin(), names->end(), Json("oisd-small")), names->end());

    // The stored event is listed, its name shown as text.
    EXPECT_NE(text_of("#events-list").find(HOSTILE_NAME), std::string::npos)
        << text_of("#events-list");
    // The text check alone would not rule out a second, parsed copy of the name elsewhere on the
    // page. Looking for the planted id does.
    EXPECT_EQ(browser_->evaluate("document.getElementById('planted') === null"), Json(true));

    // The spaces and capitals are deliberate: ' Shop.Example ' has to end up as shop.example. The
    // closing true gives the script a definite result, since click() returns nothing.
    ASSERT_TRUE(
        browser_->evaluate("document.getElementById('rule-input').value = ' Shop.Example ';"
                           "document.getElementById('rule-add').click(); true"));
    // The click only starts the request, so the test waits for the new row before it reads the
    // message, the emptied input and the manager's rules.
    ASSERT_TRUE(browser_->wait_for(
        "Array.from(document.querySelectorAll('#rules-list .name'))"
        ".some(function (name) { return name.textContent === 'shop.example'; })"))
        << browser_->failure() << "\nrule message: " << text_of("#rule-message");
    EXPECT_EQ(text_of("#rule-message"),
              "Blocked shop.example immediately. Reload the page in your browser to see it stop.");
    EXPECT_EQ(browser_->evaluate("document.getElementById('rule-input').value"), Json(""));
    // Asks the manager itself, so a page that merely drew the row without storing the rule would
    // fail here.
    EXPECT_EQ(lists_->get_custom_rules(), std::vector<std::string>{"shop.example"});

    // Taken while the rule is still listed, so the picture shows a filled rules card.
    const fs::path shot = fs::path(KIV_TEST_OUTPUT) / "dashboard.png";
    EXPECT_TRUE(browser_->screenshot(shot)) << browser_->failure();

    // The list holds one rule, so the first button found is the one that removes shop.example.
    ASSERT_TRUE(browser_->evaluate("document.querySelector('#rules-list button').click(); true"));
    ASSERT_TRUE(browser_->wait_for("!document.getElementById('rules-empty').hidden"))
        << browser_->failure() << "\nrule message: " << text_of("#rule-message");
    EXPECT_EQ(text_of("#rule-message"), "Removed shop.example.");
    EXPECT_TRUE(lists_->get_custom_rules().empty());
}

// Whether the text of any element the selector finds contains `text`, as a page expression.
std::string any_holds(std::string_view selector, std::string_view text) {
    // Gives true when at least one match contains the text, with case respected. With no matching
    // elements some() gives false, so a wait on this expression keeps going until the row appears.
    return "Array.from(document.querySelectorAll(" + js_text(selector) +
           ")).some(function (e) { return e.textContent.indexOf(" + js_text(text) + ") >= 0; })";
}

TEST_F(DashboardPage, ThePageAllowsASiteAndListsAndEndsAContinueAllowance) {
    // The rule comes first so that the allowance has a block to lift. Once the allowance ends, the
    // same rule must block the name again.
    ASSERT_TRUE(lists_->add_custom_rule("go.example").ok);
    trackers::ease_host("go.example", 30, "blocked-continue");
    ASSERT_TRUE(browser_->open(base_ + "/?boot=" + persist::mint_boot_code()))
        << browser_->failure();
    ASSERT_TRUE(browser_->wait_for("document.body.getAttribute('data-loaded') === 'true'"))
        << browser_->failure();
    EXPECT_EQ(text_of("#allowances-list .name"), "go.example");
    // Some seconds have passed since the allowance began, so a remainder slightly under 30 minutes
    // must still read as 30.
    EXPECT_EQ(text_of("#allowances-list .note"), "Continue, 30 minutes left");

    ASSERT_TRUE(
        browser_->evaluate("document.getElementById('approved-input').value = ' Site.Example ';"
                           "document.getElementById('approved-add').click(); true"));
    ASSERT_TRUE(browser_->wait_for(any_holds("#approved-list .name", "site.example")))
        << browser_->failure() << "\napproved message: " << text_of("#approved-message");
    EXPECT_EQ(text_of("#approved-message"), "Approved site.example. Reload the page to open it.");
    EXPECT_EQ(browser_->evaluate("document.getElementById('approved-input').value"), Json(""));
    EXPECT_EQ(lists_->get_approved_sites(), std::vector<std::string>{"site.example"});
    // The activity list is a separate card from the approved list, so it gets its own wait instead
    // of being read straight after the approval shows.
    EXPECT_TRUE(browser_->wait_for(any_holds("#events-list .line", "You allowed site.example.")))
        << text_of("#events-list");

    ASSERT_TRUE(
        browser_->evaluate("document.querySelector('#allowances-list button').click(); true"));
    ASSERT_TRUE(browser_->wait_for("!document.getElementById('allowances-empty').hidden"))
        << browser_->failure() << "\nallowances message: " << text_of("#allowances-message");
    EXPECT_EQ(text_of("#allowances-message"),
              "Ended the allowance for go.example. Reload the page to apply the block again.");
    EXPECT_FALSE(trackers::has_live_ease("go.example"));
    // The verdict must name the custom rule, which shows that ending the allowance left the rule
    // in place and did not add a different block.
    EXPECT_EQ(lists_->is_blocked("go.example"), trackers::BlockVerdict::block("custom"));
    EXPECT_TRUE(browser_->wait_for(
        any_holds("#events-list .line", "You ended the time-limited allowance for go.example.")))
        << text_of("#events-list");
}

TEST_F(DashboardPage, TheSearchBoxNarrowsTheActivity) {
    ASSERT_TRUE(browser_->open(base_ + "/?boot=" + persist::mint_boot_code()))
        << browser_->failure();
    // Both stored events must be listed before anything is typed. Otherwise a count of one below
    // could come from a half-filled list and not from the search.
    ASSERT_TRUE(browser_->wait_for("document.querySelectorAll('#events-list li').length === 2"))
        << browser_->failure() << "\nactivity: " << text_of("#events-list");

    // Setting the value from a script fires no input event, so the test dispatches one to make the
    // page react as it does to typing. The capital in 'Analytics' checks that case is ignored.
    ASSERT_TRUE(browser_->evaluate(
        "var search = document.getElementById('events-search');"
        "search.value = 'Analytics'; search.dispatchEvent(new Event('input')); true"));
    ASSERT_TRUE(browser_->wait_for("document.querySelectorAll('#events-list li').length === 1"))
        << browser_->failure() << "\nactivity: " << text_of("#events-list");
    // A count of one does not tell which row stayed, so the name is checked too.
    EXPECT_EQ(text_of("#events-list .site"), "analytics.example");

    ASSERT_TRUE(browser_->evaluate(
        "var search = document.getElementById('events-search');"
        "search.value = 'nothing-like-this'; search.dispatchEvent(new Event('input')); true"));
    ASSERT_TRUE(browser_->wait_for("!document.getElementById('events-empty').hidden"))
        << browser_->failure() << "\nactivity: " << text_of("#events-list");
    EXPECT_EQ(text_of("#events-empty"), "Nothing matches that search.");
    // The empty-state message must replace the rows, not appear beside them.
    EXPECT_EQ(text_of("#events-list"), "");
}

TEST_F(DashboardPage, AUsedBootCodeGivesThePageWithoutTheCookie) {
    const std::string code = persist::mint_boot_code();
    // Using the code up here must succeed, which proves it was valid. The refusal the page then
    // meets comes from its being used, not from a malformed code.
    ASSERT_TRUE(persist::consume_boot_code(code));
    ASSERT_TRUE(browser_->open(base_ + "/?boot=" + code)) << browser_->failure();
    // Waits for the notice to appear instead of the loaded mark, since the notice is the outcome
    // expected without a session.
    ASSERT_TRUE(browser_->wait_for("!document.getElementById('notice').hidden"))
        << browser_->failure();
    EXPECT_EQ(text_of("#notice"),
              "This browser is not signed in to Kiv. Run \u201ckiv link\u201d in a terminal "
              "(\u201cscripts/run link\u201d in Kiv's source folder) and open the link it prints.");
    EXPECT_EQ(text_of("#rules-list"), "");
}

TEST_F(DashboardPage, TheHeldSectionShowsAPendingCheckAndKeepMeSafeClosesIt) {
    // Started directly in this process before the page opens, so the check is already pending on
    // the first load and its id and headline are known for comparison.
    const std::optional<moment::MoneyPause> pause = moment::start_manual_pause("paying a bill");
    ASSERT_TRUE(pause);
    ASSERT_TRUE(browser_->open(base_ + "/?boot=" + persist::mint_boot_code()))
        << browser_->failure();
    // The id is quoted once here as the attribute value. The whole selector is quoted again
    // wherever it is placed in a script.
    const std::string row = "#hold-list li[data-id=" + js_text(pause->id) + "]";
    ASSERT_TRUE(browser_->wait_for("document.querySelector(" + js_text(row) + ") !== null"))
        << browser_->failure() << "\nheld: " << text_of("#hold-list");
    EXPECT_EQ(text_of(row + " .held-title"), pause->headline);
    EXPECT_EQ(text_of("#hold-pulse"), "Hang on. Wait a second. This doesn't look right.");
    // "Go on" waits out the cool timer; "Keep me safe" never waits.
    EXPECT_EQ(browser_->evaluate("document.querySelector(" +
                                 js_text(row + " [data-decision=accept]") + ").disabled"),
              Json(pause->cool_seconds > 0));

    ASSERT_TRUE(browser_->evaluate("document.querySelector(" +
                                   js_text(row + " [data-decision=keep_secured]") +
                                   ").click(); true"));
    ASSERT_TRUE(browser_->wait_for("!document.getElementById('hold-empty').hidden"))
        << browser_->failure() << "\nhold message: " << text_of("#hold-message");
    // Confirms that the decision reached the pending list itself, beyond the row leaving the page.
    EXPECT_TRUE(moment::list_pending().empty());
    EXPECT_NE(text_of("#hold-message"), "");
    // getAttribute gives null for an attribute that is not set, so this expects the message to
    // carry no tone at all.
    EXPECT_EQ(
        browser_->evaluate("document.getElementById('hold-message').getAttribute('data-tone')"),
        Json(nullptr));
}

// The inbox lists the stored catches as text (the hostile name stays a name), and Ease's
// buttons soften and restore through the page.
TEST_F(DashboardPage, TheInboxListsCatchesAndEaseSoftensAndRestores) {
    ASSERT_TRUE(browser_->open(base_ + "/?boot=" + persist::mint_boot_code()))
        << browser_->failure();
    // The row's id is built from the prefix "catch:quiet:" and the name as it was logged, so
    // markup characters must survive in the attribute unchanged.
    const std::string row =
        "#alerts-list li[data-id=" + js_text("catch:quiet:" + std::string(HOSTILE_NAME)) + "]";
    ASSERT_TRUE(browser_->wait_for("document.querySelector(" + js_text(row) + ") !== null"))
        << browser_->failure() << "\ninbox: " << text_of("#alerts-list");
    EXPECT_NE(text_of(row + " .alert-title").find("<img src=x id=planted>"), std::string::npos)
        << text_of(row);
    EXPECT_EQ(browser_->evaluate("document.getElementById('planted') === null"), Json(true));
    EXPECT_EQ(text_of("#alerts-lead"),
              "A note from Kiv, plus what Kiv stopped. Trackers included.");

    ASSERT_TRUE(browser_->evaluate("document.getElementById('ease-stuck').click(); true"));
    // Waits on the status attribute, not the message, so the test continues only once the page
    // shows the softened state.
    ASSERT_TRUE(browser_->wait_for(
        "document.getElementById('ease-status').getAttribute('data-softened') === 'yes'"))
        << browser_->failure() << "\nease: " << text_of("#ease-message");
    EXPECT_EQ(text_of("#ease-message"), "This page can load. Kiv still watches fake links.");
    EXPECT_TRUE(trackers::is_softened());

    ASSERT_TRUE(browser_->evaluate("document.getElementById('ease-restore').click(); true"));
    // The softened message, "This page can load. Kiv still watches fake links.", has no "again" in
    // it, so the old text cannot satisfy this wait. Only the message that follows the restore can.
    ASSERT_TRUE(browser_->wait_for(
        "document.getElementById('ease-message').textContent.indexOf('again') > 0"))
        << browser_->failure() << "\nease: " << text_of("#ease-message");
    EXPECT_FALSE(trackers::is_softened());
}

}  // namespace
}  // namespace kiv::dashboard
