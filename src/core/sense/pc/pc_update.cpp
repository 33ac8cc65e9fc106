/*
 * Turns the running process names into a ready-made status text by matching them against a short
 * list of updater programs. tick() does the timing: under the mutex it reads the clock, walks the
 * process list only when the held view is too old, and returns a copy. pc_update_look() runs this
 * on one shared object.
 */
#include "core/sense/pc/pc_update.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/clock.h"
#include "common/text.h"
#include "platform/process_list.h"

namespace kiv::sense {
namespace {

using namespace std::string_view_literals;

// The processes the system's updater runs while it installs.
constexpr std::array UPDATER_PROGRAMS = {"usoclient.exe"sv, "musnotification.exe"sv,
                                         "waasmedicagent.exe"sv};

bool updater_running(const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(), [](const std::string& name) {
        const std::string low = to_lower_ascii(name);
        return std::find(UPDATER_PROGRAMS.begin(), UPDATER_PROGRAMS.end(), low) !=
               UPDATER_PROGRAMS.end();
    });
}

PcUpdateView view_of(bool active) {
    if (active)
        return {.active = true,
                .headline = "Windows is updating",
                .plain = "Windows is installing an update. That's normal."};
    return {.active = false, .headline = "Updates", .plain = "No Windows update rush right now."};
}

}  // namespace

PcUpdate::PcUpdate(std::function<std::vector<std::string>()> program_names)
    : program_names_(std::move(program_names)) {}

PcUpdateView PcUpdate::tick() {
    // Held during the probe too, so callers arriving meanwhile wait and then share its view.
    std::lock_guard lock(mutex_);
    const double at = now();
    // A probe at 100.0 serves calls until 130.0, when the next call probes again.
    if (!probed_at_ || at - *probed_at_ >= PROBE_GAP_SECONDS) {
        probed_at_ = at;
        view_ = view_of(updater_running(program_names_()));
    }
    return view_;
}

PcUpdateView pc_update_look() {
    static PcUpdate update(platform::running_program_names);
    return update.tick();
}

}  // namespace kiv::sense
