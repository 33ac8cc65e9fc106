// The desktop's notification service on the session bus (org.freedesktop.Notifications),
// reached through libnotify. Linux backend only; no GLib type leaves it. Any thread; the
// caller serialises the calls.
#pragma once

#include "common/result.h"
#include "platform/desktop_notice.h"

namespace kiv::platform::linux_backend {

// A running service owns the name on the session bus named by DBUS_SESSION_BUS_ADDRESS. Asked
// afresh each time (the desktop may start its service after Kiv), within one second: a bus that
// does not answer counts as no service. A service that is only activatable does not count, so
// no service is ever started for Kiv.
bool notice_service_answers();

// Shows the notice through the service: the title as the summary, the body escaped as markup
// (libnotify bodies are markup), the time-out in milliseconds. The failure says why.
Status show_on_notice_service(const DesktopNotice& notice);

}  // namespace kiv::platform::linux_backend
