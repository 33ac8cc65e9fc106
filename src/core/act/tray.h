// The tray's behaviour, apart from its threads: one poll of the hold feed (state, title, badge
// and the state-change notices), the menu and its actions, the surfacing of a new hold once per
// id, and the marks other parts leave between polls. tray_app.h runs one of these on its
// threads; tests drive one directly. Any thread: state, title and the last visible stop sit
// behind one small lock, the surfaced ids behind another, and neither is held while the icon,
// the API, the shell or the notifier is called.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "core/act/tray_reading.h"
#include "core/flow/notifier.h"
#include "platform/tray_icon.h"

namespace kiv::act {

// What the tray asks of the desktop shell; each may be empty, and an empty `available` means
// no shell.
struct ShellDoor {
    std::function<bool()> available;
    std::function<void()> open_main;
    std::function<void(const std::string& id, const Json& hold)> open_hang_on;
    std::function<void()> open_check_tab;
    std::function<void(const Json& hold)> show_check;
};

using ApiCall =
    std::function<Result<Json>(std::string_view method, std::string_view path, const Json& body)>;

struct TrayParts {
    ApiCall api;  // the local API; empty: every call fails
    ShellDoor shell;
    std::function<std::shared_ptr<flow::Notifier>()> notifier = flow::get_notifier;
    std::function<void()> protection_off;  // browser protection off at once (urgent)
    std::function<void()> shield_off;      // system-wide DNS routing off
    std::function<void()> stop;            // Quit's stop flag and icon stop
    // Runs a menu action off the icon's thread; empty: at once on the caller's.
    std::function<void(std::function<void()>)> run_action;
};

// Far more holds than a person meets in a session; an id older than these may surface again.
inline constexpr std::size_t SURFACED_KEPT = 1024;

class Tray {
public:
    explicit Tray(TrayParts parts);

    // The icon polls and marks paint; none (the start, or after stop) paints nothing.
    void attach_icon(std::shared_ptr<platform::TrayIcon> icon);
    bool has_icon() const;
    void set_open_action(std::function<void()> action);
    void set_on_quit(std::function<void()> action);

    // One pass of the poll: feed, state and title, repaint and notices on a change, menu.
    void poll_once();
    // The menu as it stands now (asks the API for the pending hold).
    platform::TrayMenu menu();

    void open_full();
    void let_page_load();
    void something_wrong();
    void open_kiv_check();
    void try_fake_link();
    void quit();

    // Puts a new hold in front of the person once per id; nothing without an icon.
    void surface_hold(const Json& hold);
    void note_hardware(std::string_view line, std::string_view label = "camera");
    void note_visible_stop(std::string_view host);
    bool notify_balloon(const std::string& title, const std::string& message);

    std::string state() const;
    std::string title() const;

private:
    Result<Json> call(std::string_view method, std::string_view path, const Json& body = nullptr);
    void repaint(const std::string& state, const std::string& title);
    void notify_state_change(const std::string& before, const std::string& after, const Json& feed);
    void popup(const std::string& title, const std::string& message);
    void open_main_window();
    void open_hang_on(const Json& hold);
    std::optional<Json> fetch_pending_hold();
    std::shared_ptr<platform::TrayIcon> icon() const;

    TrayParts parts_;
    mutable std::mutex mutex_;
    std::shared_ptr<platform::TrayIcon> icon_;  // guarded by mutex_, as are the rest
    std::function<void()> open_action_;
    std::function<void()> quit_action_;
    std::string state_ = "clear";
    std::string title_ = std::string(TRAY_START_TITLE);
    VisibleStop visible_stop_;
    Json last_pending_ = nullptr;  // the pending money hold of the last poll
    std::mutex surfaced_mutex_;
    // The ids already surfaced, the oldest dropped past SURFACED_KEPT so a flood of holds
    // cannot grow it without end; guarded by surfaced_mutex_, as is the order.
    std::set<std::string> surfaced_;
    std::deque<std::string> surfaced_order_;
};

}  // namespace kiv::act
