// Child processes of a test: a forked copy of this test process that runs a function and talks
// back through a pipe (ForkedChild), or another program whose output is read (Program). Ending
// either object kills and reaps a child that is still there. One test thread drives each.
// child_process.cpp is the one test source that knows the operating system's process calls.
//
// Exit statuses are the child's exit code, or 128 + the signal number when a signal ended it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::test {

// The exit status of a child ended by ForkedChild::kill().
int killed_status();

// Whether this test runs as the system's administrator (root), whom some programs refuse.
bool running_as_root();

// The executable of this test process, symbolic links resolved.
std::filesystem::path this_program();

// Whether process `pid` is there and has not ended (an ended child no one has reaped yet counts
// as ended).
bool process_running(int pid);

// Waits, up to PROGRAM_BOUND_MS, for process `pid` (any process, not only a child) to end;
// true when it ended or was not there.
bool process_ends(int pid);

// The first executable file of that name in a folder of PATH.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

class ForkedChild {
public:
    // The child's end of the pipe to the test.
    class Pipe {
    public:
        // Writes all of `bytes`; false when the test no longer reads.
        bool send(const void* bytes, std::size_t size);
        bool send(std::string_view text) { return send(text.data(), text.size()); }
        // Blocks until the test kills this child.
        [[noreturn]] void hold_until_killed();
        // Ends this child at once, without unwinding: what it holds is left as by a process
        // that dies.
        [[noreturn]] void exit_now(int code);

    private:
        friend class ForkedChild;
        explicit Pipe(int fd) : fd_(fd) {}
        int fd_;
    };

    // Forks. The copy runs `body` and leaves with the exit code it returns, never running the
    // rest of the test. When the fork fails, started() is false.
    explicit ForkedChild(const std::function<int(Pipe&)>& body);
    ForkedChild(ForkedChild&& other) noexcept;
    ForkedChild& operator=(ForkedChild&&) = delete;
    ~ForkedChild();

    bool started() const { return pid_ > 0; }
    // Reads exactly `size` bytes that the child sent; false when the pipe ended first.
    bool receive(void* buffer, std::size_t size);
    // Everything the child sends until its end of the pipe closes.
    std::string receive_all();
    // Ends the child at once (SIGKILL), wherever it is.
    void kill();
    // Waits for the child's end and gives its exit status; -1 when there is no child.
    int wait();

private:
    int pid_ = -1;
    int from_child_ = -1;
    std::optional<int> status_;
};

// Runs `body` in a forked copy of this process and gives its exit status.
inline int run_forked(const std::function<int(ForkedChild::Pipe&)>& body) {
    return ForkedChild(body).wait();
}

inline constexpr int PROGRAM_BOUND_MS = 60'000;

struct ProgramOptions {
    // The child leads a process group of its own; the whole group is ended with it, so the
    // helpers a browser starts never outlive the test.
    bool own_group = false;
    // Standard error is read apart (errors()); otherwise it is mixed into output().
    bool split_errors = false;
    // Variables set for the child on top of this process's environment.
    std::vector<std::pair<std::string, std::string>> environment;
    // The child reads messages from descriptor 3 and writes its own to descriptor 4 (the
    // browser's debugging pipe): send_message() and receive_message() reach them.
    bool message_pipes = false;
};

// Another program with its output read under a bound and, when asked, its whole process group
// ended with it. Every wait has a generous bound that only fails the test.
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
    int pid() const { return pid_; }

    // With message pipes: writes `bytes` to the child's descriptor 3; false when the child no
    // longer reads.
    bool send_message(std::string_view bytes);
    // With message pipes: the next message from the child's descriptor 4, which ends with
    // `end` (left out of the answer); nullopt when the pipe ends or the bound passes first.
    std::optional<std::string> receive_message(char end);
    // Sends signal `number` (SIGTERM, ...) to the child.
    void signal(int number) const;
    const std::string& output() const { return output_; }
    const std::string& errors() const { return errors_; }

private:
    // Reads what comes within `wait_ms` and notes whether the child ended; false when the
    // wait passed with nothing read and no end seen, or every pipe is at its end.
    bool read_some(int wait_ms);
    void end_group();

    ProgramOptions options_;
    int pid_ = -1;
    int pidfd_ = -1;
    int out_ = -1;
    int err_ = -1;
    int to_child_ = -1;    // the child's descriptor 3, our writing end
    int from_child_ = -1;  // the child's descriptor 4, our reading end
    bool exited_ = false;  // the child ended; not reaped yet unless status_ is set
    std::optional<int> status_;
    std::string output_;
    std::string errors_;
    std::string messages_;  // read from descriptor 4, not yet taken by receive_message
};

}  // namespace kiv::test
