// A forked copy of this test process that runs a function and talks back through a pipe. Ending
// the object kills and reaps a child that is still there. One test thread drives each. POSIX
// only (linux/forked_child.cpp): the Windows test binary leaves out the tests that fork; a
// test that both backends run starts a child role instead (child_role.h).
//
// Exit statuses are the child's exit code, or 128 + the signal number when a signal ended it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/test_os.h"

namespace kiv::test {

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

}  // namespace kiv::test
