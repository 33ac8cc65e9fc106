/*
 * Builds the default profile folder of each listed browser under the user's local application
 * data, without checking that it exists on disk.
 */
#include "platform/browser_profiles.h"

#include <string>

#include <windows.h>

namespace kiv::platform {
namespace fs = std::filesystem;

namespace {

fs::path local_app_data() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH + 1);
    // A value that does not fit yields the size it needs, at least MAX_PATH + 2, so it is treated
    // like an unset one.
    if (length == 0 || length > MAX_PATH) return {};
    return fs::path(std::wstring(buffer, length));
}

}  // namespace

std::vector<BrowserProfile> browser_profiles() {
    const fs::path root = local_app_data();
    if (root.empty()) return {};
    const fs::path data = fs::path(L"User Data") / L"Default";
    return {
        {"Chrome", root / L"Google" / L"Chrome" / data, {"chrome.exe"}},
        {"Edge", root / L"Microsoft" / L"Edge" / data, {"msedge.exe"}},
        {"Brave-Browser", root / L"BraveSoftware" / L"Brave-Browser" / data, {"brave.exe"}},
    };
}

}  // namespace kiv::platform
