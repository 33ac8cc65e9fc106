#include "platform/named_lock.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/fault_injection.h"
#include "support/child_process.h"
#include "support/file_mode.h"

namespace kiv::platform {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view NAME = "Local\\Kiv";

// What try_acquire gives in a forked child: 0 held, 1 owned elsewhere, 2 any other failure.
int acquire_in_child(std::string_view name) {
    return test::run_forked([&](test::ForkedChild::Pipe&) {
        const auto got = try_acquire(name);
        return got.ok() && got.value.held()                 ? 0
               : got.status.code == ErrorCode::wait_timeout ? 1
                                                            : 2;
    });
}

TEST(NamedLock, HeldLockKeepsOtherProcessesOutUntilReleased) {
    auto first = try_acquire(NAME);
    ASSERT_TRUE(first.ok()) << first.status.text();
    ASSERT_TRUE(first.value.held());
    EXPECT_EQ(first.value.name(), NAME);

    EXPECT_EQ(acquire_in_child(NAME), 1);
    EXPECT_EQ(try_acquire(NAME).status.code, ErrorCode::wait_timeout);  // also within this process
    EXPECT_EQ(acquire_in_child("Global\\Kiv-compile"), 0);              // other names are free

    NamedLock moved = std::move(first.value);
    EXPECT_FALSE(first.value.held());
    first.value.release();  // not held: nothing happens
    EXPECT_EQ(acquire_in_child(NAME), 1);
    moved.release();
    moved.release();
    EXPECT_EQ(acquire_in_child(NAME), 0);
    EXPECT_TRUE(try_acquire(NAME).ok());
}

TEST(NamedLock, DeadOwnersLockIsTakenOver) {
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "owner is killed" : "owner exits");
        test::ForkedChild owner([&](test::ForkedChild::Pipe& to_test) -> int {
            auto lock = try_acquire(NAME);
            to_test.send(lock.ok() ? "y" : "n");
            if (killed) to_test.hold_until_killed();
            to_test.exit_now(0);  // leaves without releasing
        });
        ASSERT_TRUE(owner.started());
        char reply = 0;
        ASSERT_TRUE(owner.receive(&reply, 1));
        ASSERT_EQ(reply, 'y');
        if (killed) {
            EXPECT_EQ(try_acquire(NAME).status.code, ErrorCode::wait_timeout);
            owner.kill();
        }
        ASSERT_NE(owner.wait(), -1);
        auto taken = try_acquire(NAME);
        EXPECT_TRUE(taken.ok()) << taken.status.text();
    }
}

TEST(NamedLock, LockFilesStayInsideThePrivateFolder) {
    const std::string tricky = "Global\\..\\..\\etc/passwd";
    const fs::path file = lock_file_for(tricky);
    EXPECT_EQ(file.parent_path(), lock_folder());
    EXPECT_NE(lock_file_for("Local\\Kiv"), lock_file_for("Local_Kiv"));
    {
        auto lock = try_acquire(tricky);
        ASSERT_TRUE(lock.ok()) << lock.status.text();
        EXPECT_TRUE(fs::exists(file));
    }
    EXPECT_TRUE(fs::exists(file));  // never deleted
    EXPECT_EQ(test::mode_of(lock_folder()), 0700u);
    EXPECT_EQ(try_acquire("").status.code, ErrorCode::invalid_parameter);
}

TEST(NamedLock, InjectedFailureIsReported) {
    faults::fail_once("named_lock.acquire", ErrorCode::access_denied);
    const auto failed = try_acquire(NAME);
    EXPECT_EQ(failed.status.code, ErrorCode::access_denied);
    EXPECT_FALSE(failed.value.held());
    EXPECT_TRUE(try_acquire(NAME).ok());
}

}  // namespace
}  // namespace kiv::platform
