/*
 * Keeps the overlay's mode, line and cards, and moves between modes on request or when a sensors
 * card runs out. A mode change first cancels the pending timer, then edits the state under the
 * lock, and calls notify once the lock is released. The hook gets no data, so a listener reads the
 * result through snapshot. The cancel function has its own mutex, apart from the one for the
 * state, and the shared instance runs its timers on detached threads.
 */
#include "core/act/overlay.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

#include "common/logging.h"
#include "common/text.h"
#include "core/persist/app_state.h"
#include "core/persist/state_keys.h"
#include "core/voice/kiv_voice_notices.h"
#include "platform/thread_name.h"

namespace kiv::act {
namespace {

// Earlier keys win, and a missing or empty one falls through to the next: with "plain" empty and
// "soft_line" set, the soft line is used.
std::string first_of(const Json& hold, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        std::string text = string_member(hold, key);
        if (!text.empty()) return text;
    }
    return {};
}

// One thread per card, waiting on real time; cancelling wakes it and it ends without acting.
std::function<void()> one_shot(double seconds, std::function<void()> fire) {
    struct Shot {
        std::mutex mutex;
        std::condition_variable woken;
        bool cancelled = false;
    };
    // Shared by the thread and the returned cancel function, so either may outlive the other.
    auto shot = std::make_shared<Shot>();
    std::thread([shot, seconds, fire = std::move(fire)] {
        platform::set_thread_name("kiv-overlay");
        {
            std::unique_lock lock(shot->mutex);
            // True means cancelled, false means the time ran out. The predicate also catches a
            // cancel that came before the wait began, and it ignores spurious wakes.
            if (shot->woken.wait_for(lock, std::chrono::duration<double>(seconds),
                                     [&] { return shot->cancelled; }))
                return;
        }
        // Runs after the lock is released, so a cancel that arrives during the action does not
        // block on it.
        fire();
    }).detach();
    return [shot] {
        {
            std::lock_guard lock(shot->mutex);
            shot->cancelled = true;
        }
        shot->woken.notify_all();
    };
}

}  // namespace

Json OverlayState::to_json() const {
    Json out{{"mode", mode}, {"line", line}, {"check", nullptr}, {"sensors", nullptr}};
    if (check)
        out["check"] = {{"id", check->id},
                        {"domain", check->domain},
                        {"plain", check->plain},
                        {"title", check->title}};
    if (sensors)
        out["sensors"] = {{"title", sensors->title},
                          {"plain", sensors->plain},
                          {"chips", sensors->chips},
                          {"names", sensors->names},
                          {"labels", sensors->labels}};
    return out;
}

Overlay::Overlay(OverlayParts parts) : parts_(std::move(parts)) {}

// The flag goes down before the timer is cancelled, so a callback that starts in between finds it
// false and leaves the object alone.
Overlay::~Overlay() {
    *alive_ = false;
    cancel_timer();
}

void Overlay::set_change_handler(OverlayHook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

OverlayState Overlay::snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
}

// A missing callback or one that throws reads as off.
bool Overlay::edge_bar_on() const {
    try {
        return parts_.edge_bar_on && parts_.edge_bar_on();
    } catch (const std::exception&) {
        return false;
    }
}

// The swap leaves cancel_ empty, so each cancel function is run at most once from here, and with
// the timer lock already released.
void Overlay::cancel_timer() {
    std::function<void()> cancel;
    {
        std::lock_guard lock(timer_mutex_);
        cancel.swap(cancel_);
    }
    if (cancel) cancel();
}

void Overlay::notify() {
    OverlayHook hook;
    {
        std::lock_guard lock(mutex_);
        // Copied so that the hook runs without the lock; a hook that calls snapshot would
        // otherwise block on a mutex its own thread holds.
        hook = hook_;
    }
    if (!hook) return;
    try {
        hook();
    } catch (const std::exception& e) {
        kiv::log::get("kiv.overlay")->debug("overlay notify failed: {}", e.what());
    }
}

void Overlay::set_pulse(std::string_view line) {
    const std::string text = trim(line);
    if (text.empty()) return;
    {
        std::lock_guard lock(mutex_);
        // A repeated line is dropped only while something is showing. When hidden, the same line
        // still runs the hook.
        if (text == state_.line && state_.mode != OVERLAY_HIDDEN) return;
        state_.line = text;
    }
    notify();
}

void Overlay::show_bar(std::string_view line) {
    // With the edge bar switched off this request hides the overlay instead, and the given line is
    // not stored.
    if (!edge_bar_on()) {
        hide();
        return;
    }
    cancel_timer();
    {
        std::lock_guard lock(mutex_);
        if (const std::string text = trim(line); !text.empty()) state_.line = text;
        state_.mode = OVERLAY_BAR;
        state_.check.reset();
        state_.sensors.reset();
    }
    notify();
}

void Overlay::toggle_bar() {
    cancel_timer();
    {
        std::lock_guard lock(mutex_);
        // An open check stays: neither this nor expand_menu can replace it.
        if (state_.mode == OVERLAY_CHECK) return;
        // Hidden becomes bar, while bar, menu and sensors become hidden. The edge bar setting is
        // not consulted.
        state_.mode = state_.mode == OVERLAY_HIDDEN ? OVERLAY_BAR : OVERLAY_HIDDEN;
        state_.sensors.reset();
    }
    notify();
}

void Overlay::expand_menu() {
    cancel_timer();
    {
        std::lock_guard lock(mutex_);
        if (state_.mode == OVERLAY_CHECK) return;
        state_.mode = OVERLAY_MENU;
        state_.sensors.reset();
    }
    notify();
}

void Overlay::show_check(const Json& hold, std::string_view line) {
    cancel_timer();
    std::optional<OverlayCheck> card;
    // A hold that is no object still opens check mode, with no card; to_json then gives "check" as
    // null.
    if (hold.is_object()) {
        const std::string title = string_member(hold, "title");
        card = OverlayCheck{string_member(hold, "id"), first_of(hold, {"domain", "display_host"}),
                            first_of(hold, {"plain", "soft_line", "check_line"}),
                            title.empty() ? "Hang on" : title};
    }
    {
        std::lock_guard lock(mutex_);
        if (const std::string text = trim(line); !text.empty()) state_.line = text;
        state_.mode = OVERLAY_CHECK;
        state_.check = std::move(card);
        state_.sensors.reset();
    }
    notify();
}

void Overlay::show_sensors(std::string_view labels, std::string_view names, std::string_view plain,
                           std::string_view title, int hold_ms) {
    cancel_timer();
    const voice::ToastText voice_text = voice::notify_sensor(labels);
    OverlaySensors card;
    // Text from the caller wins when it is more than blanks; otherwise the voice text made from
    // the labels is used.
    card.plain = trim(plain).empty() ? voice_text.body : trim(plain);
    card.title = trim(title).empty() ? trim(voice_text.title) : trim(title);
    if (card.title.empty()) card.title = "You're good";
    card.chips = voice::sensor_chips(labels);
    if (card.chips.empty()) card.chips = {"Camera", "Microphone", "Location"};
    card.names = trim(names);
    card.labels = trim(labels);
    {
        std::lock_guard lock(mutex_);
        state_.mode = OVERLAY_SENSORS;
        state_.check.reset();
        // Copied before the card is moved on the next line, since plain would be moved out with
        // it.
        state_.line = card.plain;
        state_.sensors = std::move(card);
    }
    notify();
    if (!parts_.timer) return;
    // Milliseconds to seconds with a floor: 7000 gives 7 s, and 1000 gives 2.5 s.
    const double seconds = std::max(SENSORS_SHORTEST_SECONDS, hold_ms / 1000.0);
    // The callback holds only a weak pointer to the flag. Once the overlay is gone the lock fails
    // or the flag reads false, and `this` is not touched.
    std::function<void()> cancel =
        parts_.timer(seconds, [this, alive = std::weak_ptr<bool>(alive_)] {
            const std::shared_ptr<bool> still = alive.lock();
            if (still && *still) sensors_expired();
        });
    std::function<void()> earlier;
    {
        std::lock_guard lock(timer_mutex_);
        // Another show_sensors call may have stored its timer since the cancel above, so the one
        // being replaced is taken out and cancelled too.
        earlier = std::exchange(cancel_, std::move(cancel));
    }
    if (earlier) earlier();
}

void Overlay::sensors_expired() {
    {
        std::lock_guard lock(mutex_);
        // A timer can fire just as another mode takes over; that newer mode is then left as it is.
        if (state_.mode != OVERLAY_SENSORS) return;
        state_.sensors.reset();
        state_.mode = edge_bar_on() ? OVERLAY_BAR : OVERLAY_HIDDEN;
    }
    notify();
}

void Overlay::hide() {
    cancel_timer();
    {
        std::lock_guard lock(mutex_);
        state_.mode = OVERLAY_HIDDEN;
        state_.check.reset();
        state_.sensors.reset();
    }
    notify();
}

void Overlay::collapse_to_bar() {
    cancel_timer();
    {
        std::lock_guard lock(mutex_);
        // A menu goes back to the bar whatever the setting says, while a card goes back to the bar
        // only when the edge bar is on. Hidden and bar stay as they are, though the hook still
        // runs.
        if (state_.mode == OVERLAY_MENU) {
            state_.mode = OVERLAY_BAR;
        } else if (state_.mode == OVERLAY_CHECK || state_.mode == OVERLAY_SENSORS) {
            state_.mode = edge_bar_on() ? OVERLAY_BAR : OVERLAY_HIDDEN;
            state_.check.reset();
            state_.sensors.reset();
        }
    }
    notify();
}

Overlay& overlay() {
    // Never deleted, so timer threads still waiting at process exit do not meet a destroyed
    // overlay.
    static Overlay* instance = new Overlay(OverlayParts{
        .edge_bar_on =
            [] {
                // Off unless the state file holds a boolean true.
                const Json on = persist::get(persist::state::EDGE_BAR_ENABLED, false);
                return on.is_boolean() && on.get<bool>();
            },
        .timer = one_shot,
    });
    return *instance;
}

}  // namespace kiv::act
