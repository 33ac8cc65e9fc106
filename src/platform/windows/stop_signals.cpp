// On Windows the asks to stop are console events and the session's end. Interrupt and break
// come from the console as the C library's SIGINT and SIGBREAK; closing the console, log-off
// and shut-down, and the close and session-end messages to a hidden window, stand for
// terminate.
#include "platform/stop_signals.h"

#include <csignal>
#include <mutex>
#include <string>
#include <thread>

#include <windows.h>

#include "platform/thread_name.h"

namespace kiv::platform {
namespace {

std::mutex handler_mutex;
std::function<void(int)> stop_handler;  // guarded by handler_mutex

void deliver(int number) {
    std::function<void(int)> handler;
    {
        std::lock_guard lock(handler_mutex);
        handler = stop_handler;
    }
    if (handler) handler(number);
}

// Windows ends the process as soon as the close, log-off or shut-down handler returns (or once
// its own time limit passes), so the stop the handler set off must finish first: the process's
// exit ends this wait.
[[noreturn]] void wait_for_own_end() {
    for (;;) ::Sleep(INFINITE);
}

// Runs on a thread Windows starts for the event.
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            deliver(SIGINT);
            return TRUE;
        case CTRL_BREAK_EVENT:
            deliver(SIGBREAK);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            deliver(SIGTERM);
            wait_for_own_end();
        default:
            return FALSE;
    }
}

LRESULT CALLBACK on_window_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_QUERYENDSESSION:
            deliver(SIGTERM);
            return TRUE;  // the session may end
        case WM_ENDSESSION:
            if (!wparam) return 0;  // the session goes on
            deliver(SIGTERM);
            wait_for_own_end();
        case WM_CLOSE:
            deliver(SIGTERM);
            ::DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcW(window, message, wparam, lparam);
    }
}

// A process without a console hears the session's end only as messages to a top-level window:
// a hidden one, never shown, on a thread of its own.
void run_session_end_window() {
    set_thread_name("kiv-session-end");
    const std::wstring class_name = L"KivSessionEnd_" + std::to_wstring(::GetCurrentProcessId());
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = on_window_message;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = class_name.c_str();
    if (!::RegisterClassW(&window_class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return;
    HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, class_name.c_str(), L"Kiv",
                                    WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr, nullptr,
                                    window_class.hInstance, nullptr);
    if (window == nullptr) return;
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

}  // namespace

std::vector<int> stop_signals() { return {SIGINT, SIGTERM, SIGBREAK}; }

void handle_stop_signals(std::function<void(int)> handler) {
    {
        std::lock_guard lock(handler_mutex);
        stop_handler = std::move(handler);
    }
    static std::once_flag installed;
    std::call_once(installed, [] {
        ::SetConsoleCtrlHandler(on_console_event, TRUE);
        std::thread(run_session_end_window).detach();
    });
}

void raise_stop_events_as_signals() {
    handle_stop_signals([](int number) {
        // The C library puts a signal back to its default (end the process) while it runs the
        // handler, until the handler sets itself again: one raise at a time, so a second ask
        // meets the handler, not the default.
        static std::mutex raising;
        std::lock_guard lock(raising);
        std::raise(number);
    });
}

}  // namespace kiv::platform
