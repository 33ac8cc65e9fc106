// The single-instance and compile locks over the platform's named locks.
#include "core/trackers/instance/session_mutex.h"

#include <gtest/gtest.h>

#include "platform/fault_injection.h"
#include "support/log_capture.h"

namespace kiv::trackers {
namespace {

TEST(SessionMutex, OneEnginePerSession) {
    // Another copy holds the lock: this one does not get it.
    auto other = platform::try_acquire(LOCAL_NAME);
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(acquire_local());
    EXPECT_FALSE(holds_local());
    release_local();  // nothing to release, and the other copy keeps its lock
    EXPECT_FALSE(platform::try_acquire(LOCAL_NAME).ok());

    // Once it is gone (or died: the kernel drops its lock), the lock is taken over.
    other.value.release();
    EXPECT_TRUE(acquire_local());
    EXPECT_TRUE(holds_local());
    EXPECT_TRUE(acquire_local());  // asking again while holding it
    EXPECT_FALSE(platform::try_acquire(LOCAL_NAME).ok());
    release_local();
    EXPECT_FALSE(holds_local());
    EXPECT_TRUE(platform::try_acquire(LOCAL_NAME).ok());
}

TEST(SessionMutex, ALockThatCannotBeMadeLetsTheEngineRun) {
    test::LogCapture logs;
    platform::faults::fail_once("named_lock.acquire", ErrorCode::access_denied);
    EXPECT_TRUE(acquire_local());
    EXPECT_TRUE(
        logs.contains("[WARNING] session_mutex: " + platform::lock_failure_line(LOCAL_NAME)));
#ifndef _WIN32
    // The line names the lock file this backend could not take, never a Windows call.
    EXPECT_TRUE(logs.contains("runtime/locks/Local_Kiv."));
    EXPECT_TRUE(logs.contains(".lock for Local\\Kiv"));
    EXPECT_FALSE(logs.contains("CreateMutex"));
#endif
    release_local();
}

TEST(SessionMutex, OneCompileAtATime) {
    EXPECT_EQ(compile_name(), "Global\\Kiv-compile");
    EXPECT_EQ(listen_name(), "Global\\Kiv-listen");
    auto first = try_global(compile_name());
    ASSERT_TRUE(first);
    EXPECT_FALSE(try_global(compile_name()));
    release_global(first);
    EXPECT_FALSE(first);
    auto again = try_global(compile_name());
    EXPECT_TRUE(again);

    // A lock that cannot be made gives none: the compile child skips its build.
    platform::faults::fail_once("named_lock.acquire", ErrorCode::access_denied);
    EXPECT_FALSE(try_global("Global\\Kiv-other"));
    std::optional<platform::NamedLock> none;
    release_global(none);
}

}  // namespace
}  // namespace kiv::trackers
