// What a test needs of the operating system that no platform interface gives: environment
// variables, a private temporary folder, this test program, other processes, a socket's read
// bound, and the predicates that mark a case only one backend can show. One implementation per
// system (linux/test_os.cpp, windows/test_os.cpp), chosen by tests/CMakeLists.txt. Any thread,
// except that the environment has no lock: change it only while no other thread reads it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kiv::test {

// The backend under test. A case only one backend can show asks for it and skips otherwise.
bool linux_backend();
bool windows_backend();
// Files carry POSIX permission bits (0600, 0700, ...) that the platform layer sets and reads.
inline bool posix_modes() { return linux_backend(); }

// Only this account can open the file or folder: mode 0600 (a file) or 0700 (a folder) on
// POSIX; on Windows an access list of its own, not inherited, that allows this account alone.
// Under Wine, which keeps no access lists but Unix modes, the list it reports from the mode
// (this account, and LocalSystem which Wine always adds) is what is checked.
bool owner_only(const std::filesystem::path& path);

// Gives this process the test's own current-user registry. On Windows HKCU is redirected, for
// this process only, to a key of the test's own, HKCU\Software\Kiv tests\ and the test
// folder's name (made when missing), so tests side by side never share proxy settings or
// policies and none lands in the user's own; the test's children call it with the same folder.
// On Linux the hive in KIV_DATA already is the test's own. remove_test_registry deletes it.
void use_test_registry(const std::filesystem::path& test_root);
void remove_test_registry(const std::filesystem::path& test_root);

// An absolute path on this system that names `from_root` (written "/opt/x") from the root of
// the system's first drive: "/opt/x" here, "C:/opt/x" on Windows.
std::string absolute_path(std::string_view from_root);

// Makes `link` a symbolic link to `target` (a folder when `folder`); false when this system or
// this account cannot make one.
bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link,
                  bool folder = false);

// The system's own sentence for a file or program that is not there, as an error text of the
// platform layer carries it ("No such file or directory" here; on Windows whatever the system's
// message table says for ERROR_FILE_NOT_FOUND).
std::string missing_file_words();

// Dates the file or folder's last change (a folder too, which std::filesystem cannot on Windows).
void set_write_time(const std::filesystem::path& path, std::chrono::system_clock::time_point at);

void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);

// Standard output and error carry bytes as written: no "\n" becomes "\r\n" on the way to a
// test that reads them.
void binary_standard_streams();

// Creates a new folder only this user can open, named `prefix` and a random tail, in the
// system's temporary folder; nullopt when none could be made.
std::optional<std::filesystem::path> make_private_temp_folder(std::string_view prefix);

// Whether this test runs as the system's administrator (root), whom some programs refuse.
bool running_as_root();

// Gives the file to another account (nobody); false when this system or this account cannot.
bool give_away(const std::filesystem::path& path);

// The executable of this test process, symbolic links resolved.
std::filesystem::path this_program();

// The first executable file of that name in a folder of PATH (on Windows also with ".exe").
std::optional<std::filesystem::path> find_on_path(std::string_view name);

inline constexpr int PROGRAM_BOUND_MS = 60'000;

// The exit status a child killed by a test reports (128 + SIGKILL here, the code
// TerminateProcess gave on Windows).
int killed_status();

// Whether process `pid` is there and has not ended (an ended child no one has reaped yet counts
// as ended).
bool process_running(int pid);

// Waits, up to PROGRAM_BOUND_MS, for process `pid` (any process, not only a child) to end;
// true when it ended or was not there.
bool process_ends(int pid);

// Whether any process, ended or not, still has id `pid` (an ended child not yet reaped counts,
// and on Windows an ended process someone still holds a handle to).
bool process_exists(int pid);

// Waits, up to PROGRAM_BOUND_MS, until process_exists(pid) is false; true when it became so.
// The system may hold a killed process a moment after its end (Wine does, for a few hundred
// milliseconds), so a check right after the kill would race it.
inline bool process_id_released(int pid) {
    const auto bound =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(PROGRAM_BOUND_MS);
    while (process_exists(pid)) {
        if (std::chrono::steady_clock::now() >= bound) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Ends process `pid` at once, whoever started it.
void kill_process(int pid);

// How a child started detached (platform::start_self_detached) finds itself. The probe leaves
// a handle open that any child could inherit and notes this process's session; child_args()
// hands both to the child, whose describe_detached() then equals expected() when it was started
// detached as it should be: a session of its own, no standard stream or handle of the test,
// the folder and the priority it was given.
class DetachedProbe {
public:
    DetachedProbe();
    ~DetachedProbe();
    DetachedProbe(const DetachedProbe&) = delete;
    DetachedProbe& operator=(const DetachedProbe&) = delete;

    std::vector<std::string> child_args() const;
    std::string expected(const std::filesystem::path& working_dir, bool low_priority) const;

private:
    std::intptr_t leaked_ = -1;  // the inheritable handle (a descriptor on POSIX)
    long session_ = 0;  // this process's session; on Windows its id, which names the leaked file
};

// In the child: what it sees of itself, as "name=value" lines, given the probe's child_args().
std::string describe_detached(const std::vector<std::string>& probe_args);

// Lets other sockets bind the port of the socket with this native handle while it holds it, as
// a second server sharing the port does (SO_REUSEPORT here, SO_REUSEADDR on Windows, whose
// meaning there is the same); false when the system refuses.
bool share_port(std::intptr_t native_socket);

// Reads on the socket with this native handle fail after `seconds` without data, so a test
// that waits for a reply that never comes fails instead of hanging.
void bound_socket_reads(std::intptr_t native_socket, int seconds);

}  // namespace kiv::test
