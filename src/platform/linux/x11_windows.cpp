/*
 * Describes the desktop's windows from properties that the window manager and the programs set.
 * The root window names the active window and the stacking order; describe() then queries each id
 * for process, title, visibility and owner. The public methods hold the mutex throughout and test
 * the lost flag before and after their reads, so a broken connection gives no result rather than a
 * partial one. With no display a RecordedWindows takes over.
 */
#include <X11/Xatom.h>

#include <filesystem>
#include <system_error>

#include "platform/linux/x11_connection.h"
#include "platform/window_system.h"

namespace kiv::platform {
namespace {

class X11Windows final : public WindowSystem {
public:
    X11Windows(Display* display, std::unique_ptr<bool> lost)
        : lost_(std::move(lost)),
          display_(display),
          active_(XInternAtom(display, "_NET_ACTIVE_WINDOW", False)),
          stacking_(XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False)),
          pid_(XInternAtom(display, "_NET_WM_PID", False)),
          name_(XInternAtom(display, "_NET_WM_NAME", False)),
          utf8_(XInternAtom(display, "UTF8_STRING", False)) {}
    ~X11Windows() override { XCloseDisplay(display_); }

    std::optional<DesktopWindow> foreground() override {
        std::lock_guard lock(mutex_);
        if (*lost_) return std::nullopt;
        const std::vector<unsigned long> active =
            cardinals(DefaultRootWindow(display_), active_, XA_WINDOW);
        // An absent property and a window id of 0 both mean that no window is active.
        if (active.empty() || active[0] == 0) return std::nullopt;
        DesktopWindow front = describe(active[0]);
        if (*lost_) return std::nullopt;
        return front;
    }

    std::vector<DesktopWindow> top_level_windows() override {
        std::lock_guard lock(mutex_);
        if (*lost_) return {};
        // The property lists the bottom window first; walked in reverse, 1, 2, 3 becomes 3, 2, 1,
        // with the topmost window leading.
        const std::vector<unsigned long> bottom_first =
            cardinals(DefaultRootWindow(display_), stacking_, XA_WINDOW);
        std::vector<DesktopWindow> windows;
        for (auto it = bottom_first.rbegin(); it != bottom_first.rend(); ++it)
            windows.push_back(describe(*it));
        if (*lost_) return {};
        return windows;
    }

private:
    DesktopWindow describe(Window window) {
        DesktopWindow info;
        info.id = window;
        const std::vector<unsigned long> pid = cardinals(window, pid_, XA_CARDINAL);
        if (!pid.empty()) {
            std::error_code error;
            // The link may be unreadable, as for a process that has ended or belongs to another
            // user; exe_path then keeps its default.
            const auto exe =
                std::filesystem::read_symlink("/proc/" + std::to_string(pid[0]) + "/exe", error);
            if (!error) info.exe_path = exe.string();
        }
        info.title = text(window, name_, utf8_);
        if (info.title.empty()) info.title = text(window, XA_WM_NAME, XA_STRING);
        XWindowAttributes attributes;
        // IsViewable asks that the window and all its ancestors are mapped, so a mapped window
        // inside an unmapped parent counts as not visible.
        info.visible = XGetWindowAttributes(display_, window, &attributes) != 0 &&
                       attributes.map_state == IsViewable;
        Window owner = 0;
        // A dialog names the window it belongs to in this hint; without it, owner keeps its
        // default.
        if (XGetTransientForHint(display_, window, &owner) != 0) info.owner = owner;
        return info;
    }

    // Calls `take` with a property's items when it has `format` bits each; one read, freed here.
    template <class Take>
    void read_property(Window window, Atom property, Atom type, long length, int format,
                       Take take) {
        Atom got = None;
        int got_format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // A missing property reports format 0, and one of another type comes with no items, so
        // `take` gets no data of the wrong type.
        if (XGetWindowProperty(display_, window, property, 0, length, False, type, &got,
                               &got_format, &count, &after, &data) == Success &&
            data != nullptr && got_format == format)
            take(data, count);
        if (data != nullptr) XFree(data);
    }

    std::vector<unsigned long> cardinals(Window window, Atom property, Atom type) {
        std::vector<unsigned long> values;
        read_property(window, property, type, 4096, 32,
                      [&values](const unsigned char* data, unsigned long count) {
                          // Xlib hands over 32-bit items as C longs, 8 bytes each on 64-bit Linux,
                          // so stepping through them as 32-bit integers would give wrong values.
                          const auto* longs = reinterpret_cast<const unsigned long*>(data);
                          values.assign(longs, longs + count);
                      });
        return values;
    }

    std::string text(Window window, Atom property, Atom type) {
        std::string value;
        // The length is in 32-bit units, so at most 1024 * 4 = 4096 bytes of a title are read.
        read_property(window, property, type, 1024, 8,
                      [&value](const unsigned char* data, unsigned long count) {
                          value.assign(reinterpret_cast<const char*>(data), count);
                      });
        return value;
    }

    std::mutex mutex_;
    std::unique_ptr<bool> lost_;  // set by Xlib, on the thread that holds mutex_
    Display* display_;
    Atom active_;
    Atom stacking_;
    Atom pid_;
    Atom name_;
    Atom utf8_;
};

}  // namespace

std::unique_ptr<WindowSystem> open_x11_windows(const std::string& display_name) {
    auto lost = std::make_unique<bool>(false);
    Display* display = open_x11_connection(display_name, lost.get());
    if (display == nullptr) return nullptr;
    return std::make_unique<X11Windows>(display, std::move(lost));
}

std::unique_ptr<WindowSystem> open_desktop_windows() {
    if (auto x11 = open_x11_windows()) return x11;
    return std::make_unique<RecordedWindows>();
}

}  // namespace kiv::platform
