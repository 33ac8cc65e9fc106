/*
 * Reads the text on the X11 clipboard by asking its current owner for it. The owner converts the
 * selection to UTF-8 into a property on a window of ours that is never shown; read_text() waits
 * for the answering event and then takes the property. A mutex keeps the connection to one
 * exchange at a time, and a flag set by Xlib tells when the server is gone. Without a display an
 * in-memory clipboard is used instead, and the message pump refuses to start.
 */
#include "platform/clipboard.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <chrono>
#include <climits>

#include "platform/linux/x11_connection.h"

// Xlib names its status type with a macro that hides kiv::Status.
#undef Status

namespace kiv::platform {
namespace {

// How long an owner may take to answer one request; a hung owner gives no read.
constexpr int OWNER_ANSWER_MS = 1000;

class X11Clipboard final : public Clipboard {
public:
    X11Clipboard(Display* display, std::unique_ptr<bool> lost)
        : lost_(std::move(lost)),
          display_(display),
          window_(XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)),
          clipboard_(XInternAtom(display, "CLIPBOARD", False)),
          utf8_(XInternAtom(display, "UTF8_STRING", False)),
          into_(XInternAtom(display, "KIV_CLIPBOARD", False)) {}
    ~X11Clipboard() override {
        // A dead connection takes no more requests, but closing it still frees what Xlib holds.
        if (!*lost_) XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }

    // No value means the clipboard could not be read; an empty string means that nobody owns it or
    // that it gave no usable text.
    std::optional<std::string> read_text() override {
        std::lock_guard lock(mutex_);
        if (*lost_) return std::nullopt;
        const Window owner = XGetSelectionOwner(display_, clipboard_);
        // The request itself can reveal the loss, and its result would then pass for an empty
        // clipboard.
        if (*lost_) return std::nullopt;
        if (owner == None) return std::string();
        XConvertSelection(display_, clipboard_, utf8_, into_, window_, CurrentTime);
        XFlush(display_);
        const std::optional<XSelectionEvent> answer = await_answer();
        if (!answer || *lost_) return std::nullopt;
        if (answer->property == None) return std::string();  // the owner has no text form
        return take_property();
    }

private:
    std::optional<XSelectionEvent> await_answer() {
        // Fixed once, so unrelated events can't stretch the wait: one arriving after 300 ms leaves
        // about 700 ms.
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(OWNER_ANSWER_MS);
        for (;;) {
            XEvent event;
            // Xlib may already have read events into its own queue, and poll() sees only the
            // socket, so the queue is drained first.
            while (!*lost_ && XPending(display_) > 0) {
                XNextEvent(display_, &event);
                if (event.type == SelectionNotify && event.xselection.selection == clipboard_)
                    return event.xselection;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (*lost_ || left.count() <= 0) return std::nullopt;
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) < 0) return std::nullopt;
        }
    }

    // Large texts come in pieces (INCR); those are read as no text rather than half a text.
    std::string take_property() {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::string text;
        // The length counts 32-bit units, so LONG_MAX / 4 asks for the whole property at once;
        // True deletes it after a full read.
        if (XGetWindowProperty(display_, window_, into_, 0, LONG_MAX / 4, True, AnyPropertyType,
                               &type, &format, &count, &after, &data) == Success &&
            data != nullptr && format == 8 && type == utf8_)
            text.assign(reinterpret_cast<const char*>(data), count);
        if (data != nullptr) XFree(data);
        return text;
    }

    std::mutex mutex_;
    std::unique_ptr<bool> lost_;  // set by Xlib, on the thread that holds mutex_
    Display* display_;
    Window window_;
    Atom clipboard_;
    Atom utf8_;
    Atom into_;
};

class NoListenerPump final : public MessagePump {
public:
    Status start() override {
        return Status::failure(ErrorCode::not_supported, "no clipboard change listener here");
    }
    void stop() override {}
    void set_clipboard_handler(std::function<void()>) override {}
};

}  // namespace

std::unique_ptr<Clipboard> open_x11_clipboard(const std::string& display_name) {
    // Xlib keeps this address; moving the pointer into the object does not move the bool.
    auto lost = std::make_unique<bool>(false);
    Display* display = open_x11_connection(display_name, lost.get());
    if (display == nullptr) return nullptr;
    return std::make_unique<X11Clipboard>(display, std::move(lost));
}

std::unique_ptr<Clipboard> open_desktop_clipboard() {
    if (auto x11 = open_x11_clipboard()) return x11;
    return std::make_unique<MemoryClipboard>();
}

std::unique_ptr<MessagePump> make_message_pump() { return std::make_unique<NoListenerPump>(); }

}  // namespace kiv::platform
