#include "support/test_os.h"

// winsock2.h must come before windows.h, which would otherwise bring in the old winsock.h.
#include <windows.h>
#include <winsock2.h>

#include <cstdlib>
#include <random>
#include <system_error>

namespace kiv::test {
namespace fs = std::filesystem;

bool linux_backend() { return false; }
bool windows_backend() { return true; }

// The C runtime keeps its own copy of the environment, which getenv() reads; _putenv_s changes
// it and the system's block together. It cannot hold an empty value: "" removes the variable.
void set_env(const std::string& name, const std::string& value) {
    ::_putenv_s(name.c_str(), value.c_str());
}

void unset_env(const std::string& name) { ::_putenv_s(name.c_str(), ""); }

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

void bound_socket_reads(std::intptr_t native_socket, int seconds) {
    const DWORD bound_ms = static_cast<DWORD>(seconds) * 1000;
    ::setsockopt(static_cast<SOCKET>(native_socket), SOL_SOCKET, SO_RCVTIMEO,
                 reinterpret_cast<const char*>(&bound_ms), sizeof bound_ms);
}

}  // namespace kiv::test
