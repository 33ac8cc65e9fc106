// The icon as a notification-area icon with a popup menu. One thread per icon owns a hidden
// message-only window and pumps its messages; every change is posted to it as a job, so the
// shell and menu calls all come from that thread. The menu runs its item on that thread too.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include <windows.h>
// shellapi.h needs the types windows.h declares.
#include <shellapi.h>

#include "common/json.h"
#include "platform/fault_injection.h"
#include "platform/thread_name.h"
#include "platform/tray_icon.h"
#include "platform/windows/wide_text.h"

namespace kiv::platform {
namespace {

constexpr UINT ICON_ID = 1;
constexpr UINT ICON_MESSAGE = WM_APP + 1;  // the shell's notices about the icon
constexpr UINT JOB_MESSAGE = WM_APP + 2;   // a posted job is waiting
constexpr UINT FIRST_COMMAND = 100;
constexpr wchar_t CLASS_NAME[] = L"KivTrayWindow";

using windows_backend::to_wide;

std::wstring wide_or_empty(const std::string& text) { return to_wide(text).value_or(L""); }

template <std::size_t N>
void copy_wide(wchar_t (&into)[N], const std::wstring& text) {
    const std::size_t count = text.size() < N - 1 ? text.size() : N - 1;
    text.copy(into, count);
    into[count] = L'\0';
}

HICON icon_of(const RgbaImage& image) {
    if (image.width <= 0 || image.height <= 0) return nullptr;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = image.width;
    header.bV5Height = -image.height;  // rows top first, as the image keeps them
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HBITMAP colour = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                        DIB_RGB_COLORS, &bits, nullptr, 0);
    ::ReleaseDC(nullptr, screen);
    if (colour == nullptr) return nullptr;
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        out[i] = image.pixels[i + 2];
        out[i + 1] = image.pixels[i + 1];
        out[i + 2] = image.pixels[i];
        out[i + 3] = image.pixels[i + 3];
    }
    HBITMAP mask = ::CreateBitmap(image.width, image.height, 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask;
    info.hbmColor = colour;
    HICON icon = ::CreateIconIndirect(&info);
    ::DeleteObject(colour);
    if (mask != nullptr) ::DeleteObject(mask);
    return icon;
}

class NotifyTray;

// What the icon's thread alone touches.
struct OnThread {
    HWND window = nullptr;
    HICON icon = nullptr;
    std::wstring tip;
    TrayMenu menu;
    bool added = false;
};

class NotifyTray final : public TrayIcon {
public:
    static std::unique_ptr<NotifyTray> open(const TrayIconSetup& setup) {
        std::unique_ptr<NotifyTray> tray(new NotifyTray);
        std::thread(&NotifyTray::pump, tray->shared_).detach();
        std::unique_lock lock(tray->shared_->mutex);
        tray->shared_->started.wait(lock, [&] { return tray->shared_->decided; });
        if (tray->shared_->window == nullptr) return nullptr;
        lock.unlock();
        tray->post([image = setup.image, tip = wide_or_empty(setup.title)](OnThread& on) {
            on.icon = icon_of(image);
            on.tip = tip;
            on.added = notify(on, NIM_ADD, NIF_MESSAGE | NIF_ICON | NIF_TIP);
        });
        record_tray_change(tray_image_record(setup.image));
        record_tray_change(
            Json{{"title", setup.title}}.dump(-1, ' ', false, Json::error_handler_t::replace));
        return tray;
    }

    ~NotifyTray() override { remove(); }

    Status set_image(const RgbaImage& image) override {
        if (auto fault = faults::check("tray_icon.image")) return *fault;
        record_tray_change(tray_image_record(image));
        post([image](OnThread& on) {
            HICON old = on.icon;
            on.icon = icon_of(image);
            notify(on, NIM_MODIFY, NIF_ICON);
            if (old != nullptr) ::DestroyIcon(old);
        });
        return Status::success();
    }

    Status set_title(const std::string& title) override {
        record_tray_change(
            Json{{"title", title}}.dump(-1, ' ', false, Json::error_handler_t::replace));
        post([tip = wide_or_empty(title)](OnThread& on) {
            on.tip = tip;
            notify(on, NIM_MODIFY, NIF_TIP);
        });
        return Status::success();
    }

    Status set_menu(TrayMenu menu) override {
        const std::string record = tray_menu_record(menu);
        {
            std::lock_guard lock(shared_->mutex);
            if (record != shared_->menu_record) record_tray_change(record);
            shared_->menu_record = record;
        }
        post([menu = std::move(menu)](OnThread& on) mutable { on.menu = std::move(menu); });
        return Status::success();
    }

    bool can_show_balloons() const override { return true; }

    Status show_balloon(const std::string& title, const std::string& message) override {
        post([title = wide_or_empty(title), message = wide_or_empty(message)](OnThread& on) {
            NOTIFYICONDATAW data = base(on);
            data.uFlags = NIF_INFO;
            copy_wide(data.szInfoTitle, title);
            copy_wide(data.szInfo, message);
            data.dwInfoFlags = NIIF_INFO;
            ::Shell_NotifyIconW(NIM_MODIFY, &data);
        });
        return Status::success();
    }

    void remove() override {
        {
            std::lock_guard lock(shared_->mutex);
            if (shared_->removed) return;
            shared_->removed = true;
        }
        record_tray_change(R"({"removed":true})");
        post([](OnThread& on) {
            if (on.added) notify(on, NIM_DELETE, 0);
            on.added = false;
            if (on.icon != nullptr) ::DestroyIcon(on.icon);
            on.icon = nullptr;
            ::DestroyWindow(on.window);
        });
    }

private:
    using Job = std::function<void(OnThread&)>;

    struct Shared {
        std::mutex mutex;
        std::condition_variable started;
        bool decided = false;  // guarded by mutex, as are the rest
        HWND window = nullptr;
        std::deque<Job> jobs;
        std::string menu_record;
        bool removed = false;
        OnThread on;  // the icon thread's alone
    };

    NotifyTray() = default;

    static NOTIFYICONDATAW base(const OnThread& on) {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = on.window;
        data.uID = ICON_ID;
        return data;
    }

    static bool notify(OnThread& on, DWORD verb, UINT flags) {
        NOTIFYICONDATAW data = base(on);
        data.uFlags = flags;
        data.uCallbackMessage = ICON_MESSAGE;
        data.hIcon = on.icon;
        copy_wide(data.szTip, on.tip);
        return ::Shell_NotifyIconW(verb, &data) != FALSE;
    }

    void post(Job job) {
        HWND window = nullptr;
        {
            std::lock_guard lock(shared_->mutex);
            window = shared_->window;
            if (window == nullptr) return;
            shared_->jobs.push_back(std::move(job));
        }
        ::PostMessageW(window, JOB_MESSAGE, 0, 0);
    }

    static void run_item(OnThread& on, std::size_t index) {
        if (index >= on.menu.items.size()) return;
        const std::function<void()> action = on.menu.items[index].action;
        if (action) action();
    }

    static void show_menu(OnThread& on) {
        HMENU popup = ::CreatePopupMenu();
        if (popup == nullptr) return;
        for (std::size_t i = 0; i < on.menu.items.size(); ++i)
            ::AppendMenuW(popup, MF_STRING, FIRST_COMMAND + i,
                          wide_or_empty(on.menu.items[i].label).c_str());
        if (on.menu.default_item < on.menu.items.size())
            ::SetMenuDefaultItem(popup, FIRST_COMMAND + static_cast<UINT>(on.menu.default_item),
                                 FALSE);
        POINT at{};
        ::GetCursorPos(&at);
        // The menu closes when the person clicks elsewhere only while its window is in front.
        ::SetForegroundWindow(on.window);
        const UINT chosen = static_cast<UINT>(
            ::TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0,
                             on.window, nullptr));
        ::PostMessageW(on.window, WM_NULL, 0, 0);
        ::DestroyMenu(popup);
        if (chosen >= FIRST_COMMAND) run_item(on, chosen - FIRST_COMMAND);
    }

    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* shared = reinterpret_cast<Shared*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (shared != nullptr && message == JOB_MESSAGE) {
            std::deque<Job> jobs;
            {
                std::lock_guard lock(shared->mutex);
                jobs.swap(shared->jobs);
            }
            for (Job& job : jobs) job(shared->on);
            return 0;
        }
        if (shared != nullptr && message == ICON_MESSAGE) {
            const UINT event = static_cast<UINT>(lparam);
            if (event == WM_RBUTTONUP || event == WM_CONTEXTMENU) show_menu(shared->on);
            if (event == WM_LBUTTONDBLCLK) run_item(shared->on, shared->on.menu.default_item);
            return 0;
        }
        if (message == WM_DESTROY) {
            ::PostQuitMessage(0);
            return 0;
        }
        return ::DefWindowProcW(window, message, wparam, lparam);
    }

    static void pump(std::shared_ptr<Shared> shared) {
        set_thread_name("kiv-tray-icon");
        WNDCLASSW type{};
        type.lpfnWndProc = window_proc;
        type.hInstance = ::GetModuleHandleW(nullptr);
        type.lpszClassName = CLASS_NAME;
        ::RegisterClassW(&type);  // fails harmlessly when a second icon registers it again
        HWND window = ::CreateWindowExW(0, CLASS_NAME, L"Kiv", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        type.hInstance, nullptr);
        if (window != nullptr)
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(shared.get()));
        {
            std::lock_guard lock(shared->mutex);
            shared->window = window;
            shared->on.window = window;
            shared->decided = true;
        }
        shared->started.notify_all();
        if (window == nullptr) return;
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        std::lock_guard lock(shared->mutex);
        shared->window = nullptr;
        shared->jobs.clear();
    }

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace

std::unique_ptr<TrayIcon> open_tray_icon(const TrayIconSetup& setup) {
    if (faults::check("tray_icon.open")) return std::make_unique<RecordedTray>(setup);
    if (std::unique_ptr<NotifyTray> tray = NotifyTray::open(setup)) return tray;
    return std::make_unique<RecordedTray>(setup);
}

}  // namespace kiv::platform
