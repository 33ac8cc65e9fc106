// The overlay's state machine: which of five modes the overlay window shows, its one-line pulse
// text, and the Kiv Check or sensors card it carries; a sensors card goes away by itself after
// its hold time. It draws nothing: every change runs one change hook (the desktop shell's
// window update) after the lock is released, on the calling thread. Any thread: one lock (not
// re-entrant) guards mode, line and cards, and neither the hook nor the state file is called
// while it is held.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace kiv::act {

// hidden (the start), bar, menu, check, sensors.
inline constexpr std::string_view OVERLAY_HIDDEN = "hidden";
inline constexpr std::string_view OVERLAY_BAR = "bar";
inline constexpr std::string_view OVERLAY_MENU = "menu";
inline constexpr std::string_view OVERLAY_CHECK = "check";
inline constexpr std::string_view OVERLAY_SENSORS = "sensors";

inline constexpr double SENSORS_SHORTEST_SECONDS = 2.5;
inline constexpr int SENSORS_HOLD_MS = 7000;

struct OverlayCheck {
    std::string id, domain, plain, title;
};
struct OverlaySensors {
    std::string title, plain;
    std::vector<std::string> chips;
    std::string names, labels;
};

struct OverlayState {
    std::string mode = std::string(OVERLAY_HIDDEN);
    std::string line = "You're good";
    std::optional<OverlayCheck> check;
    std::optional<OverlaySensors> sensors;

    Json to_json() const;  // {"mode","line","check","sensors"}, a missing card as null
};

using OverlayHook = std::function<void()>;
// Runs `fire` once after `seconds` unless the returned cancel runs first; a cancel that comes
// after the action began lets it finish.
using OverlayTimer =
    std::function<std::function<void()>(double seconds, std::function<void()> fire)>;

struct OverlayParts {
    std::function<bool()> edge_bar_on;  // empty: off
    OverlayTimer timer;                 // empty: a sensors card stays until replaced
};

class Overlay {
public:
    explicit Overlay(OverlayParts parts);
    ~Overlay();

    void set_change_handler(OverlayHook hook);
    OverlayState snapshot() const;
    void set_pulse(std::string_view line);
    void show_bar(std::string_view line = {});
    void toggle_bar();
    void expand_menu();
    void show_check(const Json& hold, std::string_view line = {});
    void show_sensors(std::string_view labels = {}, std::string_view names = {},
                      std::string_view plain = {}, std::string_view title = {},
                      int hold_ms = SENSORS_HOLD_MS);
    void hide();
    void collapse_to_bar();

private:
    void cancel_timer();
    void notify();
    bool edge_bar_on() const;
    void sensors_expired();

    OverlayParts parts_;
    mutable std::mutex mutex_;
    OverlayState state_;  // guarded by mutex_, as is the hook
    OverlayHook hook_;
    std::mutex timer_mutex_;
    std::function<void()> cancel_;  // guarded by timer_mutex_: swapped whole, then run outside
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The process's overlay: the edge bar read from the state file, a one-shot timer thread.
Overlay& overlay();

}  // namespace kiv::act
