/*
 * Answers window queries from a list that set replaces whole, together with the window in front,
 * under one mutex.
 */
#include "platform/window_system.h"

namespace kiv::platform {

std::optional<DesktopWindow> RecordedWindows::foreground() {
    std::lock_guard lock(mutex_);
    // A given id decides alone, even for an invisible window, and yields nothing if no window has
    // it. Without one, the topmost visible window counts.
    for (const DesktopWindow& window : windows_)
        if (in_front_ ? window.id == *in_front_ : window.visible) return window;
    return std::nullopt;
}

std::vector<DesktopWindow> RecordedWindows::top_level_windows() {
    std::lock_guard lock(mutex_);
    return windows_;
}

void RecordedWindows::set(std::vector<DesktopWindow> top_first,
                          std::optional<std::uint64_t> in_front) {
    std::lock_guard lock(mutex_);
    windows_ = std::move(top_first);
    in_front_ = in_front;
}

}  // namespace kiv::platform
