// The per-app covers over the real state file and a hive with a consent store: the program file
// name, the list's merges and refusals, Deny winning over Allow, every dropped row giving its
// sensors back, and no consent entry made up where there is no store.
#include "core/tissue/device_app_hide.h"

#include <gtest/gtest.h>

#include "core/tissue/consent_store.h"
#include "platform/program_folders.h"

namespace kiv::tissue {
namespace {

const std::string NON_PACKAGED = std::string(CAPABILITY_ROOT) + "\\webcam\\NonPackaged\\";
const std::string MIC_NON_PACKAGED = std::string(CAPABILITY_ROOT) + "\\microphone\\NonPackaged\\";

TEST(NormalizeExe, GivesTheLowerCaseFileName) {
    const struct {
        const char* text;
        const char* exe;
    } cases[] = {
        {"C:#Program Files#Zoom#Zoom.exe", "zoom.exe"},
        {"C:\\Tools\\Recorder.EXE", "recorder.exe"},
        {"  APP.EXE ", "app.exe"},
        {"Microsoft.WindowsCamera_8wekyb3d8bbwe", "microsoft.windowscamera_8wekyb3d8bbwe"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(normalize_exe(c.text), c.exe);
    }
}

class AppCovers : public testing::Test {
protected:
    void SetUp() override {
        for (const char* entry : {"C:#Tools#rec.exe", "C:#Other#rec.exe", "C:#Tools#xrec.exe"}) {
            ASSERT_TRUE(registry_.create_key(NON_PACKAGED + entry).ok());
            ASSERT_TRUE(registry_.create_key(MIC_NON_PACKAGED + entry).ok());
        }
    }
    std::string value(const std::string& entry) const {
        const auto read = registry_.get_value(entry, "Value");
        return read.ok() ? read.value.data : "-";
    }
    platform::Registry registry_{platform::data_folder() / "app-hive"};
};

TEST_F(AppCovers, RefusalsAndMergesFollowTheList) {
    EXPECT_EQ(add_app_hide(registry_, {.camera = true}).error, "Unknown app");
    EXPECT_EQ(add_app_hide(registry_, {.exe = "rec.exe"}).error,
              "Pick scams, trackers, don't block, or a sensor");
    ASSERT_TRUE(add_app_hide(registry_, {.exe = "Rec.exe", .reach = "scams"}).ok);
    const AppHideChange camera = add_app_hide(registry_, {.app_id = "rec.exe", .camera = true});
    ASSERT_TRUE(camera.ok);
    ASSERT_EQ(camera.hides.size(), 1u);
    EXPECT_EQ(camera.hides[0].reach, "scams");  // kept
    EXPECT_TRUE(camera.hides[0].camera);
    EXPECT_EQ(camera.cover->message, "App sensor cover updated for 1 app.");
    EXPECT_EQ(reach_for_process("REC.EXE"), AppReach::scams);
    EXPECT_EQ(reach_for_process("C:\\Else\\rec.exe"), AppReach::scams);
    EXPECT_EQ(reach_for_process("xrec.exe"), AppReach::none);

    const AppHideChange allow = add_app_hide(registry_, {.exe = "rec.exe", .reach = "allow"});
    EXPECT_FALSE(allow.hides[0].camera);  // "don't block" clears the sensors
    EXPECT_EQ(value(NON_PACKAGED + "C:#Tools#rec.exe"), "Allow");
    EXPECT_EQ(allow.cover->message, "No app sensor covers on this PC.");
}

TEST_F(AppCovers, DenyWinsAndEveryDroppedRowGivesItsSensorsBack) {
    ASSERT_TRUE(add_app_hide(registry_, {.exe = "rec.exe", .camera = true, .mic = true}).ok);
    ASSERT_TRUE(
        add_app_hide(registry_, {.app_id = "C:#Other#rec.exe", .exe = "other.exe", .reach = "both"})
            .ok);
    // The second row's direct entry is also the first row's: it stays denied.
    EXPECT_EQ(value(NON_PACKAGED + "C:#Other#rec.exe"), "Deny");
    EXPECT_EQ(value(NON_PACKAGED + "C:#Tools#rec.exe"), "Deny");
    EXPECT_EQ(value(NON_PACKAGED + "C:#Tools#xrec.exe"), "-");  // never matched
    ASSERT_TRUE(
        add_app_hide(registry_, {.app_id = "tools.rec", .exe = "rec2.exe", .camera = true}).ok);

    // Both rows of rec.exe's file name or id go; each gives back what it hid.
    const AppHideChange removed = remove_app_hide(registry_, "C:#Other#rec.exe", "rec.exe");
    ASSERT_TRUE(removed.ok);
    EXPECT_EQ(removed.hides.size(), 1u);
    EXPECT_EQ(value(NON_PACKAGED + "C:#Tools#rec.exe"), "Allow");
    EXPECT_EQ(value(MIC_NON_PACKAGED + "C:#Tools#rec.exe"), "Allow");
    EXPECT_EQ(value(NON_PACKAGED + "C:#Other#rec.exe"), "Allow");
    EXPECT_EQ(remove_app_hide(registry_, "", "rec.exe").error, "App not on your hide list");
}

TEST(AppCoversWithoutAStore, NoEntryIsMadeUp) {
    platform::Registry registry(platform::data_folder() / "bare-hive");
    const AppHideChange added =
        add_app_hide(registry, {.app_id = "C:#Tools#rec.exe", .camera = true});
    ASSERT_TRUE(added.ok);
    EXPECT_FALSE(added.cover->applied);
    EXPECT_FALSE(consent_store_available(registry));
    EXPECT_EQ(look_for_app_use({.id = "C:#Tools#rec.exe", .actor = "app", .capability = "webcam"}),
              std::nullopt);
}

}  // namespace
}  // namespace kiv::tissue
