// The desktop's top-level windows: which one is in front, and all of them in stacking order.
// Any thread; each object serialises its own calls.
//
// On this backend the windows come from an X11 window manager's EWMH hints when a display
// answers (the active window, the stacking client list, each window's process id and title;
// the image path is that process's /proc/PID/exe). Otherwise, and for tests, a RecordedWindows
// list set by its owner, empty at start.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::platform {

struct DesktopWindow {
    std::uint64_t id = 0;
    std::string exe_path;  // full image path of the owning process; empty when unknown
    std::string title;
    bool visible = true;
    std::uint64_t owner = 0;  // the window this one belongs to (a dialog's parent); 0 for none
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    // The window in front; nullopt when none is.
    virtual std::optional<DesktopWindow> foreground() = 0;
    // The top-level windows, top of the stacking order first.
    virtual std::vector<DesktopWindow> top_level_windows() = 0;
};

// Windows as their owner sets them: the first visible one counts as in front unless
// set_foreground names another.
class RecordedWindows final : public WindowSystem {
public:
    std::optional<DesktopWindow> foreground() override;
    std::vector<DesktopWindow> top_level_windows() override;
    void set(std::vector<DesktopWindow> top_first, std::optional<std::uint64_t> in_front);

private:
    std::mutex mutex_;
    std::vector<DesktopWindow> windows_;
    std::optional<std::uint64_t> in_front_;
};

// The X11 windows of `display_name` (empty: $DISPLAY), or nullptr when no display answers.
std::unique_ptr<WindowSystem> open_x11_windows(const std::string& display_name = {});

// The X11 windows when a display answers, else an empty RecordedWindows.
std::unique_ptr<WindowSystem> open_desktop_windows();

}  // namespace kiv::platform
