// Another program started by a test, its output read under a bound and, when asked, its whole
// process group ended with it. Ending the object kills and reaps a child that is still there.
// One test thread drives each. The system's calls live in linux/program.cpp and
// windows/program.cpp; a forked copy of this test process is forked_child.h (Linux only).
//
// Exit statuses are the child's exit code, or 128 + the signal number when a signal ended it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/test_os.h"

namespace kiv::test {

struct ProgramOptions {
    // The child leads a process group of its own (a job object on Windows); the whole group is
    // ended with it, so the helpers a browser starts never outlive the test.
    bool own_group = false;
    // Standard error is read apart (errors()); otherwise it is mixed into output().
    bool split_errors = false;
    // Variables set for the child on top of this process's environment.
    std::vector<std::pair<std::string, std::string>> environment;
    // The child reads messages from descriptor 3 and writes its own to descriptor 4 (the
    // browser's debugging pipe): send_message() and receive_message() reach them. POSIX only:
    // on Windows the program fails to start.
    bool message_pipes = false;
};

// The options a child of `executable` starts with: KIV_BINARY also reads the offline settings
// unless the options or this process name a KIV_CONFIG.
ProgramOptions with_offline_settings(const std::filesystem::path& executable,
                                     ProgramOptions options);

// A wait's end, PROGRAM_BOUND_MS from now, and what is left of it (0 once it has passed).
std::chrono::steady_clock::time_point program_deadline();
int ms_left(std::chrono::steady_clock::time_point deadline);

// Every wait has a generous bound (PROGRAM_BOUND_MS) that only fails the test.
class Program {
public:
    // KIV_BINARY with these arguments. Unless the options name a KIV_CONFIG, KIV_BINARY reads
    // the shipped settings kept off the internet (offline_feeds.h).
    explicit Program(std::vector<std::string> args);
    // Any executable with these arguments (standard input is the null device).
    Program(const std::filesystem::path& executable, std::vector<std::string> args,
            ProgramOptions options = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Reads until the output holds `piece` (true) or ends or the bound passes (false).
    bool read_until(const std::string& piece);

    // Waits for the child to end and reads its output to the end, then gives the exit status
    // (-1 when it did not end within the bound).
    int exit_status();

    bool running() const;
    int pid() const;

    // Ends the child (and its group, when it has one) at once, wherever it is; exit_status()
    // then gives killed_status().
    void kill();

    // With message pipes: writes `bytes` to the child's descriptor 3; false when the child no
    // longer reads.
    bool send_message(std::string_view bytes);
    // With message pipes: the next message from the child's descriptor 4, which ends with
    // `end` (left out of the answer); nullopt when the pipe ends or the bound passes first.
    std::optional<std::string> receive_message(char end);
    // Sends signal `number` (SIGTERM, ...) to the child. POSIX only: the Windows test binary
    // leaves out the tests that signal.
    void signal(int number) const;
    const std::string& output() const { return output_; }
    const std::string& errors() const { return errors_; }

private:
    // The system's handles on the child and the reading of its pipes.
    struct Running;

    // Reads what comes within `wait_ms` and notes whether the child ended; false when the
    // wait passed with nothing read and no end seen, or every pipe is at its end.
    bool read_some(int wait_ms);
    bool output_open() const;
    bool messages_open() const;

    ProgramOptions options_;
    std::unique_ptr<Running> running_;
    std::string output_;
    std::string errors_;
    std::string messages_;  // read from descriptor 4, not yet taken by receive_message
};

}  // namespace kiv::test
