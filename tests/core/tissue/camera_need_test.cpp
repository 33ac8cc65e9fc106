// The sensor-need call: known video calls by host tail and by exact app name (never by a part of
// a name), the call of one use by rule order, the PC's best call by rank with its fallbacks to a
// site cover and to a recent telling call.
#include "core/tissue/camera_need.h"

#include <gtest/gtest.h>

#include "core/tissue/upper_peers.h"
#include "support/fake_clock.h"

namespace kiv::tissue {
namespace {

// Builds a row that is in use, by default from a browser called Chrome. A test that needs an idle
// row has to clear in_use itself.
SensorUseRow use(std::string capability, std::string site, std::string name = "Chrome",
                 std::string actor = "browser") {
    // Braced initialisers run in written order, so id copies name before the next line moves from
    // it. Building id after that move would read an emptied string.
    return {.id = name + ".exe",
            .name = std::move(name),
            .actor = std::move(actor),
            .in_use = true,
            .site = std::move(site),
            .capability = std::move(capability)};
}

TEST(CameraNeed, KnownCallsAreTailsOfCallHostsAndExactAppNames) {
    // Covers a plain host, a www prefix, a further subdomain, a full address with scheme and path,
    // and capitals with a trailing dot.
    for (const char* host : {"meet.google.com", "www.zoom.us", "us04web.zoom.us",
                             "https://teams.microsoft.com/l/meetup", "DISCORD.GG."}) {
        SCOPED_TRACE(host);
        EXPECT_TRUE(is_known_call_host(host));
    }
    // The match must start at a dot, so notzoom.us fails. The call host must also come last, and
    // google.com is only the parent of a call host, not one itself.
    for (const char* host : {"", "notzoom.us", "zoom.us.evil.example", "google.com"}) {
        SCOPED_TRACE(host);
        EXPECT_FALSE(is_known_call_host(host));
    }
    // Spaces, case and a .exe ending are ignored, and a path is cut to its last part whether # or
    // a backslash separates it.
    for (const char* app : {"Zoom", " microsoft teams ", "C:#Program Files#Zoom#bin#Zoom.exe",
                            "C:\\Apps\\Teams.exe", "discord"}) {
        SCOPED_TRACE(app);
        EXPECT_TRUE(is_known_call_app(app));
    }
    // A name chosen to hold a token is no call.
    for (const char* app : {"", "Steams", "zoomer.exe", "teams-helper", "Free Zoom Installer"}) {
        SCOPED_TRACE(app);
        EXPECT_FALSE(is_known_call_app(app));
    }
}

TEST(CameraNeed, OneUseIsCalledByRuleOrder) {
    // The peer below reads this variable by reference, so each case can switch the rush on or off
    // without binding again.
    bool rush = false;
    bind_upper_peers({.rush_stack_active = [&] { return rush; }});
    // The first three cases have the rush on and still walk, which shows that a known call and an
    // idle row are decided before the rush is considered. The microphone on shop.example then
    // gives check with the rush and starve without it.
    const struct {
        std::vector<SensorUseRow> rows;
        std::string name;
        bool rush;
        Decision decision;
        bool stacked;
        const char* fact;
        const char* label;
        const char* host;
    } cases[] = {
        {{use("webcam", "meet.google.com")},
         "",
         true,
         Decision::walk,
         false,
         "known_call",
         "camera",
         "meet.google.com"},
        {{use("microphone", "", "Zoom", "app")},
         "Zoom",
         true,
         Decision::walk,
         false,
         "known_call",
         "microphone",
         ""},
        {{[] {
             // The idle row names shop.example, but the expected host is empty: a site that is not
             // using the sensor is not reported, while the label still says camera.
             SensorUseRow off = use("webcam", "shop.example");
             off.in_use = false;
             return off;
         }()},
         "",
         true,
         Decision::walk,
         false,
         "none_spiked",
         "camera",
         ""},
        {{use("microphone", "www.shop.example")},
         "",
         true,
         Decision::check,
         true,
         "windows_in_use",
         "microphone",
         "shop.example"},
        {{use("microphone", "shop.example")},
         "",
         false,
         Decision::starve,
         false,
         "windows_in_use",
         "microphone",
         "shop.example"},
        {{use("graphicsCaptureProgrammatic", "shop.example")},
         "",
         false,
         Decision::starve,
         false,
         "windows_in_use",
         "screen",
         "shop.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fact + std::string(" ") + c.label);
        rush = c.rush;
        // The name is filled only in the Zoom case, where the row has no site and the app's name
        // has to identify the call.
        const CameraNeedCall call = site_wants_camera(
            CameraNeedAsk{.in_use = c.rows, .actor = "", .name = c.name, .allow_look = false});
        EXPECT_EQ(call.decision, c.decision);
        EXPECT_EQ(call.stacked, c.stacked);
        // Only starve and check count as a need; walk never does, even though a known call really
        // is using the sensor.
        EXPECT_EQ(call.needed, c.decision == Decision::starve || c.decision == Decision::check);
        EXPECT_EQ(call.known_call, std::string(c.fact) == "known_call");
        EXPECT_EQ(call.fact, c.fact);
        EXPECT_EQ(call.reason, c.fact);
        EXPECT_EQ(call.label, c.label);
        EXPECT_EQ(call.host, c.host);
        EXPECT_FALSE(call.kicker.empty());
    }
    // The bound lambda refers to the local rush, so it must be unbound before this function
    // returns.
    bind_upper_peers({});
}

// A successful read; with no rows it means that nothing is in use, not that the status is unknown.
DeviceStatus live(std::vector<SensorUseRow> rows) { return {.ok = true, .in_use = rows}; }

TEST(CameraNeed, ThePcsCallIsTheBestLiveCallThenACoverThenARecentOne) {
    // pc_camera_need remembers a telling call between the steps below, so their order matters, and
    // the fake clock decides how old that memory is.
    test::FakeClock clock;
    bind_upper_peers(
        {.remote_host = [](std::string_view host) { return host == "remote.example"; }});
    const std::vector<SiteHide> none;

    // The remote host comes second in the rows yet wins, because its check outranks the starve of
    // shop.example.
    CameraNeedCall best = pc_camera_need(
        live({use("webcam", "shop.example"), use("webcam", "remote.example")}), none);
    EXPECT_EQ(best.decision, Decision::check);
    EXPECT_EQ(best.host, "remote.example");
    EXPECT_EQ(best.hides, 0);

    best = pc_camera_need(live({use("webcam", "one.example"), use("webcam", "two.example")}), none);
    EXPECT_EQ(best.decision, Decision::starve);
    EXPECT_EQ(best.host, "one.example") << "the first of the top rank";

    best = pc_camera_need(live({use("webcam", "meet.google.com")}), none);
    EXPECT_EQ(best.decision, Decision::walk);
    EXPECT_TRUE(best.known_call) << "the known call replaced the remembered starve";
    EXPECT_EQ(best.fact, "known_call");

    // Nothing is live, so the cover supplies the call. Its host loses the www, and hides counts
    // the one cover.
    best = pc_camera_need(live({}), std::vector<SiteHide>{{.host = "www.hidden.example"}});
    EXPECT_EQ(best.decision, Decision::starve);
    EXPECT_EQ(best.fact, "hid_site");
    EXPECT_EQ(best.host, "hidden.example");
    EXPECT_EQ(best.hides, 1);

    // The step before ended in a starve from a cover, and that is not carried over either once the
    // cover is gone.
    best = pc_camera_need(live({}), none);
    EXPECT_EQ(best.decision, Decision::walk) << "a known call's walk is never carried over";
    EXPECT_EQ(best.fact, "none_spiked");

    // The result is ignored; the call is made so that its starve is remembered for the next steps.
    pc_camera_need(live({use("webcam", "shop.example")}), none);
    clock.advance(600);
    best = pc_camera_need(live({}), none);
    EXPECT_EQ(best.decision, Decision::starve);
    EXPECT_EQ(best.host, "shop.example");
    // The age is now 600 + 360 = 960 seconds. Had the read at 600 renewed the memory, it would be
    // only 360 seconds old and still count, so reading it does not extend its life.
    clock.advance(360);
    best = pc_camera_need(live({}), none);
    EXPECT_EQ(best.decision, Decision::walk);
    EXPECT_EQ(best.fact, "none_spiked");
    bind_upper_peers({});
}

}  // namespace
}  // namespace kiv::tissue
