// The hold feed's labels: the hold class of a network event, its surface and its weight.
#include "core/moment/hold/hold_classes.h"

#include <gtest/gtest.h>

#include <string>

#include "core/moment/decide/interrupt_policy.h"

namespace kiv::moment {
namespace {

TEST(HoldClasses, HoldClassOfANetworkEventsCategory) {
    const std::pair<std::string, std::string_view> rows[] = {
        {"malware", "whisper"}, {"MALWARE", "whisper"}, {"Miner", "whisper"},
        {"sensor", "sensor"},   {"money", "money"},     {"tracker", "network"},
        {"custom", "network"},  {"anomaly", "network"}, {"browse", "network"},
        {"", "network"},
    };
    for (const auto& [category, hold_class] : rows) {
        SCOPED_TRACE("category '" + category + "'");
        EXPECT_EQ(classify_network(category), hold_class);
    }
}

TEST(HoldClasses, SeverityOfACategoryAndNoneForOneOffTheTable) {
    EXPECT_EQ(severity_of("malware"), 90);
    EXPECT_EQ(severity_of("miner"), 85);
    EXPECT_EQ(severity_of("money"), 80);
    EXPECT_EQ(severity_of("agent"), 70);
    EXPECT_EQ(severity_of("sensor"), 55);
    EXPECT_EQ(severity_of("custom"), 50);
    EXPECT_EQ(severity_of("anomaly"), 40);
    EXPECT_EQ(severity_of("tracker"), 20);
    EXPECT_EQ(severity_of("ad"), std::nullopt);
    EXPECT_EQ(severity_of(""), std::nullopt);
}

TEST(HoldClasses, FeedSurfacesARecentEventAsThePolicyDoes) {
    // The feed's own rows: a live sensor, a malware event it whispers, a money event and a
    // tracker event.
    EXPECT_EQ(should_surface("sensor", "sensor", "soft"), SURFACE_TOAST);
    EXPECT_EQ(should_surface(classify_network("malware"), "malware", "normal"), SURFACE_TOAST);
    EXPECT_EQ(should_surface("money", "money", "soft"), SURFACE_ASK);
    EXPECT_EQ(should_surface(classify_network("tracker"), "tracker", "strict"), SURFACE_LOG);
    EXPECT_EQ(should_surface(classify_network("custom"), "custom", "strict"), SURFACE_ASK);
}

}  // namespace
}  // namespace kiv::moment
