/*
 * Checks that a named lock shuts out other processes as well as a second attempt in the same
 * process, and that it comes free when its holder releases it or dies. Exclusion between processes
 * needs real ones, so the test program starts itself again in a child role and learns the outcome
 * from the exit status or from the text the child prints.
 */
#include "platform/named_lock.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fault_injection.h"
#include "support/child_role.h"
#include "support/test_os.h"

namespace kiv::platform {
namespace {

constexpr std::string_view NAME = "Local\\Kiv";

// What try_acquire gives in another process: 0 held, 1 owned elsewhere, 2 any other failure.
const test::ChildRole acquire_role("named_lock.acquire", [](const std::vector<std::string>& args) {
    const auto got = try_acquire(args.at(0));
    // An ok status whose lock is not held gives 2, so it cannot pass for either of the expected
    // answers.
    return got.ok() && got.value.held() ? 0 : got.status.code == ErrorCode::wait_timeout ? 1 : 2;
});

// Takes the lock, says "y" (or "n" when it could not), then is killed ("hold") or leaves
// without releasing it ("exit").
const test::ChildRole owner_role("named_lock.own", [](const std::vector<std::string>& args) -> int {
    auto lock = try_acquire(args.at(0));
    test::tell_test(lock.ok() ? "y" : "n");
    if (args.at(1) == "hold") test::hold_until_killed();
    test::exit_now(0);
});

int acquire_in_child(std::string_view name) {
    test::Program child(test::this_program(),
                        test::child_role_args("named_lock.acquire", {std::string(name)}));
    return child.exit_status();
}

TEST(NamedLock, HeldLockKeepsOtherProcessesOutUntilReleased) {
    auto first = try_acquire(NAME);
    ASSERT_TRUE(first.ok()) << first.status.text();
    ASSERT_TRUE(first.value.held());
    EXPECT_EQ(first.value.name(), NAME);

    EXPECT_EQ(acquire_in_child(NAME), 1);
    EXPECT_EQ(try_acquire(NAME).status.code, ErrorCode::wait_timeout);  // also within this process
    EXPECT_EQ(acquire_in_child("Global\\Kiv-compile"), 0);              // other names are free

    // The move hands ownership over without a gap: the child started below still finds the lock
    // taken, although the first object releases meanwhile.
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
        test::Program owner(
            test::this_program(),
            test::child_role_args("named_lock.own", {std::string(NAME), killed ? "hold" : "exit"}));
        // Waiting for "y" makes sure the child owns the lock before the parent tries for it.
        ASSERT_TRUE(owner.read_until("y")) << owner.output();
        if (killed) {
            // Checked only for the owner that holds on, because the one that exits may already be
            // gone.
            EXPECT_EQ(try_acquire(NAME).status.code, ErrorCode::wait_timeout);
            owner.kill();
        }
        // Collecting the exit status first means the owner has ended before the lock is tried
        // again.
        ASSERT_NE(owner.exit_status(), -1);
        auto taken = try_acquire(NAME);
        EXPECT_TRUE(taken.ok()) << taken.status.text();
    }
}

TEST(NamedLock, InjectedFailureIsReported) {
    faults::fail_once("named_lock.acquire", ErrorCode::access_denied);
    const auto failed = try_acquire(NAME);
    EXPECT_EQ(failed.status.code, ErrorCode::access_denied);
    EXPECT_FALSE(failed.value.held());
    // The injected failure is used up, and the failed attempt must not have left the name locked.
    EXPECT_TRUE(try_acquire(NAME).ok());
}

}  // namespace
}  // namespace kiv::platform
