// How sensor rows name and word their apps: the display-name rules over consent-store ids, the
// browser and game tests, the FILETIME conversion, the sentences, and which location apps count
// as running.
#include "core/tissue/sensor_names.h"

#include <gtest/gtest.h>

namespace kiv::tissue {
namespace {

// Feeds tables of consent-store ids, names and uses to the naming functions and compares exact
// results. An id gives a display name, id and name together give the kind of actor, and name,
// label, actor and use give the sentence a person reads. The location test also passes in the
// programs that are running. Whole sentences are compared, so a change of wording has to be made
// here too.
TEST(SensorNames, ConsentStoreIdsGetTheirDisplayNames) {
    // A desktop id is cut to its last # part without .exe, and a space goes in before each inner
    // capital, which turns ObsStudio into Obs Studio but OBS into O B S. The Microsoft ids lose
    // their prefix and everything from the underscore on, including a !App ending.
    // Contoso.App_abc123 comes back whole.
    const struct {
        const char* id;
        const char* name;
    } cases[] = {
        {"", "Unknown app"},
        {"   ", "Unknown app"},
        {"C:#Program Files#Google#Chrome#Application#chrome.exe", "Chrome"},
        {"C:#Program Files#Zoom#bin#Zoom.exe", "Zoom"},
        {"C:#Tools#ObsStudio.exe", "Obs Studio"},
        {"C:#Tools#OBS.exe", "O B S"},
        {"Microsoft.WindowsCamera_8wekyb3d8bbwe", "Windows Camera"},
        {"Microsoft.SkypeApp_kzf8qxf38zg5c", "Skype App"},
        {"Contoso.App_abc123", "Contoso.App_abc123"},
        {"Microsoft.WindowsCamera_8wekyb3d8bbwe!App", "Windows Camera"},
        {"#usr#bin#cheese", "cheese"},
        {"plainname", "plainname"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(friendly_app_name(c.id), c.name);
    }
}

TEST(SensorNames, BrowsersAndGamesAreToldBySubstringsOfTheIdAndName) {
    // The second row has no browser in its id and still counts as one, because the name is
    // searched too.
    const struct {
        const char* id;
        const char* name;
        const char* actor;
    } cases[] = {
        {"C:#Program Files#Google#Chrome#Application#chrome.exe", "Chrome", "browser"},
        {"C:#apps#launcher.exe", "uses msedge.exe inside", "browser"},
        {"C:#Games#Steam#steam.exe", "Steam", "game"},
        {"C:#dev#communityengine.exe", "x", "game"},  // "unity" inside a longer word
        {"C:#Apps#Notes.exe", "Notes", "app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(classify_actor(c.id, c.name), c.actor);
    }
}

TEST(SensorNames, FiletimesBecomeUnixSecondsAndNonPositiveOnesNone) {
    EXPECT_EQ(filetime_to_unix(std::nullopt), std::nullopt);
    EXPECT_EQ(filetime_to_unix(0), std::nullopt);
    EXPECT_EQ(filetime_to_unix(-5), std::nullopt);
    // A FILETIME counts 100-nanosecond ticks from 1601, and 11644473600 seconds lie between then
    // and 1970, so this value is Unix time zero. The extra 5000000 ticks in the next check are
    // half a second.
    EXPECT_DOUBLE_EQ(*filetime_to_unix(116444736000000000), 0.0);
    EXPECT_DOUBLE_EQ(*filetime_to_unix((1766345678LL + 11644473600LL) * 10000000LL + 5000000),
                     1766345678.5);
}

TEST(SensorNames, RowsAreWordedByLabelActorAndUse) {
    // A game is marked after its name, while the browser rows get a second sentence that is worded
    // differently for location.
    const struct {
        const char* label;
        const char* actor;
        bool in_use;
        const char* plain;
    } cases[] = {
        {"camera", "app", true, "Zoom is using your camera right now."},
        {"camera", "app", false, "Zoom used your camera recently."},
        {"microphone", "game", true, "Zoom (game) is using your microphone right now."},
        {"screen", "browser", true,
         "Zoom is using your screen right now. A site in the browser may be involved."},
        {"location", "browser", false,
         "Zoom used your location recently. A website in that browser may have asked for it."},
        {"location", "game", true, "Zoom (game) is using your location right now."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(actor_plain("Zoom", c.label, c.in_use, c.actor), c.plain);
    }
    // A known site takes the place of "right now" or "recently" and is trimmed first. An empty one
    // falls back to the sentence without a site.
    EXPECT_EQ(plain_with_site("Chrome", "camera", true, "browser", " meet.example.com "),
              "Chrome is using your camera. You were on meet.example.com.");
    EXPECT_EQ(plain_with_site("Chrome", "camera", false, "browser", "shop.example"),
              "Chrome used your camera. You were on shop.example.");
    EXPECT_EQ(plain_with_site("Chrome", "camera", false, "browser", ""),
              "Chrome used your camera recently.");
}

TEST(SensorNames, LocationAppsCountAsRunningByExeBrowserOrWindowsApp) {
    // The second row's exe is not in this set, but its name in lower case plus ".exe" gives
    // tracker.exe, which is.
    const std::set<std::string> running = {"chrome.exe", "maps.exe", "tracker.exe"};
    const struct {
        const char* id;
        const char* name;
        bool alive;
    } cases[] = {
        {"C:#Apps#tracker.exe", "Tracker", true},
        {"C:#Apps#other.exe", "Tracker", true},  // the name plus ".exe" runs
        {"C:#Program Files#Google#Chrome#Application#chrome.exe", "Chrome", true},
        {"Microsoft.WindowsMaps_8wekyb3d8bbwe", "Windows Maps", true},
        {"Microsoft.BingWeather_8wekyb3d8bbwe", "Bing Weather", false},
        {"C:#Apps#idle.exe", "Idle", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(location_actor_alive(c.id, c.name, running), c.alive);
        // With nothing running no row may count, not even the browser or the Windows app.
        EXPECT_FALSE(location_actor_alive(c.id, c.name, {}));
    }
}

}  // namespace
}  // namespace kiv::tissue
