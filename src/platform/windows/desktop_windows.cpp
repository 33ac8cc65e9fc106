// The desktop's windows from the window manager itself: the foreground window, the top-level
// windows in z-order (EnumWindows gives the top first), each one's title, owner and the image
// path of its process.
#include <string>

#include <windows.h>

#include "platform/window_system.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"

namespace kiv::platform {
namespace {

// Gives an empty path when the process is gone or can't be queried, so one such window doesn't
// spoil a whole listing.
std::string image_path(HWND window) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    if (pid == 0) return {};
    // The limited right is granted for many processes that refuse full query access, and it is
    // enough for the image name.
    const windows_backend::UniqueHandle process(
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return {};
    // Room for the longest path Windows allows. The call takes the buffer size in length and puts
    // back the character count without the NUL, to which the string is then cut.
    std::wstring image(32768, L'\0');
    DWORD length = static_cast<DWORD>(image.size());
    if (!::QueryFullProcessImageNameW(process.get(), 0, image.data(), &length)) return {};
    image.resize(length);
    return windows_backend::to_utf8(image);
}

std::string title_of(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    if (length <= 0) return {};
    // GetWindowTextW counts the NUL in its limit: a title of 3 characters needs a buffer of 4, and
    // got comes back as 3. The title may change between the two calls, so got decides the final
    // size.
    std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = ::GetWindowTextW(window, title.data(), length + 1);
    title.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return windows_backend::to_utf8(title);
}

DesktopWindow describe(HWND window) {
    DesktopWindow info;
    info.id = reinterpret_cast<std::uintptr_t>(window);
    info.exe_path = image_path(window);
    info.title = title_of(window);
    info.visible = ::IsWindowVisible(window) != FALSE;
    // Zero when the window has no owner.
    info.owner = reinterpret_cast<std::uintptr_t>(::GetWindow(window, GW_OWNER));
    return info;
}

// Runs inside EnumWindows, before that call returns, so the pointer to the caller's local vector
// stays valid. TRUE asks for the next window.
BOOL CALLBACK collect(HWND window, LPARAM into) {
    reinterpret_cast<std::vector<DesktopWindow>*>(into)->push_back(describe(window));
    return TRUE;
}

class Win32Windows final : public WindowSystem {
public:
    std::optional<DesktopWindow> foreground() override {
        std::lock_guard lock(mutex_);
        HWND front = ::GetForegroundWindow();
        // Windows can have no foreground window for a moment, such as while activation moves from
        // one to another.
        if (front == nullptr) return std::nullopt;
        return describe(front);
    }

    std::vector<DesktopWindow> top_level_windows() override {
        std::lock_guard lock(mutex_);
        std::vector<DesktopWindow> windows;
        ::EnumWindows(collect, reinterpret_cast<LPARAM>(&windows));
        return windows;
    }

private:
    std::mutex mutex_;
};

}  // namespace

// No X11 display answers on this system.
std::unique_ptr<WindowSystem> open_x11_windows(const std::string&) { return nullptr; }

std::unique_ptr<WindowSystem> open_desktop_windows() { return std::make_unique<Win32Windows>(); }

}  // namespace kiv::platform
