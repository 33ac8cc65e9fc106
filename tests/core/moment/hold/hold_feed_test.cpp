// The hold feed over the real stores: a pending pause (the pause store), a site alert (the shared
// alert store), an app on a sensor (an injected status) and stored events (an SQLite event store
// in the test's data folder). Row kinds and their keys, the soft mode's missing tracker rows,
// pending rows first under a short limit and counted beyond it, the clamped limits, and a pulse
// that counts the last 15 minutes whatever the limit.
#include "core/moment/hold/hold_feed.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/moment/hold/feed_outside.h"
#include "core/moment/intake/hold_engine.h"
#include "core/moment/pause/pause_opening.h"
#include "support/fake_clock.h"
#include "support/pause_recorder.h"

namespace kiv::moment {
namespace {

// The tests fill the real stores through these helpers and read them back through feed(), which
// builds the whole feed anew on each call. The sensor status is the one injected source.
class HoldFeedTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(store_.connect().get()); }
    void TearDown() override { store_.close().get(); }

    MoneyPause open_pause(std::string domain) {
        const std::optional<MoneyPause> pause = create_pause({.source = "pause_check",
                                                              .domain = std::move(domain),
                                                              .reason = "gift_card",
                                                              .band = "hold"},
                                                             recorder_.with());
        EXPECT_TRUE(pause);
        return pause.value_or(MoneyPause{});
    }
    // This only hands the event to the store. It may not be written yet when the call returns;
    // feed() waits for that.
    void store_event(std::string type, std::string domain, std::string category) {
        store_.log_event(type, domain, category);
    }
    HoldFeed feed(int limit, std::function<tissue::DeviceStatus()> sensors = {}) {
        // Waiting for the flush here means that every event logged so far is in the database
        // before the feed queries it, so no test has to flush by itself.
        store_.flush().get();
        // Without a status of its own a test gets a device with no app on a sensor, and so no
        // sensor rows.
        if (!sensors) sensors = [] { return tissue::DeviceStatus{}; };
        return build_feed({.store = &store_, .sensor_status = std::move(sensors)}, limit);
    }
    std::vector<std::string> ids(const HoldFeed& feed) const {
        std::vector<std::string> out;
        for (const HoldFeedItem& item : feed.items) out.push_back(item.id);
        return out;
    }

    // Declared first, so it is running before the recorder and the store are built. The fixed
    // start makes every timestamp repeatable.
    test::FakeClock clock_{1766345678.0};
    pause_fakes::PauseRecorder recorder_;
    persist::EventStore store_{30, 3600.0, 2000};
};

TEST_F(HoldFeedTest, EachClassGivesItsRowWithItsOwnKeys) {
    set_quiet_mode("soft");
    store_event("dns_block", "tracker.example", "tracker");  // soft mode: a log row, left out
    clock_.advance(1);
    // The second event stored, hence "evt-2" below; the tracker before it took id 1 even though
    // soft mode shows no row for it.
    store_event("dns_block", "evil.example", "malware");
    clock_.advance(1);
    const MoneyPause pause = open_pause("shop.example");
    clock_.advance(1);
    const std::optional<SiteAlert> alert =
        site_alerts::create_alert("clipboard", {.kind = "lookalike",
                                                .brand = "PayPal",
                                                .domain = "paypa1.example",
                                                .signal = "W1",
                                                .headline = "Hang on. This may not be real PayPal",
                                                .plain = "It looks a bit like PayPal."});
    ASSERT_TRUE(alert);
    clock_.advance(1);
    // The app starts after everything else was stored, yet its row comes third: what waits for an
    // answer goes ahead of what is merely newer.
    tissue::DeviceStatus sensors;
    sensors.in_use = {{.id = "zoom",
                       .name = "Zoom",
                       .in_use = true,
                       .started_at = clock_.now(),
                       .site = " meet.example ",
                       .capability = "webcam",
                       .label = "camera"}};

    const HoldFeed built = feed(40, [&] { return sensors; });
    const Json served = built.to_json();
    // Five things were put in and four rows come out, as the tracker event is left out in soft
    // mode.
    ASSERT_EQ(served["items"].size(), 4u) << served["items"].dump(2);
    // Only the pause and the alert wait for an answer. The live sensor and the blocked event are
    // not counted.
    EXPECT_EQ(built.pending_count, 2);
    // Pending first, newest first; then the rest newest first.
    EXPECT_EQ(ids(built),
              (std::vector<std::string>{alert->id, pause.id, "sensor-webcam-zoom", "evt-2"}));

    const Json& site = served["items"][0];
    EXPECT_EQ(site["hold_class"], "site");
    EXPECT_EQ(site["action"], "ask");
    EXPECT_EQ(site["category"], "lookalike");
    EXPECT_EQ(site["kind"], "lookalike");
    EXPECT_EQ(site["cta_primary"], "Keep me safe");
    EXPECT_EQ(site["cta_secondary"], "Go on");
    // An alert can be answered straight away, while the pause in the next row asks for its ritual
    // first.
    EXPECT_EQ(site["require_ritual"], false);

    const Json& money = served["items"][1];
    EXPECT_EQ(money["hold_class"], "money");
    EXPECT_EQ(money["status"], "pending");
    EXPECT_EQ(money["require_ritual"], true);
    EXPECT_EQ(money["domain"], "shop.example");
    EXPECT_EQ(money["headline"], pause.headline);
    EXPECT_EQ(money["timestamp"], pause.created_at);
    EXPECT_EQ(money["cta_primary"], "Open note");
    EXPECT_EQ(money["cta_secondary"], "Keep me safe");
    EXPECT_EQ(money["kicker"], "KIV");
    EXPECT_EQ(money["card_plain"], pause.plain);
    EXPECT_EQ(money["checklist"].size(), 3u);
    EXPECT_EQ(money["slm_label"], "Ask Kiv");
    EXPECT_EQ(money["fire_drill"], false);
    EXPECT_TRUE(money["bridge"].is_object());

    // The row's id joins the capability and the app's id: "webcam" and "zoom" give
    // "sensor-webcam-zoom". The words shown use the label, "camera", instead.
    const Json& sensor = served["items"][2];
    // The status gave the site as " meet.example "; it is trimmed both in the sentence and in the
    // domain field.
    EXPECT_EQ(sensor["headline"], "Zoom is using your camera. meet.example");
    EXPECT_EQ(sensor["plain"], "An app is using your camera right now.");
    EXPECT_EQ(sensor["domain"], "meet.example");
    EXPECT_EQ(sensor["status"], "live");
    EXPECT_EQ(sensor["category"], "camera");
    EXPECT_EQ(sensor["source"], "device_privacy");
    EXPECT_EQ(sensor["cta_primary"], "See devices");
    // The key is missing here, whereas the blocked malware row below has it as an empty string. A
    // reader of the feed has to cope with both.
    EXPECT_FALSE(sensor.contains("cta_secondary"));

    const Json& attack = served["items"][3];
    EXPECT_EQ(attack["hold_class"], "whisper");
    EXPECT_EQ(attack["status"], "quiet");
    // For a stored event the source is the type it was logged with.
    EXPECT_EQ(attack["source"], "dns_block");
    EXPECT_EQ(attack["headline"], "You're okay");
    EXPECT_EQ(attack["plain"],
              "Something tried evil.example. Kiv blocked it. I'll remember this one. You're okay.");
    EXPECT_EQ(attack["cta_primary"], "You're okay");
    EXPECT_EQ(attack["cta_secondary"], "");
    // The bare row number, matching the digits in the row's id "evt-2".
    EXPECT_EQ(attack["event_id"], 2);
    EXPECT_EQ(attack["grew"], false);
    EXPECT_EQ(attack["hits"], 1);

    // The tracker row left out of the rows still counts in the pulse.
    EXPECT_EQ(built.pulse.state, "check_open");
    // The alert is newer and heads the rows, but the tray title names the pause's host.
    EXPECT_EQ(built.pulse.tray_title, "Hang on · shop.example");
    // The tracker is the one quiet clear. The malware event is in the same window and is not
    // counted among them, nor listed in quiet_today.
    EXPECT_EQ(built.pulse.session.quiet_clears, 1);
    ASSERT_EQ(built.pulse.quiet_today.size(), 1u);
    EXPECT_EQ(built.pulse.quiet_today[0].domain, "tracker.example");
    EXPECT_EQ(served["assurance"], built.pulse.status_line);
    EXPECT_EQ(served["quiet_mode"], "soft");
    EXPECT_EQ(served["scope"]["quiet_mode"], "soft");
    EXPECT_TRUE(served["scope"]["capabilities"].is_object()) << served["scope"].dump();
}

// The tray polls the feed every few seconds; the scope card is made again only after its
// 30 s, or at once when the mode or a count it shows changed.
TEST_F(HoldFeedTest, TheScopeCardIsKeptAWhileItsInputsStand) {
    set_quiet_mode("soft");
    // Each call builds a complete feed, so two equal times mean that the second feed reused the
    // card made for the first.
    const auto checked_at = [&] { return feed(40).to_json()["scope"]["checked_at"]; };
    const Json first = checked_at();
    ASSERT_TRUE(first.is_number()) << feed(40).to_json()["scope"].dump();
    // One second short of its time the card is kept. The two seconds added next take it one second
    // past, and a new checked_at appears.
    clock_.advance(SCOPE_CARD_SECONDS - 1);
    EXPECT_EQ(checked_at(), first) << "made again within its time";
    clock_.advance(2);
    const Json later = checked_at();
    EXPECT_NE(later, first);
    // This second matters: a card made again at the same instant would carry the same checked_at
    // and look like the kept one. It is also far too short for the card to run out, so only the
    // new event can explain the change.
    clock_.advance(1);
    store_event("dns_block", "doubleclick.net", "ads");
    const Json scope = feed(40).to_json()["scope"];
    EXPECT_NE(scope["checked_at"], later) << "a new tracker count makes it again";
    EXPECT_TRUE(scope["capabilities"].is_object());
    // The clock stands still here, so the changed mode alone must replace the card; a kept one
    // would still say "soft".
    set_quiet_mode("strict");
    EXPECT_EQ(feed(40).to_json()["scope"]["quiet_mode"], "strict");
}

TEST_F(HoldFeedTest, EventRowsWordTheirCategoryAndAskOnlyWhereTheModeAsks) {
    set_quiet_mode("strict");
    store_event("dns_block", "doubleclick.net", "tracker");
    clock_.advance(1);
    // The later event, so it comes first in the feed. Its empty domain is worded as "unknown" in
    // the row.
    store_event("proxy_block", "", "custom");
    const HoldFeed built = feed(40);
    const Json served = built.to_json();
    ASSERT_EQ(served["items"].size(), 2u);
    const Json& custom = served["items"][0];
    EXPECT_EQ(custom["action"], "ask");
    EXPECT_EQ(custom["plain"], "unknown. custom");
    EXPECT_EQ(custom["cta_primary"], "Go on");
    EXPECT_EQ(custom["cta_secondary"], "Stop this");
    EXPECT_EQ(custom["status"], "logged");
    // Strict mode still only logs a tracker, but it shows the row, where soft mode leaves it out.
    // A log row has nothing to answer, so its button text is empty.
    const Json& tracker = served["items"][1];
    EXPECT_EQ(tracker["hold_class"], "network");
    EXPECT_EQ(tracker["action"], "log");
    // The expected headline comes from the same function the feed uses, so this checks that the
    // right event reaches it and not the wording itself.
    EXPECT_EQ(tracker["headline"],
              headline_for_event({.domain = "doubleclick.net", .category = "tracker"}));
    EXPECT_EQ(tracker["plain"], "doubleclick.net. tracker");
    EXPECT_EQ(tracker["cta_primary"], "");
}

TEST_F(HoldFeedTest, PendingPausesComeFirstUnderAShortLimitAndAreAllCounted) {
    set_quiet_mode("normal");
    std::vector<std::string> pauses;
    for (const char* host : {"a.example", "b.example", "c.example"}) {
        // Inserting at the front gives c, b, a, the order in which the feed lists pending pauses.
        pauses.insert(pauses.begin(), open_pause(host).id);  // newest first
        clock_.advance(1);
    }
    // All ten events are newer than the pauses. Sorting by time alone would fill a short feed with
    // trackers and push the pauses out.
    for (int i = 0; i < 10; ++i) {
        store_event("dns_block", "t" + std::to_string(i) + ".example", "tracker");
        clock_.advance(1);
    }
    // Three pauses take the first places and leave two for events, beginning with the newest,
    // evt-10.
    const HoldFeed five = feed(5);
    ASSERT_EQ(five.items.size(), 5u);
    const std::vector<std::string> five_ids = ids(five);
    EXPECT_EQ(std::vector<std::string>(five_ids.begin(), five_ids.begin() + 3), pauses);
    EXPECT_EQ(five.items[3].id, "evt-10");
    EXPECT_EQ(five.pending_count, 3);

    // The limit now cuts off the oldest pause, a.example, but the count still says 3, so pending
    // pauses are counted before the rows are cut.
    const HoldFeed two = feed(2);
    EXPECT_EQ(ids(two), std::vector<std::string>(pauses.begin(), pauses.begin() + 2));
    EXPECT_EQ(two.pending_count, 3);
    EXPECT_EQ(two.pulse.state, "check_open");
    EXPECT_EQ(two.pulse.tray_title, "Hang on · c.example");
}

TEST_F(HoldFeedTest, TheLimitIsClampedAndNeverReadsEveryEvent) {
    set_quiet_mode("normal");
    // 45 lies between the default of 40 and the ceiling of 200, so a fallback to the default shows
    // 40 rows and a limit at the ceiling shows all 45.
    for (int i = 0; i < 45; ++i)
        store_event("dns_block", "t" + std::to_string(i) + ".example", "tracker");
    struct Case {
        std::optional<std::int64_t> asked;
        int limit;
        std::size_t rows;
    };
    // No limit, zero and negative numbers fall back to 40, numbers from 1 to 200 stand, and 5000
    // comes down to 200.
    const Case cases[] = {{std::nullopt, 40, 40}, {0, 40, 40},    {-1, 40, 40},
                          {-1000000, 40, 40},     {1, 1, 1},      {7, 7, 7},
                          {200, 200, 45},         {5000, 200, 45}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked ? std::to_string(*c.asked) : "none");
        EXPECT_EQ(feed_limit(c.asked), c.limit);
        // The raw number goes into the feed, so this proves that the feed clamps it by itself. A
        // missing limit cannot be passed as an int and is checked only through feed_limit.
        if (c.asked) {
            EXPECT_EQ(feed(static_cast<int>(*c.asked)).items.size(), c.rows);
        }
    }
}

TEST_F(HoldFeedTest, ThePulseCountsTheLast15MinutesWhateverTheLimit) {
    set_quiet_mode("normal");
    store_event("dns_block", "old.example", "malware");
    // 15 minutes are 900 seconds, so the malware event is one second too old for the pulse.
    clock_.advance(901);
    for (int i = 0; i < 12; ++i)
        store_event("dns_block", "t" + std::to_string(i) + ".example", "tracker");
    // Limit 1 shows a single row and the pulse must still count 12, so it cannot be derived from
    // the rows already cut to the limit.
    for (const int limit : {1, 5, 40}) {
        SCOPED_TRACE(limit);
        const HoldFeed built = feed(limit);
        EXPECT_EQ(built.pulse.session.quiet_clears, 12);
        EXPECT_EQ(built.pulse.session.blocks, 12);
        // Zero shows that the old malware event fell out of the window, even at limit 40, where
        // there is room for its row.
        EXPECT_EQ(built.pulse.session.malware_or_miner, 0);
        // The list of quiet rows has its own cap, while quiet_clears above still gives the full
        // 12.
        EXPECT_EQ(built.pulse.quiet_today.size(), QUIET_ROWS_MAX);
    }
}

}  // namespace
}  // namespace kiv::moment
