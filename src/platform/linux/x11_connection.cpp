#include "platform/linux/x11_connection.h"

#include <mutex>

namespace kiv::platform {
namespace {

void mark_lost(Display*, void* lost) { *static_cast<bool*>(lost) = true; }

// Xlib's own handler exits; this one lets the display's exit handler above run instead.
int report_lost_server(Display*) { return 0; }

}  // namespace

Display* open_x11_connection(const std::string& display_name, bool* lost) {
    static std::once_flag handler_set;
    std::call_once(handler_set, [] { XSetIOErrorHandler(&report_lost_server); });
    Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    if (display != nullptr) XSetIOErrorExitHandler(display, &mark_lost, lost);
    return display;
}

}  // namespace kiv::platform
