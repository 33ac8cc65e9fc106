// The apply of the site-hide list over a real hive and profile folder: the fingerprint skip,
// each failure answering what was really done and being tried again, a running browser waiting,
// and the live cut that puts every consent entry back as it stood.
#include "core/tissue/sensor_cover.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "core/tissue/consent_store.h"
#include "core/tissue/device_hide.h"
#include "platform/atomic_file.h"
#include "platform/fault_injection.h"
#include "platform/program_folders.h"

namespace kiv::tissue {
namespace {
namespace fs = std::filesystem;

// Runs the soft apply of the site-hide list against a private registry and a profile folder, and
// checks what each pass reports and leaves behind. A test adds hides, says which browsers run and
// which sensors are live, and calls the apply, which asks for both through callbacks. A pass that
// fully lands is remembered, so the same list is skipped next time unless it is empty. During a
// live cut the waiting callback records both browsers' consent values, which are then compared
// with those left afterwards.
const std::string CHROME_ENTRY = std::string(CAPABILITY_ROOT) +
                                 "\\webcam\\NonPackaged\\C:#Program Files#Google#Chrome#"
                                 "Application#chrome.exe";
// The # signs stand for the backslashes of the program's path, which a registry key name can't
// contain.
const std::string EDGE_ENTRY = std::string(CAPABILITY_ROOT) +
                               "\\webcam\\NonPackaged\\C:#Program Files#Microsoft#Edge#"
                               "Application#msedge.exe";

class SensorCover : public testing::Test {
protected:
    void SetUp() override {
        profile_ = platform::data_folder() / "profiles" / "chrome" / "Default";
        fs::create_directories(profile_);
        // The callbacks look at the fixture when they are called, so a test can change running_ or
        // status_ after SetUp and the next apply sees the new values.
        targets_ = {.registry = &registry_,
                    .profiles = {{"Chrome", profile_, {"chrome"}}},
                    .running = [this] { return running_; },
                    .backup_folder = platform::data_folder() / "backups",
                    .status = [this] { return status_; },
                    .cut_wait =
                        [this] {
                            // This runs while the cut is in force and is the only view of the
                            // values between the cut and the restore.
                            during_cut_ = {value(CHROME_ENTRY), value(EDGE_ENTRY)};
                        }};
    }
    // Faults are kept outside the fixture, so one left behind by a test that stopped early would
    // break registry writes in the next.
    void TearDown() override {
        platform::faults::clear("registry.create_key");
        platform::faults::clear("registry.set_value");
    }
    // A value that can't be read comes back as "-", which matches neither Allow nor Deny.
    std::string value(const std::string& entry) const {
        const auto read = registry_.get_value(entry, "Value");
        return read.ok() ? read.value.data : std::string("-");
    }
    void set_value(const std::string& entry, const char* text) {
        ASSERT_TRUE(registry_.create_key(entry).ok());
        ASSERT_TRUE(registry_.set_value(entry, "Value", platform::RegValue::of_string(text)).ok());
    }
    // Naming neither camera nor mic hides the location instead. Nothing is applied here, so the
    // test's own apply_soft call is the first to act on the new list.
    static void hide(const char* host, bool camera, bool mic = false) {
        ASSERT_TRUE(add_hide({.host = host,
                              .camera = camera,
                              .mic = mic,
                              .location = !camera && !mic,
                              .apply_now = false})
                        .ok);
    }

    platform::Registry registry_{platform::data_folder() / "cover-hive"};
    fs::path profile_;
    std::set<std::string> running_;
    DeviceStatus status_;
    std::vector<std::string> during_cut_;
    CoverTargets targets_;
};

TEST_F(SensorCover, TheSameListIsWrittenOnceButTheEmptyListEveryTime) {
    hide("shop.example", true);
    const SensorCoverResult first = apply_soft(targets_);
    EXPECT_TRUE(first.applied);
    EXPECT_FALSE(first.skipped);
    EXPECT_EQ(first.browser_open, false);
    EXPECT_EQ(first.message, "Camera, mic, and location cover is on for those sites.");
    EXPECT_TRUE(first.enterprise_video_audio);
    const SensorCoverResult second = apply_soft(targets_);
    EXPECT_TRUE(second.skipped);
    EXPECT_FALSE(second.applied);
    EXPECT_EQ(second.message, "Sensor cover already matches this PC.");
    ASSERT_TRUE(remove_hide("shop.example").ok);
    // Removing the only host leaves the list empty. The second pass has the same empty list as the
    // first and must still run.
    for (int pass = 0; pass < 2; ++pass) EXPECT_FALSE(apply_soft(targets_).skipped) << pass;
}

TEST_F(SensorCover, AFailedOrWaitingPassIsNeverTakenForDoneAndRunsAgain) {
    // The first two rows differ only in the profile folder: with it the pass counts as applied
    // although the policy write failed, and without it nothing lands. In the third row both can be
    // written, but the running browser has to restart before the pass is complete.
    const struct {
        const char* what;
        bool registry_fails;
        bool profile;  // a profile folder to write
        bool running;
        bool applied;
        bool restart;
        const char* message;
    } cases[] = {
        {"policy and profile fail", true, true, false, true, false,
         "Camera, mic, and location cover is on for those sites."},
        {"policy fails, no profile", true, false, false, false, false,
         "Could not write sensor cover for those sites on this PC."},
        {"browser running", false, true, true, true, true,
         "Camera, mic, and location cover is on for those sites. Close and reopen the browser "
         "to finish it."},
    };
    hide("shop.example", true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.profile) fs::remove_all(profile_);
        running_ = c.running ? std::set<std::string>{"chrome"} : std::set<std::string>{};
        if (c.registry_fails)
            platform::faults::fail_always("registry.create_key", ErrorCode::access_denied);
        // The second pass shows whether the first was remembered: if it had been, this one would
        // come back as skipped.
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass);
            const SensorCoverResult result = apply_soft(targets_);
            EXPECT_FALSE(result.skipped);
            EXPECT_EQ(result.applied, c.applied);
            EXPECT_EQ(result.needs_browser_restart, c.restart);
            EXPECT_EQ(result.enterprise_video_audio, !c.registry_fails);
            EXPECT_EQ(result.message, c.message);
        }
        // The fault and the folder are put back before the next row, or one row's failure would
        // carry over into it.
        platform::faults::clear("registry.create_key");
        fs::create_directories(profile_);
    }
    // With everything in place the pass lands, and only then is it remembered.
    running_.clear();
    // The list has not changed since the first row, so this pass can only run if none of the six
    // before it was remembered.
    EXPECT_FALSE(apply_soft(targets_).skipped);
    EXPECT_TRUE(apply_soft(targets_).skipped);
}

TEST_F(SensorCover, TheLiveCutPutsEachEntryBackAndCutsOnlyTheLiveBrowser) {
    set_value(CHROME_ENTRY, "Deny");  // a browser-wide lock stood before the cut
    set_value(EDGE_ENTRY, "Allow");
    // The live row matches the hide in both site and capability, which the cut depends on.
    status_.in_use = {{.id = "C:#Program Files#Google#Chrome#Application#chrome.exe",
                       .name = "Chrome",
                       .actor = "browser",
                       .in_use = true,
                       .site = "shop.example",
                       .capability = "webcam",
                       .label = "camera"}};
    hide("shop.example", true);
    const SensorCoverResult result = apply_soft(targets_);
    EXPECT_TRUE(result.live_cut);
    EXPECT_EQ(result.message, "Camera and mic cover is on for those sites. Kiv cut the live feed.");
    // Chrome reads Deny here with or without a cut. What this half proves is the restore, which
    // would lift the earlier lock if it simply wrote Allow; the half below starts from Allow and
    // so shows the cut itself.
    EXPECT_EQ(during_cut_, (std::vector<std::string>{"Deny", "Allow"}));
    EXPECT_EQ(value(CHROME_ENTRY), "Deny");
    EXPECT_EQ(value(EDGE_ENTRY), "Allow");

    // Unlocked before: Deny during the cut, Allow after.
    set_value(CHROME_ENTRY, "Allow");
    // A new host changes the list, so this pass isn't taken for the one already done.
    hide("pay.example", true);
    status_.in_use[0].site = "pay.example";
    ASSERT_TRUE(apply_soft(targets_).live_cut);
    EXPECT_EQ(during_cut_, (std::vector<std::string>{"Deny", "Allow"}));
    EXPECT_EQ(value(CHROME_ENTRY), "Allow");
}

TEST_F(SensorCover, NoCutWithoutAnExactLiveMatch) {
    set_value(CHROME_ENTRY, "Allow");
    const SensorUseRow chrome{.id = "C:#Program Files#Google#Chrome#Application#chrome.exe",
                              .actor = "browser",
                              .in_use = true,
                              .capability = "webcam",
                              .label = "camera"};
    // Each row misses in its own way: the hide covers only location, the live site is a subdomain
    // of the hidden host, or the live sensor is not the hidden one. Each also has its own host, so
    // the list changes and the pass really runs.
    const struct {
        const char* what;
        const char* hidden;
        bool camera;
        bool mic;
        std::string site;
        std::string capability;
    } cases[] = {
        {"location only", "a.example", false, false, "a.example", "location"},
        {"a live subdomain", "b.example", true, false, "www2.b.example", "webcam"},
        {"mic hidden, camera live", "c.example", false, true, "c.example", "webcam"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hide(c.hidden, c.camera, c.mic);
        SensorUseRow row = chrome;
        row.site = c.site;
        row.capability = c.capability;
        row.label = c.capability == "webcam" ? "camera" : c.capability;
        status_.in_use = {row};
        during_cut_.clear();
        EXPECT_FALSE(apply_soft(targets_).live_cut);
        // An empty record means the cut's wait was never reached. Chrome's value alone would not
        // show that, because a cut puts it back.
        EXPECT_TRUE(during_cut_.empty());
        EXPECT_EQ(value(CHROME_ENTRY), "Allow");
    }
}

TEST_F(SensorCover, TheWordsOfACoverNameTheSiteAsGiven) {
    hide("shop.example", true);
    // Unlike the live cut, these words also cover a subdomain: pay.shop.example falls under the
    // hidden shop.example. Case doesn't matter for the match but is kept in the sentence, while
    // the outer spaces are dropped.
    const SensorUseRow use{
        .actor = "browser", .site = " Pay.Shop.Example ", .capability = "webcam"};
    EXPECT_EQ(look_for_use(use), "Camera is turned off for Pay.Shop.Example.");
    SensorUseRow app = use;
    app.actor = "app";
    EXPECT_EQ(look_for_use(app), std::nullopt);
    // Only the camera was hidden for this host, so a microphone use on the same site gets no
    // words.
    SensorUseRow mic = use;
    mic.capability = "microphone";
    EXPECT_EQ(look_for_use(mic), std::nullopt);
}

}  // namespace
}  // namespace kiv::tissue
