#include "support/test_os.h"

// winsock2.h must come before windows.h, which would otherwise bring in the old winsock.h.
#include <windows.h>
// After windows.h, which they build on.
#include <aclapi.h>
#include <winsock2.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <system_error>
#include <vector>

namespace kiv::test {
namespace fs = std::filesystem;

bool linux_backend() { return false; }
bool windows_backend() { return true; }

std::string missing_file_words() {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, ERROR_FILE_NOT_FOUND, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring sentence(text, length);
    if (text != nullptr) ::LocalFree(text);
    // The sentence ends in a full stop and a line end, which an error text leaves out.
    while (!sentence.empty() &&
           (sentence.back() == L'\n' || sentence.back() == L'\r' || sentence.back() == L'.'))
        sentence.pop_back();
    const auto utf8 = fs::path(sentence).u8string();
    return std::string(utf8.begin(), utf8.end());
}

// std::filesystem opens the path without FILE_FLAG_BACKUP_SEMANTICS, which a folder needs.
void set_write_time(const fs::path& path, std::chrono::system_clock::time_point at) {
    HANDLE file = ::CreateFileW(path.wstring().c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw fs::filesystem_error(
            "cannot open to date", path,
            std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
    // FILETIME counts 100 ns steps from 1601-01-01, 11644473600 s before the Unix epoch.
    const auto steps =
        std::chrono::duration_cast<std::chrono::duration<long long, std::ratio<1, 10'000'000>>>(
            at.time_since_epoch())
            .count() +
        11'644'473'600LL * 10'000'000LL;
    FILETIME written{static_cast<DWORD>(steps & 0xFFFFFFFF), static_cast<DWORD>(steps >> 32)};
    const bool dated = ::SetFileTime(file, nullptr, nullptr, &written) != 0;
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    if (!dated)
        throw fs::filesystem_error(
            "cannot date", path, std::error_code(static_cast<int>(error), std::system_category()));
}

namespace {

// Wine keeps no access lists: it folds the one it is given into the file's Unix mode bits and
// reports a list made from them, with LocalSystem always in it and never marked protected.
bool under_wine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool is_local_system(PSID sid) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID system = nullptr;
    if (!::AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0,
                                    &system))
        return false;
    const bool same = ::EqualSid(sid, system) != FALSE;
    ::FreeSid(system);
    return same;
}

}  // namespace

bool owner_only(const fs::path& path) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    const bool known = ::GetTokenInformation(token, TokenUser, user.data(), size, &size);
    ::CloseHandle(token);
    if (!known) return false;
    const PSID me = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;

    PACL access = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(path.wstring().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, &access, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const bool wine = under_wine();
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    bool only_me = access != nullptr &&
                   ::GetSecurityDescriptorControl(descriptor, &control, &revision) &&
                   (wine || (control & SE_DACL_PROTECTED) != 0);
    bool grants_me = false;
    for (DWORD i = 0; only_me && i < access->AceCount; ++i) {
        void* entry = nullptr;
        only_me = ::GetAce(access, i, &entry) &&
                  static_cast<ACE_HEADER*>(entry)->AceType == ACCESS_ALLOWED_ACE_TYPE;
        if (!only_me) break;
        const PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart;
        const bool mine = ::EqualSid(sid, me) != FALSE;
        grants_me = grants_me || mine;
        only_me = mine || (wine && is_local_system(sid));
    }
    ::LocalFree(descriptor);
    return only_me && grants_me;
}

namespace {

std::wstring test_registry_key(const fs::path& test_root) {
    return L"Software\\Kiv tests\\" + test_root.filename().wstring();
}

}  // namespace

void use_test_registry(const fs::path& test_root) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, test_registry_key(test_root).c_str(), 0, nullptr,
                          REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                          nullptr) != ERROR_SUCCESS) {
        std::fprintf(stderr, "cannot make the test's registry key\n");
        std::abort();  // a test must never write the user's own settings
    }
    // The override holds a handle of its own.
    const LSTATUS overridden = ::RegOverridePredefKey(HKEY_CURRENT_USER, key);
    ::RegCloseKey(key);
    if (overridden != ERROR_SUCCESS) {
        std::fprintf(stderr, "cannot redirect HKEY_CURRENT_USER\n");
        std::abort();
    }
}

void remove_test_registry(const fs::path& test_root) {
    ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, test_registry_key(test_root).c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, test_registry_key(test_root).c_str());
}

std::string absolute_path(std::string_view from_root) { return "C:" + std::string(from_root); }

// The C++ library makes no links on Windows. Some systems answer success and make nothing
// (Wine), so the link must be there afterwards.
bool make_symlink(const fs::path& target, const fs::path& link, bool folder) {
    const DWORD flags =
        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    if (!::CreateSymbolicLinkW(link.wstring().c_str(), target.wstring().c_str(), flags))
        return false;
    const DWORD attributes = ::GetFileAttributesW(link.wstring().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The C runtime keeps its own copy of the environment, which getenv() reads; _putenv_s changes
// it and the system's block together. It cannot hold an empty value: "" removes the variable.
void set_env(const std::string& name, const std::string& value) {
    ::_putenv_s(name.c_str(), value.c_str());
}

void unset_env(const std::string& name) { ::_putenv_s(name.c_str(), ""); }

void binary_standard_streams() {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

std::optional<fs::path> make_private_temp_folder(std::string_view prefix) {
    // The temporary folder lies in the user's profile, whose access list already keeps other
    // accounts out; a folder made there inherits it.
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) return std::nullopt;
    std::random_device seed;
    std::mt19937_64 random(seed());
    constexpr std::string_view DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(prefix);
        for (int i = 0; i < 6; ++i) name += DIGITS[random() % DIGITS.size()];
        if (fs::create_directory(temp / name, ec)) return temp / name;
        if (ec) return std::nullopt;
    }
    return std::nullopt;
}

bool running_as_root() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool elevated =
        ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
        elevation.TokenIsElevated != 0;
    ::CloseHandle(token);
    return elevated;
}

// Taking ownership for another account needs the restore privilege, which tests never hold.
bool give_away(const fs::path&) { return false; }

fs::path this_program() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return fs::path(path);
        }
        path.resize(path.size() * 2);
    }
}

std::optional<fs::path> find_on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    const bool has_extension = fs::path(name).has_extension();
    while (!rest.empty()) {
        const auto semicolon = rest.find(';');
        const fs::path folder(rest.substr(0, semicolon));
        for (const std::string& file :
             {std::string(name), has_extension ? std::string() : std::string(name) + ".exe"}) {
            std::error_code ec;
            if (!file.empty() && fs::is_regular_file(folder / file, ec)) return folder / file;
        }
        rest.remove_prefix(semicolon == std::string_view::npos ? rest.size() : semicolon + 1);
    }
    return std::nullopt;
}

// The code Program::kill() ends a child with: the status a POSIX child killed with SIGKILL has.
int killed_status() { return 128 + 9; }

bool process_running(int pid) {
    if (pid <= 0) return false;
    HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                   static_cast<DWORD>(pid));
    if (process == nullptr) return false;
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

bool process_ends(int pid) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    // No such process; one we may not watch is not known to have ended.
    if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
    const bool ended = ::WaitForSingleObject(process, PROGRAM_BOUND_MS) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}

bool process_exists(int pid) {
    if (pid <= 0) return false;
    // An ended process lives on while anyone holds a handle to it; its id is then still taken.
    HANDLE process =
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;
    ::CloseHandle(process);
    return true;
}

void kill_process(int pid) {
    HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return;
    ::TerminateProcess(process, static_cast<UINT>(killed_status()));
    ::CloseHandle(process);
}

namespace {

// A standard stream the child shares with the test: a pipe, a file or a console it inherited.
bool stream_from_parent(DWORD which) {
    HANDLE stream = ::GetStdHandle(which);
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return false;
    const DWORD type = ::GetFileType(stream);
    return type == FILE_TYPE_PIPE || type == FILE_TYPE_DISK ||
           (type == FILE_TYPE_CHAR && ::GetConsoleWindow() != nullptr);
}

}  // namespace

namespace {

// The file the probe leaks a handle to, named after the probe's process, so the child can tell
// it from a handle of its own that happens to have the same value.
std::wstring leaked_file_name(long owner) {
    return L"kiv-detached-probe-" + std::to_wstring(owner);
}

}  // namespace

DetachedProbe::DetachedProbe() : session_(static_cast<long>(::GetCurrentProcessId())) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    std::error_code ec;
    const fs::path file = fs::temp_directory_path(ec) / leaked_file_name(session_);
    HANDLE leaked = ::CreateFileW(file.wstring().c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  &inheritable, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    leaked_ = leaked == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(leaked);
}

DetachedProbe::~DetachedProbe() {
    if (leaked_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(leaked_));
}

std::vector<std::string> DetachedProbe::child_args() const {
    return {std::to_string(leaked_), std::to_string(session_)};
}

// On Windows the child's own session is having no console of the test; a low priority is any
// class below normal.
std::string DetachedProbe::expected(const fs::path& working_dir, bool low_priority) const {
    return "console=0\nstdin_from_parent=0\nstdout_from_parent=0\nleaked_handle_open=0\ncwd=" +
           working_dir.string() + "\npriority=" + (low_priority ? "lower" : "normal") + "\n";
}

namespace {

// Whether `handle` is open here and is the probe's file, not some handle of this process's own.
bool holds_leaked_file(std::intptr_t handle, long owner) {
    if (handle == -1) return false;
    std::wstring path(MAX_PATH, L'\0');
    const DWORD length =
        ::GetFinalPathNameByHandleW(reinterpret_cast<HANDLE>(handle), path.data(),
                                    static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (length == 0 || length >= path.size()) return false;
    path.resize(length);
    return path.ends_with(L"\\" + leaked_file_name(owner));
}

}  // namespace

std::string describe_detached(const std::vector<std::string>& probe_args) {
    const auto leaked = static_cast<std::intptr_t>(std::stoll(probe_args.at(0)));
    const long owner = std::stol(probe_args.at(1));
    const DWORD priority = ::GetPriorityClass(::GetCurrentProcess());
    const bool lower = priority == BELOW_NORMAL_PRIORITY_CLASS || priority == IDLE_PRIORITY_CLASS;
    std::error_code ec;
    std::ostringstream out;
    out << "console=" << (::GetConsoleWindow() != nullptr) << "\n"
        << "stdin_from_parent=" << stream_from_parent(STD_INPUT_HANDLE) << "\n"
        << "stdout_from_parent=" << stream_from_parent(STD_OUTPUT_HANDLE) << "\n"
        << "leaked_handle_open=" << holds_leaked_file(leaked, owner) << "\n"
        << "cwd=" << fs::current_path(ec).string() << "\n"
        << "priority="
        << (lower                               ? "lower"
            : priority == NORMAL_PRIORITY_CLASS ? "normal"
                                                : "other")
        << "\n";
    return out.str();
}

bool share_port(std::intptr_t native_socket) {
    const BOOL on = TRUE;
    return ::setsockopt(static_cast<SOCKET>(native_socket), SOL_SOCKET, SO_REUSEADDR,
                        reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

void bound_socket_reads(std::intptr_t native_socket, int seconds) {
    const DWORD bound_ms = static_cast<DWORD>(seconds) * 1000;
    ::setsockopt(static_cast<SOCKET>(native_socket), SOL_SOCKET, SO_RCVTIMEO,
                 reinterpret_cast<const char*>(&bound_ms), sizeof bound_ms);
}

}  // namespace kiv::test
