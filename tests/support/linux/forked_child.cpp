/*
 * Forks a child that runs a function and sends bytes to the test through a pipe. The parent reads
 * them until the child's end closes, and collects the exit status once, keeping it in status_.
 * That field also tells kill and the destructor that the child is already reaped.
 */
#include "support/forked_child.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include <gtest/gtest.h>

namespace kiv::test {
namespace {

int exit_code(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

bool ForkedChild::Pipe::send(const void* bytes, std::size_t size) {
    const auto* next = static_cast<const char*>(bytes);
    // A write may take only part of the bytes, so the loop goes on from where it stopped.
    while (size > 0) {
        const ssize_t n = ::write(fd_, next, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        next += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void ForkedChild::Pipe::hold_until_killed() {
    for (;;) ::pause();
}

void ForkedChild::Pipe::exit_now(int code) { ::_exit(code); }

ForkedChild::ForkedChild(const std::function<int(Pipe&)>& body) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    pid_ = ::fork();
    // The child drops the read end: while it held one, the pipe would still have a reader after
    // the test closed its own.
    if (pid_ == 0) {
        ::close(fds[0]);
        Pipe to_test(fds[1]);
        // The copy must not run the test's exit handlers or flush its buffers twice.
        to_test.exit_now(body(to_test));
    }
    ::close(fds[1]);
    // The parent's write end is closed by now. Left open, it would keep receive_all waiting
    // forever, as the pipe would never end.
    from_child_ = fds[0];
    if (pid_ < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
}

// The source is left with -1 in both fields, so its destructor neither kills the child nor closes
// the pipe.
ForkedChild::ForkedChild(ForkedChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      from_child_(std::exchange(other.from_child_, -1)),
      status_(std::exchange(other.status_, std::nullopt)) {}

ForkedChild::~ForkedChild() {
    if (pid_ > 0 && !status_) {
        kill();
        wait();
    }
    if (from_child_ >= 0) ::close(from_child_);
}

bool ForkedChild::receive(void* buffer, std::size_t size) {
    auto* next = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::read(from_child_, next, size);
        if (n < 0 && errno == EINTR) continue;
        // On false the buffer may already hold the first part of the data.
        if (n <= 0) return false;
        next += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string ForkedChild::receive_all() {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(from_child_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

void ForkedChild::kill() {
    // Once reaped, the process id may belong to another process, so no signal is sent.
    if (pid_ > 0 && !status_) ::kill(pid_, SIGKILL);
}

int ForkedChild::wait() {
    // A child can be reaped only once; later calls answer from the kept status.
    if (status_) return exit_code(*status_);
    if (pid_ <= 0) return -1;
    int status = 0;
    pid_t reaped;
    while ((reaped = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    if (reaped != pid_) return -1;
    status_ = status;
    return exit_code(status);
}

}  // namespace kiv::test
