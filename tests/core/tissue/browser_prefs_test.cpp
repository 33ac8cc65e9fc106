// The Preferences writer over real profile folders in the test's folder: the person's keys and
// their order survive, the exceptions come and go with the list, the first backup is the
// person's own file for good, and a running browser's file is left for later.
#include "core/tissue/browser_prefs.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "platform/program_folders.h"
#include "support/fake_clock.h"

namespace kiv::tissue {
namespace {
namespace fs = std::filesystem;

// Adjacent raw strings join into one line of JSON. The person's own camera key, the empty cookies
// map and the top-level zoom number are there so that a writer which rebuilt the file instead of
// editing it would lose something the tests look for.
const char* const PERSON_FILE =
    R"({"browser":{"window":1},"profile":{"name":"Me","content_settings":{"exceptions":)"
    R"({"media_stream_camera":{"https://mine.example:443,*":{"setting":1}},"cookies":{}}}},"zoom":2})";

// The fixture gives each test a Chrome profile that has a Preferences file and an Edge target
// whose Default folder is absent until a test creates it.
class BrowserPrefs : public testing::Test {
protected:
    void SetUp() override {
        root_ = platform::data_folder() / "profiles";
        fs::create_directories(root_ / "chrome" / "Default");
        fs::create_directories(root_ / "edge");  // no Default profile: skipped
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs against a
        // missing Chrome file.
        ASSERT_TRUE(write_file_atomic(chrome_file(), PERSON_FILE).ok());
        // The third member of each profile is the process name that a test puts in
        // targets_.running to make that browser count as open.
        targets_ = {.profiles = {{"Chrome", root_ / "chrome" / "Default", {"chrome"}},
                                 {"Edge", root_ / "edge" / "Default", {"msedge"}}},
                    .backup_folder = root_ / "backups"};
    }
    fs::path chrome_file() const { return root_ / "chrome" / "Default" / "Preferences"; }
    // Reads the file from disk on each call, so an expectation sees what was really written. A
    // missing or unparsable file gives a default Json instead of a failure here.
    Json chrome() const {
        return parse_json(read_file(chrome_file()).value_or("")).value_or(Json());
    }
    Json exceptions(const char* map) const {
        return chrome()["profile"]["content_settings"]["exceptions"][map];
    }
    // Collects the keys in iteration order, which lets a test compare order as well as content.
    static std::vector<std::string> keys(const Json& object) {
        std::vector<std::string> out;
        for (const auto& [key, value] : object.items()) out.push_back(key);
        return out;
    }

    // The quarter second shows up in last_modified: 1700000000.25 seconds becomes the text
    // 1700000000250, in milliseconds.
    test::FakeClock clock_{1'700'000'000.25};
    fs::path root_;
    PrefsTargets targets_;
};

TEST_F(BrowserPrefs, ExceptionKeysCoverBothSchemesWithAndWithoutThePort) {
    // Two schemes, times the subdomain pattern or the bare host, times no port or port 443, make
    // eight keys. The capitals and the leading www are dropped first, and http is paired with 443
    // as well. Later tests count on this eight.
    EXPECT_EQ(
        content_setting_keys("WWW.Shop.Example"),
        (std::vector<std::string>{"https://[*.]shop.example,*", "https://[*.]shop.example:443,*",
                                  "https://shop.example,*", "https://shop.example:443,*",
                                  "http://[*.]shop.example,*", "http://[*.]shop.example:443,*",
                                  "http://shop.example,*", "http://shop.example:443,*"}));
    EXPECT_TRUE(content_setting_keys("").empty());
}

TEST_F(BrowserPrefs, ThePersonsKeysStayInOrderAndTheCoversComeAndGo) {
    const PrefsStep first = write_preferences(targets_, {{.host = "shop.example", .camera = true}});
    EXPECT_TRUE(first.ok);
    EXPECT_TRUE(first.wrote);
    EXPECT_FALSE(first.deferred);
    EXPECT_EQ(keys(chrome()), (std::vector<std::string>{"browser", "profile", "zoom"}));
    EXPECT_EQ(chrome()["profile"]["name"], "Me");
    const Json camera = exceptions("media_stream_camera");
    // Eight keys for shop.example plus the one the person already had.
    ASSERT_EQ(camera.size(), 9u);
    EXPECT_EQ(camera.begin().key(), "https://mine.example:443,*");  // the person's own first
    EXPECT_EQ(camera["http://shop.example:443,*"],
              (Json{{"last_modified", "1700000000250"}, {"setting", 2}}));
    EXPECT_TRUE(exceptions("media_stream_mic").empty());

    // Camera to mic: the camera keys go, the mic keys come.
    ASSERT_TRUE(write_preferences(targets_, {{.host = "shop.example", .mic = true}}).ok);
    // The second list still names shop.example but asks only for the mic, so a host that stays on
    // the list must also lose the keys of a sensor it no longer asks for.
    EXPECT_EQ(keys(exceptions("media_stream_camera")),
              std::vector<std::string>{"https://mine.example:443,*"});
    EXPECT_EQ(exceptions("media_stream_mic").size(), 8u);
    // Off the list: its keys go, the person's stay.
    ASSERT_TRUE(write_preferences(targets_, {}).ok);
    EXPECT_TRUE(exceptions("media_stream_mic").empty());
    EXPECT_EQ(exceptions("media_stream_camera").size(), 1u);
    // The cookies map is empty and no cover uses it, yet it has to survive three writes.
    EXPECT_TRUE(chrome()["profile"]["content_settings"]["exceptions"].contains("cookies"));
    // The backup is the person's own file, not Kiv's first output.
    EXPECT_EQ(read_file(root_ / "backups" / "kiv_prefs_Chrome.bak"), std::string(PERSON_FILE));
    // Edge has no Default folder in this test, so there was no file to back up.
    EXPECT_FALSE(fs::exists(root_ / "backups" / "kiv_prefs_Edge.bak"));
}

TEST_F(BrowserPrefs, ARunningBrowsersFileWaitsAndItsLeftHostsAreRemembered) {
    ASSERT_TRUE(write_preferences(targets_, {{.host = "shop.example", .camera = true}}).ok);
    targets_.running = {"chrome"};
    // The empty list asks for shop.example's keys to be removed, but the open browser holds that
    // back.
    const PrefsStep running = write_preferences(targets_, {});
    EXPECT_TRUE(running.browser_open);
    EXPECT_TRUE(running.deferred);
    EXPECT_FALSE(running.wrote);
    EXPECT_EQ(exceptions("media_stream_camera").size(), 9u);  // untouched while it runs
    targets_.running.clear();
    // This list does not name shop.example either, so the writer must have kept the host from the
    // earlier steps to know which eight keys to remove. The count falls from 9 to 1.
    ASSERT_TRUE(write_preferences(targets_, {}).wrote);
    EXPECT_EQ(exceptions("media_stream_camera").size(), 1u);
}

TEST_F(BrowserPrefs, AProfileWithoutAFileGetsAFreshOneAndABrokenFileIsNeverReplaced) {
    fs::create_directories(root_ / "edge" / "Default");
    ASSERT_TRUE(write_file_atomic(chrome_file(), "{not json").ok());
    const PrefsStep step = write_preferences(targets_, {{.host = "shop.example", .camera = true}});
    // One step covers both browsers: Chrome's broken file makes ok false, while Edge's new file
    // still makes wrote true. A failure in one profile must not stop the other.
    EXPECT_FALSE(step.ok);
    EXPECT_TRUE(step.wrote);
    EXPECT_EQ(read_file(chrome_file()), std::string("{not json"));
    const Json edge = parse_json(read_file(root_ / "edge" / "Default" / "Preferences").value_or(""))
                          .value_or(Json());
    // Both sensor maps are created in the fresh file, although the list asks for the camera alone.
    EXPECT_EQ(keys(edge["profile"]["content_settings"]["exceptions"]),
              (std::vector<std::string>{"media_stream_camera", "media_stream_mic"}));
}

}  // namespace
}  // namespace kiv::tissue
