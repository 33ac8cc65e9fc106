// The status board over fake sources: the overall rules and repair steps, a section whose read
// fails giving its own empty form while the rest answers, the summary's cuts and the today lines
// built after them, the performance rows (one per host, remote tools and screen capture using
// the graphics) and the time labels.
#include "dashboard/internet_now.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/persist/event_store_support.h"
#include "support/fake_clock.h"
#include "support/json_keys.h"

namespace kiv::dashboard::internet_now {
namespace {

using test::NOON;

// The board takes all its readings through a struct of callables, so each test starts from a calm
// set, swaps the few readings it cares about, and compares the JSON that the snapshot returns.
// This helper switches five health flags together, for an all-well or an all-down PC. A sample
// hold supplies enough signals to fill the check and app sections. The fixture pins the clock and
// the time zone, since the board's timestamp and the row labels depend on both.
trackers::ExtendedHealth healthy(bool on = true) {
    trackers::ExtendedHealth health;
    health.health.dns_listening = on;
    health.health.proxy_listening = on;
    health.health.pac_on = on;
    health.health.watching = on;
    health.lists_healthy = on;
    return health;
}

// Every read answers, calmly: nothing held, covered, nothing calling out.
BoardSources calm_sources() {
    BoardSources sources;
    sources.pending = [] { return std::vector<moment::MoneyPause>{}; };
    sources.quiet_today = [] { return 0LL; };
    sources.health = [] { return healthy(); };
    sources.coverage = [] { return true; };
    sources.defender = [] { return trackers::DefenderStatus{}; };
    // The real fact gathering runs here with empty inputs, so the check lines come from the hold
    // itself.
    sources.hold_facts = [](const moment::MoneyPause& hold) {
        return act::ask_kiv::gather_hold_facts({}, {}, hold);
    };
    sources.never_starve = [] { return std::vector<std::string>{}; };
    sources.fixable = [] { return std::vector<act::FixableBlock>{}; };
    sources.cover = [] {
        sense::CoverView view;
        view.layers_on = 3;
        view.headline = "Kiv covers this PC.";
        // Three lines are given on purpose: the privacy section puts its trust line first and
        // keeps two of these, so "Ads see no id." must drop out.
        view.lines = {"DNS goes through Kiv.", "The proxy is Kiv's.", "Ads see no id."};
        return view;
    };
    sources.feeders = [] { return std::vector<sense::FeederRow>{}; };
    sources.live_cuts = [] { return std::vector<trackers::LiveCutItem>{}; };
    sources.remote_tools = [] { return std::vector<std::string>{}; };
    // A successful read has to be marked ok, because that separates "no game is using your mic"
    // from the vaguer line shown when the device could not be read.
    sources.device_status = [] { return tissue::DeviceStatus{.ok = true}; };
    sources.update = [] { return sense::PcUpdateView{}; };
    sources.privacy_headline = [] { return std::string("Your data stays here."); };
    return sources;
}

// Built to yield exactly four check lines on the full board, so the summary's cut to two is
// visible. Its remote and sideload signals also produce two app lines when no remote tool is
// reported as open.
moment::MoneyPause four_line_hold() {
    moment::MoneyPause hold;
    hold.id = "h1";
    hold.domain = "shop.example";
    hold.check_surface = "pay";
    hold.plain = "Paying a stranger";
    hold.moment_signals = {"gift", "remote", "sideload"};
    hold.rails = {"remote"};
    return hold;
}

class InternetNow : public ::testing::Test {
protected:
    // Labels such as "Today · 11:00" are in local time, so the zone is fixed to keep the expected
    // text the same on every machine.
    void SetUp() override { test::use_utc(); }
    test::FakeClock clock_{NOON};
};

TEST_F(InternetNow, ACalmCoveredPcIsGoodWithOneStepAndEverySectionInOrder) {
    const Json board = snapshot(Mode::full, calm_sources());
    EXPECT_EQ(test::keys_of(board),
              (std::vector<std::string>{"ok", "at", "overall", "check", "today", "quiet", "surf",
                                        "games", "apps", "updates", "os_privacy", "privacy",
                                        "troubleshoot", "honest_limits"}));
    // The board gives its time as whole seconds, hence the cast before comparing.
    EXPECT_EQ(board["at"], static_cast<long long>(NOON));
    EXPECT_EQ(board["overall"]["status"], "good");
    EXPECT_EQ(board["overall"]["headline"], "You're covered on this PC.");
    EXPECT_EQ(board["check"]["pending"], 0);
    // With no hold the line is null, and the key itself stays in place.
    EXPECT_EQ(board["check"]["name_date_line"], nullptr);
    EXPECT_EQ(board["troubleshoot"]["steps"],
              Json::array({"You're covered. If something still feels off, copy a report below."}));
    EXPECT_EQ(board["surf"]["performance"]["headline"], "Browsing looks normal on this PC");
    EXPECT_EQ(board["games"]["lines"],
              Json::array({"No game using your mic or camera right now."}));
    EXPECT_EQ(board["apps"]["lines"], Json::array({"Nothing unusual in apps right now."}));
    EXPECT_EQ(
        board["privacy"]["lines"],
        Json::array({std::string(TRUST_LINE), "DNS goes through Kiv.", "The proxy is Kiv's."}));
    EXPECT_EQ(board["privacy"]["headline"], "Your data stays here.");
    EXPECT_EQ(board["honest_limits"].size(), 3u);
}

TEST_F(InternetNow, ASectionWhoseReadFailsGivesItsEmptyFormAndTheRestAnswers) {
    // Returns the exception for the caller to throw, so each replaced reading can keep its own
    // return type while sharing one helper.
    const auto fails = [](const char* what) { return std::runtime_error(what); };
    struct Case {
        const char* name;
        std::function<void(BoardSources&)> breaks;
        std::function<void(const Json&)> expect;
    };
    // Each case pairs a change that makes one reading throw with a check of what that section then
    // shows. The lambdas hold the helper by reference, which works because the table and the
    // sources stay inside this test.
    const std::vector<Case> cases = {
        {"the cover view",
         [&](BoardSources& s) { s.cover = [&]() -> sense::CoverView { throw fails("cover"); }; },
         [](const Json& board) {
             // A failed cover read must look exactly like a default view, so the section keeps its
             // usual keys with zero layers.
             EXPECT_EQ(board["os_privacy"], sense::CoverView{}.to_json());
             EXPECT_EQ(board["privacy"]["layers_on"], 0);
         }},
        {"the device status",
         [&](BoardSources& s) {
             s.device_status = [&]() -> tissue::DeviceStatus { throw fails("sensors"); };
         },
         [](const Json& board) {
             EXPECT_EQ(board["games"]["lines"], Json::array({"You're good for games."}));
         }},
        {"the update look",
         [&](BoardSources& s) {
             s.update = [&]() -> sense::PcUpdateView { throw fails("update"); };
         },
         [](const Json& board) { EXPECT_EQ(board["updates"]["headline"], "Updates"); }},
        {"the health probe",
         [&](BoardSources& s) {
             s.health = [&]() -> trackers::ExtendedHealth { throw fails("health"); };
         },
         [](const Json& board) {
             // An unread health probe counts as everything being down, so the repair steps open
             // with the DNS restart and not with the calm line.
             EXPECT_EQ(board["troubleshoot"]["steps"][0],
                       "Restart Kiv from the tray. DNS is not listening.");
         }},
        {"the newest hold's facts",
         [&](BoardSources& s) {
             s.pending = [] { return std::vector<moment::MoneyPause>{four_line_hold()}; };
             s.hold_facts = [&](const moment::MoneyPause&) -> act::ask_kiv::HoldFacts {
                 throw fails("facts");
             };
         },
         [](const Json& board) {
             // The count comes from the pending list and not from the facts, so the hold is still
             // counted and still sets the overall status when its details cannot be read.
             EXPECT_EQ(board["check"]["pending"], 1);
             EXPECT_EQ(board["check"]["lines"], Json::array());
             EXPECT_EQ(board["overall"]["status"], "hang_on");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh sources for each case keep one broken reading from carrying over into the next.
        BoardSources sources = calm_sources();
        c.breaks(sources);
        const Json board = snapshot(Mode::full, sources);
        EXPECT_EQ(board["ok"], true);
        // The board keeps all fourteen keys whichever reading failed.
        EXPECT_EQ(board.size(), 14u);
        c.expect(board);
    }
}

TEST_F(InternetNow, QuarantineAndEveryFlagOffNeedTheFixAndKeepFourSteps) {
    BoardSources sources = calm_sources();
    // A hold is pending as well, to show the ranking: alone it would make the status "hang_on",
    // but a PC that needs fixing is "heads_up" first. The hold is still counted.
    sources.pending = [] { return std::vector<moment::MoneyPause>{four_line_hold()}; };
    sources.health = [] { return healthy(false); };
    sources.coverage = [] { return false; };
    sources.defender = [] {
        return trackers::DefenderStatus{.quarantined = true,
                                        .plain = "Windows Security blocked Kiv."};
    };
    const Json board = snapshot(Mode::full, sources);
    EXPECT_EQ(board["overall"]["watching"], false);
    EXPECT_EQ(board["overall"]["status"], "heads_up");
    EXPECT_EQ(board["overall"]["subline"], "Windows Security blocked Kiv.");
    EXPECT_EQ(board["overall"]["pending_checks"], 1);
    // Order matters here: the quarantine comes first, then DNS, then the proxy, then browsing.
    EXPECT_EQ(board["troubleshoot"]["steps"],
              (Json::array({"Open Windows Security and allow Kiv on this PC.",
                            "Restart Kiv from the tray. DNS is not listening.",
                            "Restart Kiv from the tray. Proxy is not listening.",
                            "Turn Browse with Kiv back on in Settings."})));
    EXPECT_EQ(board["troubleshoot"]["ok"], false);
}

TEST_F(InternetNow, TheSummaryCutsTheCheckAndTodayRepeatsOnlyWhatIsLeft) {
    BoardSources sources = calm_sources();
    sources.pending = [] { return std::vector<moment::MoneyPause>{four_line_hold()}; };
    const Json full = snapshot(Mode::full, sources);
    // This stops the test early if the hold no longer gives four lines, since the cut to two would
    // then prove little.
    ASSERT_EQ(full["check"]["lines"].size(), 4u) << full["check"].dump();
    EXPECT_EQ(full["check"]["tools"], (Json::array({"gift", "resources", "laptop"})));
    const Json summary = snapshot(Mode::summary, sources);
    const Json& lines = summary["check"]["lines"];
    ASSERT_EQ(lines.size(), 2u);
    // Today is the headline plus the check lines that survived the cut, three in all; built before
    // the cut, it could repeat lines that the check section no longer shows.
    EXPECT_EQ(summary["today"]["lines"],
              (Json::array({"Hang on. Kiv Check.", lines[0], lines[1]})));
    EXPECT_EQ(summary["apps"]["lines"],
              (Json::array({"Someone else is on this PC while Kiv Check is on.",
                            "Something wants a sideload install on this PC."})));
    EXPECT_EQ(summary["privacy"]["lines"].size(), 3u) << "the privacy lines are not cut";
}

TEST_F(InternetNow, PerformanceRowsTakeOneRowPerHostAndMarkTheGraphicsInUse) {
    BoardSources sources = calm_sources();
    sources.quiet_today = [] { return 7LL; };
    sources.feeders = [] {
        return std::vector<sense::FeederRow>{
            {.process = "miner.exe", .host = "pool.example", .category = "miner", .plain = ""}};
    };
    sources.live_cuts = [] {
        trackers::LiveCutItem same;
        // The same host as the feeder, differing only in case. It must merge into the feeder's
        // row; if hosts were compared exactly, the list would have five rows instead of four.
        same.domain = "POOL.example";
        same.line = "Kiv cut pool.example.";
        trackers::LiveCutItem other;
        other.domain = "ads.example";
        other.line = "Kiv stopped ads.example.";
        // Ten days back is too old for a weekday name, so this row's label must be a date.
        other.at = NOON - 86400 * 10;
        return std::vector<trackers::LiveCutItem>{same, other};
    };
    sources.remote_tools = [] { return std::vector<std::string>{"anydesk"}; };
    sources.device_status = [] {
        tissue::DeviceStatus status;
        // Screen capture counts as using the graphics, so this entry becomes the fourth row with
        // its gpu mark set.
        status.in_use = {{.name = "Recorder", .label = "screen"}};
        return status;
    };
    const Json surf = snapshot(Mode::full, sources)["surf"];
    EXPECT_EQ(surf["status"], "heads_up");
    const Json& sites = surf["performance"]["sites"];
    ASSERT_EQ(sites.size(), 4u) << sites.dump();
    // The feeder's own text is empty, so the row's sentence is put together from its process and
    // host.
    EXPECT_EQ(sites[0]["plain"], "miner.exe on pool.example");
    EXPECT_EQ(sites[0]["detail"], "Busy connection Kiv cut");
    EXPECT_EQ(sites[1]["host"], "ads.example");
    EXPECT_EQ(sites[1]["when"], "11 Dec · 12:00");
    EXPECT_EQ(sites[2]["category"], "remote");
    EXPECT_EQ(sites[2]["gpu"], "in use");
    EXPECT_EQ(sites[3]["plain"], "Recorder using screen");
    EXPECT_EQ(sites[3]["gpu"], "in use");
    // The mark is null and not false for a row that is not known to use the graphics.
    EXPECT_EQ(sites[0]["gpu"], nullptr);
    EXPECT_EQ(surf["performance"]["feeders_cut"], 1);
    EXPECT_EQ(surf["performance"]["heavy"], true);
    EXPECT_EQ(surf["performance"]["headline"], "These take much performance from this PC");
    // With no hold pending, an open remote tool gets a plain line that names it, not the warning
    // tied to Kiv Check.
    EXPECT_EQ(snapshot(Mode::full, sources)["apps"]["lines"],
              Json::array({"anydesk is open on this PC."}));
}

TEST_F(InternetNow, TimeLabelsSayTodayAWeekdayOrADate) {
    // The pinned noon is Sunday 21 December. Sixteen hours back is Saturday at 20:00, and 518399
    // seconds is one second short of six days, which lands on Monday at 12:00:01 and still gets a
    // weekday. Ten days back gives the date.
    const std::vector<std::pair<double, std::string>> cases = {
        {NOON - 3600, "Today · 11:00"},
        {NOON - 16 * 3600, "Sat · 20:00"},
        {NOON - 518399, "Mon · 12:00"},
        {NOON - 86400 * 10, "11 Dec · 12:00"},
    };
    for (const auto& [at, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(time_label(at, NOON), expected);
    }
}

}  // namespace
}  // namespace kiv::dashboard::internet_now
