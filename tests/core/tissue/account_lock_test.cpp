// The account-wide lock over a real hive, with and without a consent store in it.
#include "core/tissue/account_lock.h"

#include <gtest/gtest.h>

#include "core/tissue/consent_store.h"
#include "platform/fault_injection.h"
#include "platform/program_folders.h"

namespace kiv::tissue {
namespace {

TEST(AccountLock, WritesTheGivenSensorsAndNamesTheOnesThatFailed) {
    // The arguments after the registry and before the answer are camera, microphone and location,
    // in that order; nullopt leaves a sensor out of both the writes and the answer.
    platform::Registry registry(platform::data_folder() / "account-hive");
    const std::string root(CAPABILITY_ROOT);
    // No consent store: nothing can be locked.
    const AccountLockChange none = set_account_lock(registry, true, std::nullopt, std::nullopt);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.changed, (Json{{"camera", false}}));
    EXPECT_EQ(none.message,
              "Could not lock camera on this Windows account. Try again, or use Hide for a "
              "specific site.");
    // One capability key is enough to make the store exist. Microphone and location have no key of
    // their own yet, so the next change has to create them.
    ASSERT_TRUE(registry.create_key(root + "\\webcam").ok());

    const AccountLockChange locked = set_account_lock(registry, std::nullopt, false, true);
    EXPECT_TRUE(locked.ok);
    EXPECT_EQ(locked.changed, (Json{{"microphone", true}, {"location", true}}));
    EXPECT_EQ(locked.message, "Windows privacy lock updated. Kiv cut live access where it could.");
    // False opens a sensor and true locks it, so one call can do both: microphone gets Allow while
    // location gets Deny.
    EXPECT_EQ(registry.get_value(root + "\\microphone", "Value").value.data, "Allow");
    EXPECT_EQ(registry.get_value(root + "\\location", "Value").value.data, "Deny");
    EXPECT_FALSE(registry.key_exists(root + "\\graphicsCaptureProgrammatic"));

    // Skipping one call lets the camera write through and fails the microphone write after it. The
    // answer as a whole is then not ok, yet camera is still reported as changed and the message
    // names microphone alone.
    platform::faults::inject("registry.set_value", {.skip = 1});
    const AccountLockChange half = set_account_lock(registry, true, true, std::nullopt);
    platform::faults::clear("registry.set_value");
    EXPECT_FALSE(half.ok);
    EXPECT_EQ(half.changed, (Json{{"camera", true}, {"microphone", false}}));
    EXPECT_EQ(half.message,
              "Could not lock microphone on this Windows account. Try again, or use Hide for a "
              "specific site.");
    // With no sensor given there is nothing to report, not even a false entry.
    EXPECT_TRUE(
        set_account_lock(registry, std::nullopt, std::nullopt, std::nullopt).changed.empty());
}

}  // namespace
}  // namespace kiv::tissue
