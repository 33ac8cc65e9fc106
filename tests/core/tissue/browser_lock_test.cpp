// The browser-wide lock over a real hive with Chrome and Edge consent entries: what each change
// writes on both browsers, the flags kept in the state file, and an answer that says when the
// lock never reached the browsers.
#include "core/tissue/browser_lock.h"

#include <gtest/gtest.h>

#include "core/persist/app_state.h"
#include "core/tissue/consent_store.h"
#include "platform/fault_injection.h"
#include "platform/program_folders.h"

namespace kiv::tissue {
namespace {

const std::string CHROME = "Software\\Policies\\Google\\Chrome";
const std::string EDGE = "Software\\Policies\\Microsoft\\Edge";

std::string entry(const char* capability, const char* exe) {
    return std::string(CAPABILITY_ROOT) + "\\" + capability + "\\NonPackaged\\C:#Apps#" + exe;
}

class BrowserLock : public testing::Test {
protected:
    void SetUp() override {
        for (const char* capability : {"webcam", "microphone", "location"})
            for (const char* exe : {"chrome.exe", "msedge.exe", "brave.exe"})
                ASSERT_TRUE(registry_.create_key(entry(capability, exe)).ok());
    }
    void TearDown() override { platform::faults::clear("registry.set_value"); }
    std::string consent(const char* capability, const char* exe) const {
        const auto read = registry_.get_value(entry(capability, exe), "Value");
        return read.ok() ? read.value.data : "-";
    }
    std::string policy(const std::string& root, const char* name) const {
        const auto read = registry_.get_value(root, name);
        return read.ok() ? std::to_string(read.value.number) : "-";
    }
    platform::Registry registry_{platform::data_folder() / "lock-hive"};
};

TEST_F(BrowserLock, EachChangeWritesEverySensorOnBothBrowsers) {
    const BrowserLockChange locked = set_lock(registry_, true, std::nullopt, true);
    EXPECT_TRUE(locked.ok);
    EXPECT_EQ(locked.locks, (BrowserLocks{true, false, true}));
    EXPECT_EQ(locked.message,
              "Browser updated. Chrome and Edge hide camera, location for every site. Kiv applies "
              "it live.");
    for (const std::string& root : {CHROME, EDGE}) {
        SCOPED_TRACE(root);
        EXPECT_EQ(policy(root, "VideoCaptureAllowed"), "0");
        EXPECT_EQ(policy(root, "DefaultGeolocationSetting"), "2");
        EXPECT_EQ(policy(root, "AudioCaptureAllowed"), "-");
    }
    for (const char* exe : {"chrome.exe", "msedge.exe"}) {
        SCOPED_TRACE(exe);
        EXPECT_EQ(consent("webcam", exe), "Deny");
        EXPECT_EQ(consent("location", exe), "Deny");
        EXPECT_EQ(consent("microphone", exe), "Allow");
    }
    EXPECT_EQ(consent("webcam", "brave.exe"), "-");  // the lock covers Chrome and Edge only
    EXPECT_EQ(persist::get(persist::state::CHROME_DEVICE_LOCKS),
              (Json{{"camera", true}, {"mic", false}, {"location", true}}));

    // No flag given: the same flags, written again.
    EXPECT_EQ(set_lock(registry_, std::nullopt, std::nullopt, std::nullopt).locks,
              (BrowserLocks{true, false, true}));
    const BrowserLockChange open = set_lock(registry_, false, false, false);
    EXPECT_EQ(open.message, "Browser camera, mic, and location are open again.");
    EXPECT_EQ(policy(CHROME, "VideoCaptureAllowed"), "-");
    EXPECT_EQ(consent("webcam", "msedge.exe"), "Allow");
}

TEST_F(BrowserLock, AStoredValueThatIsNoMapReadsUnlocked) {
    persist::save_state({{"chrome_device_locks", "yes"}});
    EXPECT_EQ(get_locks(), BrowserLocks{});
    persist::save_state({{"chrome_device_locks", {{"camera", true}, {"mic", 0}}}});
    EXPECT_EQ(get_locks(), (BrowserLocks{true, false, false}));
}

// Nothing written anywhere is never told as done; a policy value alone is enough where the
// browsers have no consent entry.
TEST_F(BrowserLock, ALockThatReachedNoBrowserSaysSo) {
    platform::faults::fail_always("registry.set_value", ErrorCode::access_denied);
    const BrowserLockChange failed = set_lock(registry_, true, std::nullopt, std::nullopt);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.message, "Could not write the browser hide on this PC.");
    EXPECT_TRUE(failed.locks.camera_locked);  // the wish is kept for the next change
    platform::faults::clear("registry.set_value");

    ASSERT_TRUE(registry_.delete_key(std::string(CAPABILITY_ROOT)).ok());
    EXPECT_TRUE(set_lock(registry_, true, std::nullopt, std::nullopt).ok);
    EXPECT_EQ(policy(EDGE, "VideoCaptureAllowed"), "0");
}

}  // namespace
}  // namespace kiv::tissue
