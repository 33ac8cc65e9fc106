/*
 * Saves the log-on choice in the app state, then hands it to the platform's session start and
 * turns the outcome into one answer. A failed save returns at once, so the system is never changed
 * for a choice the state did not take. After a good save, `ok` stays true even when applying
 * fails; `applied` and the message tell that apart. One mutex covers both steps.
 */
#include "core/moment/hold/start_with_windows.h"

#include <exception>
#include <mutex>

#include "common/logging.h"
#include "core/moment/intake/hold_engine.h"
#include "core/persist/app_state.h"
#include "platform/launch_command.h"
#include "platform/own_executable.h"

namespace kiv::moment {
namespace {
auto log() { return kiv::log::get("hold_engine"); }

// One choice is stored and applied at a time.
std::mutex& turns() {
    static std::mutex mutex;
    return mutex;
}

// Saving a choice the state already holds writes nothing: a repeated switch costs no write.
bool store_choice(bool on) {
    const Json state = persist::load_state();
    const Json* stored = persist::member(state, persist::state::HOLD_START_WITH_WINDOWS);
    // A missing or non-boolean value never matches, so it is overwritten even when `on` is false.
    if (stored != nullptr && stored->is_boolean() && stored->get<bool>() == on) return true;
    Json updates = Json::object();
    persist::put(updates, persist::state::HOLD_START_WITH_WINDOWS, on);
    return persist::try_save_state(updates).ok;
}

}  // namespace

Json StartWithWindowsAnswer::to_json() const {
    return {{"ok", ok},
            {"start_with_windows", start_with_windows},
            {"applied", applied},
            {"message", message}};
}

std::string launch_command() {
    const std::filesystem::path exe = platform::own_executable();
    if (exe.empty()) return {};
    // The path is taken as UTF-8 whatever the system code page, and copied unit by unit because a
    // std::string cannot be built directly from a u8string.
    const std::u8string path = exe.u8string();
    return platform::quoted_launch_command(std::string(path.begin(), path.end()));
}

StartWithWindowsAnswer apply_start_with_windows(bool on, platform::SessionStart& way,
                                                std::string_view command) {
    // Held until the return, across both the save and the apply: releasing it in between would let
    // two callers save in one order and apply in the other.
    std::lock_guard turn(turns());
    StartWithWindowsAnswer answer;
    answer.start_with_windows = on;
    answer.ok = store_choice(on);
    if (!answer.ok) {
        log()->warn("Start with Windows not saved; left as it was");
        answer.message = START_NOT_SAVED;
        return answer;
    }
    platform::SessionStartResult result;
    bool failed = command.empty();
    if (!failed) {
        try {
            result = way.apply(on, command);
        } catch (const std::exception& e) {
            result.error = e.what();
            failed = true;
        }
    } else {
        result.error = "the program's own path is unknown";
    }
    // A throw leaves `result.applied` at its default, and `failed` overrules it in any case. A
    // call that returns normally with `applied` false is the milder case below, START_NOT_APPLIED.
    answer.applied = result.applied && !failed;
    if (!result.error.empty())
        log()->warn("Start with Windows {}: {}", answer.applied ? "partly failed" : "failed",
                    result.error);
    if (failed)
        answer.message = START_APPLY_FAILED;
    else if (!answer.applied)
        answer.message = START_NOT_APPLIED;
    else
        answer.message = on ? START_ADDED : START_REMOVED;
    return answer;
}

Json set_start_with_windows(bool on) {
    return apply_start_with_windows(on, platform::session_start(), launch_command()).to_json();
}

}  // namespace kiv::moment
