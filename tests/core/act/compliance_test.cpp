// The compliance record and the retention setting, over the test's own state file and a real
// event store.
#include "core/act/compliance.h"

#include <gtest/gtest.h>

#include "core/persist/app_state.h"
#include "core/persist/event_store_support.h"
#include "core/tissue/privacy_notice.h"
#include "support/fake_clock.h"

namespace kiv::act {
namespace {

// Requested days are held to the range 1 to 365: 0 and -3 become 1, 400 becomes 365, and 21 passes
// unchanged. The clamped number, not the requested one, must then appear in the result, its note,
// the saved state and the open store alike.
TEST(Compliance, RetentionIsClampedStoredAndGivenToTheStore) {
    // The store starts at 30 days, a value no case ends on, so a match in the first pass proves
    // that the setting reached it.
    auto store = test::open_store(30);
    ASSERT_TRUE(store);
    const struct {
        long long asked;
        int kept;
    } cases[] = {{0, 1}, {400, 365}, {-3, 1}, {21, 21}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        const RetentionResult result = set_retention_days(c.asked, store.get());
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.retention_days, c.kept);
        EXPECT_EQ(result.to_json()["retention_note"],
                  "Blocked-event history is kept locally and rotated after " +
                      std::to_string(c.kept) + " days.");
        EXPECT_EQ(persist::get(persist::state::EVENT_RETENTION_DAYS), c.kept);
        EXPECT_EQ(persist::get(persist::state::EVENT_RETENTION_CHOSEN), true);
        EXPECT_EQ(store->retention_days(), c.kept);
        EXPECT_EQ(retention_in_force(store.get()), c.kept);
    }
    // Waits for the store to finish closing before the test lets go of it.
    store->close().get();
}

TEST(Compliance, AStoredRetentionReadsClampedOrAsTheDefault) {
    // Values that are not numbers read as the default of 14, and true is among them, so it is not
    // taken as 1. Numbers are clamped on reading, and 30.7 loses its fraction.
    const struct {
        Json stored;
        int read;
    } cases[] = {{"abc", 14}, {0, 1}, {400, 365}, {true, 14}, {30.7, 30}, {nullptr, 14}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        Json updates = Json::object();
        // Writes the raw value straight into the state, going round the clamp in
        // set_retention_days, so the reading side has to cope with it alone.
        updates["event_retention_days"] = c.stored;
        persist::save_state(updates);
        EXPECT_EQ(get_retention_days(), c.read);
        // With no store to ask, the retention in force is the one read from the saved state.
        EXPECT_EQ(retention_in_force(nullptr), c.read);
    }
}

TEST(Compliance, TheRecordNamesEveryStoreAndTheAcknowledgement) {
    // The clock must be in place before the notice is acknowledged, because that moment is
    // recorded. The half second checks that both the date text and the stored timestamp drop the
    // fraction.
    test::FakeClock clock(1766318400.5);  // 2025-12-21 12:00:00 UTC
    ASSERT_TRUE(tissue::acknowledge_privacy_notice().ok);
    // Differs from the default of 14, so the record must have read the saved setting.
    persist::patch(persist::state::EVENT_RETENTION_DAYS, 30);
    const Json record = compliance_record(nullptr);
    EXPECT_EQ(record["generated_at"], "2025-12-21T12:00:00+00:00");
    EXPECT_EQ(record["privacy_acknowledged"], true);
    EXPECT_EQ(record["privacy_acknowledged_at"], 1766318400);
    EXPECT_EQ(record["retention_days"], 30);
    std::vector<std::string> ids;
    for (const Json& row : record["data_inventory"]) ids.push_back(row["id"]);
    // Compares the ids as a list, so their order is fixed as well as their presence.
    EXPECT_EQ(ids, (std::vector<std::string>{"events", "log_head", "app_state", "trap_memory",
                                             "cloaked_remember"}));
    EXPECT_EQ(record["data_inventory"][0]["fields"].size(), 10u);
    // Two-line lists stay lists, not a one-member object.
    EXPECT_TRUE(record["regulatory_role"]["subprocessors"].is_array());
    EXPECT_TRUE(record["not_personal_data"].is_array());
    EXPECT_EQ(record["your_rights"].size(), 5u);
    EXPECT_EQ(record["erase_scopes"]["all"],
              "History plus learning plus feed highlights and cloak cache");
}

}  // namespace
}  // namespace kiv::act
