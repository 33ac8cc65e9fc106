// The Windows clipboard, and a change listener on a message-only window of its own thread.
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <windows.h>

#include "platform/clipboard.h"
#include "platform/thread_name.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win_status.h"

namespace kiv::platform {
namespace {

// Another program may hold the clipboard for a moment; a few tries ride that out.
constexpr int OPEN_TRIES = 5;
constexpr DWORD OPEN_PAUSE_MS = 20;

// Reads the clipboard's text as UTF-8. Nothing comes back when the clipboard can't be opened or
// its data can't be locked; an open clipboard without text gives an empty string instead, so
// callers can tell the two apart.
class WindowsClipboard final : public Clipboard {
public:
    std::optional<std::string> read_text() override {
        std::lock_guard lock(mutex_);
        bool opened = false;
        for (int attempt = 0; attempt < OPEN_TRIES && !opened; ++attempt) {
            opened = ::OpenClipboard(nullptr) != FALSE;
            // The pause follows every failed try, the last included, so a clipboard that stays
            // busy costs at least 5 x 20 = 100 ms before the call gives up, with mutex_ held
            // throughout.
            if (!opened) ::Sleep(OPEN_PAUSE_MS);
        }
        if (!opened) return std::nullopt;
        std::optional<std::string> text = std::string();
        if (::IsClipboardFormatAvailable(CF_UNICODETEXT)) {
            // The handle stays the clipboard's property: it is unlocked but not freed here, and
            // the text has to be copied out before CloseClipboard.
            HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
            const auto* chars =
                data != nullptr ? static_cast<const wchar_t*>(::GlobalLock(data)) : nullptr;
            if (chars != nullptr) {
                // The block may be larger than its text: the text ends at the first NUL.
                const std::size_t room = ::GlobalSize(data) / sizeof(wchar_t);
                // Both bounds count wide characters: a 12-byte block holding "hi" and its NUL has
                // room 6 and stops at length 2. A block with no NUL ends at room.
                std::size_t length = 0;
                while (length < room && chars[length] != L'\0') ++length;
                text = windows_backend::to_utf8({chars, length});
                ::GlobalUnlock(data);
            } else {
                text = std::nullopt;
            }
        }
        ::CloseClipboard();
        return text;
    }

private:
    std::mutex mutex_;
};

// The listener's window lives on the pump's thread; the handler is called there.
class ClipboardPump final : public MessagePump {
public:
    ~ClipboardPump() override { stop(); }

    // Returns once the listener is in place or has failed. A call while a thread is already held
    // starts nothing and reports success.
    Status start() override {
        std::unique_lock lock(mutex_);
        if (thread_.joinable()) return {};
        std::promise<Status> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, ready = std::move(ready)]() mutable { serve(ready); });
        // serve takes mutex_ to publish window_ before it fulfils the promise, so waiting with the
        // lock held would deadlock.
        lock.unlock();
        Status status = started.get();
        // The failed thread has left serve or is about to; joining it empties thread_, which lets
        // a later start try again.
        if (!status.ok()) stop();
        return status;
    }

    // Call it from a thread other than the pump's, since it waits for that one to end. Without a
    // thread to stop it does nothing.
    void stop() override {
        // The thread is moved out under the lock and joined after it, because serve needs mutex_
        // once more to clear window_ on its way out.
        std::thread thread;
        {
            std::lock_guard lock(mutex_);
            if (!thread_.joinable()) return;
            // Only the thread that created a window may destroy it, so the request is posted and
            // on_message does the work there.
            if (window_ != nullptr) ::PostMessageW(window_, WM_CLOSE, 0, 0);
            thread = std::move(thread_);
        }
        thread.join();
    }

    void set_clipboard_handler(std::function<void()> handler) override {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }

private:
    static LRESULT CALLBACK on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        // The pointer is null until serve stores it, and creating the window already sends
        // messages through here.
        auto* pump = reinterpret_cast<ClipboardPump*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_CLIPBOARDUPDATE && pump != nullptr) {
            std::function<void()> handler;
            {
                std::lock_guard lock(pump->mutex_);
                // The handler runs from a copy with the lock released, so it may itself call
                // set_clipboard_handler; one replaced meanwhile can still finish its call.
                handler = pump->handler_;
            }
            if (handler) handler();
            return 0;
        }
        if (message == WM_CLOSE) {
            ::RemoveClipboardFormatListener(window);
            ::DestroyWindow(window);
            return 0;
        }
        // DestroyWindow leads here, and the quit message makes GetMessageW return 0, which ends
        // the loop in serve.
        if (message == WM_DESTROY) {
            ::PostQuitMessage(0);
            return 0;
        }
        return ::DefWindowProcW(window, message, wparam, lparam);
    }

    void serve(std::promise<Status>& ready) {
        set_thread_name("kiv-clipboard");
        static constexpr const wchar_t* CLASS_NAME = L"KivClipboardListener";
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = on_message;
        window_class.hInstance = ::GetModuleHandleW(nullptr);
        window_class.lpszClassName = CLASS_NAME;
        // The class stays registered after its window is gone, so a restart or a second pump finds
        // it there and goes on.
        if (!::RegisterClassW(&window_class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            ready.set_value(windows_backend::from_last_error("RegisterClassW"));
            return;
        }
        HWND window = ::CreateWindowExW(0, CLASS_NAME, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        window_class.hInstance, nullptr);
        if (window == nullptr) {
            ready.set_value(windows_backend::from_last_error("CreateWindowExW"));
            return;
        }
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        if (!::AddClipboardFormatListener(window)) {
            // The error is read before DestroyWindow, which could overwrite it.
            const Status failed = windows_backend::from_last_error("AddClipboardFormatListener");
            ::DestroyWindow(window);
            ready.set_value(failed);
            return;
        }
        {
            // Published before the promise is fulfilled, so a stop that follows a successful start
            // has a window to post to.
            std::lock_guard lock(mutex_);
            window_ = window;
        }
        ready.set_value(Status::success());
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
        std::lock_guard lock(mutex_);
        window_ = nullptr;
    }

    std::mutex mutex_;
    std::thread thread_;             // guarded by mutex_
    HWND window_ = nullptr;          // guarded by mutex_
    std::function<void()> handler_;  // guarded by mutex_
};

}  // namespace

// No X11 display answers on this system.
std::unique_ptr<Clipboard> open_x11_clipboard(const std::string&) { return nullptr; }

std::unique_ptr<Clipboard> open_desktop_clipboard() { return std::make_unique<WindowsClipboard>(); }

std::unique_ptr<MessagePump> make_message_pump() { return std::make_unique<ClipboardPump>(); }

}  // namespace kiv::platform
