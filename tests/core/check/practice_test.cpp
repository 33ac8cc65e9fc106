// The practice packs: the kinds a caller may ask for, each pack's one-label host under the
// shared .invalid zone (the Check's practice card, never a fetch), and the rotation.
#include "core/check/practice.h"

#include <gtest/gtest.h>

#include "core/net/public_fetch.h"

namespace kiv::check::practice {
namespace {

TEST(Practice, KindsHostsNamesAndTheRotation) {
    const struct {
        const char* kind;
        std::optional<std::string> pack;
    } kinds[] = {{"pay", "gift"},         {" Fake_Pay ", "gift"},
                 {"fake_link", "link"},   {"fake_download", "download"},
                 {"quiz", "quiz"},        {"ticket", "ticket"},
                 {"phone", std::nullopt}, {"", std::nullopt}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        EXPECT_EQ(pack_for_kind(k.kind), k.pack);
    }
    for (const std::string_view pack : {"gift", "link", "download", "quiz", "sideload", "ticket"}) {
        SCOPED_TRACE(std::string(pack));
        const std::string host = host_for(pack);
        // One label, then the zone: the fire drill builds its one-off host from the label.
        EXPECT_EQ(host.substr(host.find('.') + 1), PRACTICE_ZONE);
        EXPECT_TRUE(net::is_practice_host(host));
    }
    EXPECT_EQ(host_for("GIFT"), host_for("gift"));
    EXPECT_EQ(host_for("nothing"), host_for("link"));
    EXPECT_EQ(pack_name("quiz"), "fake quiz pay");
    EXPECT_EQ(pack_name("ticket"), "ticket queue");
    EXPECT_EQ(pack_name("nothing"), "fake link");

    std::vector<std::string> turns;
    std::string last;
    for (int i = 0; i < 6; ++i) turns.push_back(last = next_kind(last));
    EXPECT_EQ(turns,
              (std::vector<std::string>{"gift", "link", "download", "quiz", "sideload", "gift"}));
    EXPECT_EQ(next_kind("ticket"), "gift");
}

}  // namespace
}  // namespace kiv::check::practice
