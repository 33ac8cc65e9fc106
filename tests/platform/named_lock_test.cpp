#include "platform/named_lock.h"

#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fault_injection.h"

namespace kiv::platform {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view NAME = "Local\\Kiv";

// What try_acquire gives in a forked child: 0 held, 1 owned elsewhere, 2 any other failure.
int acquire_in_child(std::string_view name) {
    const pid_t child = ::fork();
    if (child == 0) {
        const auto got = try_acquire(name);
        ::_exit(got.ok() && got.value.held() ? 0 : got.status.code == ErrorCode::wait_timeout ? 1 : 2);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(NamedLock, HeldLockKeepsOtherProcessesOutUntilReleased) {
    auto first = try_acquire(NAME);
    ASSERT_TRUE(first.ok()) << first.status.text();
    ASSERT_TRUE(first.value.held());
    EXPECT_EQ(first.value.name(), NAME);

    EXPECT_EQ(acquire_in_child(NAME), 1);
    EXPECT_EQ(try_acquire(NAME).status.code, ErrorCode::wait_timeout);  // also within this process
    EXPECT_EQ(acquire_in_child("Global\\Kiv-compile"), 0);               // other names are free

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
    for (const int how : {0, SIGKILL}) {
        SCOPED_TRACE(how == 0 ? "owner exits" : "owner is killed");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t owner = ::fork();
        ASSERT_GE(owner, 0);
        if (owner == 0) {
            ::close(ready[0]);
            auto lock = try_acquire(NAME);
            const char reply = lock.ok() ? 'y' : 'n';
            (void)!::write(ready[1], &reply, 1);
            if (how == 0) ::_exit(0);  // leaves without releasing
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char reply = 0;
        ASSERT_EQ(::read(ready[0], &reply, 1), 1);
        ::close(ready[0]);
        ASSERT_EQ(reply, 'y');
        if (how != 0) {
            EXPECT_EQ(try_acquire(NAME).status.code, ErrorCode::wait_timeout);
            ::kill(owner, how);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(owner, &status, 0), owner);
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
    struct stat info {};
    ASSERT_EQ(::stat(lock_folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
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
