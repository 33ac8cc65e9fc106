// Child processes through the platform layer. The children are this test program started again
// in a child role, so every backend runs the same cases; the few that need a POSIX shell say so.
#include "platform/child_process.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "platform/environment.h"
#include "platform/fault_injection.h"
#include "platform/process_identity.h"
#include "support/child_process.h"
#include "support/child_role.h"
#include "support/test_data.h"
#include "support/test_os.h"

namespace kiv::platform {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each argument on a line of its own, in brackets.
const test::ChildRole print_args_role("child_process.print_args",
                                      [](const std::vector<std::string>& args) {
                                          for (const std::string& arg : args)
                                              std::cout << "[" << arg << "]\n";
                                          return 0;
                                      });

// "out" on standard output, then "err" on standard error; exit code 3, or 4 when standard
// input gave a line (it must be empty, not this test's input).
const test::ChildRole streams_role("child_process.streams", [](const std::vector<std::string>&) {
    std::string line;
    const bool read_a_line = static_cast<bool>(std::getline(std::cin, line));
    std::cout << "out" << std::flush;
    std::cerr << "err" << std::flush;
    return read_a_line ? 4 : 3;
});

const test::ChildRole print_cwd_role("child_process.print_cwd",
                                     [](const std::vector<std::string>&) {
                                         std::cout << fs::current_path().string() << "\n";
                                         return 0;
                                     });

// Its process id, then it runs until killed.
const test::ChildRole hold_role("child_process.hold", [](const std::vector<std::string>&) -> int {
    test::tell_test(std::to_string(this_process().pid));
    test::hold_until_killed();
});

// Starts a child of its own that holds (child_process.hold), says that one's process id, then
// runs until killed.
const test::ChildRole hold_tree_role("child_process.hold_tree",
                                     [](const std::vector<std::string>&) -> int {
                                         test::Program grandchild(
                                             test::this_program(),
                                             test::child_role_args("child_process.hold", {}));
                                         test::tell_test(std::to_string(grandchild.pid()));
                                         test::hold_until_killed();
                                     });

// Starts a child of its own that holds (child_process.hold), says that one's process id, then
// ends at once and leaves it running.
const test::ChildRole leave_child_role("child_process.leave_child",
                                       [](const std::vector<std::string>&) -> int {
                                           test::Program grandchild(
                                               test::this_program(),
                                               test::child_role_args("child_process.hold", {}));
                                           test::tell_test(std::to_string(grandchild.pid()));
                                           test::exit_now(0);
                                       });

// "NAME=value" or "NAME unset" for each variable args name, a line each.
const test::ChildRole print_environment_role(
    "child_process.print_environment", [](const std::vector<std::string>& args) {
        for (const std::string& name : args) {
            const char* value = std::getenv(name.c_str());
            std::cout << name << (value != nullptr ? "=" + std::string(value) : " unset") << "\n";
        }
        return 0;
    });

// Writes what it sees of its own start (describe_detached) to the file args[0] names.
const test::ChildRole report_role(
    "child_process.report_detached", [](const std::vector<std::string>& args) {
        const std::vector<std::string> probe(args.begin() + 1, args.end());
        return write_file_atomic(args.at(0), test::describe_detached(probe)).ok() ? 0 : 1;
    });

// This program as `role` with `args`, as an argument vector for run().
std::vector<std::string> self(std::string_view role, std::vector<std::string> args = {}) {
    std::vector<std::string> argv = test::child_role_args(role, std::move(args));
    argv.insert(argv.begin(), test::this_program().string());
    return argv;
}

TEST(ChildProcess, RunsAProgramAndCapturesBothStreamsAndTheExitStatus) {
    const RunResult printed = run(self("child_process.print_args", {"hello", "world"}));
    EXPECT_TRUE(printed.started);
    EXPECT_EQ(printed.exit_code, 0);
    EXPECT_EQ(printed.output, "[hello]\n[world]\n");
    EXPECT_FALSE(printed.timed_out);
    EXPECT_EQ(printed.error, "");

    const RunResult mixed = run(self("child_process.streams"));
    EXPECT_EQ(mixed.output, "outerr");
    EXPECT_EQ(mixed.exit_code, 3);  // and standard input is empty, not this process's

    RunOptions in_scratch;
    in_scratch.working_dir = test::scratch_dir();
    EXPECT_EQ(run(self("child_process.print_cwd"), in_scratch).output,
              fs::canonical(test::scratch_dir()).string() + "\n");
}

TEST(ChildProcess, AChildEndedBySignalGivesMinusTheSignalNumber) {
    if (!test::linux_backend()) GTEST_SKIP() << "signals are POSIX";
    EXPECT_EQ(run({"sh", "-c", "kill -TERM $$"}).exit_code, -SIGTERM);
}

TEST(ChildProcess, StandardErrorCanBeKeptApart) {
    RunOptions apart;
    apart.separate_error = true;
    const RunResult result = run(self("child_process.streams"), apart);
    EXPECT_EQ(result.output, "out");
    EXPECT_EQ(result.error_output, "err");
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(run(self("child_process.print_args")).error_output, "");
}

TEST(ChildProcess, LimitsAreSetBeforeTheProgramStarts) {
    if (!test::linux_backend()) GTEST_SKIP() << "the limits are read back with a POSIX shell";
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
    const std::string name = "kiv-planted-tool";
    const fs::path planted =
        test::scratch_dir() / (name + test::this_program().extension().string());
    std::error_code ec;
    fs::create_hard_link(test::this_program(), planted, ec);
    if (ec) fs::copy_file(test::this_program(), planted);
    RunOptions here;
    here.working_dir = test::scratch_dir();
    std::vector<std::string> by_name = self("child_process.print_args", {"planted"});
    by_name.front() = name;
    const RunResult result = run(by_name, here);
    EXPECT_FALSE(result.started);
    EXPECT_NE(result.error.find(test::missing_file_words()), std::string::npos) << result.error;
    by_name.front() = planted.string();
    EXPECT_EQ(run(by_name, here).output, "[planted]\n");
}

TEST(ChildProcess, ArgumentsReachTheProgramUnchanged) {
    const std::vector<std::string> tricky = {
        "a b",        "\"quoted\"", "it's",        "$HOME", "%PATH%",      "*",
        "; rm -rf x", "",           "back\\slash", "end\\", "\\\"mixed\\", "tab\there"};
    std::string expected;
    for (const std::string& arg : tricky) expected += "[" + arg + "]\n";
    EXPECT_EQ(run(self("child_process.print_args", tricky)).output, expected);

    const RunResult nul = run(self("child_process.print_args", {std::string("a\0b", 3)}));
    EXPECT_FALSE(nul.started);
}

TEST(ChildProcess, ProgramsThatCannotStartSayWhy) {
    const RunResult missing = run({(test::scratch_dir() / "no" / "such" / "program").string()});
    EXPECT_FALSE(missing.started);
    EXPECT_NE(missing.error.find(test::missing_file_words()), std::string::npos) << missing.error;
    EXPECT_FALSE(run({}).started);
}

TEST(ChildProcess, ChildThatOutlivesItsTimeIsKilled) {
    // Time enough for this program to start and say its id, even under a sanitizer or Wine;
    // then the child waits to be killed.
    RunOptions quick;
    quick.timeout = 3s;
    const RunResult slow = run(self("child_process.hold"), quick);
    EXPECT_TRUE(slow.started);
    EXPECT_TRUE(slow.timed_out);
    EXPECT_EQ(slow.exit_code, -1);
    const int pid = std::atoi(slow.output.c_str());
    ASSERT_GT(pid, 0) << slow.output;
    EXPECT_TRUE(test::process_id_released(pid));  // killed and reaped
}

TEST(ChildProcess, ATimeOutAlsoKillsWhatTheChildStarted) {
    // The child holds until killed, so the time-out always comes; it is long enough for a
    // sanitizer build's child to start its own child and say so on a loaded machine.
    RunOptions quick;
    quick.timeout = 15s;
    const RunResult slow = run(self("child_process.hold_tree"), quick);
    EXPECT_TRUE(slow.timed_out);
    const int grandchild = std::atoi(slow.output.c_str());
    ASSERT_GT(grandchild, 0) << slow.output;
    EXPECT_TRUE(test::process_ends(grandchild));
    test::kill_process(grandchild);  // left over only when the test has failed
}

TEST(ChildProcess, EndsWhenTheChildEndsEvenIfItsBackgroundJobHoldsTheOutput) {
    if (!test::linux_backend()) GTEST_SKIP() << "the background job is a POSIX shell's";
    RunOptions patient;
    patient.timeout = 120s;
    const RunResult result = run({"sh", "-c", "sleep 600 & echo $!"}, patient);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0);
    const int background = std::atoi(result.output.c_str());
    ASSERT_GT(background, 0);
    test::kill_process(background);
}

TEST(ChildProcess, WhatTheChildLeftRunningEndsWithItWhenAsked) {
    for (const bool end_leftovers : {false, true}) {
        SCOPED_TRACE(end_leftovers);
        RunOptions options;
        options.end_leftovers = end_leftovers;
        const RunResult result = run(self("child_process.leave_child"), options);
        EXPECT_EQ(result.exit_code, 0);
        const int grandchild = std::atoi(result.output.c_str());
        ASSERT_GT(grandchild, 0) << result.output;
        if (end_leftovers) {
            EXPECT_TRUE(test::process_ends(grandchild));
        } else {
            EXPECT_TRUE(test::process_running(grandchild));
        }
        test::kill_process(grandchild);
    }
}

TEST(ChildProcess, AMinimalEnvironmentHoldsOnlyItsFewVariables) {
    // This test's own data folder stands for what a child must not be told.
    ASSERT_NE(std::getenv("KIV_DATA"), nullptr);
    const std::vector<std::string> minimal = minimal_environment();
    std::vector<std::string> names = {"KIV_DATA", "KIV_TEST_ROOT"};
    std::string kept;
    for (const std::string& entry : minimal) {
        const std::string name = entry.substr(0, entry.find('='));
        ASSERT_NE(std::getenv(name.c_str()), nullptr) << entry;
        EXPECT_EQ(entry, name + "=" + std::getenv(name.c_str()));
        names.push_back(name);
        kept += entry + "\n";
    }
    EXPECT_NE(kept.find("PATH="), std::string::npos);
    RunOptions options;
    options.minimal_environment = true;
    EXPECT_EQ(run(self("child_process.print_environment", names), options).output,
              "KIV_DATA unset\nKIV_TEST_ROOT unset\n" + kept);
    EXPECT_EQ(run(self("child_process.print_environment", {"KIV_DATA"})).output,
              std::string("KIV_DATA=") + std::getenv("KIV_DATA") + "\n");
}

TEST(ChildProcess, InjectedRunFailures) {
    faults::fail_once("process.run", ErrorCode::access_denied);
    const RunResult refused = run(self("child_process.print_args", {"x"}));
    EXPECT_FALSE(refused.started);
#ifdef _WIN32
    EXPECT_EQ(refused.error, "[WinError 5] Access is denied: injected failure");
#else
    EXPECT_EQ(refused.error, "injected failure");
#endif

    faults::fail_once("process.run", ErrorCode::timeout);
    const RunResult late = run(self("child_process.print_args", {"x"}));
    EXPECT_TRUE(late.started);
    EXPECT_TRUE(late.timed_out);
    EXPECT_EQ(run(self("child_process.print_args", {"x"})).exit_code, 0);
}

TEST(ChildProcess, StartsItselfDetached) {
    const fs::path report = test::scratch_dir() / "report";
    test::DetachedProbe probe;
    std::vector<std::string> args = probe.child_args();
    args.insert(args.begin(), report.string());
    const auto started =
        start_self_detached(test::child_role_args("child_process.report_detached", args),
                            test::scratch_dir(), ChildPriority::low);
    ASSERT_TRUE(started.ok()) << started.status.text();
    ASSERT_GT(started.value, 0);
    ASSERT_TRUE(test::process_ends(started.value));
    EXPECT_EQ(read_file(report).value_or("no report"), probe.expected(test::scratch_dir(), true));

    faults::fail_once("process.start_self", ErrorCode::access_denied);
    EXPECT_EQ(start_self_detached({"--version"}).status.code, ErrorCode::access_denied);
}

}  // namespace
}  // namespace kiv::platform
