// A desktop session of a test's own for desktop notices: a session bus (dbus-daemon), a private
// X server and, when asked, a notification service (dunst) on both, with what the service
// showed read back through its own tool (dunstctl history). Linux only (support/linux); one
// test thread drives each, and everything ends with the object.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "support/child_process.h"
#include "support/x11_display.h"

namespace kiv::test {

// One notice as the service showed it. `body` is the markup the service was sent; `text` is
// what the person reads of it (its character references read as their characters).
struct ServiceNotice {
    std::string app, summary, body, text;
    long long timeout_ms = 0;
};

class NoticeSession {
public:
    // The bus and the display; nullopt with `why` filled when either cannot start here.
    static std::optional<NoticeSession> start(std::string& why);

    // DBUS_SESSION_BUS_ADDRESS of the bus.
    const std::string& bus() const { return bus_; }
    // The options of a child that lives in this session (the bus and the display named).
    ProgramOptions options() const;

    // Starts the service and waits until it answers; false with `why` filled when it does not.
    bool start_service(std::string& why);
    void stop_service() { service_.reset(); }

    // Everything the service showed so far: every notice on screen is closed first, as the
    // service keeps only closed ones in its history.
    std::vector<ServiceNotice> shown() const;

    NoticeSession(NoticeSession&&) = default;
    NoticeSession& operator=(NoticeSession&&) = default;

private:
    NoticeSession(std::unique_ptr<Program> daemon, std::string bus, PrivateDisplay display)
        : daemon_(std::move(daemon)), bus_(std::move(bus)), display_(std::move(display)) {}
    std::unique_ptr<Program> daemon_;
    std::string bus_;
    PrivateDisplay display_;
    std::unique_ptr<Program> service_;
};

}  // namespace kiv::test
