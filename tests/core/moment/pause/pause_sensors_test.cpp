// The sensor cover of a pause over a recording stand-in of the device side and the notifier:
// each step that stops a cover, the toast and feed line of a cover, the order of the clearing,
// and, through the pending store, a cover two pauses on one host keep until the last is answered.
#include "core/moment/pause/pause_sensors.h"

#include <gtest/gtest.h>

#include "core/moment/pause/pause_answers.h"
#include "core/moment/pause/pause_opening.h"
#include "core/moment/score/rush_probe.h"
#include "core/persist/app_state.h"
#include "core/voice/kiv_voice_lines.h"
#include "support/fake_clock.h"
#include "support/pause_recorder.h"

namespace kiv::moment {
namespace {

using Strings = std::vector<std::string>;
using tissue::HideResult;

// Records every call the cover makes, in order.
struct DeviceStandIn {
    // What list_hides answers. A deny does not add to it and a remove does not shorten it, so a
    // test sees only the rows it put there itself.
    std::vector<tissue::SiteHide> hides;
    Strings call_hosts;
    HideResult deny{.ok = true, .owned = true, .hard_deny = true};
    HideResult clear{.ok = true};
    // The call-host question leaves no entry here, so a cover that stops at it shows an empty log,
    // just like one stopped by the choice or the band.
    Strings calls;
    std::vector<flow::Toast> toasts;
    std::vector<std::pair<std::string, std::string>> feed;

    // The lambdas point back at this object, so it must outlive the sources it gives out. They
    // read the answers when called, so a test may change deny or clear between two steps. Each
    // call builds new sources, yet a later clearing still knows of an earlier cover: the claim on
    // a host is kept by the code under test, not here.
    PauseSensorSources sources() {
        return {
            .is_known_call_host =
                [this](std::string_view host) {
                    return std::find(call_hosts.begin(), call_hosts.end(), host) !=
                           call_hosts.end();
                },
            .list_hides =
                [this] {
                    calls.push_back("list");
                    return hides;
                },
            .hard_deny_for_host =
                [this](std::string_view host) {
                    calls.push_back("deny:" + std::string(host));
                    // Logged before answering, so a refused deny still shows in the log.
                    return deny;
                },
            .clear_owned_hide =
                [this](std::string_view host) {
                    calls.push_back("clear_owned:" + std::string(host));
                    return clear;
                },
            .remove_hide =
                [this](std::string_view host) {
                    calls.push_back("remove:" + std::string(host));
                    return HideResult{.ok = true};
                },
            .show_toast =
                [this](const flow::Toast& toast) {
                    calls.push_back("toast");
                    toasts.push_back(toast);
                    return true;
                },
            .note_feed_hide =
                [this](std::string_view host, std::string_view line) {
                    calls.push_back("feed");
                    feed.emplace_back(host, line);
                },
        };
    }
};

class PauseSensorCover : public ::testing::Test {
protected:
    void SetUp() override {
        // The probe reads the flag at each call, so a test can change it after SetUp. Because the
        // lambda holds this fixture's address, TearDown has to replace it before the fixture goes
        // away.
        use_rush_probe([this] { return remote_live; });
    }
    void TearDown() override { use_rush_probe(nullptr); }

    test::FakeClock clock;
    bool remote_live = false;
};

TEST_F(PauseSensorCover, EachStepThatStopsACover) {
    // The four logs are steps of one path: list the hides, deny, toast, feed. The log a row
    // expects shows how far the cover got before it stopped.
    const Strings none;
    const Strings up_to_the_list = {"list"};
    const Strings up_to_the_hide = {"list", "deny:pay.example"};
    const Strings whole = {"list", "deny:pay.example", "toast", "feed"};
    struct Case {
        const char* name;
        // Json and not bool, because one row stores null, which must count as on. Only a stored
        // false turns the cover off.
        Json pref;  // the stored hide_sensors_on_check
        // An empty band is read as "hold", so the wire row with no band is covered.
        const char* band;
        Strings rails;
        bool remote_live;
        const char* domain;
        bool hidden_before;  // the person's hide list has the site
        bool call_host;      // pay.example is a known call host
        HideResult deny;     // the device side's answer
        SensorCover outcome;
        // A reference to one of the lists above, which therefore have to be declared before the
        // table and live as long as it does.
        const Strings& calls;
    };
    // Three answers to the deny call. The first leads to covered even without hard_deny set, the
    // second to skipped and the third to failed; the last two end the path before the toast.
    const HideResult hid{.ok = true, .owned = true};
    const HideResult skipped{.skipped = true, .reason = "eased"};
    const HideResult failed{.error = "registry refused"};
    // Neighbouring rows mostly differ in one thing. A lone shortener is not_needed with no remote
    // session and covered with one. The whisper row has a gift rail and a live remote session, so
    // only its band can stop it. Five outcomes leave the log empty: pref_off, whisper_band,
    // not_needed, no_host and call_host.
    const std::vector<Case> cases = {
        {"the choice is off",
         false,
         "hold",
         {"gift"},
         false,
         "pay.example",
         false,
         false,
         hid,
         SensorCover::pref_off,
         none},
        {"a stored null counts as on",
         nullptr,
         "hold",
         {"gift"},
         false,
         "pay.example",
         false,
         false,
         hid,
         SensorCover::covered,
         whole},
        {"a whisper band",
         true,
         "whisper",
         {"gift"},
         true,
         "pay.example",
         false,
         false,
         hid,
         SensorCover::whisper_band,
         none},
        {"a shortener alone, no rush",
         true,
         "hold",
         {"shortener"},
         false,
         "pay.example",
         false,
         false,
         hid,
         SensorCover::not_needed,
         none},
        {"a shortener in a rush",
         true,
         "hold",
         {"shortener"},
         true,
         "pay.example",
         false,
         false,
         hid,
         SensorCover::covered,
         whole},
        {"deception alone is unwanted",
         true,
         "hold",
         {"deception"},
         false,
         "pay.example",
         false,
         false,
         hid,
         SensorCover::covered,
         whole},
        {"money at a quiet band",
         true,
         "quiet",
         {"gift"},
         false,
         "pay.example",
         false,
         false,
         hid,
         SensorCover::not_needed,
         none},
        {"money with no band reads hold",
         true,
         "",
         {"wire"},
         false,
         "pay.example",
         false,
         false,
         hid,
         SensorCover::covered,
         whole},
        {"a remote rail at full",
         true,
         "full",
         {"remote_help"},
         false,
         "pay.example",
         false,
         false,
         hid,
         SensorCover::covered,
         whole},
        {"no dotted host",
         true,
         "hold",
         {"gift"},
         false,
         "localhost",
         false,
         false,
         hid,
         SensorCover::no_host,
         none},
        {"a call host",
         true,
         "hold",
         {"gift"},
         false,
         "pay.example",
         false,
         true,
         hid,
         SensorCover::call_host,
         none},
        {"already hidden",
         true,
         "hold",
         {"gift"},
         false,
         "pay.example",
         true,
         false,
         hid,
         SensorCover::already_hidden,
         up_to_the_list},
        {"the device side skips",
         true,
         "hold",
         {"gift"},
         false,
         "pay.example",
         false,
         false,
         skipped,
         SensorCover::skipped,
         up_to_the_hide},
        {"the device side fails: no toast says it hid",
         true,
         "hold",
         {"gift"},
         false,
         "pay.example",
         false,
         false,
         failed,
         SensorCover::failed,
         up_to_the_hide},
        {"a URL with www reads as its site",
         true,
         "hold",
         {"gift"},
         false,
         "https://WWW.Pay.Example:443/checkout",
         false,
         false,
         hid,
         SensorCover::covered,
         whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        persist::save_state({{"hide_sensors_on_check", c.pref}});  // any shape, as a hand edit
        // The flag is set before the probe is put in again. If the "no" kept from the lone
        // shortener row were still in use, the next row, the same shortener in a rush, would come
        // out as not_needed and not covered.
        remote_live = c.remote_live;
        use_rush_probe([this] { return remote_live; });  // forgets the kept answer
        DeviceStandIn device;
        // The row is stored with www and the pause is for pay.example, so the already_hidden
        // outcome also shows that listed hosts are compared as sites.
        if (c.hidden_before) device.hides.push_back({.host = "www.pay.example", .camera = true});
        if (c.call_host) device.call_hosts.push_back("pay.example");
        device.deny = c.deny;
        EXPECT_EQ(maybe_hide_sensors_for_check(c.domain, c.band, c.rails, device.sources()),
                  c.outcome);
        // Checked before the clearing below, which writes to the same log.
        EXPECT_EQ(device.calls, c.calls);
        // Leave no claim behind for the next case.
        clear_sensors_for_check(c.domain, device.sources());
    }
}

TEST_F(PauseSensorCover, TellsThePersonInAToastAndTheFeed) {
    DeviceStandIn device;
    ASSERT_EQ(maybe_hide_sensors_for_check("pay.example", "hold", {"gift"}, device.sources()),
              SensorCover::covered);
    // ASSERT, because the next line takes the first element and an empty vector would make that
    // undefined.
    ASSERT_EQ(device.toasts.size(), 1U);
    const flow::Toast& toast = device.toasts[0];
    EXPECT_EQ(toast.title, "Hang on");
    EXPECT_EQ(toast.line, voice::SENSORS_HARD_LINE);
    // The key carries the host, so toasts for two sites have different keys.
    EXPECT_EQ(toast.key, "sensors:pay.example");
    EXPECT_EQ(toast.category, "site");
    EXPECT_EQ(toast.seconds, 8.0);
    ASSERT_EQ(device.feed.size(), 1U);
    EXPECT_EQ(device.feed[0].first, "pay.example");
    EXPECT_EQ(device.feed[0].second, voice::SENSORS_HARD_LINE);
}

TEST_F(PauseSensorCover, AFailingToastOrFeedLineLeavesTheCover) {
    DeviceStandIn device;
    PauseSensorSources sources = device.sources();
    // The return type has to be written out: a lambda that only throws is deduced as void and
    // would not fit a source that returns bool. The feed source below returns nothing and needs no
    // such help.
    sources.show_toast = [](const flow::Toast&) -> bool { throw std::runtime_error("no bus"); };
    sources.note_feed_hide = [](std::string_view, std::string_view) {
        throw std::runtime_error("state file locked");
    };
    // By now the deny has gone through, so neither exception may reach the caller or change the
    // outcome; the person is only not told.
    EXPECT_EQ(maybe_hide_sensors_for_check("pay.example", "hold", {"gift"}, sources),
              SensorCover::covered);
    EXPECT_EQ(clear_sensors_for_check("pay.example", sources), SensorUncover::lifted);
}

TEST_F(PauseSensorCover, ClearingAsksTheDeviceSideFirstThenRemovesTheRow) {
    struct Case {
        const char* name;
        HideResult clear;
        Strings calls;
    };
    // The device side is asked first in every row. An ok answer ends the clearing there, while a
    // skip or an error leads on to removing the row. The result is lifted in all three, since a
    // pause had covered the host.
    const std::vector<Case> cases = {
        {"the device side owned it", {.ok = true}, {"clear_owned:pay.example"}},
        {"the device side did not own it",
         {.skipped = true, .reason = "not_owned"},
         {"clear_owned:pay.example", "remove:pay.example"}},
        {"the device side failed",
         {.error = "registry refused"},
         {"clear_owned:pay.example", "remove:pay.example"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceStandIn device;
        device.clear = c.clear;
        ASSERT_EQ(
            maybe_hide_sensors_for_check("www.pay.example", "hold", {"gift"}, device.sources()),
            SensorCover::covered);
        // Drops the cover's own entries, so the comparison below sees the clearing alone.
        device.calls.clear();
        EXPECT_EQ(clear_sensors_for_check("Pay.Example.", device.sources()), SensorUncover::lifted);
        EXPECT_EQ(device.calls, c.calls);
    }
}

TEST_F(PauseSensorCover, AFailedHideIsStillTakenAwayOnClearing) {
    DeviceStandIn device;
    // Both device answers fail. The failed deny still counts as a cover to undo, so clearing goes
    // on past its own error, removes the row and reports lifted.
    device.deny = {.error = "registry refused"};
    device.clear = {.error = "registry refused"};
    ASSERT_EQ(maybe_hide_sensors_for_check("pay.example", "hold", {"gift"}, device.sources()),
              SensorCover::failed);
    EXPECT_TRUE(device.toasts.empty());
    EXPECT_TRUE(device.feed.empty());
    device.calls.clear();
    EXPECT_EQ(clear_sensors_for_check("pay.example", device.sources()), SensorUncover::lifted);
    EXPECT_EQ(device.calls, (Strings{"clear_owned:pay.example", "remove:pay.example"}));
}

TEST_F(PauseSensorCover, AHideFromBeforeThePauseSurvivesItsAnswer) {
    DeviceStandIn device;
    device.hides.push_back({.host = "pay.example", .camera = true, .mic = true});
    // The same not_owned answer leads to a removal when a pause covered the host. Here the cover
    // stopped at already_hidden and made no claim, so clearing ends after the question and the
    // person's own hide stays.
    device.clear = {.skipped = true, .reason = "not_owned"};
    ASSERT_EQ(maybe_hide_sensors_for_check("pay.example", "hold", {"gift"}, device.sources()),
              SensorCover::already_hidden);
    device.calls.clear();
    EXPECT_EQ(clear_sensors_for_check("pay.example", device.sources()), SensorUncover::not_covered);
    EXPECT_EQ(device.calls, (Strings{"clear_owned:pay.example"}));
}

TEST_F(PauseSensorCover, ClearingAHostNoPauseCoveredRemovesNothing) {
    DeviceStandIn device;
    device.clear = {.skipped = true, .reason = "not_owned"};
    // With no claim and nothing owned by the device side, remove_hide must not be called: a row
    // found there would not be a pause's to take away.
    EXPECT_EQ(clear_sensors_for_check("other.example", device.sources()),
              SensorUncover::not_covered);
    EXPECT_EQ(device.calls, (Strings{"clear_owned:other.example"}));
    // A blank host is turned away before the device side is asked, so the log still holds the one
    // entry from the call above.
    EXPECT_EQ(clear_sensors_for_check("  ", device.sources()), SensorUncover::not_covered);
    EXPECT_EQ(device.calls.size(), 1U);
}

TEST_F(PauseSensorCover, ASecondCoverOfACoveredHostDoesNothingAndClearingLiftsIt) {
    DeviceStandIn device;
    ASSERT_EQ(maybe_hide_sensors_for_check("pay.example", "hold", {"gift"}, device.sources()),
              SensorCover::covered);
    EXPECT_EQ(maybe_hide_sensors_for_check("www.pay.example", "full", {"remote"}, device.sources()),
              SensorCover::joined);
    EXPECT_EQ(device.toasts.size(), 1U);
    EXPECT_EQ(device.calls, (Strings{"list", "deny:pay.example", "toast", "feed"}));
    device.calls.clear();

    // Claims are not counted. One clearing lifts the host after two covers, so the caller has to
    // hold it back until the last pause on that host is answered.
    EXPECT_EQ(clear_sensors_for_check("pay.example", device.sources()), SensorUncover::lifted);
    EXPECT_EQ(device.calls, (Strings{"clear_owned:pay.example"}));
    // After that the host is no pause's: a new pause covers it afresh.
    device.calls.clear();
    EXPECT_EQ(maybe_hide_sensors_for_check("pay.example", "hold", {"gift"}, device.sources()),
              SensorCover::covered);
    // The full log again, and not joined, shows that the clearing forgot the claim along with the
    // hide.
    EXPECT_EQ(device.calls, (Strings{"list", "deny:pay.example", "toast", "feed"}));
}

// The pending store behind the real cover: two pauses on one host, then two answers. The first
// answer leaves the cover for the pause still open, the second lifts it.
TEST_F(PauseSensorCover, TwoPausesOnOneHostKeepTheCoverUntilTheLastIsAnswered) {
    DeviceStandIn device;
    pause_fakes::PauseRecorder rec;
    PauseCollaborators with = rec.with();
    with.hide_sensors = [&](std::string_view domain, std::string_view band,
                            const std::vector<std::string>& rails) {
        maybe_hide_sensors_for_check(domain, band, rails, device.sources());
    };
    with.clear_sensors = [&](std::string_view domain) {
        clear_sensors_for_check(domain, device.sources());
    };
    // Only the reason differs between the two pauses; source, domain and band are the same.
    const auto open = [&](std::string reason) {
        return create_pause(
            {.source = "pause_check", .domain = "pay.example", .reason = reason, .band = "hold"},
            with);
    };
    const std::optional<MoneyPause> one = open("gift_card");
    const std::optional<MoneyPause> two = open("wire_rush");
    ASSERT_TRUE(one && two);
    // If the second request gave back the first pause, both answers would go to one id and the
    // test would say nothing about two open pauses.
    ASSERT_NE(one->id, two->id);
    EXPECT_EQ(device.toasts.size(), 1U);
    device.calls.clear();

    ASSERT_TRUE(resolve_pause(one->id, "keep", {}, {}, with).ok);
    // Nothing reaches the device side, not even the clear_owned question, while the second pause
    // is open. One toast for two pauses, checked above, shows that the second joined the first
    // one's cover.
    EXPECT_TRUE(device.calls.empty());
    ASSERT_TRUE(resolve_pause(two->id, "keep", {}, {}, with).ok);
    EXPECT_EQ(device.calls, (Strings{"clear_owned:pay.example"}));
}

TEST(PauseSensorRails, MoneyOrRemoteAtHoldOrFull) {
    struct Case {
        const char* band;
        Strings rails;
        bool expected;
    };
    // Band and rails must both fit. Case is ignored, as in "FULL" with "Crypto", an empty band
    // counts as hold, and longer names such as "remote_session" and "clipboard_crypto" fit too.
    // One fitting rail is enough: shortener alone gives false, shortener with payapp gives true.
    // At whisper or quiet even a gift or remote rail gives false.
    const std::vector<Case> cases = {
        {"hold", {"gift"}, true},
        {"FULL", {"Crypto"}, true},
        {"", {"clipboard"}, true},
        {"hold", {"remote_session"}, true},
        {"hold", {"money"}, true},
        {"hold", {"shortener", "payapp"}, true},
        {"whisper", {"gift"}, false},
        {"quiet", {"remote"}, false},
        {"hold", {"shortener"}, false},
        {"hold", {}, false},
        {"hold", {"clipboard_crypto"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.band);
        EXPECT_EQ(money_or_remote_check(c.band, c.rails), c.expected);
    }
}

TEST(PauseSensorPref, OnUnlessThePersonTurnedItOff) {
    // Read before this test stores anything, so this is the answer for a missing value: on.
    EXPECT_TRUE(hide_sensors_pref());
    persist::patch(persist::state::HIDE_SENSORS_ON_CHECK, false);
    EXPECT_FALSE(hide_sensors_pref());
    // The text "no" is not a stored false, so the cover stays on, as it does for null in the table
    // of steps. A damaged setting thus never switches the cover off.
    persist::save_state({{"hide_sensors_on_check", "no"}});  // a hand edit
    EXPECT_TRUE(hide_sensors_pref());
}

}  // namespace
}  // namespace kiv::moment
