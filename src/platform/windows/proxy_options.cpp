// The per-connection option lists through WinINet, the named connections from the phone-book
// (RAS) list, and the notices through WinINet and a WM_SETTINGCHANGE broadcast.
#include "platform/proxy_options.h"

#include <array>
#include <deque>
#include <mutex>

#include <windows.h>

#include <ras.h>
#include <raserror.h>
#include <wininet.h>

#include "common/text.h"
#include "platform/fault_injection.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win_status.h"

namespace kiv::platform::proxy {
namespace {

using windows_backend::from_last_error;
using windows_backend::to_utf8;
using windows_backend::to_wide;

// Bounds the record for a long-running process: the 257th notice pushes out the first.
constexpr std::size_t NOTICES_KEPT = 256;
// For a broadcast this limit holds for each window in turn, not for the whole call: ten slow
// windows could take about 800 ms.
constexpr UINT BROADCAST_TIMEOUT_MS = 80;

struct NoticeRecord {
    std::mutex mutex;
    std::deque<Notice> sent;  // guarded by mutex
};

// Made at the first use and shared by the whole process, so notify and recorded_notices see the
// same record from whatever thread they run on.
NoticeRecord& notice_record() {
    static NoticeRecord instance;
    return instance;
}

void remember(Notice notice) {
    NoticeRecord& record = notice_record();
    std::lock_guard lock(record.mutex);
    record.sent.push_back(notice);
    while (record.sent.size() > NOTICES_KEPT) record.sent.pop_front();
}

// The connection's name as the system knows it; "" stands for the default connection, which
// WinINet names with a null pointer.
std::optional<std::wstring> known_connection(std::string_view connection) {
    if (connection.empty()) return std::wstring();
    // The match ignores ASCII case but gives back the system's own spelling, which is what WinINet
    // is then handed. The list also holds "" for the default connection, which is skipped here
    // because it was answered above.
    for (const std::string& name : connection_names()) {
        if (!name.empty() && iequals_ascii(name, connection)) return to_wide(name);
    }
    return std::nullopt;
}

// WinINet keeps the lists under the user's internet-settings key and fails on a profile that
// lacks it (one where nothing was ever set); made first, it is there for the call.
Status make_internet_settings_key() {
    HKEY key = nullptr;
    // Opens the key when it is already there, so repeated calls change nothing. The error is the
    // return value and not GetLastError, hence from_win32 below.
    const LSTATUS error = ::RegCreateKeyExW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
        nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &key, nullptr);
    if (error != ERROR_SUCCESS)
        return windows_backend::from_win32(static_cast<DWORD>(error), "internet settings key",
                                           ErrorCode::cant_write);
    ::RegCloseKey(key);
    return {};
}

// WinINet allocates the strings of a query and leaves them to the caller to free. The option still
// holds the old pointer afterwards, so each one may be taken only once. A null pointer, for a text
// that is not set, gives "".
std::string take_text(INTERNET_PER_CONN_OPTIONW& option) {
    if (option.Value.pszValue == nullptr) return {};
    std::string text = to_utf8(option.Value.pszValue);
    ::GlobalFree(option.Value.pszValue);
    return text;
}

}  // namespace

std::vector<std::string> connection_names() {
    // The default connection comes first and is there even when the phone-book list cannot be
    // read, so the result is never empty.
    std::vector<std::string> names = {""};
    // Asked first with no buffer for the size it needs.
    DWORD bytes = 0;
    DWORD count = 0;
    DWORD error = ::RasEnumEntriesW(nullptr, nullptr, nullptr, &bytes, &count);
    // An empty phone book needs no buffer, so the first call succeeds and only the default
    // connection is returned.
    if (error != ERROR_BUFFER_TOO_SMALL || bytes == 0) return names;
    // Rounded up to whole entries: were an entry 100 bytes, a need of 250 would give (250 + 99) /
    // 100 = 3 of them.
    std::vector<RASENTRYNAMEW> entries((bytes + sizeof(RASENTRYNAMEW) - 1) / sizeof(RASENTRYNAMEW));
    // RAS reads dwSize to learn which form of the structure the caller uses, and refuses the call
    // without it.
    for (RASENTRYNAMEW& entry : entries) entry.dwSize = sizeof(RASENTRYNAMEW);
    bytes = static_cast<DWORD>(entries.size() * sizeof(RASENTRYNAMEW));
    error = ::RasEnumEntriesW(nullptr, nullptr, entries.data(), &bytes, &count);
    // An entry added between the two calls can make the buffer too small; then too the default
    // connection alone is returned.
    if (error != ERROR_SUCCESS) return names;
    for (DWORD i = 0; i < count && i < entries.size(); ++i) {
        std::string name = to_utf8(entries[i].szEntryName);
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

Result<ConnectionOptions> query(std::string_view connection) {
    if (auto fault = faults::check("proxy_options.query")) return {*fault, {}};
    std::optional<std::wstring> name = known_connection(connection);
    if (!name) return {Status::failure(ErrorCode::file_not_found, "no such connection"), {}};
    // The places matter: the results are read back below by the same indexes, 0 for the flags and
    // 1 to 3 for the texts.
    std::array<INTERNET_PER_CONN_OPTIONW, 4> options{};
    options[0].dwOption = INTERNET_PER_CONN_FLAGS;
    options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
    options[3].dwOption = INTERNET_PER_CONN_AUTOCONFIG_URL;
    INTERNET_PER_CONN_OPTION_LISTW list{};
    list.dwSize = sizeof list;
    // Points into name, which therefore has to outlive the call.
    list.pszConnection = name->empty() ? nullptr : name->data();
    list.dwOptionCount = static_cast<DWORD>(options.size());
    list.pOptions = options.data();
    DWORD size = sizeof list;
    if (!::InternetQueryOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size)) {
        // Kept at once, before another call can overwrite it, because it is both tested and
        // reported.
        const DWORD error = ::GetLastError();
        // Nothing was ever set: the default connection goes direct.
        if (error == ERROR_FILE_NOT_FOUND && name->empty()) return {};
        return {windows_backend::from_win32(error, "InternetQueryOptionW", ErrorCode::cant_read),
                {}};
    }
    Result<ConnectionOptions> out;
    out.value.flags = options[0].Value.dwValue;
    out.value.server = take_text(options[1]);
    out.value.bypass = take_text(options[2]);
    out.value.pac_url = take_text(options[3]);
    return out;
}

// Writes all four options in one call, so a field left empty in options replaces the stored text
// with an empty one. To change a single field, start from what query returned. Programs already
// running are not told here; that is left to notify.
Status set(std::string_view connection, const ConnectionOptions& options) {
    if (auto fault = faults::check("proxy_options.set")) return *fault;
    std::optional<std::wstring> name = known_connection(connection);
    if (!name) return Status::failure(ErrorCode::file_not_found, "no such connection");
    // These hold the wide text that list_options points into, so they must stay alive and
    // unchanged until InternetSetOptionW returns.
    auto server = to_wide(options.server);
    auto bypass = to_wide(options.bypass);
    auto pac_url = to_wide(options.pac_url);
    if (!server || !bypass || !pac_url)
        return Status::failure(ErrorCode::invalid_parameter, "option text is not valid text");
    std::array<INTERNET_PER_CONN_OPTIONW, 4> list_options{};
    list_options[0].dwOption = INTERNET_PER_CONN_FLAGS;
    list_options[0].Value.dwValue = options.flags;
    list_options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    list_options[1].Value.pszValue = server->data();
    list_options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
    list_options[2].Value.pszValue = bypass->data();
    list_options[3].dwOption = INTERNET_PER_CONN_AUTOCONFIG_URL;
    list_options[3].Value.pszValue = pac_url->data();
    INTERNET_PER_CONN_OPTION_LISTW list{};
    list.dwSize = sizeof list;
    list.pszConnection = name->empty() ? nullptr : name->data();
    list.dwOptionCount = static_cast<DWORD>(list_options.size());
    list.pOptions = list_options.data();
    // Comes after the checks of the name and the texts, so refused input leaves the registry
    // untouched.
    if (const Status made = make_internet_settings_key(); !made.ok()) return made;
    if (!::InternetSetOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, sizeof list))
        return from_last_error("InternetSetOptionW", ErrorCode::cant_write);
    return {};
}

// Sends one notice and returns once it is delivered or has failed.
Status notify(Notice notice) {
    if (auto fault = faults::check("proxy_options.notify")) return *fault;
    if (notice == Notice::broadcast) {
        DWORD_PTR answer = 0;
        // Zero means that the send failed or ran out of time. SMTO_ABORTIFHUNG passes over windows
        // the system already holds to be hung, without waiting out their time.
        if (!::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                                   reinterpret_cast<LPARAM>(L"Internet Settings"), SMTO_ABORTIFHUNG,
                                   BROADCAST_TIMEOUT_MS, &answer))
            return from_last_error("WM_SETTINGCHANGE", ErrorCode::timeout);
    } else {
        // A value that is neither of the two named here is sent as a refresh. These options carry
        // no data, hence the null buffer and length 0, and the null handle addresses WinINet's
        // settings as a whole.
        const DWORD option = notice == Notice::proxy_settings_changed
                                 ? INTERNET_OPTION_PROXY_SETTINGS_CHANGED
                             : notice == Notice::settings_changed ? INTERNET_OPTION_SETTINGS_CHANGED
                                                                  : INTERNET_OPTION_REFRESH;
        if (!::InternetSetOptionW(nullptr, option, nullptr, 0))
            return from_last_error("InternetSetOptionW");
    }
    // Reached only after a send that succeeded, so failed notices and injected faults leave no
    // trace in the record.
    remember(notice);
    return {};
}

std::vector<Notice> recorded_notices() {
    NoticeRecord& record = notice_record();
    std::lock_guard lock(record.mutex);
    // A copy made under the lock, oldest first, so the caller can walk it while other threads go
    // on sending.
    return {record.sent.begin(), record.sent.end()};
}

}  // namespace kiv::platform::proxy
