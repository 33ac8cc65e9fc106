// What raised PC-clear signs do to the moment, over a fake moment engine, a fake notifier and
// the real state file.
#include "core/moment/intake/access_moment.h"

#include <gtest/gtest.h>

#include <tuple>

#include "core/persist/app_state.h"
#include "support/fake_clock.h"

namespace kiv::moment {
namespace {

using Strings = std::vector<std::string>;

// The fake moment: what the score gives, what the signer, trap and pause say, and what was asked.
struct FakeMoment {
    moment::MomentSnapshot evaluated;  // what evaluate gives, with domain and reason set
    // Tells whether a rush is under way. Built-in help needs this as well as a hold before it is
    // shown.
    bool rush = false;
    platform::SignerCheck signer;
    std::optional<sense::TrapResult> trap;
    std::optional<moment::MoneyPause> pause;   // what opening a pause gives
    std::optional<moment::MoneyPause> stored;  // the pending store's record, once amended
    // The budget allows a notice unless a test says otherwise. It is a Result because asking can
    // also fail, which is a third answer beside yes and no.
    Result<bool> whisper{.value = true};

    Strings evaluations;                        // "kind:label:reason"
    std::vector<moment::MomentSnapshot> asked;  // the snapshots a pause was asked for
    Strings leave_on;
    std::vector<flow::Toast> toasts;

    // The functions hold a pointer to this object and read its fields when they are called. The
    // object must therefore outlive the sources, and a test can change a field between two raises
    // and take the sources anew without setting up the rest again.
    AccessMomentSources sources() {
        return {
            .trap = [this](const sense::TrapBlock&) { return trap; },
            .quiet_mode = [] { return std::string("soft"); },
            .rush_signs = [this] { return rush; },
            .evaluate =
                [this](std::string_view host, std::string_view reason, std::string_view,
                       std::string_view kind) {
                    // Noted in call order with the kind in front, so one comparison shows which
                    // signs were scored, in what order, and whether each was taken as a remote
                    // tool or a download.
                    evaluations.push_back(std::string(kind) + ":" + std::string(host) + ":" +
                                          std::string(reason));
                    // A copy is handed out, so what one sign does to its score or band does not
                    // carry over to the next sign.
                    moment::MomentSnapshot snap = evaluated;
                    snap.domain = std::string(host);
                    snap.reason = std::string(reason);
                    return snap;
                },
            .check_signer = [this](const std::filesystem::path&) { return signer; },
            .soft_leave_on =
                [this](moment::MomentSnapshot&, std::string_view, std::string_view reason) {
                    leave_on.push_back(std::string(reason));
                },
            .open_pause =
                [this](const moment::MomentSnapshot& snap, std::string_view source) {
                    // Keeps the snapshot as it stood when the pause was asked for, after the
                    // signer and trap had their say. This is where the tests see a band or score
                    // that was lifted.
                    asked.push_back(snap);
                    EXPECT_EQ(source, "pc_clear");
                    return pause;
                },
            .amend_pause = [this](std::string_view id,
                                  const std::function<void(moment::MoneyPause&)>& change)
                -> std::optional<moment::MoneyPause> {
                // An unknown id gives nothing, as a pause that is no longer pending would. The
                // change is then not applied and no stored record appears.
                if (!pause || pause->id != id) return std::nullopt;
                // The change is made on a separate copy, and the prepared pause stays as it was. A
                // stored record therefore proves that the amending call was made.
                stored = *pause;
                change(*stored);
                return stored;
            },
            .consume_whisper = [this] { return whisper; },
            .show_toast =
                [this](const flow::Toast& toast) {
                    toasts.push_back(toast);
                    return true;
                },
        };
    }
};

const sense::AccessSign ANYDESK{.reason = "remote_process", .label = "anydesk.exe"};
const sense::AccessSign SETUP{
    .reason = "rush_download", .label = "setup.exe", .path = "/tmp/setup.exe"};

TEST(AccessMoment, ARemoteToolGivesASoftNoticeAndAFeedLineInPlaceOfAnOlderOne) {
    test::FakeClock clock;
    // One earlier line belongs to the same domain as the sign and one to another shop, so the test
    // can tell replacing from merely adding.
    persist::save_state(
        {{"feed_highlights", Json::array({{{"line", "old"}, {"domain", "anydesk.exe"}},
                                          {{"line", "other"}, {"domain", "shop.example"}}})}});
    FakeMoment moment;
    const std::optional<AccessAlert> alert = raise_access({ANYDESK}, moment.sources());

    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->soft);
    EXPECT_FALSE(alert->hold);
    EXPECT_EQ(alert->headline, "Hang on");
    EXPECT_EQ(alert->plain, "Someone else opened on this PC (anydesk.exe). Was that you?");
    EXPECT_EQ(moment.evaluations, (Strings{"remote:anydesk.exe:remote_process"}));
    ASSERT_EQ(moment.toasts.size(), 1u);
    // The key is made from the tool's name, so notices about different tools stay apart.
    EXPECT_EQ(moment.toasts[0].key, "access:anydesk.exe");
    EXPECT_EQ(moment.toasts[0].category, "site");
    EXPECT_EQ(moment.toasts[0].seconds, 12.0);

    const Json rows = persist::get(persist::state::FEED_HIGHLIGHTS);
    // Two rows and not three: the older line for anydesk.exe is gone, the new one stands first,
    // and the unrelated row has moved down unchanged.
    ASSERT_EQ(rows.size(), 2u) << rows.dump();
    EXPECT_EQ(rows[0]["line"], alert->plain);
    EXPECT_EQ(rows[0]["surface"], "access");
    EXPECT_EQ(rows[0]["outcome"], "noticed");
    EXPECT_EQ(rows[0]["category"], "remote");
    EXPECT_EQ(rows[0]["at"], clock.now());
    EXPECT_EQ(rows[1]["line"], "other");
    EXPECT_EQ(persist::get(persist::state::LAST_FEED_LINE), alert->plain);
}

TEST(AccessMoment, TheWhisperBudgetDecidesTheDesktopNoticeNotTheFeedLine) {
    // {budget answer, toast shown, feed outcome}
    const std::vector<std::tuple<Result<bool>, bool, std::string>> cases = {
        {{.value = true}, true, "noticed"},
        {{.value = false}, false, "quiet"},
        {{Status::failure(ErrorCode::not_supported)}, true, "noticed"},
    };
    // A refused budget keeps the notice off the desktop but still writes the feed line, marked
    // "quiet". When the budget cannot be asked, the notice is shown, so a failure there does not
    // hide a warning.
    for (const auto& [whisper, toast, outcome] : cases) {
        SCOPED_TRACE(outcome);
        FakeMoment moment;
        moment.whisper = whisper;
        // The spaces around the label are deliberate: the sentence must show the trimmed name. A
        // download also gets other words than a tool that is already running.
        const sense::AccessSign sign{
            .reason = "remote_download", .label = " RustDesk.exe ", .path = "/tmp/RustDesk.exe"};
        const std::optional<AccessAlert> alert = raise_access({sign}, moment.sources());
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->plain, "A download for someone else landed (RustDesk.exe). Was that you?");
        EXPECT_EQ(moment.toasts.size(), toast ? 1u : 0u);
        // The rounds share one state file, so the outcome is read from the first row, which is the
        // one the current round has just written.
        EXPECT_EQ(persist::get(persist::state::FEED_HIGHLIGHTS)[0]["outcome"], outcome);
    }
}

// The same sign is raised three times with one thing added each time: nothing, a rush, then a rush
// with a hold. Only the last gives an alert, so neither a score nor a rush is enough alone to warn
// about a help tool that comes with Windows.
TEST(AccessMoment, BuiltInHelpIsScoredButShownOnlyAsAHoldDuringARush) {
    FakeMoment moment;
    const sense::AccessSign help{.reason = "remote_process", .label = "quickassist.exe"};
    EXPECT_FALSE(raise_access({help}, moment.sources()));
    EXPECT_EQ(moment.evaluations.size(), 1u) << "the score still records it";
    EXPECT_TRUE(moment.toasts.empty());
    EXPECT_TRUE(moment.asked.empty());

    moment.rush = true;
    EXPECT_FALSE(raise_access({help}, moment.sources())) << "a rush without a hold: no notice";
    EXPECT_TRUE(moment.toasts.empty());

    moment.evaluated.band = "hold";
    moment.evaluated.should_pause = true;
    // The pause has no line of its own, which leaves room for the access wording that is checked
    // below.
    moment.pause = moment::MoneyPause{.domain = "quickassist.exe"};
    const std::optional<AccessAlert> alert = raise_access({help}, moment.sources());
    // Checks the alert and its hold together before either is used; the lines below read through
    // both.
    ASSERT_TRUE(alert && alert->hold);
    EXPECT_FALSE(alert->soft);
    EXPECT_TRUE(alert->hold->access);
    EXPECT_EQ(alert->hold->access_kind, "remote");
    EXPECT_EQ(alert->hold->headline, "Hang on");
    EXPECT_EQ(alert->hold->plain,
              "Someone else (quickassist.exe) is on this PC. Hang on. Was that you?");
    ASSERT_TRUE(moment.stored) << "the access keys reach the stored pause, not only a copy";
    EXPECT_TRUE(moment.stored->access);
    EXPECT_EQ(moment.stored->plain, alert->hold->plain);
}

// Only a signer check that ran and did not trust the file lifts the moment. When the check could
// not run, the file counts as unknown and not as bad, so the person gets the soft notice.
TEST(AccessMoment, AnUnsignedDownloadLiftsTheMomentToAHoldAndAsksForAPause) {
    // {signer ran, trusted, lifted}
    const std::vector<std::tuple<bool, bool, bool>> cases = {
        {true, false, true}, {true, true, false}, {false, false, false}};
    for (const auto& [ok, trusted, lifted] : cases) {
        SCOPED_TRACE(std::to_string(ok) + std::to_string(trusted));
        FakeMoment moment;
        // The mismatch follows from the other two values, so the three fields cannot contradict
        // each other: it is set for {true, false} alone.
        moment.signer = {.ok = ok, .trusted = trusted, .mismatch = ok && !trusted};
        // The pause is ready in all three cases. A soft alert therefore means that no pause was
        // asked for, and not that asking for one gave nothing.
        moment.pause = moment::MoneyPause{.domain = "setup.exe", .plain = "Its own line"};
        const std::optional<AccessAlert> alert = raise_access({SETUP}, moment.sources());
        ASSERT_TRUE(alert);
        ASSERT_EQ(moment.asked.size(), lifted ? 1u : 0u);
        EXPECT_EQ(alert->soft, !lifted);
        // Without a lift there is no asked snapshot and no hold to look at, so the remaining
        // checks would read from empty values.
        if (!lifted) continue;
        const moment::MomentSnapshot& asked = moment.asked[0];
        EXPECT_TRUE(asked.authenticode_mismatch);
        // The score itself gave no hold here, since the prepared evaluation is left at its
        // defaults. The hold band and both flags come from the failed signature.
        EXPECT_EQ(asked.band, "hold");
        EXPECT_EQ(asked.should_pause, true);
        EXPECT_EQ(asked.should_block, true);
        EXPECT_EQ(alert->hold->access_kind, "download");
        EXPECT_EQ(alert->hold->plain, "Its own line") << "a line the pause has is kept";
    }
}

// Both conditions are needed. A check that nothing backs, or a backed trap that asks for no check,
// leaves the score at 90 and the band unlifted. With both, the score goes from 90 to 100, the
// leave-on gate runs with the sign's reason, and a pause is asked for.
TEST(AccessMoment, ABackedTrapThatAsksForACheckAddsPointsAndHolds) {
    // {backed, check, score after, band after, leave-on gate run}
    const std::vector<std::tuple<bool, bool, int, std::string, bool>> cases = {
        {true, true, 100, "hold", true},
        {true, false, 90, "quiet", false},
        {false, true, 90, "quiet", false},
    };
    for (const auto& [backed, check, score, band, gate] : cases) {
        SCOPED_TRACE(std::to_string(backed) + std::to_string(check));
        FakeMoment moment;
        moment.evaluated.score = 90;
        moment.trap = sense::TrapResult{
            .decision = tissue::Decision::check, .check = check, .backed = backed};
        // The returned alert is not looked at because no pause is prepared, so asking for one
        // gives nothing. What counts here is the snapshot that was sent.
        raise_access({ANYDESK}, moment.sources());
        EXPECT_EQ(moment.leave_on, gate ? Strings{"remote_process"} : Strings{});
        EXPECT_EQ(moment.asked.size(), gate ? 1u : 0u);
        // In the cases without the gate no pause was asked for, so there is no snapshot to check
        // the score and band against.
        if (!gate) continue;
        EXPECT_EQ(moment.asked[0].score, score);
        EXPECT_EQ(moment.asked[0].band, band);
        EXPECT_TRUE(moment.asked[0].trap);
    }
}

// Scoring and showing are separate: three signs give three evaluations in the order they came, but
// one notice. The built-in tool is passed over although it is first and a rush is on, because
// nothing lifted it to a hold. The notice goes to anydesk.exe, and setup.exe after it gets none of
// its own.
TEST(AccessMoment, HeldSignsAreAllScoredAndShownOnceForTheFirst) {
    FakeMoment moment;
    moment.rush = true;
    const sense::AccessSign help{.reason = "remote_process", .label = "msra.exe"};
    const std::optional<AccessAlert> alert = raise_access({help, ANYDESK, SETUP}, moment.sources());
    EXPECT_EQ(moment.evaluations,
              (Strings{"remote:msra.exe:remote_process", "remote:anydesk.exe:remote_process",
                       "download:setup.exe:rush_download"}));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->domain, "anydesk.exe") << "built-in help gets no soft notice";
    EXPECT_EQ(moment.toasts.size(), 1u);
    // An empty list of signs gives no alert, so a caller may pass on what it found without
    // checking for emptiness first.
    EXPECT_FALSE(raise_access({}, moment.sources()));
}

}  // namespace
}  // namespace kiv::moment
