// The desktop's own notice (a pop-up outside Kiv's windows): a title, a plain body and how long
// it stays. Calls may block for as long as the desktop takes to take the notice: call from a
// worker, never from the engine loop. Any thread; each call serialises with the others.
//
// On Linux the notice goes to the desktop's notification service when one runs on the session
// bus (asked within a second each time); without one, a recording stand-in keeps every notice
// in memory and appends it, one JSON object a line ({"app","title","body","timeout"}), to
// DATA/platform/desktop_notices.jsonl, so another process (a test of the running program) can
// read what the person would have seen. On Windows the notice is a balloon of a notification-
// area icon of Kiv's own.
//
// Fault name: desktop_notice.show.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace kiv::platform {

struct DesktopNotice {
    std::string app = "Kiv";
    std::string title;
    std::string body;  // plain text: any markup in it is shown as typed
    int timeout_seconds = 10;

    bool operator==(const DesktopNotice&) const = default;
};

// Ok once the desktop took the notice; the failure otherwise (no desktop, a refused call).
Status show_desktop_notice(const DesktopNotice& notice);

// The notices the stand-in showed in this process, oldest first (none the desktop took).
std::vector<DesktopNotice> shown_desktop_notices();

}  // namespace kiv::platform
