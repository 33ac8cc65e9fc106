#include "platform/child_process.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/fault_injection.h"
#include "support/test_data.h"

namespace kiv::platform {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ChildProcess, RunsAProgramAndCapturesBothStreamsAndTheExitStatus) {
    const RunResult echo = run({"/bin/echo", "hello", "world"});
    EXPECT_TRUE(echo.started);
    EXPECT_EQ(echo.exit_code, 0);
    EXPECT_EQ(echo.output, "hello world\n");
    EXPECT_FALSE(echo.timed_out);
    EXPECT_EQ(echo.error, "");

    const RunResult mixed = run({"sh", "-c", "printf out; printf err >&2; read line; exit 3"});
    EXPECT_EQ(mixed.output, "outerr");  // and standard input is empty, not this process's
    EXPECT_EQ(mixed.exit_code, 3);

    const RunResult signalled = run({"sh", "-c", "kill -TERM $$"});
    EXPECT_EQ(signalled.exit_code, -SIGTERM);

    RunOptions in_scratch;
    in_scratch.working_dir = test::scratch_dir();
    EXPECT_EQ(run({"pwd", "-P"}, in_scratch).output,
              fs::canonical(test::scratch_dir()).string() + "\n");
}

TEST(ChildProcess, StandardErrorCanBeKeptApart) {
    RunOptions apart;
    apart.separate_error = true;
    const RunResult result = run({"sh", "-c", "printf out; printf err >&2; exit 3"}, apart);
    EXPECT_EQ(result.output, "out");
    EXPECT_EQ(result.error_output, "err");
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(run({"sh", "-c", "printf err >&2"}).error_output, "");
}

TEST(ChildProcess, LimitsAreSetBeforeTheProgramStarts) {
    RunOptions bounded;
    bounded.limits = {.cpu_seconds = 7,
                      .memory_bytes = 1ull << 30,
                      .file_bytes = 1ull << 20,
                      .core_dumps = false};
    // The shell reports processor seconds, KiB of address space and 512-byte blocks.
    EXPECT_EQ(run({"sh", "-c", "ulimit -t; ulimit -v; ulimit -f; ulimit -c"}, bounded).output,
              "7\n1048576\n2048\n0\n");

    RunOptions too_big;
    too_big.limits.file_bytes = 1024;
    too_big.working_dir = test::scratch_dir();
    const RunResult stopped = run({"sh", "-c", "head -c 4096 /dev/zero > big"}, too_big);
    EXPECT_NE(stopped.exit_code, 0);
    EXPECT_LE(fs::file_size(test::scratch_dir() / "big"), 1024u);
}

TEST(ChildProcess, AProgramNameIsNeverTakenFromTheWorkingFolder) {
    const fs::path planted = test::scratch_dir() / "kiv-planted-tool";
    std::ofstream(planted) << "#!/bin/sh\necho planted\n";
    fs::permissions(planted, fs::perms(0755));
    RunOptions here;
    here.working_dir = test::scratch_dir();
    const RunResult result = run({"kiv-planted-tool"}, here);
    EXPECT_FALSE(result.started);
    EXPECT_NE(result.error.find("No such file"), std::string::npos) << result.error;
    EXPECT_EQ(run({planted.string()}, here).output, "planted\n");
}

TEST(ChildProcess, ArgumentsReachTheProgramUnchanged) {
    const std::vector<std::string> tricky = {"a b", "\"quoted\"", "it's", "$HOME",
                                             "*",   "; rm -rf x", "",     "back\\slash"};
    std::vector<std::string> argv = {"printf", "[%s]\\n"};
    argv.insert(argv.end(), tricky.begin(), tricky.end());
    std::string expected;
    for (const std::string& arg : tricky) expected += "[" + arg + "]\n";
    EXPECT_EQ(run(argv).output, expected);

    const RunResult nul = run({"printf", std::string("a\0b", 3)});
    EXPECT_FALSE(nul.started);
}

TEST(ChildProcess, ProgramsThatCannotStartSayWhy) {
    const RunResult missing = run({"/no/such/program"});
    EXPECT_FALSE(missing.started);
    EXPECT_NE(missing.error.find("No such file"), std::string::npos) << missing.error;
    EXPECT_FALSE(run({}).started);
}

TEST(ChildProcess, ChildThatOutlivesItsTimeIsKilled) {
    RunOptions quick;
    quick.timeout = 200ms;
    const RunResult slow = run({"sh", "-c", "echo $$; exec sleep 600"}, quick);
    EXPECT_TRUE(slow.started);
    EXPECT_TRUE(slow.timed_out);
    EXPECT_EQ(slow.exit_code, -1);
    const pid_t pid = std::atoi(slow.output.c_str());
    ASSERT_GT(pid, 0) << slow.output;
    EXPECT_NE(::kill(pid, 0), 0);  // killed and reaped
}

TEST(ChildProcess, EndsWhenTheChildEndsEvenIfItsBackgroundJobHoldsTheOutput) {
    RunOptions patient;
    patient.timeout = 120s;
    const RunResult result = run({"sh", "-c", "sleep 600 & echo $!"}, patient);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0);
    const pid_t background = std::atoi(result.output.c_str());
    ASSERT_GT(background, 0);
    ::kill(background, SIGKILL);
}

TEST(ChildProcess, InjectedRunFailures) {
    faults::fail_once("process.run", ErrorCode::access_denied);
    const RunResult refused = run({"/bin/echo", "x"});
    EXPECT_FALSE(refused.started);
    EXPECT_EQ(refused.error, "[WinError 5] Access is denied: injected failure");

    faults::fail_once("process.run", ErrorCode::timeout);
    const RunResult late = run({"/bin/echo", "x"});
    EXPECT_TRUE(late.started);
    EXPECT_TRUE(late.timed_out);
    EXPECT_EQ(run({"/bin/echo", "x"}).exit_code, 0);
}

// Run by StartsItselfDetached in a new process of the test program; it reports what it sees.
TEST(ChildProcessHelper, DISABLED_ReportDetachedState) {
    const char* report = std::getenv("KIV_TEST_REPORT");
    const char* leak = std::getenv("KIV_TEST_LEAK_FD");
    const char* session = std::getenv("KIV_TEST_SESSION");
    if (report == nullptr || leak == nullptr || session == nullptr) GTEST_SKIP();
    std::error_code ec;
    std::ofstream out(report);
    out << "new_session=" << (::getsid(0) != std::atoi(session)) << "\n"
        << "stdin=" << fs::read_symlink("/proc/self/fd/0", ec).string() << "\n"
        << "stdout=" << fs::read_symlink("/proc/self/fd/1", ec).string() << "\n"
        << "leaked_fd_open=" << (::fcntl(std::atoi(leak), F_GETFD) != -1) << "\n"
        << "cwd=" << fs::current_path(ec).string() << "\n"
        << "nice=" << ::getpriority(PRIO_PROCESS, 0) << "\n";
}

TEST(ChildProcess, StartsItselfDetached) {
    const fs::path fifo = test::scratch_dir() / "report";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int leaky = ::open("/dev/zero", O_RDONLY);  // without O_CLOEXEC on purpose
    ASSERT_GE(leaky, 0);
    ::setenv("KIV_TEST_REPORT", fifo.c_str(), 1);
    ::setenv("KIV_TEST_LEAK_FD", std::to_string(leaky).c_str(), 1);
    ::setenv("KIV_TEST_SESSION", std::to_string(::getsid(0)).c_str(), 1);
    const int parent_nice = ::getpriority(PRIO_PROCESS, 0);

    const auto started =
        start_self_detached({"--gtest_also_run_disabled_tests",
                             "--gtest_filter=ChildProcessHelper.DISABLED_ReportDetachedState"},
                            test::scratch_dir(), ChildPriority::low);
    ASSERT_TRUE(started.ok()) << started.status.text();
    EXPECT_GT(started.value, 0);

    // The writer's end of the fifo closes when the helper is done; the bound only keeps a lost
    // child from hanging the test.
    std::string text;
    bool writer_seen = false;
    while (true) {
        pollfd watch{reader, POLLIN, 0};
        if (::poll(&watch, 1, 60000) <= 0) break;
        char buffer[512];
        const ssize_t n = ::read(reader, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            writer_seen = true;
        } else if (n == 0 && writer_seen) {
            break;
        }
    }
    ::close(reader);
    ::close(leaky);
    EXPECT_EQ(text, "new_session=1\nstdin=/dev/null\nstdout=/dev/null\nleaked_fd_open=0\ncwd=" +
                        test::scratch_dir().string() + "\nnice=" +
                        std::to_string(std::min(parent_nice + LOW_PRIORITY_NICE, 19)) + "\n");

    faults::fail_once("process.start_self", ErrorCode::access_denied);
    EXPECT_EQ(start_self_detached({"--version"}).status.code, ErrorCode::access_denied);
}

}  // namespace
}  // namespace kiv::platform
