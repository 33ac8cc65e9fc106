#include "support/child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <system_error>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "support/offline_feeds.h"
#include "support/test_data.h"

extern char** environ;

namespace kiv::test {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadline_from_now() {
    return Clock::now() + std::chrono::milliseconds(PROGRAM_BOUND_MS);
}

int ms_left(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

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

int killed_status() { return 128 + SIGKILL; }

bool running_as_root() { return ::geteuid() == 0; }

bool process_running(int pid) {
    if (pid <= 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The state follows the command name, which sits in parentheses and may hold anything.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    const char state = line[close + 2];
    return state != 'Z' && state != 'X';
}

bool process_ends(int pid) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return !process_running(pid);
    // A process descriptor turns readable when the process ends, whoever its parent is.
    pollfd watch{pidfd, POLLIN, 0};
    int ready = -1;
    do {
        ready = ::poll(&watch, 1, PROGRAM_BOUND_MS);
    } while (ready < 0 && errno == EINTR);
    ::close(pidfd);
    return ready > 0;
}

fs::path this_program() { return fs::canonical("/proc/self/exe"); }

std::optional<fs::path> find_on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const fs::path candidate = fs::path(rest.substr(0, colon)) / name;
        std::error_code ec;
        const fs::perms anyone_runs =
            fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
        if (fs::is_regular_file(candidate, ec) &&
            (fs::status(candidate, ec).permissions() & anyone_runs) != fs::perms::none)
            return candidate;
        rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
    }
    return std::nullopt;
}

bool ForkedChild::Pipe::send(const void* bytes, std::size_t size) {
    const auto* next = static_cast<const char*>(bytes);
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
    if (pid_ == 0) {
        ::close(fds[0]);
        Pipe to_test(fds[1]);
        // The copy must not run the test's exit handlers or flush its buffers twice.
        to_test.exit_now(body(to_test));
    }
    ::close(fds[1]);
    from_child_ = fds[0];
    if (pid_ < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
}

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
    if (pid_ > 0 && !status_) ::kill(pid_, SIGKILL);
}

int ForkedChild::wait() {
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

namespace {

// The shipped settings kept off the internet, for a `kiv` given no settings file of its own.
const std::string& offline_settings_file() {
    static const std::string path = [] {
        const fs::path shipped = fs::path(KIV_BINARY).parent_path() / "config" / "settings.yaml";
        const fs::path file = scratch_dir() / "offline-settings.yaml";
        const std::string text =
            read_file(shipped).value_or("") + "\n" + std::string(OFFLINE_FEEDS_YAML);
        if (!write_file_atomic(file, text).ok()) ADD_FAILURE() << "could not write " << file;
        return file.string();
    }();
    return path;
}

}  // namespace

Program::Program(std::vector<std::string> args) : Program(KIV_BINARY, std::move(args)) {}

Program::Program(const fs::path& executable, std::vector<std::string> args, ProgramOptions options)
    : options_(std::move(options)) {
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
    if (executable == fs::path(KIV_BINARY) && !variables.contains("KIV_CONFIG"))
        variables["KIV_CONFIG"] = offline_settings_file();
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
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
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
    if (options_.own_group) ::setpgid(pid_, pid_);
    ::close(out[1]);
    out_ = out[0];
    if (options_.split_errors) {
        ::close(err[1]);
        err_ = err[0];
    }
    if (options_.message_pipes) {
        ::close(to_child[0]);
        ::close(from_child[1]);
        to_child_ = to_child[1];
        from_child_ = from_child[0];
    }
    // glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage; the call is a syscall.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

Program::~Program() {
    if (pid_ > 0 && !status_) {
        ::kill(options_.own_group ? -pid_ : pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (const int fd : {out_, err_, to_child_, from_child_, pidfd_})
        if (fd >= 0) ::close(fd);
}

bool Program::read_some(int wait_ms) {
    pollfd fds[4];
    nfds_t count = 0;
    int out_at = -1, err_at = -1, messages_at = -1, end_at = -1;
    if (out_ >= 0) {
        out_at = static_cast<int>(count);
        fds[count++] = {out_, POLLIN, 0};
    }
    if (err_ >= 0) {
        err_at = static_cast<int>(count);
        fds[count++] = {err_, POLLIN, 0};
    }
    if (from_child_ >= 0) {
        messages_at = static_cast<int>(count);
        fds[count++] = {from_child_, POLLIN, 0};
    }
    if (pidfd_ >= 0 && !exited_) {
        end_at = static_cast<int>(count);
        fds[count++] = {pidfd_, POLLIN, 0};
    }
    if (count == 0) return false;
    const int ready = ::poll(fds, count, wait_ms);
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return false;
    if (out_at >= 0 && fds[out_at].revents != 0) read_into(out_, output_);
    if (err_at >= 0 && fds[err_at].revents != 0) read_into(err_, errors_);
    if (messages_at >= 0 && fds[messages_at].revents != 0) read_into(from_child_, messages_);
    if (end_at >= 0 && fds[end_at].revents != 0) exited_ = true;
    return true;
}

bool Program::read_until(const std::string& piece) {
    const auto deadline = deadline_from_now();
    while (output_.find(piece) == std::string::npos) {
        const int left = ms_left(deadline);
        if (left == 0 || out_ < 0 || !read_some(left)) return false;
    }
    return true;
}

bool Program::send_message(std::string_view bytes) {
    if (to_child_ < 0) return false;
    // A child that has gone must fail the write, not end the test process with SIGPIPE.
    sigset_t broken_pipe, before;
    sigemptyset(&broken_pipe);
    sigaddset(&broken_pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &broken_pipe, &before);
    bool sent = true;
    while (!bytes.empty()) {
        const ssize_t n = ::write(to_child_, bytes.data(), bytes.size());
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

std::optional<std::string> Program::receive_message(char end) {
    const auto deadline = deadline_from_now();
    for (;;) {
        const auto at = messages_.find(end);
        if (at != std::string::npos) {
            std::string message = messages_.substr(0, at);
            messages_.erase(0, at + 1);
            return message;
        }
        const int left = ms_left(deadline);
        if (left == 0 || from_child_ < 0 || !read_some(left)) return std::nullopt;
    }
}

int Program::exit_status() {
    if (status_) return exit_code(*status_);
    const auto deadline = deadline_from_now();
    // Without a process descriptor the end of every pipe stands for the child's end.
    auto ended = [this] { return exited_ || (pidfd_ < 0 && out_ < 0 && err_ < 0); };
    while (!ended()) {
        const int left = ms_left(deadline);
        if (left == 0) return -1;
        read_some(left);
    }
    // The ended child is not reaped yet, so its group id cannot have been taken by another.
    end_group();
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    status_ = status;
    while ((out_ >= 0 || err_ >= 0) && ms_left(deadline) > 0) read_some(ms_left(deadline));
    return exit_code(status);
}

void Program::end_group() {
    if (options_.own_group) ::kill(-pid_, SIGKILL);
}

bool Program::running() const {
    if (status_) return false;
    siginfo_t info{};
    // WNOWAIT leaves an ended child to exit_status().
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return false;
    return info.si_pid == 0;
}

void Program::signal(int number) const {
    if (!status_) ::kill(pid_, number);
}

}  // namespace kiv::test
