// Opening an X11 display without handing Xlib the power to end the process: when the server
// goes away, Xlib would exit; here it only marks the connection lost.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace kiv::platform {

// `display_name` empty: $DISPLAY. nullptr when no display answers. `*lost` turns true on the
// thread whose Xlib call found the server gone; it must outlive the connection.
Display* open_x11_connection(const std::string& display_name, bool* lost);

}  // namespace kiv::platform
