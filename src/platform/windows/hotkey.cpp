// Alt+K as a registered hotkey of a thread of its own (no window): WM_HOTKEY comes to that
// thread's queue, and stop posts WM_QUIT to it.
#include <condition_variable>
#include <mutex>
#include <thread>

#include <windows.h>

#include "platform/fault_injection.h"
#include "platform/hotkey.h"
#include "platform/thread_name.h"
#include "platform/windows/win_status.h"

namespace kiv::platform {
namespace {

constexpr int HOTKEY_ID = 1;
constexpr UINT KEY_K = 0x4B;

struct Running {
    std::mutex mutex;
    DWORD thread_id = 0;  // guarded by mutex: the running thread, 0 for none
};

Running& running() {
    static Running* instance = new Running;
    return *instance;
}

}  // namespace

Status start_alt_k(HotkeyPress press) {
    if (auto fault = faults::check("hotkey.register")) return *fault;
    std::lock_guard lock(running().mutex);
    if (running().thread_id != 0) return Status::success();
    struct Start {
        std::mutex mutex;
        std::condition_variable decided;
        bool done = false;  // guarded by mutex, as are the status and the id
        Status status;
        DWORD thread_id = 0;
    };
    auto start = std::make_shared<Start>();
    std::thread([start, press = std::move(press)] {
        set_thread_name("kiv-alt-k");
        MSG message;
        // The queue exists once the thread asks for it, so a WM_QUIT posted later finds it.
        ::PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        const bool registered =
            ::RegisterHotKey(nullptr, HOTKEY_ID, MOD_ALT | MOD_NOREPEAT, KEY_K) != FALSE;
        {
            std::lock_guard lock(start->mutex);
            start->status =
                registered ? Status::success() : windows_backend::from_last_error("RegisterHotKey");
            start->thread_id = ::GetCurrentThreadId();
            start->done = true;
        }
        start->decided.notify_all();
        if (!registered) return;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (message.message == WM_HOTKEY && message.wParam == HOTKEY_ID) {
                if (press) press();
                continue;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::UnregisterHotKey(nullptr, HOTKEY_ID);
    }).detach();
    std::unique_lock wait(start->mutex);
    start->decided.wait(wait, [&] { return start->done; });
    if (!start->status.ok()) return start->status;
    running().thread_id = start->thread_id;
    return Status::success();
}

void stop_alt_k() {
    std::lock_guard lock(running().mutex);
    if (running().thread_id == 0) return;
    ::PostThreadMessageW(running().thread_id, WM_QUIT, 0, 0);
    running().thread_id = 0;
}

}  // namespace kiv::platform
