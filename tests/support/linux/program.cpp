// Program on POSIX: fork and execve, pipes read with poll, the child's end seen through a
// process descriptor.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <map>
#include <stdexcept>

#include "support/child_process.h"

extern char** environ;

namespace kiv::test {
namespace fs = std::filesystem;
namespace {

// Reads once from a readable pipe; closes it at its end.
void read_into(int& fd, std::string& text) {
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
        ::close(fd);
        fd = -1;
    }
}

int exit_code(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

struct Program::Running {
    int pid = -1;
    int pidfd = -1;
    int out = -1;
    int err = -1;
    int to_child = -1;    // the child's descriptor 3, our writing end
    int from_child = -1;  // the child's descriptor 4, our reading end
    bool exited = false;  // the child ended; not reaped yet unless status is set
    std::optional<int> status;
};

Program::Program(const fs::path& executable, std::vector<std::string> args, ProgramOptions options)
    : options_(with_offline_settings(executable, std::move(options))),
      running_(std::make_unique<Running>()) {
    Running& r = *running_;
    // Everything the child needs is built before the fork: after it only exec-safe calls run.
    std::vector<std::string> argv_text{executable.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : options_.environment) variables[name] = value;
    std::vector<std::string> env_text;
    for (const auto& [name, value] : variables) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    int err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (options_.split_errors && ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    int to_child[2] = {-1, -1};
    int from_child[2] = {-1, -1};
    if (options_.message_pipes &&
        (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0))
        throw std::runtime_error("pipe");
    r.pid = ::fork();
    if (r.pid < 0) throw std::runtime_error("fork");
    if (r.pid == 0) {
        if (options_.own_group) ::setpgid(0, 0);
        const int nothing = ::open("/dev/null", O_RDONLY);
        if (nothing >= 0) ::dup2(nothing, 0);
        ::dup2(out[1], 1);
        ::dup2(options_.split_errors ? err[1] : out[1], 2);
        if (options_.message_pipes) {
            // Moved above 4 first, so neither end can be overwritten by the other's dup2.
            const int reads = ::fcntl(to_child[0], F_DUPFD_CLOEXEC, 10);
            const int writes = ::fcntl(from_child[1], F_DUPFD_CLOEXEC, 10);
            ::dup2(reads, 3);
            ::dup2(writes, 4);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // Set from both sides, so the group exists whichever runs first.
    if (options_.own_group) ::setpgid(r.pid, r.pid);
    ::close(out[1]);
    r.out = out[0];
    if (options_.split_errors) {
        ::close(err[1]);
        r.err = err[0];
    }
    if (options_.message_pipes) {
        ::close(to_child[0]);
        ::close(from_child[1]);
        r.to_child = to_child[1];
        r.from_child = from_child[0];
    }
    // glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage; the call is a syscall.
    r.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, r.pid, 0));
}

Program::~Program() {
    const Running& r = *running_;
    if (r.pid > 0 && !r.status) {
        ::kill(options_.own_group ? -r.pid : r.pid, SIGKILL);
        ::waitpid(r.pid, nullptr, 0);
    }
    for (const int fd : {r.out, r.err, r.to_child, r.from_child, r.pidfd})
        if (fd >= 0) ::close(fd);
}

int Program::pid() const { return running_->pid; }
bool Program::output_open() const { return running_->out >= 0; }
bool Program::messages_open() const { return running_->from_child >= 0; }

bool Program::read_some(int wait_ms) {
    Running& r = *running_;
    pollfd fds[4];
    nfds_t count = 0;
    int out_at = -1, err_at = -1, messages_at = -1, end_at = -1;
    if (r.out >= 0) {
        out_at = static_cast<int>(count);
        fds[count++] = {r.out, POLLIN, 0};
    }
    if (r.err >= 0) {
        err_at = static_cast<int>(count);
        fds[count++] = {r.err, POLLIN, 0};
    }
    if (r.from_child >= 0) {
        messages_at = static_cast<int>(count);
        fds[count++] = {r.from_child, POLLIN, 0};
    }
    if (r.pidfd >= 0 && !r.exited) {
        end_at = static_cast<int>(count);
        fds[count++] = {r.pidfd, POLLIN, 0};
    }
    if (count == 0) return false;
    const int ready = ::poll(fds, count, wait_ms);
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return false;
    if (out_at >= 0 && fds[out_at].revents != 0) read_into(r.out, output_);
    if (err_at >= 0 && fds[err_at].revents != 0) read_into(r.err, errors_);
    if (messages_at >= 0 && fds[messages_at].revents != 0) read_into(r.from_child, messages_);
    if (end_at >= 0 && fds[end_at].revents != 0) r.exited = true;
    return true;
}

bool Program::send_message(std::string_view bytes) {
    const Running& r = *running_;
    if (r.to_child < 0) return false;
    // A child that has gone must fail the write, not end the test process with SIGPIPE.
    sigset_t broken_pipe, before;
    sigemptyset(&broken_pipe);
    sigaddset(&broken_pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &broken_pipe, &before);
    bool sent = true;
    while (!bytes.empty()) {
        const ssize_t n = ::write(r.to_child, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            sent = false;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (!sent && errno == EPIPE) {
        const timespec at_once{};
        ::sigtimedwait(&broken_pipe, nullptr, &at_once);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return sent;
}

int Program::exit_status() {
    Running& r = *running_;
    if (r.status) return exit_code(*r.status);
    const auto deadline = program_deadline();
    const auto remaining = [deadline] { return ms_left(deadline); };
    // Without a process descriptor the end of every pipe stands for the child's end.
    auto ended = [&r] { return r.exited || (r.pidfd < 0 && r.out < 0 && r.err < 0); };
    while (!ended()) {
        const int left = remaining();
        if (left == 0) return -1;
        read_some(left);
    }
    // The ended child is not reaped yet, so its group id cannot have been taken by another.
    if (options_.own_group) ::kill(-r.pid, SIGKILL);
    int status = 0;
    if (::waitpid(r.pid, &status, 0) != r.pid) return -1;
    r.status = status;
    while ((r.out >= 0 || r.err >= 0) && remaining() > 0) read_some(remaining());
    return exit_code(status);
}

bool Program::running() const {
    const Running& r = *running_;
    if (r.status) return false;
    siginfo_t info{};
    // WNOWAIT leaves an ended child to exit_status().
    if (::waitid(P_PID, static_cast<id_t>(r.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return false;
    return info.si_pid == 0;
}

void Program::kill() {
    const Running& r = *running_;
    if (r.pid > 0 && !r.status) ::kill(options_.own_group ? -r.pid : r.pid, SIGKILL);
}

void Program::signal(int number) const {
    if (!running_->status) ::kill(running_->pid, number);
}

}  // namespace kiv::test
