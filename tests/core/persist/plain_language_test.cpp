/*
 * Checks how event rows become sentences for a person to read. aggregate_events() takes rows as
 * JSON or as EventRow values and folds repeated ones into groups with a count, a time span and a
 * client; translate_event() and event_tip() word a single event.
 */
#include "core/persist/plain_language.h"

#include <gtest/gtest.h>

namespace kiv::persist {
namespace {

TEST(PlainLanguage, FoldsRepeatedRowsIntoOneLineWithACount) {
    // Newest first, as the activity list reads them.
    const Json rows = Json::parse(R"([
        {"domain": "px.tracky.example", "category": "tracker", "type": "dns_block", "client_ip": "10.0.0.2", "timestamp": 300},
        {"domain": "pay.example", "category": "money", "type": "hold_pause", "timestamp": 250},
        {"domain": "px.tracky.example", "category": "tracker", "type": "dns_block", "client_ip": "10.0.0.9", "timestamp": 500},
        {"domain": "px.tracky.example", "category": "tracker", "type": "dns_block", "timestamp": 100},
        {"category": "tracker"}
    ])");
    const std::vector<EventGroup> groups = aggregate_events(rows);
    // Three of the five rows share domain, category and type; the row without a domain stays apart
    // although it is a tracker too.
    ASSERT_EQ(groups.size(), 3u);

    const EventGroup& tracker = groups[0];
    EXPECT_EQ(tracker.count, 3);
    EXPECT_EQ(tracker.description, "Stopped Tracky. (3 times)");
    // The group's times arrive as 300, 500 and 100, so the latest time and its client are found by
    // comparing timestamps, not by taking the first row.
    EXPECT_EQ(tracker.latest_timestamp, 500);
    EXPECT_EQ(tracker.earliest_timestamp, 100);
    EXPECT_EQ(tracker.client_ip, "10.0.0.9");  // the newest row's client
    // The count goes into the description only; the tip keeps the bare sentence.
    EXPECT_EQ(tracker.tip.what, "Stopped Tracky.");

    EXPECT_EQ(groups[1].count, 1);
    EXPECT_EQ(groups[1].description, "Kiv Check.");  // no count suffix for one row
    EXPECT_EQ(groups[1].client_ip, "local");

    // A row that lacks members reads as unknown / event / local / 0.
    EXPECT_EQ(groups[2].domain, "unknown");
    EXPECT_EQ(groups[2].type, "event");
    EXPECT_EQ(groups[2].latest_timestamp, 0);
    EXPECT_EQ(groups[2].description, "I noted event for unknown.");

    // A null value gives no groups, just as an empty array does.
    EXPECT_TRUE(aggregate_events(Json()).empty());
    EXPECT_TRUE(aggregate_events(Json::array()).empty());
}

TEST(PlainLanguage, WordsOneEventThroughTheVoiceLibrary) {
    EXPECT_EQ(translate_event("dns_block", "evil.example", "malware", nullptr),
              "Something tried evil.example. Kiv blocked it. You're okay.");
    EXPECT_EQ(event_tip("user_block", "x.example", "custom").what, "You blocked this.");
    const EventRow row{.id = 1,
                       .timestamp = 10,
                       .type = "dns_allow",
                       .domain = "ok.example",
                       .category = "browse"};
    // Both rows carry id 1 and still count as two, so a row passed twice is not dropped as a
    // duplicate.
    EXPECT_EQ(aggregate_events(std::vector<EventRow>{row, row}).at(0).description,
              "Kiv let ok.example load. (2 times)");
}

}  // namespace
}  // namespace kiv::persist
