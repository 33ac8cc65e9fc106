/*
 * Runs the one tray of the process: the public functions forward to a single Tray, while two
 * detached threads do the slow work. start_tray launches the icon thread, which draws the badge,
 * opens the icon, launches the poll thread and then runs queued menu actions one at a time. Both
 * threads and their callers meet in one Module, whose mutex also guards the stop flag that ends
 * them. The Tray reaches back through the callbacks it is built with; several of those take that
 * mutex, so it is not held while calling into the Tray.
 */
#include "core/act/tray_app.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "common/logging.h"
#include "core/act/desktop_shell.h"
#include "core/act/kiv_mark.h"
#include "core/act/loopback_api.h"
#include "core/act/tray.h"
#include "core/trackers/protection/browser_protection.h"
#include "core/trackers/protection/system_dns_shield.h"
#include "platform/thread_name.h"

namespace kiv::act {
namespace {

auto log() { return kiv::log::get("status_icon"); }

// The module's state. Made once and never destroyed: the tray's threads are detached and may
// still be finishing a call when the process ends.
struct Module {
    std::mutex mutex;
    // The poll thread and the icon thread both wait here, hence notify_all: a single notify could
    // wake the poller for a queued action and leave the icon thread asleep.
    std::condition_variable wake;
    int port = 8000;  // guarded by mutex, as are the rest
    bool icon_thread_running = false;
    bool stop_flag = false;
    std::deque<std::function<void()>> actions;
    std::uint64_t actions_dropped = 0;
    std::shared_ptr<platform::TrayIcon> icon;
    std::shared_ptr<Tray> tray;
};

Module& module() {
    static Module* instance = new Module;
    return *instance;
}

int port() {
    std::lock_guard lock(module().mutex);
    return module().port;
}

// Moving the icon out under the lock means a second stop finds null and removes nothing. It tests
// module().tray rather than calling tray(), so a stop before first use builds no Tray.
void stop_icon() {
    std::shared_ptr<platform::TrayIcon> icon;
    {
        std::lock_guard lock(module().mutex);
        module().stop_flag = true;
        icon = std::move(module().icon);
    }
    module().wake.notify_all();
    if (module().tray) module().tray->attach_icon(nullptr);
    if (icon) icon->remove();
}

// Does not wait for room: with eight actions waiting, the ninth is dropped and counted. The action
// now running has already left the queue and takes no place in it.
void queue_action(std::function<void()> action) {
    {
        std::lock_guard lock(module().mutex);
        if (module().actions.size() >= TRAY_ACTIONS_QUEUED) {
            ++module().actions_dropped;
            log()->debug("tray action dropped ({} so far)", module().actions_dropped);
            return;
        }
        module().actions.push_back(std::move(action));
    }
    module().wake.notify_all();
}

Tray& tray() {
    static std::once_flag made;
    std::call_once(made, [] {
        // The api callback asks for the port at each call, so a port given by a later start_tray
        // is used from then on.
        module().tray = std::make_shared<Tray>(TrayParts{
            .api = [](std::string_view method, std::string_view path,
                      const Json& body) { return api_json(port(), method, path, body); },
            .shell = {.available = shell_available, .open_main = open_shell_main},
            .protection_off = [] { (void)trackers::browser_protection::disable({.urgent = true}); },
            .shield_off = [] { (void)trackers::disable_system_dns_shield(); },
            .stop = stop_icon,
            .run_action = queue_action,
        });
    });
    return *module().tray;
}

void poll_loop() {
    platform::set_thread_name("kiv-tray-poll");
    for (;;) {
        {
            std::lock_guard lock(module().mutex);
            if (module().stop_flag) return;
        }
        // Called unlocked, because the Tray's api callback takes this same mutex in port(), and
        // one thread cannot lock a std::mutex twice.
        tray().poll_once();
        std::unique_lock lock(module().mutex);
        // The predicate looks at stop_flag alone, so the wake-up for a queued menu action does not
        // bring the next poll forward.
        module().wake.wait_for(lock, std::chrono::duration<double>(TRAY_POLL_SECONDS),
                               [] { return module().stop_flag; });
        if (module().stop_flag) return;
    }
}

void icon_thread() {
    platform::set_thread_name("status-icon");
    const Result<platform::RgbaImage> image = tray_image(tray_color("clear"));
    if (!image.ok()) {
        log()->warn("Kiv status icon disabled: the badge could not be drawn ({})",
                    image.status.text());
        std::lock_guard lock(module().mutex);
        // Cleared so that a later start_tray can try again.
        module().icon_thread_running = false;
        return;
    }
    std::shared_ptr<platform::TrayIcon> icon =
        platform::open_tray_icon({.name = "Kiv",
                                  .image = image.value,
                                  .title = "Kiv. You're good. Close the window, Kiv stays on"});
    {
        std::lock_guard lock(module().mutex);
        module().icon = icon;
    }
    tray().attach_icon(icon);
    log()->info("Kiv status icon started (icon by the clock)");
    std::thread(poll_loop).detach();
    for (;;) {
        std::function<void()> action;
        {
            std::unique_lock lock(module().mutex);
            module().wake.wait(lock,
                               [] { return module().stop_flag || !module().actions.empty(); });
            // Emptiness is tested, not stop_flag, so actions already queued at a stop still run:
            // with two waiting, both run and the third turn ends the thread.
            if (module().actions.empty()) {
                module().icon_thread_running = false;
                return;
            }
            action = std::move(module().actions.front());
            module().actions.pop_front();
        }
        // Quit runs here too; what it stops ends this loop at its next turn.
        action();
    }
}

}  // namespace

void start_tray(int dashboard_port, TrayAction open_action) {
    // Set before the running check, like the port below, so a repeated start replaces both without
    // making a second thread.
    tray().set_open_action(std::move(open_action));
    {
        std::lock_guard lock(module().mutex);
        module().port = dashboard_port;
        if (module().icon_thread_running) return;
        module().icon_thread_running = true;
        module().stop_flag = false;
    }
    std::thread(icon_thread).detach();
}

void set_on_quit(TrayAction action) { tray().set_on_quit(std::move(action)); }

void stop_tray() { stop_icon(); }

void surface_hold(const moment::MoneyPause& hold) { tray().surface_hold(hold.to_json()); }

void note_hardware(std::string_view line, std::string_view label) {
    tray().note_hardware(line, label);
}

void note_visible_stop(std::string_view host) { tray().note_visible_stop(host); }

bool notify_balloon(const std::string& title, const std::string& message) {
    return tray().notify_balloon(title, message);
}

std::map<std::string, std::string> tray_api_headers() { return api_headers(port()); }

}  // namespace kiv::act
