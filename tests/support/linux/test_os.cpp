/*
 * Gives the tests Linux answers to what they ask of the system: file modes, environment, programs
 * on PATH, the state of processes and socket options. Most functions stand alone, but
 * DetachedProbe and describe_detached() form a pair. The test holds a probe and hands child_args()
 * to a detached child, the child prints describe_detached(), and that text has to equal expected()
 * line for line.
 */
#include "support/test_os.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/child_process.h"

namespace kiv::test {
namespace fs = std::filesystem;

bool linux_backend() { return true; }
bool windows_backend() { return false; }

std::string missing_file_words() { return std::strerror(ENOENT); }

void set_write_time(const fs::path& path, std::chrono::system_clock::time_point at) {
    fs::last_write_time(path, std::chrono::file_clock::from_sys(at));
}

// The mode must match exactly: a file with 0640 fails, and so does one with 0400. Symbolic links
// are followed, and a path that cannot be examined counts as not private.
bool owner_only(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return false;
    return (status.permissions() & fs::perms::mask) ==
           (fs::is_directory(status) ? fs::perms(0700) : fs::perms(0600));
}

// The registry is the hive file in KIV_DATA, which is the test's own already.
void use_test_registry(const fs::path&) {}
void remove_test_registry(const fs::path&) {}

std::string absolute_path(std::string_view from_root) { return std::string(from_root); }

bool make_symlink(const fs::path& target, const fs::path& link, bool folder) {
    std::error_code ec;
    if (folder) {
        fs::create_directory_symlink(target, link, ec);
    } else {
        fs::create_symlink(target, link, ec);
    }
    return !ec;
}

void set_env(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

void unset_env(const std::string& name) { ::unsetenv(name.c_str()); }

void binary_standard_streams() {}  // POSIX streams never translate line ends

std::optional<fs::path> make_private_temp_folder(std::string_view prefix) {
    std::string pattern = (fs::temp_directory_path() / prefix).string() + "XXXXXX";
    // mkdtemp replaces the six X characters in place, so `pattern` holds the real folder name
    // afterwards. The folder is created with access for its owner alone.
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return fs::path(pattern);
}

bool running_as_root() { return ::geteuid() == 0; }

// Changing a file's owner takes root's privilege, so for an ordinary user this normally returns
// false.
bool give_away(const fs::path& path) { return ::chown(path.c_str(), 65534, 65534) == 0; }

fs::path this_program() { return fs::canonical("/proc/self/exe"); }

std::optional<fs::path> find_on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to two system folders, while one that is set but empty finds
    // nothing.
    std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        // An empty entry, as in "/bin::/usr/bin", leaves just the name, which is looked up in the
        // current folder.
        const fs::path candidate = fs::path(rest.substr(0, colon)) / name;
        std::error_code ec;
        const fs::perms anyone_runs =
            fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
        if (fs::is_regular_file(candidate, ec) &&
            (fs::status(candidate, ec).permissions() & anyone_runs) != fs::perms::none)
            return candidate;
        // The last entry needs its own case: npos + 1 wraps to 0, nothing would be removed and the
        // loop would never end.
        rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
    }
    return std::nullopt;
}

// The form Program::exit_status() uses for a child ended by a signal: 128 + 9 = 137.
int killed_status() { return 128 + SIGKILL; }

// A zombie counts as ended here, whereas process_exists() still reports it until its parent reaps
// it.
bool process_running(int pid) {
    if (pid <= 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The state follows the command name, which sits in parentheses and may hold anything.
    const auto close = line.rfind(')');
    // In "12 (a) b) S 1" the last parenthesis is the one before " S", so the state is two
    // characters further on.
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    const char state = line[close + 2];
    return state != 'Z' && state != 'X';
}

bool process_ends(int pid) {
    // glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage; the call is a syscall.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // Without a descriptor there is nothing to wait on, so the answer is the state at this moment.
    if (pidfd < 0) return !process_running(pid);
    // A process descriptor turns readable when the process ends, whoever its parent is.
    pollfd watch{pidfd, POLLIN, 0};
    int ready = -1;
    do {
        // An interrupted wait starts again with the full bound. A result of 0 means the bound
        // passed with the process still alive, which returns false.
        ready = ::poll(&watch, 1, PROGRAM_BOUND_MS);
    } while (ready < 0 && errno == EINTR);
    ::close(pidfd);
    return ready > 0;
}

// Signal 0 delivers nothing and only checks the target. A process this user may not signal also
// gives false.
bool process_exists(int pid) { return pid > 0 && ::kill(pid, 0) == 0; }

void kill_process(int pid) {
    // The guard matters because kill() takes 0 as the caller's own process group and -1 as every
    // process it may signal.
    if (pid > 0) ::kill(pid, SIGKILL);
}

DetachedProbe::DetachedProbe()
    // Without O_CLOEXEC on purpose: a child that is handed every descriptor would get it.
    : leaked_(::open("/dev/zero", O_RDONLY)), session_(static_cast<long>(::getsid(0))) {}

DetachedProbe::~DetachedProbe() {
    if (leaked_ >= 0) ::close(static_cast<int>(leaked_));
}

std::vector<std::string> DetachedProbe::child_args() const {
    // describe_detached() reads these by position: descriptor first, session second.
    return {std::to_string(leaked_), std::to_string(session_)};
}

std::string DetachedProbe::expected(const fs::path& working_dir, bool low_priority) const {
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    // 19 is the highest nice value Linux allows, so a parent already at 19 expects 19 from its
    // child too.
    const int child_nice = low_priority ? std::min(nice + platform::LOW_PRIORITY_NICE, 19) : nice;
    return "new_session=1\nstdin=/dev/null\nstdout=/dev/null\nleaked_fd_open=0\ncwd=" +
           working_dir.string() + "\nnice=" + std::to_string(child_nice) + "\n";
}

// Has to run inside the detached child, since each line describes the calling process. The keys,
// their order and the 1 or 0 for truth values must stay in step with expected().
std::string describe_detached(const std::vector<std::string>& probe_args) {
    const int leaked = std::stoi(probe_args.at(0));
    const long session = std::stol(probe_args.at(1));
    std::error_code ec;
    std::ostringstream out;
    out << "new_session=" << (static_cast<long>(::getsid(0)) != session) << "\n"
        << "stdin=" << fs::read_symlink("/proc/self/fd/0", ec).string() << "\n"
        << "stdout=" << fs::read_symlink("/proc/self/fd/1", ec).string() << "\n"
        << "leaked_fd_open=" << (::fcntl(leaked, F_GETFD) != -1) << "\n"
        << "cwd=" << fs::current_path(ec).string() << "\n"
        << "nice=" << ::getpriority(PRIO_PROCESS, 0) << "\n";
    return out.str();
}

// Linux lets sockets share a port only if each has set this option before it is bound.
bool share_port(std::intptr_t native_socket) {
    const int on = 1;
    return ::setsockopt(static_cast<int>(native_socket), SOL_SOCKET, SO_REUSEPORT, &on,
                        sizeof on) == 0;
}

void bound_socket_reads(std::intptr_t native_socket, int seconds) {
    // A blocking read that outlasts the bound fails instead of waiting on; 0 seconds would mean no
    // bound at all.
    timeval bound{seconds, 0};
    ::setsockopt(static_cast<int>(native_socket), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
}

}  // namespace kiv::test
