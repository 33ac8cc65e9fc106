// The window in front and the focus gate: which window the person looks at, whether a Check
// should be put in front of them now, and a short memory of open moments per site so that one
// moment does not raise two Checks. Any thread; the moment table is guarded by one lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/window_system.h"

namespace kiv::sense {

inline constexpr double MOMENT_TTL = 90.0;
inline constexpr std::size_t TITLE_LIMIT = 180;

struct FocusWindow {
    std::string exe;   // lower-case file name of the owning program; empty when unknown
    std::string name;  // the browser's name, else `exe` without ".exe", title-cased
    bool browser = false;
    std::string title;  // at most TITLE_LIMIT characters
    std::string path;
    std::uint64_t id = 0;
};

struct SurfaceAnswer {
    bool surface = false;
    std::string reason;  // same_moment, stacked, hold, full, foreground:NAME, unknown_focus,
                         // background:NAME
};

FocusWindow describe_window(const platform::DesktopWindow& window);

// The site a moment belongs to: the registrable name, so that pay.shop.co.uk and
// www.shop.co.uk share one key and other .co.uk sites do not.
std::string moment_key(std::string_view domain);

class Focus {
public:
    explicit Focus(std::shared_ptr<platform::WindowSystem> windows);

    FocusWindow foreground();
    // The window the person most likely looks at: the one in front unless it is this
    // program's own or unknown, else the topmost visible, unowned window that is neither
    // this program's nor the desktop shell's.
    FocusWindow in_view();

    // Opens the domain's moment now and gives its key (nothing for an empty key).
    std::string begin_moment(std::string_view domain);
    bool has_open_moment(std::string_view domain);
    void end_moment(std::string_view domain);

    // Whether to surface a Check for `domain` now. Opens no moment.
    SurfaceAnswer should_surface_check(std::string_view domain, bool stacked = false,
                                       std::string_view band = {});

private:
    void prune(double now);

    std::shared_ptr<platform::WindowSystem> windows_;
    std::mutex mutex_;
    std::map<std::string, double> opened_;  // moment key -> Unix seconds
};

}  // namespace kiv::sense
