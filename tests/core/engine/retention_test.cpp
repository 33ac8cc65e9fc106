// Event retention: the person's choice wins, otherwise settings.yaml decides; 1 to 365 days.
#include "core/engine/retention.h"

#include <gtest/gtest.h>

#include "core/persist/app_state.h"

namespace kiv::core {
namespace {

TEST(Retention, ThePersonsChoiceWinsElseTheSettings) {
    struct Case {
        const char* name;
        Json state;     // saved before the start; null: no state file
        Json settings;  // event_retention_days of the settings
        int kept;
    };
    const std::vector<Case> cases = {
        {"no state file", nullptr, 30, 30},
        {"a stored value the person never chose", {{"event_retention_days", 20}}, 30, 30},
        {"the person's choice",
         {{"event_retention_days", 20}, {"event_retention_chosen", true}},
         30,
         20},
        {"a chosen 0 means unset",
         {{"event_retention_days", 0}, {"event_retention_chosen", true}},
         400,
         365},
        {"a stored 0, settings of 400", {{"event_retention_days", 0}}, 400, 365},
        {"settings below one day", nullptr, 0, 1},
        {"settings that are no number", nullptr, "a month", 14},
        {"settings as a whole float", nullptr, 21.0, 21},
        {"a chosen value above a year",
         {{"event_retention_days", 1000}, {"event_retention_chosen", true}},
         30,
         365},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(persist::state_path());
        if (!c.state.is_null()) persist::save_state(c.state);
        Json config = default_config();
        config["event_retention_days"] = c.settings;
        EXPECT_EQ(start_retention_days(EngineConfig(config)), c.kept);
        // The value in force is written back; the mark of a choice is left as it was.
        EXPECT_EQ(persist::get(persist::state::EVENT_RETENTION_DAYS), c.kept);
        const Json chosen = persist::get(persist::state::EVENT_RETENTION_CHOSEN);
        EXPECT_EQ(chosen.is_boolean() && chosen.get<bool>(),
                  c.state.is_object() && c.state.contains("event_retention_chosen"));
    }
}

// After an engine start has written the settings' value back, a changed setting still counts.
TEST(Retention, TheSettingStaysLiveAcrossStarts) {
    Json config = default_config();
    config["event_retention_days"] = 30;
    EXPECT_EQ(start_retention_days(EngineConfig(config)), 30);
    config["event_retention_days"] = 60;
    EXPECT_EQ(start_retention_days(EngineConfig(config)), 60);

    EXPECT_EQ(choose_retention_days(500), 365);
    EXPECT_EQ(start_retention_days(EngineConfig(config)), 365);
    EXPECT_EQ(choose_retention_days(-3), 1);
    EXPECT_EQ(start_retention_days(EngineConfig(config)), 1);
}

}  // namespace
}  // namespace kiv::core
