// The real `kiv` program as a child process over this test's data folder: its start lines, a
// second copy, the stop on a signal and the compile switch under a held lock. Every wait has a
// generous bound that only fails the test.
#include <chrono>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/trackers/session_mutex.h"
#include "support/test_data.h"

extern char** environ;

namespace kiv {
namespace {

// The limit for one whole read_until or exit_status call, not for a single poll: both work out a
// deadline once and pass it to read_some.
constexpr int BOUND_MS = 60'000;

// Owns one child process and the read end of the pipe that carries its stdout and stderr. Output
// is collected while read_until or exit_status runs, and output() gives what has been read so far.
// Copying is deleted because two owners would kill the same process and close the same descriptor.
class Program {
public:
    explicit Program(std::vector<std::string> args) {
        std::vector<std::string> argv_text{KIV_BINARY};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        // execve wants mutable char pointers ending in null. They point into argv_text, which must
        // not change after this, and they are built before the fork so the child has little left
        // to do.
        std::vector<char*> argv;
        for (std::string& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        // O_CLOEXEC keeps these descriptors out of programs started later, such as a second copy.
        // The dup2 duplicates on 1 and 2 do not carry the flag, so the child's output survives
        // execve.
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        // The child returns from execve only on failure and then leaves with 127, without running
        // the test program's exit handlers.
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::close(out[0]);
            ::close(out[1]);
            ::execve(argv[0], argv.data(), environ);
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent's write end had to be closed first: while it stayed open, read would not
        // report the end of the output.
        fd_ = out[0];
    }
    ~Program() {
        // An empty status_ means exit_status has not collected the child. After a failed ASSERT
        // this stops it, so it cannot linger and turn away the copy the next test starts.
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Reads until the output holds `piece` (true) or ends or the bound passes (false).
    bool read_until(const std::string& piece) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(BOUND_MS);
        // Searches everything read so far, so a piece split over two reads is found and text that
        // arrived earlier matches at once.
        while (output_.find(piece) == std::string::npos) {
            if (!read_some(deadline)) return false;
        }
        return true;
    }

    // Reads to the end of the output, then gives the exit status (-1 when it did not end).
    int exit_status() {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(BOUND_MS);
        // Drains the pipe before waiting, since a child blocked on a full pipe could not end.
        while (read_some(deadline)) {
        }
        if (!eof_) return -1;
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) return -1;
        status_ = status;
        // Death by a signal maps above 128, for example 128 + 15 = 143 for SIGTERM. The 0 expected
        // after a signal therefore shows a handled stop.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    bool running() const {
        int status = 0;
        return ::waitpid(pid_, &status, WNOHANG) == 0;
    }
    void signal(int number) const { ::kill(pid_, number); }
    const std::string& output() const { return output_; }

private:
    bool read_some(std::chrono::steady_clock::time_point deadline) {
        if (eof_) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    bool eof_ = false;
    std::optional<int> status_;
    std::string output_;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Text after the last newline is left out, so a half-read line is not checked.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

void expect_log_form(const std::string& output) {
    static const std::regex form(
        R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} \[(DEBUG|INFO|WARNING|ERROR)\] [a-z_.]+: .+$)");
    for (const std::string& line : lines_of(output))
        EXPECT_TRUE(std::regex_match(line, form)) << line;
}

TEST(KivProgram, StartsReportsReadyAndASecondCopyLeavesItAlone) {
    Program first({});
    ASSERT_TRUE(first.read_until(
        "Kiv is running. Tray is the product. Press Ctrl+C or Quit Kiv to stop.\n"))
        << first.output();
    EXPECT_NE(first.output().find("[INFO] kiv: Starting Kiv engine\n"), std::string::npos);
    // The ports are walked from 51234 and 51235 to free ones; another program may hold those.
    EXPECT_TRUE(std::regex_search(
        first.output(),
        std::regex(R"(\[INFO\] kiv: DNS on \d+, proxy on \d+ \(PAC on proxy port\)\n)")))
        << first.output();

    // Started after the first copy reports ready, so it is clear which one holds the session. The
    // unknown argument still takes the normal start path.
    Program second({"anything"});
    EXPECT_EQ(second.exit_status(), 0);
    EXPECT_NE(second.output().find("[INFO] kiv: Kiv already running in this session\n"),
              std::string::npos)
        << second.output();
    EXPECT_EQ(second.output().find("Starting Kiv engine"), std::string::npos);
    EXPECT_EQ(second.output().find("Stopping services"), std::string::npos);
    EXPECT_TRUE(first.running());

    first.signal(SIGTERM);
    ASSERT_TRUE(first.read_until("[INFO] kiv: Kiv stopped. Normal browsing restored.\n"))
        << first.output();
    EXPECT_EQ(first.exit_status(), 0);
    EXPECT_NE(first.output().find("[INFO] kiv: Received signal 15, shutting down...\n"),
              std::string::npos);
    expect_log_form(first.output());
    expect_log_form(second.output());
}

TEST(KivProgram, InterruptAndLogOffStopItToo) {
    for (const int number : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        Program kiv({});
        ASSERT_TRUE(kiv.read_until("Kiv is running.")) << kiv.output();
        kiv.signal(number);
        EXPECT_EQ(kiv.exit_status(), 0);
        EXPECT_NE(
            kiv.output().find("Received signal " + std::to_string(number) + ", shutting down..."),
            std::string::npos);
        EXPECT_NE(kiv.output().find("Kiv stopped. Normal browsing restored."), std::string::npos);
    }
}

TEST(KivProgram, CompileListsSkipsWhileTheCompileLockIsHeld) {
    // Held by the test process itself, so the child finds the lock taken by another process.
    auto held = trackers::try_global(trackers::compile_name());
    ASSERT_TRUE(held);
    // Dashes and capitals are accepted here; the plain spelling below selects the same job.
    Program compile({"--Compile-Lists"});
    EXPECT_EQ(compile.exit_status(), 0);
    EXPECT_NE(compile.output().find("[INFO] kiv: compile-lists skipped \xE2\x80\x94 lock held\n"),
              std::string::npos)
        << compile.output();
    // One line in all: the skipped run logs nothing about starting or stopping the engine.
    EXPECT_EQ(lines_of(compile.output()).size(), 1u);

    // Must come before the second run, which would otherwise skip as well.
    trackers::release_global(held);
    Program free_compile({"compile-lists"});
    EXPECT_EQ(free_compile.exit_status(), 0);
    EXPECT_EQ(free_compile.output().find("skipped"), std::string::npos);
}

}  // namespace
}  // namespace kiv
