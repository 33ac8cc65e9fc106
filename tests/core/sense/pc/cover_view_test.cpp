/*
 * Checks how cover_snapshot turns the answers in a CoverSources into layers, a count of layers
 * that are on, a headline and the spoken lines. Tests that need known answers start from all_on,
 * replace the callbacks they care about, take a snapshot and look layers up by id. The reach
 * answer decides whether the DNS, proxy and advertising ID callbacks may count at all, so tests
 * about those settings pass FULL_REACH. The last test passes no sources and so reads the machine
 * it runs on.
 */
#include "core/sense/pc/cover_view.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/test_os.h"

namespace kiv::sense {
namespace {

// Every question answers "on"; the tests take away what they look at.
CoverSources all_on(platform::SystemReach reach) {
    // The sources are callbacks, not values, so a test can replace one after this returns and
    // before the snapshot is taken. Empty feeder rows and an ok status with nothing in use still
    // count as on: they mean the PC was looked at and found quiet.
    CoverSources sources;
    sources.reach = [reach] { return reach; };
    sources.system_dns = [] {
        return trackers::SystemShieldState{.enabled = true, .dns_routed = true};
    };
    sources.proxy_active = [] { return true; };
    sources.ad_id = [] { return trackers::AdIdStatus{.ad_id_off = true}; };
    sources.connections_readable = [] { return true; };
    sources.feeder_rows = [] { return std::vector<FeederRow>{}; };
    sources.device_status = [] { return tissue::DeviceStatus{.ok = true}; };
    return sources;
}

constexpr platform::SystemReach FULL_REACH{true, true, true};

// Copies the layers, so the map stays valid after a temporary view is gone. Should two layers
// share an id, the later one would win.
std::map<std::string, CoverLayer> by_id(const CoverView& view) {
    std::map<std::string, CoverLayer> layers;
    for (const CoverLayer& layer : view.layers) layers[layer.id] = layer;
    return layers;
}

// The Linux build writes these settings into stand-ins only; Windows hands them to the system.
TEST(CoverView, OnlyTheWindowsBuildReachesThePcsSettings) {
    const platform::SystemReach reach = platform::system_reach();
    EXPECT_EQ(reach.proxy_settings, test::windows_backend());
    EXPECT_EQ(reach.adapter_dns, test::windows_backend());
    EXPECT_EQ(reach.advertising_id, test::windows_backend());
}

TEST(CoverView, SettingsThatDoNotReachThePcAreNeverClaimed) {
    CoverSources sources = all_on(platform::SystemReach{});
    int asked = 0;
    // The comma operator raises the counter and then yields true, so the source would still claim
    // an active proxy if it were asked.
    sources.proxy_active = [&asked] { return ++asked, true; };
    const CoverView view = cover_snapshot(sources);

    // Zero calls shows that reach is tested before the question: a setting that cannot reach the
    // PC is not even read, and its true answer cannot leak into the view.
    EXPECT_EQ(asked, 0);
    auto layers = by_id(view);
    for (const char* id : {"system_dns", "system_proxy", "ad_id"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(layers[id].checked);
        EXPECT_FALSE(layers[id].on);
        EXPECT_EQ(layers[id].plain, "");
    }
    EXPECT_TRUE(layers["all_processes"].on);
    EXPECT_TRUE(layers["sensors"].on);
    // Only all_processes and sensors stay on, since neither depends on the three reach flags;
    // hence 2 and the more modest headline.
    EXPECT_EQ(view.layers_on, 2);
    EXPECT_EQ(view.headline, "Kiv is on for this PC.");
    EXPECT_EQ(view.lines, (std::vector<std::string>{"No trackers from apps on this PC right now.",
                                                    "No camera or mic in use right now."}));
}

TEST(CoverView, ReachedSettingsCountWithTheirLinesInLayerOrder) {
    CoverSources sources = all_on(FULL_REACH);
    sources.system_dns = [] { return trackers::SystemShieldState{}; };  // Full PC DNS off
    const CoverView view = cover_snapshot(sources);

    // An assertion that stops the test, because the indexing below would run past the end of a
    // shorter vector.
    ASSERT_EQ(view.layers.size(), 5u);
    const std::vector<std::string> order = {"system_dns", "system_proxy", "ad_id", "all_processes",
                                            "sensors"};
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(view.layers[i].id, order[i]);
    EXPECT_FALSE(view.layers[0].on);
    EXPECT_EQ(view.layers[0].plain, "Full PC DNS is off. Turn on in Settings for every app.");
    // Five layers less the DNS layer, which the default shield state leaves off.
    EXPECT_EQ(view.layers_on, 4);
    EXPECT_EQ(view.headline, "Kiv covers Windows on this PC. Not just your browser.");
    // Four layers are on but three lines are expected: the sensors line, which the test above gets
    // as its second, is absent here. The text of the DNS layer that is off stays in its plain
    // field and does not enter the lines.
    EXPECT_EQ(view.lines, (std::vector<std::string>{
                              "Windows proxy path uses Kiv.",
                              "Windows advertising ID is off while Kiv is on.",
                              "No trackers from apps on this PC right now.",
                          }));
}

TEST(CoverView, EachLayerFollowsItsOwnQuestion) {
    struct Case {
        const char* name;
        std::function<void(CoverSources&)> change;
        const char* id;
        // Whether the question could be answered, apart from the answer itself. The unreadable
        // connection table and the unread device status give checked false, on false and no text,
        // while a proxy that is off gives checked true and on false.
        bool checked;
        bool on;
        const char* plain;
    };
    const std::vector<Case> cases = {
        {"dns by port forward",
         [](CoverSources& s) {
             // Listening stands in for dns_routed, which this state leaves at its default: either
             // one, together with enabled, turns the layer on.
             s.system_dns = [] {
                 return trackers::SystemShieldState{.enabled = true, .listening = true};
             };
         },
         "system_dns", true, true, "Whole-PC DNS goes through Kiv."},
        {"dns on but routed nowhere",
         [](CoverSources& s) {
             s.system_dns = [] { return trackers::SystemShieldState{.enabled = true}; };
         },
         "system_dns", true, false, "Full PC DNS is off. Turn on in Settings for every app."},
        {"proxy not Kiv's", [](CoverSources& s) { s.proxy_active = [] { return false; }; },
         "system_proxy", true, false, "Kiv proxy is not active."},
        {"advertising id on",
         [](CoverSources& s) { s.ad_id = [] { return trackers::AdIdStatus{}; }; }, "ad_id", true,
         false, ""},
        {"tracker paths",
         [](CoverSources& s) { s.feeder_rows = [] { return std::vector<FeederRow>(2); }; },
         "all_processes", true, true, "Kiv mapped 2 tracker paths on this PC."},
        {"no connection table",
         [](CoverSources& s) { s.connections_readable = [] { return false; }; }, "all_processes",
         false, false, ""},
        {"sensor in use",
         [](CoverSources& s) {
             s.device_status = [] {
                 tissue::DeviceStatus status{.ok = true};
                 // The layer is on with or without a sensor in use; one entry here changes only
                 // the text expected from it.
                 status.in_use.push_back({.id = "zoom", .name = "Zoom", .in_use = true});
                 return status;
             };
         },
         "sensors", true, true, "Kiv is watching camera and mic on Windows."},
        {"status unread",
         [](CoverSources& s) { s.device_status = [] { return tissue::DeviceStatus{}; }; },
         "sensors", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so a replaced callback does not carry over to the next one.
        CoverSources sources = all_on(FULL_REACH);
        c.change(sources);
        const CoverLayer layer = by_id(cover_snapshot(sources))[c.id];
        EXPECT_EQ(layer.checked, c.checked);
        EXPECT_EQ(layer.on, c.on);
        EXPECT_EQ(layer.plain, c.plain);
    }
}

TEST(CoverView, ServesCountAndUseOnlyOnTheirLayers) {
    const Json served = cover_snapshot(all_on(FULL_REACH)).to_json();
    EXPECT_EQ(served["scope"], "windows_os");
    // A count of 0 must still be served as a number, as it tells a reader that the check ran and
    // found nothing.
    EXPECT_EQ(served["layers"][3]["count"], 0);
    EXPECT_EQ(served["layers"][4]["using"], false);
    EXPECT_FALSE(served["layers"][0].contains("count"));
    EXPECT_FALSE(served["layers"][0].contains("using"));
    EXPECT_EQ(served["layers_on"], 5);
}

TEST(CoverView, ProgramSourcesReadThisPcWithoutClaimingStandIns) {
    const CoverView view = cover_snapshot();
    auto layers = by_id(view);
    EXPECT_FALSE(layers["system_proxy"].on);
    EXPECT_FALSE(layers["ad_id"].on);
    EXPECT_FALSE(layers["system_dns"].on);
    EXPECT_TRUE(layers["all_processes"].checked);  // /proc is real here
}

}  // namespace
}  // namespace kiv::sense
