/*
 * Drives the HTTPS stop through its two inputs, the refresh from browser protection and the ads
 * switch, and checks the status each call returns. The state behind them outlives a single call,
 * so what one step sets is what the next one starts from. The first test therefore needs a process
 * in which nothing has refreshed yet.
 */
#include "core/trackers/protection/https_stop.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/json_keys.h"

namespace kiv::trackers::https_stop {
namespace {

constexpr const char* ON_LINE = "HTTPS stays locked. I\xe2\x80\x99m with your browser.";
constexpr const char* OFF_LINE = "Turn Stay with my browser on so I can walk with you.";

TEST(HttpsStop, BeforeTheFirstRefreshTheStatusIsOffWithoutTheRefreshedFields) {
    const HttpsStopStatus before = status();
    EXPECT_FALSE(before.on);
    EXPECT_TRUE(before.ads_on);
    const Json served = before.to_json();
    EXPECT_EQ(test::keys_of(served),
              (std::vector<std::string>{"on", "edge_tracking", "dnt", "ads_on", "plain"}));
    EXPECT_EQ(served["edge_tracking"], "off");
    EXPECT_EQ(served["plain"], OFF_LINE);
}

TEST(HttpsStop, OnOnlyWhileProtectionAndTheAdsCategoryAreBothOn) {
    struct Step {
        const char* name;
        bool set_ads;  // else a refresh from browser protection
        bool flag;
        bool on;
    };
    // Each row builds on the one before, so their order matters: the fifth row turns the stop on
    // with the ads switch alone because protection is still on from the second.
    const std::vector<Step> steps = {
        {"ads switched off before protection reports", true, false, false},
        {"protection on, ads still off", false, true, false},
        {"ads on while protection is on", true, true, true},
        {"ads off while protection is on", true, false, false},
        {"ads on again", true, true, true},
        {"protection off", false, false, false},
        {"ads switched while protection is off", true, true, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const HttpsStopStatus got = s.set_ads ? set_ads_on(s.flag) : refresh(s.flag);
        EXPECT_EQ(got.on, s.on);
        EXPECT_EQ(got.edge_tracking, s.on ? "balanced" : "off");
        EXPECT_EQ(got.plain, s.on ? ON_LINE : OFF_LINE);
        EXPECT_FALSE(got.dnt);
        EXPECT_EQ(got.eased, false);
        EXPECT_EQ(got.do_not_sell, false);
        EXPECT_EQ(status().to_json(), got.to_json());
    }
    // Once the steps have run, eased and do_not_sell are among the keys even though both are
    // false; a false value is served, an unknown one is left out.
    EXPECT_EQ(test::keys_of(status().to_json()),
              (std::vector<std::string>{"on", "edge_tracking", "dnt", "eased", "do_not_sell",
                                        "ads_on", "plain"}));
}

}  // namespace
}  // namespace kiv::trackers::https_stop
