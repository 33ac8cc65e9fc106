// The notice as a balloon of a notification-area icon of Kiv's own. The icon's window must
// outlive the calls, so one thread made on first use owns a message-only window and pumps its
// messages for the rest of the process; callers then add or change the icon from their own
// thread, which the shell allows.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <windows.h>
// shellapi.h needs the types windows.h declares.
#include <shellapi.h>

#include "platform/desktop_notice.h"
#include "platform/fault_injection.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win_status.h"

namespace kiv::platform {
namespace {

constexpr UINT ICON_ID = 1;

struct Balloon {
    std::mutex mutex;
    std::condition_variable ready;
    bool started = false;
    HWND window = nullptr;  // guarded by mutex; null when the window could not be made
    bool added = false;     // guarded by mutex
};

Balloon& balloon() {
    static Balloon instance;
    return instance;
}

void own_window() {
    WNDCLASSW type{};
    type.lpfnWndProc = ::DefWindowProcW;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.lpszClassName = L"KivNoticeWindow";
    ::RegisterClassW(&type);
    HWND window = ::CreateWindowExW(0, type.lpszClassName, L"Kiv", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, type.hInstance, nullptr);
    {
        std::lock_guard lock(balloon().mutex);
        balloon().window = window;
        balloon().started = true;
    }
    balloon().ready.notify_all();
    if (window == nullptr) return;
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
}

HWND notice_window() {
    std::unique_lock lock(balloon().mutex);
    if (!balloon().started) {
        lock.unlock();
        static std::once_flag once;
        std::call_once(once, [] { std::thread(own_window).detach(); });
        lock.lock();
        balloon().ready.wait(lock, [] { return balloon().started; });
    }
    return balloon().window;
}

// Copies as much of `text` as fits, with its terminator.
template <std::size_t N>
void copy_into(wchar_t (&field)[N], const std::wstring& text) {
    const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    text.copy(field, n);
    field[n] = L'\0';
}

}  // namespace

Status show_desktop_notice(const DesktopNotice& notice) {
    if (auto fault = faults::check("desktop_notice.show")) return *fault;
    const auto title = windows_backend::to_wide(notice.title);
    const auto body = windows_backend::to_wide(notice.body);
    const auto app = windows_backend::to_wide(notice.app);
    if (!title || !body || !app) return Status::failure(ErrorCode::invalid_parameter);
    HWND window = notice_window();
    if (window == nullptr) return windows_backend::from_last_error("CreateWindowExW");

    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = ICON_ID;
    data.uFlags = NIF_ICON | NIF_TIP | NIF_INFO;
    // IDI_INFORMATION is a resource number in the narrow form; the wide call takes the same number.
    data.hIcon = ::LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_INFORMATION));
    copy_into(data.szTip, *app);
    copy_into(data.szInfoTitle, *title);
    copy_into(data.szInfo, *body);
    data.dwInfoFlags = NIIF_INFO;
    std::lock_guard lock(balloon().mutex);
    const DWORD verb = balloon().added ? NIM_MODIFY : NIM_ADD;
    if (!::Shell_NotifyIconW(verb, &data))
        return windows_backend::from_last_error("Shell_NotifyIconW");
    balloon().added = true;
    return Status::success();
}

std::vector<DesktopNotice> shown_desktop_notices() { return {}; }

}  // namespace kiv::platform
