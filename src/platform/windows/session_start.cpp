// The Windows backend's start at log-on: the log-on task and the Run key (logon_start.h) with
// the system's own schtasks.exe, HKEY_CURRENT_USER and the person's temporary folder.
#include "platform/session_start.h"

#include <filesystem>
#include <string>
#include <system_error>

#include <windows.h>

#include "platform/logon_start.h"
#include "platform/program_folders.h"
#include "platform/registry.h"
#include "platform/windows/wide_text.h"

namespace kiv::platform {
namespace {
namespace fs = std::filesystem;

// By its full path under the system folder, never a schtasks found on the search path or in
// the working folder. "" when the system folder cannot be named: the run then fails.
std::string task_tool() {
    fs::path system32;
    if (const wchar_t* root = ::_wgetenv(L"SystemRoot"); root != nullptr && *root != L'\0') {
        system32 = fs::path(root) / L"System32";
    } else {
        std::wstring folder(MAX_PATH, L'\0');
        const UINT length = ::GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
        if (length == 0 || length >= folder.size()) return {};
        folder.resize(length);
        system32 = folder;
    }
    return windows_backend::to_utf8((system32 / L"schtasks.exe").wstring());
}

fs::path temp_folder() {
    std::error_code ec;
    fs::path folder = fs::temp_directory_path(ec);
    return ec ? data_folder() : folder;
}

}  // namespace

SessionStart& session_start() {
    static LogonStart way({task_tool(), &current_user(), temp_folder()});
    return way;
}

}  // namespace kiv::platform
