/*
 * Provides a private X server and small X clients for tests: a clipboard owner, a window announced
 * as the active one, and a screenshot. PrivateDisplay::start() yields a name such as ":99", and
 * the clients open their own connections to the display name they are given. ClipboardOwner is the
 * only one with a thread; it answers paste requests while copy() changes the text, and the mutex
 * in State keeps the two apart. The other clients do their work on the caller's thread.
 */
#include "support/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>
// Xlib's Status macro would rename Kiv's own.
#undef Status

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/png_image.h"

namespace kiv::test {

std::optional<PrivateDisplay> PrivateDisplay::start(std::string& why) {
    const std::optional<std::filesystem::path> xvfb = find_on_path("Xvfb");
    if (!xvfb) {
        why = "Xvfb is not installed (scripts/setup installs it)";
        return std::nullopt;
    }
    // -displayfd picks a free display number and writes it, so parallel runs never collide.
    // Its warnings go to standard error, kept apart from the number.
    ProgramOptions options;
    options.split_errors = true;
    auto server =
        std::make_unique<Program>(*xvfb,
                                  std::vector<std::string>{"-displayfd", "1", "-nolisten", "tcp",
                                                           "-screen", "0", "640x480x24"},
                                  options);
    const std::string number =
        server->read_until("\n") ? server->output().substr(0, server->output().find('\n')) : "";
    // A server that printed nothing and one that printed something other than a number are both
    // refused here, so the display name is always ":" followed by digits.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        why = "Xvfb did not start: " + server->output() + server->errors();
        return std::nullopt;
    }
    return PrivateDisplay(std::move(server), ":" + number);
}

// The thread holds a plain pointer to this object, so it has to be joined before the object is
// freed.
struct ClipboardOwner::State {
    Display* display = nullptr;
    Window window = 0;
    Atom clipboard = 0;
    Atom utf8 = 0;
    Atom targets = 0;
    std::mutex mutex;  // every Xlib call on `display`, and `text`
    std::string text;
    std::atomic<bool> stopping{false};
    std::thread thread;

    // The X server stores no clipboard text. A paste asks the owner, which writes the data into a
    // property on the requesting window and then sends SelectionNotify to say it is there. Call
    // this with the mutex held, as serve() does, because it reads `text`.
    void answer(const XSelectionRequestEvent& request) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = request.display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = request.property;
        if (request.target == utf8) {
            // Format 8 means single bytes, so the length is the byte count of the UTF-8 text, not
            // its number of characters.
            XChangeProperty(display, request.requestor, request.property, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
        } else if (request.target == targets) {
            // A requester may ask for TARGETS first to learn which forms it can have. Xlib takes
            // format 32 data as an array of long, the width of Atom, even where long has 64 bits.
            const Atom offered[] = {targets, utf8};
            XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(offered), 2);
        } else {
            // None tells the requester that this form is refused. The event is still sent, so it
            // does not wait for an answer that never comes.
            reply.property = None;
        }
        XSendEvent(display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        // Pushes the reply out now instead of leaving it in Xlib's output buffer.
        XFlush(display);
    }

    void serve() {
        while (!stopping) {
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, 20);  // a bound so that stopping is seen
            // Taken only after the wait, so copy() can get the lock while the thread is idle.
            std::lock_guard lock(mutex);
            // Checked even when poll timed out: the XSync in copy() may have moved a request from
            // the socket into Xlib's queue, where poll cannot see it. Such a request waits for
            // about 20 ms at most.
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == SelectionRequest) answer(event.xselectionrequest);
            }
        }
    }
};

std::unique_ptr<ClipboardOwner> ClipboardOwner::open(const std::string& display_name) {
    auto state = std::make_unique<State>();
    state->display = XOpenDisplay(display_name.c_str());
    if (state->display == nullptr) return nullptr;
    Display* d = state->display;
    // Never mapped, so it does not appear on screen; it exists because a selection has to be owned
    // by a window.
    state->window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    state->clipboard = XInternAtom(d, "CLIPBOARD", False);
    state->utf8 = XInternAtom(d, "UTF8_STRING", False);
    state->targets = XInternAtom(d, "TARGETS", False);
    XSync(d, False);
    // Started last, when the window and atoms are in place, because from here on the connection is
    // shared and needs the mutex.
    state->thread = std::thread([raw = state.get()] { raw->serve(); });
    return std::unique_ptr<ClipboardOwner>(new ClipboardOwner(std::move(state)));
}

ClipboardOwner::ClipboardOwner(std::unique_ptr<State> state) : state_(std::move(state)) {}

ClipboardOwner::~ClipboardOwner() {
    // The order matters: the thread notices the flag within about 20 ms, and only once it is
    // joined can the connection be closed without pulling it from under serve().
    state_->stopping = true;
    state_->thread.join();
    XDestroyWindow(state_->display, state_->window);
    XCloseDisplay(state_->display);
}

void ClipboardOwner::copy(const std::string& text) {
    // Text and ownership change under one lock, so a request is never answered with the old text
    // once the new claim is made.
    std::lock_guard lock(state_->mutex);
    state_->text = text;
    XSetSelectionOwner(state_->display, state_->clipboard, state_->window, CurrentTime);
    // Waits until the server has handled the claim, so a client that pastes right after copy()
    // returns finds this owner.
    XSync(state_->display, False);
}

std::unique_ptr<ActiveWindow> ActiveWindow::open(const std::string& display_name,
                                                 const std::string& title) {
    Display* d = XOpenDisplay(display_name.c_str());
    if (d == nullptr) return nullptr;
    const Window root = DefaultRootWindow(d);
    const Window window = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    // Format 32 properties are read as long, so the pid is widened first; passing the address of
    // an int would make Xlib read beyond it.
    const long pid = getpid();
    XChangeProperty(d, window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    XChangeProperty(d, window, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    const long listed = static_cast<long>(window);
    // A window manager normally keeps these root properties. Writing them here makes programs that
    // ask for the active window find this one. Each write replaces the former value, so the latest
    // window opened is the only one listed.
    for (const char* hint : {"_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST_STACKING"})
        XChangeProperty(d, root, XInternAtom(d, hint, False), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&listed), 1);
    XMapWindow(d, window);
    // Returns only after the server has processed the requests, so other clients can see the
    // window and its properties at once.
    XSync(d, False);
    return std::unique_ptr<ActiveWindow>(new ActiveWindow(d, window));
}

ActiveWindow::~ActiveWindow() {
    auto* d = static_cast<Display*>(display_);
    XDestroyWindow(d, window_);
    XCloseDisplay(d);
}

bool save_screenshot(const std::string& display_name, const std::filesystem::path& png) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) return false;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes size{};
    XGetWindowAttributes(display, root, &size);
    // Copies the whole root window, with the windows visible on it, into this process's memory.
    XImage* shot = XGetImage(display, root, 0, 0, static_cast<unsigned>(size.width),
                             static_cast<unsigned>(size.height), AllPlanes, ZPixmap);
    if (shot == nullptr) {
        XCloseDisplay(display);
        return false;
    }
    platform::RgbaImage image = platform::transparent_image(size.width, size.height);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            const unsigned long pixel = XGetPixel(shot, x, y);
            // Four bytes per pixel, row after row: at width 640, x = 2 and y = 1 give (640 + 2) *
            // 4 = 2568.
            const std::size_t at = (static_cast<std::size_t>(y) * size.width + x) * 4;
            // The fixed shifts rely on red, green and blue lying in bits 16-23, 8-15 and 0-7, as
            // is usual for a 24-bit screen like the one start() asks for. A pixel of 0x336699
            // gives 0x33, 0x66 and 0x99.
            image.pixels[at] = static_cast<std::uint8_t>((pixel & shot->red_mask) >> 16);
            image.pixels[at + 1] = static_cast<std::uint8_t>((pixel & shot->green_mask) >> 8);
            image.pixels[at + 2] = static_cast<std::uint8_t>(pixel & shot->blue_mask);
            // The pixels are taken as colour only, so each one is made opaque.
            image.pixels[at + 3] = 255;
        }
    XDestroyImage(shot);
    XCloseDisplay(display);
    const Result<std::string> bytes = platform::encode_png(image);
    std::error_code error;
    // The error is not looked at, since a bare file name has no parent folder to create. The
    // result of the write below decides.
    std::filesystem::create_directories(png.parent_path(), error);
    return bytes.ok() && write_file_atomic(png, bytes.value, FileAccess::shared_read).ok();
}

}  // namespace kiv::test
