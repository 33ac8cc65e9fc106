// Alt+K as a passive grab on the X11 root window. A refused grab (BadAccess: another client
// holds the key) comes back as an asynchronous error, so the grab is synced and the error
// handler, which is the process's, catches errors of this connection alone.
#include "platform/hotkey.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
// Xlib's Status macro would rename Kiv's own.
#undef Status

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/fault_injection.h"
#include "platform/linux/x11_connection.h"
#include "platform/thread_name.h"

namespace kiv::platform {
namespace {

struct Running {
    std::mutex mutex;
    int wake_write = -1;  // guarded by mutex: the stop pipe of the running thread, -1 for none
};

Running& running() {
    static Running* instance = new Running;
    return *instance;
}

// The connection whose errors the handler below records, and whether one came.
std::atomic<Display*> grabbing{nullptr};
std::atomic<bool> grab_refused{false};
XErrorHandler earlier_handler = nullptr;

int on_error(Display* display, XErrorEvent* error) {
    if (display == grabbing.load()) {
        if (error->error_code == BadAccess) grab_refused = true;
        return 0;
    }
    return earlier_handler != nullptr ? earlier_handler(display, error) : 0;
}

constexpr unsigned int LOCK_VARIANTS[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

Status grab(Display* display, KeyCode key) {
    static std::mutex one_grab;  // the error handler is the process's
    std::lock_guard lock(one_grab);
    grabbing = display;
    grab_refused = false;
    earlier_handler = XSetErrorHandler(on_error);
    const Window root = DefaultRootWindow(display);
    for (unsigned int variant : LOCK_VARIANTS)
        XGrabKey(display, key, Mod1Mask | variant, root, True, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    XSetErrorHandler(earlier_handler);
    grabbing = nullptr;
    if (!grab_refused) return Status::success();
    for (unsigned int variant : LOCK_VARIANTS) XUngrabKey(display, key, Mod1Mask | variant, root);
    XSync(display, False);
    return Status::failure(ErrorCode::access_denied, "XGrabKey: Alt+K is held by another client");
}

// Runs until the stop pipe is written or the server goes away.
void listen(Display* display, KeyCode key, int wake_read, const HotkeyPress& press) {
    bool down = false;
    pollfd waits[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_read, POLLIN, 0}};
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == KeyPress && event.xkey.keycode == key) {
                // With detectable auto-repeat a held key sends presses without releases.
                if (!down && press) press();
                down = true;
            } else if (event.type == KeyRelease && event.xkey.keycode == key) {
                down = false;
            }
        }
        if (poll(waits, 2, -1) < 0) continue;
        if (waits[1].revents != 0) return;
        if ((waits[0].revents & (POLLERR | POLLHUP)) != 0) return;
    }
}

}  // namespace

Status start_alt_k(HotkeyPress press) {
    if (auto fault = faults::check("hotkey.register")) return *fault;
    std::lock_guard lock(running().mutex);
    if (running().wake_write >= 0) return Status::success();
    auto lost = std::make_unique<bool>(false);
    Display* display = open_x11_connection({}, lost.get());
    if (display == nullptr)
        return Status::failure(ErrorCode::not_supported, "XOpenDisplay: no display answers");
    const KeyCode key = XKeysymToKeycode(display, XK_k);
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(display, True, &detectable);
    if (Status grabbed = grab(display, key); !grabbed.ok()) {
        XCloseDisplay(display);
        return grabbed;
    }
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
        XCloseDisplay(display);
        return Status::failure(ErrorCode::general_failure, "pipe2 failed");
    }
    running().wake_write = pipe_ends[1];
    std::thread([display, key, wake_read = pipe_ends[0], press = std::move(press),
                 lost = std::move(lost)] {
        set_thread_name("kiv-alt-k");
        listen(display, key, wake_read, press);
        if (!*lost) {
            for (unsigned int variant : LOCK_VARIANTS)
                XUngrabKey(display, key, Mod1Mask | variant, DefaultRootWindow(display));
            XCloseDisplay(display);
        }
        close(wake_read);
    }).detach();
    return Status::success();
}

void stop_alt_k() {
    std::lock_guard lock(running().mutex);
    if (running().wake_write < 0) return;
    const char byte = 1;
    (void)!write(running().wake_write, &byte, 1);
    close(running().wake_write);
    running().wake_write = -1;
}

}  // namespace kiv::platform
