/*
 * Runs the PC scan against a made-up machine and checks both ends of it: what the scan asks the
 * decision rule, and what the report then says. A Scene supplies each reading through a lambda,
 * answers the ask with a fixed word and stands in for the step that opens a check. The scan
 * gathers readings, asks once, applies a check when one is called for, and builds findings,
 * headline and tone from the result. Asks and acts pile up in the Scene across runs, so tests that
 * scan twice must mind which entry they read. The last test uses the program's own sources
 * instead.
 */
#include "core/act/pc_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/fake_body_sources.h"

namespace kiv::act {
namespace {

using Strings = std::vector<std::string>;

// A PC with nothing going on; tests change what they look at. The decision rule answers
// `answer` and every ask and act is written down.
struct Scene {
    test::FakeBodySources body;  // calm; notes the hosts the keep step starves
    sense::FocusWindow window;
    std::vector<trackers::LiveCutItem> cuts;
    tissue::DeviceStatus devices{.ok = true};
    sense::AccessSnapshot access{.downloads = Strings{}};
    moment::ClipboardLook look{.seen = true};
    moment::MomentSnapshot moment;
    bool known_call = false;
    // Newest first: the scan shows the front entry when no other hold is there.
    std::vector<moment::MoneyPause> pending;
    // Set means the host failed the check, unset means it passed.
    std::optional<std::string> hit;
    // Must be a word decision_from_text knows, because the resolve lambda takes the value without
    // looking for a failure.
    std::string answer = "walk";
    std::optional<moment::MoneyPause> opens;  // what apply opens
    // Both lists grow with each run and are not cleared; asks[0] belongs to the first scan of the
    // Scene.
    std::vector<tissue::DecideAsk> asks;
    std::vector<moment::DecideApply> acts;
    // Lets a test prove that a scan did not read the moment at all, which the report alone could
    // not show.
    int moment_reads = 0;

    // The lambdas point back at this Scene and read its fields when called, so a test can change a
    // field between two runs. The Scene must stay in place and alive while the sources are in use.
    PcScanSources sources() {
        PcScanSources s;
        s.in_view = [this] { return window; };
        s.recent_cuts = [this] { return cuts; };
        s.device_status = [this] { return devices; };
        s.access_scan = [this] { return access; };
        s.clipboard_look = [this] { return look; };
        // The comma counts the read first and then returns the snapshot.
        s.moment_snapshot = [this] { return ++moment_reads, moment; };
        s.known_call = [this](const tissue::DeviceStatus&, const auto&) { return known_call; };
        s.pending_pauses = [this] { return pending; };
        s.host_hit = [this](std::string_view) { return hit; };
        s.resolve = [this](const tissue::DecideAsk& ask) {
            asks.push_back(ask);
            tissue::DecideVerdict verdict;
            tissue::set_decision(verdict, tissue::decision_from_text(answer).value());
            return verdict;
        };
        // The verdict goes back unchanged and the hold is whatever the test put in `opens`; when
        // that is unset, a check was applied but no card opened.
        s.apply = [this](const tissue::DecideVerdict& verdict, const moment::DecideApply& act) {
            acts.push_back(act);
            return moment::AppliedVerdict{.verdict = verdict, .hold = opens};
        };
        s.body = &body;
        return s;
    }

    // Builds new sources for each call, while the Scene keeps its notes from earlier runs.
    ScanReport run(ScanInputs inputs = {}) { return scan(inputs, sources()); }
};

// A cut without `who` is listed in the findings as "a tracker".
trackers::LiveCutItem cut(std::string domain, std::string who = {}) {
    trackers::LiveCutItem item;
    item.domain = std::move(domain);
    item.who = std::move(who);
    return item;
}

tissue::SensorUseRow in_use(std::string label, std::string name, std::string site = {}) {
    tissue::SensorUseRow row;
    // Copies the name before the next line moves it away; swapped, the id would be made from a
    // moved-from string.
    row.id = name;
    row.name = std::move(name);
    row.site = std::move(site);
    row.label = std::move(label);
    row.in_use = true;
    return row;
}

moment::MoneyPause pause(std::string id, std::string headline) {
    moment::MoneyPause hold;
    hold.id = std::move(id);
    hold.headline = std::move(headline);
    return hold;
}

// Keeps the report's order, so comparing with a list checks the sequence of findings as well as
// which ones are there.
Strings limbs_of(const ScanReport& report) {
    Strings limbs;
    for (const ScanFinding& finding : report.findings) limbs.push_back(finding.limb);
    return limbs;
}

// Returns a reference into the report. Using it on scene.run() directly works only within the same
// expression; to keep the finding, give the report a name first.
const ScanFinding& finding_of(const ScanReport& report, const std::string& limb) {
    const auto found = std::find_if(report.findings.begin(), report.findings.end(),
                                    [&](const ScanFinding& f) { return f.limb == limb; });
    EXPECT_NE(found, report.findings.end()) << limb;
    return *found;
}

TEST(PcScan, NothingGoingOnWalksWithThreeCalmFindings) {
    Scene scene;
    const ScanReport report = scene.run();

    EXPECT_TRUE(report.ok);
    EXPECT_EQ(report.scope, "pc");
    EXPECT_EQ(report.decision, tissue::Decision::walk);
    EXPECT_EQ(report.kicker, "YOU'RE GOOD");
    EXPECT_EQ(report.tone, "ok");
    // On a calm walk the headline is the body's own line, not a text the scan makes up.
    EXPECT_EQ(report.line, report.body.line);
    EXPECT_EQ(report.line, "Nothing needs you.");
    // These three findings are present even when calm. The clipboard, moment and performance
    // findings appear in the tests below only when there is something to tell.
    EXPECT_EQ(limbs_of(report), (Strings{"tracker", "device", "program"}));
    EXPECT_EQ(finding_of(report, "tracker").title, "No trackers right now");
    EXPECT_EQ(finding_of(report, "device").title, "Camera, mic, and location are not in use");
    EXPECT_EQ(finding_of(report, "program").title, "Nobody else is controlling this PC");
    EXPECT_EQ(report.quiet.line, "Blocking is on. No trackers yet.");
    EXPECT_FALSE(report.hold);
    // One scan puts one question to the rule.
    ASSERT_EQ(scene.asks.size(), 1u);
    EXPECT_TRUE(scene.asks[0].danger_facts.empty());
    EXPECT_FALSE(scene.asks[0].stack);
    EXPECT_FALSE(scene.asks[0].force_ripple);
    // A walk has nothing to apply, so the apply step is not called.
    EXPECT_TRUE(scene.acts.empty());
}

// Two readings that together make a stack: a live remote tool and a copied bank payment. The test
// follows them through the ask, the act and the report.
TEST(PcScan, RemoteToolWithCopiedBankPaymentFormsAStackAndOpensACheck) {
    Scene scene;
    scene.access.remote_live = true;
    scene.access.remote_tools = {"anydesk.exe"};
    scene.look.shape = "clipboard_wire_shape";
    scene.answer = "check";
    scene.opens = pause("p1", "Someone else is on this PC");
    const ScanReport report = scene.run();

    ASSERT_EQ(scene.asks.size(), 1u);
    const tissue::DecideAsk& ask = scene.asks[0];
    EXPECT_TRUE(ask.stack);
    EXPECT_TRUE(ask.force_ripple);
    // One fact from each reading, the remote tool first. The same order comes back in the act's
    // reason, joined with a comma.
    EXPECT_EQ(ask.danger_facts, (Strings{"remote", "password_money"}));
    EXPECT_TRUE(ask.openings.remote);
    EXPECT_TRUE(ask.openings.clipboard);
    EXPECT_TRUE(ask.openings.stack);

    ASSERT_EQ(scene.acts.size(), 1u);
    const moment::DecideApply& act = scene.acts[0];
    // With no site involved, the tool's executable stands as the host of the check.
    EXPECT_EQ(act.host, "anydesk.exe");
    EXPECT_EQ(act.source, "pc_scan");
    EXPECT_TRUE(act.starve_hosts.empty());
    EXPECT_TRUE(act.surface);
    EXPECT_EQ(act.check_payload.reason, "remote,password_money");
    // This is the headline sent with the act. The report shows the opened hold's own headline
    // instead, as checked further down.
    EXPECT_EQ(act.check_payload.headline, "Hang on");
    EXPECT_EQ(act.check_payload.plain, "No rush. I got you.");
    EXPECT_EQ(act.check_payload.kicker, "KIV");

    EXPECT_EQ(finding_of(report, "program").tone, "stop");
    // "anydesk.exe" is turned into a readable name for the finding, while the body's program entry
    // keeps the executable name.
    EXPECT_EQ(finding_of(report, "program").title,
              "AnyDesk is open. Someone else can see this PC. Was that you?");
    EXPECT_EQ(finding_of(report, "clipboard").title, "You copied a bank payment");
    EXPECT_EQ(finding_of(report, "clipboard").tone, "stop");
    EXPECT_EQ(report.decision, tissue::Decision::check);
    ASSERT_TRUE(report.hold);
    EXPECT_EQ(report.hold->id, "p1");
    EXPECT_EQ(report.line, "Someone else is on this PC");
    EXPECT_EQ(report.kicker, "KIV");
    EXPECT_EQ(report.tone, "stop");
    EXPECT_TRUE(report.program.live);
    EXPECT_TRUE(report.body.program->live);
    EXPECT_EQ(report.body.program->name, "anydesk.exe");
}

TEST(PcScan, AHoldFromTheCopiedTextIsShownWithoutASecondCheck) {
    Scene scene;
    scene.look.shape = "clipboard_crypto_shape";
    // The clipboard look already brings a hold, so although the rule answers check, apply must not
    // run and open another.
    scene.look.hold = pause("copied", "");
    scene.answer = "check";
    scene.pending = {pause("older", "Older hold")};
    const ScanReport report = scene.run();

    EXPECT_TRUE(scene.acts.empty());
    ASSERT_TRUE(report.hold);
    // The copied text's hold goes before the older pending one.
    EXPECT_EQ(report.hold->id, "copied");
    // A copied crypto payment is enough here; no remote tool is running in this Scene.
    EXPECT_TRUE(scene.asks[0].force_ripple);
    EXPECT_EQ(finding_of(report, "clipboard").tone, "stop");
    EXPECT_EQ(finding_of(report, "clipboard").title, "You copied a crypto payment");
    EXPECT_EQ(report.line, "Hang on");  // a hold without a headline
    EXPECT_EQ(report.tone, "stop");
}

TEST(PcScan, ANewestPendingPauseIsShownWhenNothingElseOpened) {
    Scene scene;
    scene.pending = {pause("newest", "Check this payment"), pause("older", "Older")};
    const ScanReport report = scene.run();

    ASSERT_TRUE(report.hold);
    EXPECT_EQ(report.hold->id, "newest");
    // The rule answered walk. The waiting pause lifts the decision to check, and the verdict is
    // lifted with it so that the two agree.
    EXPECT_EQ(report.decision, tissue::Decision::check);
    EXPECT_EQ(report.verdict.decision, tissue::Decision::check);
    EXPECT_EQ(report.line, "Check this payment");
    EXPECT_EQ(report.kicker, "KIV");
}

TEST(PcScan, ACheckThatDidNotOpenIsNeverReadAsAllClear) {
    Scene scene;
    scene.access.remote_live = true;
    scene.access.remote_tools = {"anydesk.exe"};
    scene.moment.band = "hold";
    scene.answer = "check";  // and apply opens nothing
    const ScanReport report = scene.run();

    // Apply was asked once, so the missing hold comes from `opens` being unset and not from a
    // skipped step.
    EXPECT_EQ(scene.acts.size(), 1u);
    EXPECT_FALSE(report.hold);
    EXPECT_EQ(report.decision, tissue::Decision::check);
    EXPECT_EQ(report.line, "Hang on");
    EXPECT_EQ(report.kicker, "KIV");
    // "warn" rather than "stop": the stop tone in the tests above goes with a hold that is
    // actually shown.
    EXPECT_EQ(report.tone, "warn");
}

TEST(PcScan, HeadlineFollowsTheDecisionWord) {
    struct Case {
        std::string answer;
        std::string line;
        std::string kicker;
        std::string tone;
    };
    // The Scene is the same calm one in each row, so only the rule's answer can change the
    // headline, kicker and tone. For could_not_see the text must promise neither safety nor
    // danger.
    const std::vector<Case> cases = {
        {"starve", "Kiv stopped trackers", "YOU'RE GOOD", "ok"},
        {"could_not_see",
         "Kiv couldn't see. That doesn't mean you're safe, and it doesn't mean you're in danger.",
         "COULDN'T SEE", "warn"},
        {"walk", "Nothing needs you.", "YOU'RE GOOD", "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Scene scene;
        scene.answer = c.answer;
        const ScanReport report = scene.run();
        EXPECT_EQ(tissue::to_text(report.decision), c.answer);
        EXPECT_EQ(report.line, c.line);
        EXPECT_EQ(report.kicker, c.kicker);
        EXPECT_EQ(report.tone, c.tone);
    }
}

// The Scene is full of things a whole-PC scan would report: a cut, a remote tool, a download and a
// camera in use. Word is no browser and none of it belongs to its window, so the findings must
// stay calm.
TEST(PcScan, ViewScopeWithAWordProcessorLooksOnlyAtThatWindow) {
    Scene scene;
    scene.window = {.exe = "winword.exe", .name = "Word", .browser = false, .title = "Letter"};
    scene.cuts = {cut("ads.example", "AdCo")};
    scene.moment.band = "full";
    scene.access.remote_live = true;
    scene.access.remote_tools = {"anydesk.exe"};
    scene.access.downloads = Strings{"setup.exe"};
    scene.devices.in_use = {in_use("camera", "Zoom")};
    // "Foreground" is another word for the view scope; the report gives it back as "view".
    const ScanReport report = scene.run({.scope = "Foreground"});

    EXPECT_EQ(report.scope, "view");
    ASSERT_TRUE(report.view);
    EXPECT_EQ(report.view->name, "Word");
    // The moment belongs to the PC as a whole, so the band set to "full" above is never even read.
    EXPECT_EQ(scene.moment_reads, 0);
    EXPECT_TRUE(report.quiet.now.empty());
    EXPECT_EQ(report.quiet.today_hosts, 0);
    EXPECT_EQ(finding_of(report, "tracker").title, "No trackers in view");
    EXPECT_FALSE(report.program.live);
    EXPECT_TRUE(report.program.tools.empty());
    EXPECT_EQ(report.program.block.line, "Nobody else is controlling what's in view.");
    EXPECT_EQ(finding_of(report, "program").title, "Nobody else is controlling what's in view");
    EXPECT_EQ(finding_of(report, "device").title, "Camera, mic, and location are not in use here");
    EXPECT_EQ(limbs_of(report), (Strings{"tracker", "device", "program"}));
    EXPECT_EQ(report.line, "Word looks clear");
    // The recent cut is kept out of the question to the rule as well, not just out of the
    // findings.
    EXPECT_FALSE(scene.asks[0].junk);
    EXPECT_FALSE(report.internet);
    EXPECT_TRUE(report.performance.headline.empty());
}

TEST(PcScan, ViewScopeProgramMatchesTheWindowsExecutable) {
    struct Case {
        std::string exe;
        bool live;
    };
    // No window found: every running tool counts as in view.
    for (const Case& c : std::vector<Case>{
             {"anydesk.exe", true}, {"", true}, {"desk", true}, {"notepad.exe", false}}) {
        // Part of a name is enough to match: "desk" is found in "anydesk.exe" and counts as live,
        // while "notepad.exe" shares nothing with it and does not.
        SCOPED_TRACE(c.exe);
        Scene scene;
        scene.window.exe = c.exe;
        scene.access.remote_live = true;
        scene.access.remote_tools = {"anydesk.exe"};
        const ScanReport report = scene.run({.scope = "view"});
        EXPECT_EQ(report.program.live, c.live);
        if (c.live) {
            // The program block and the headline word the same fact differently: the block says
            // "in view", the headline says "open".
            EXPECT_EQ(report.program.block.line,
                      "AnyDesk is in view. Someone else can see this PC.");
            EXPECT_EQ(report.line, "AnyDesk is open. Someone else can see this PC");
        }
    }
}

TEST(PcScan, TrackerItemsNameEachPartyOnce) {
    Scene scene;
    // Three cuts but two parties: AdCo appears twice and is named once, and the cut without a name
    // becomes "a tracker".
    scene.cuts = {cut("a.example", "AdCo"), cut("b.example", "AdCo"), cut("c.example")};
    QuietSnapshot quiet;
    quiet.now = scene.cuts;
    // The third value decides whether a host is listed: Tracky has true and is named, Old has
    // false and is left out.
    quiet.hosts = {{"d.example", "Tracky", true}, {"e.example", "Old", false}};
    quiet.today_hosts = 0;
    ScanReport report = scene.run({.quiet = quiet});

    const ScanFinding& trackers = finding_of(report, "tracker");
    EXPECT_EQ(trackers.title, "Kiv stopped trackers");
    // The cuts of the moment come first, then the hosts of the day.
    EXPECT_EQ(trackers.items, (Strings{"AdCo", "a tracker", "Tracky"}));
    EXPECT_EQ(report.quiet.today_hosts, 3);  // no count given: the items
    // Checked before the second run, which would use the same body and could add to the list.
    ASSERT_EQ(scene.body.starved.size(), 1u);
    // Names are merged for the reader, but starving works on domains, so both AdCo hosts must be
    // in the list.
    EXPECT_EQ(scene.body.starved[0], (Strings{"a.example", "b.example", "c.example"}));
    EXPECT_TRUE(report.body.tracker->fire);
    EXPECT_TRUE(scene.asks[0].junk);

    quiet.today_hosts = 41;
    report = scene.run({.quiet = quiet});
    // A count that was given is kept as it is, even though only three items are listed.
    EXPECT_EQ(report.quiet.today_hosts, 41);
}

TEST(PcScan, LiveSensorsWarnUnlessAKnownCallRuns) {
    for (const bool call : {false, true}) {
        SCOPED_TRACE(call);
        Scene scene;
        scene.known_call = call;
        // The camera row carries a site, yet the finding's items show the program name, Chrome.
        scene.devices.in_use = {in_use("camera", "Chrome", "meet.example"),
                                in_use("microphone", "Zoom")};
        const ScanReport report = scene.run();
        const ScanFinding& device = finding_of(report, "device");
        EXPECT_EQ(device.title, "Camera is in use, Microphone is in use");
        EXPECT_EQ(device.items, (Strings{"Chrome", "Zoom"}));
        EXPECT_EQ(device.tone, call ? "ok" : "warn");
        // The opening is reported in both passes. A known call does not hide the sensors from the
        // rule; it only sets `safe` and calms the tone.
        EXPECT_TRUE(scene.asks[0].openings.sensors);
        EXPECT_EQ(scene.asks[0].safe, call);
        // The rule answers walk both times, so the change in the headline comes from the sensors
        // alone. It names the first one, while the finding's title names both.
        EXPECT_EQ(report.line, call ? "Nothing needs you." : "Camera is in use");
    }
}

TEST(PcScan, ACopiedLinkThatFailsTheHostCheckIsALandingHit) {
    Scene scene;
    scene.look.has_url = true;
    scene.look.host = "paypa1.example";
    scene.hit = "";
    const ScanReport report = scene.run();

    // The failed host check reaches the rule as one danger fact, and as an opening of the same
    // name.
    EXPECT_EQ(scene.asks[0].danger_facts, (Strings{"lookalike"}));
    EXPECT_TRUE(scene.asks[0].openings.lookalike);
    const ScanFinding& copied = finding_of(report, "clipboard");
    EXPECT_EQ(copied.title, "You copied a link that doesn't look like the real site");
    EXPECT_EQ(copied.items, (Strings{"doesn't look like the real site"}));
    EXPECT_EQ(copied.tone, "warn");

    // With the hit gone the same link is still mentioned, now under a neutral title.
    scene.hit.reset();
    EXPECT_EQ(finding_of(scene.run(), "clipboard").title, "You copied a link");
}

TEST(PcScan, TheMomentCheckAddsAStopFinding) {
    Scene scene;
    scene.moment.band = "hold";
    scene.moment.script_line = "Someone is walking you through this";
    // The Scene's answer is still walk: the stop finding comes from the band, not from the
    // decision.
    const ScanReport report = scene.run();
    const ScanFinding& moment = finding_of(report, "moment");
    EXPECT_EQ(moment.title, "Someone is walking you through this");
    EXPECT_EQ(moment.tone, "stop");

    // Without a line of its own, the finding falls back to a fixed title; the band alone is enough
    // to raise it.
    scene.moment.script_line.reset();
    EXPECT_EQ(finding_of(scene.run(), "moment").title, "Hang on. This moment looks rushed");
}

TEST(PcScan, SpeedFindingReadsTheStatusBoardSummary) {
    struct Case {
        const char* name;
        Json summary;
        std::optional<std::string> title;  // none: no speed finding
        std::string tone;
    };
    // The rows show what makes a speed finding. "Heavy" in the surf headline gives a warning under
    // a plain title, the hang_on status warns even without a headline, and "CPU is BUSY" is caught
    // despite its capitals. A calm summary needs lines to be listed, and a value of the wrong type
    // counts as absent instead of failing the scan.
    const std::vector<Case> cases = {
        {"heavy tracker wording",
         Json{{"surf", {{"performance", {{"headline", "Heavy: apps phoning home"}}}}}},
         "This PC is running slowly", "warn"},
        {"hang on without a headline", Json{{"overall", {{"status", "hang_on"}}}},
         "This PC is running normally", "warn"},
        {"busy overall headline", Json{{"overall", {{"headline", "CPU is BUSY"}}}}, "CPU is BUSY",
         "warn"},
        {"calm with lines", Json{{"apps", {{"lines", {"Chrome uses 2 GB", ""}}}}},
         "This PC is running normally", "ok"},
        {"calm without lines", Json{{"overall", {{"headline", "All fine"}}}}, std::nullopt, ""},
        {"odd shapes", Json{{"surf", "x"}, {"apps", {{"lines", 3}}}}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        const ScanReport report = scene.run({.internet = c.summary});
        const auto speed =
            std::find_if(report.findings.begin(), report.findings.end(),
                         [](const ScanFinding& f) { return f.limb == "performance"; });
        if (!c.title) {
            EXPECT_EQ(speed, report.findings.end());
            // The checks below read the finding, so a row that expects none stops here.
            continue;
        }
        ASSERT_NE(speed, report.findings.end());
        EXPECT_EQ(speed->name, "This PC's speed");
        EXPECT_EQ(speed->title, *c.title);
        EXPECT_EQ(speed->tone, c.tone);
        // The report hands the summary on unchanged, whatever was read from it.
        EXPECT_EQ(report.internet, c.summary);
    }
    Scene scene;
    const ScanReport report =
        scene.run({.internet = Json{{"apps", {{"lines", {"Chrome uses 2 GB", ""}}}}}});
    EXPECT_EQ(finding_of(report, "performance").items, (Strings{"Chrome uses 2 GB"}));
    EXPECT_EQ(report.performance.headline, "This PC is running normally");
}

TEST(PcScan, CopiedShapesHaveTheirTitles) {
    // Bank and crypto payments are left out here because their titles are checked in the tests
    // above.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"clipboard_gift_shape", "You copied a gift-card code"},
        {"clipboard_otp_coach", "You copied a login code"},
        {"clipboard_remote_invite", "You copied a code that lets someone else in"},
        {"clipboard_fee_rush", "Copied text that's rushing you to pay"},
        {"clipboard_bank_impersonate", "Copied text that looks like a bank"},
        {"clipboard_new_word", "You copied something Kiv Check should look at"},
    };
    for (const auto& [shape, title] : cases) {
        SCOPED_TRACE(shape);
        // A new Scene for each row, so no shape or note carries over from the one before.
        Scene scene;
        scene.look.shape = shape;
        EXPECT_EQ(finding_of(scene.run(), "clipboard").title, title);
    }
}

TEST(PcScan, TheProgramsOwnSourcesScanThisPcAndDecide) {
    // Called without arguments, scan() reads the machine the test runs on. The checks therefore
    // hold to what is true on any PC and leave the exact findings open.
    const ScanReport report = scan();
    EXPECT_TRUE(report.ok);
    // The scan always sees the PC itself, so the fused rule gives a word other than
    // could_not_see; what that word is depends on what this machine runs.
    EXPECT_NE(report.decision, tissue::Decision::could_not_see);
    // The three flags belong to the words walk, check and starve; one of them has to be set, since
    // could_not_see is ruled out above.
    EXPECT_TRUE(report.verdict.walk || report.verdict.check || report.verdict.starve);
    EXPECT_FALSE(report.line.empty());
    EXPECT_EQ(limbs_of(report).front(), "tracker");
}

}  // namespace
}  // namespace kiv::act
