/*
 * Stores when the pulse started and when its look finished, and works out the phase from those two
 * times at each read, so no timer has to move it on. begin, walked and snapshot take the clock
 * once, enter the lock and answer through snapshot_of. walked belongs after begin; until it comes,
 * the pulse stays in the looking phase however long the look takes.
 */
#include "core/sense/links/link_look.h"

#include <algorithm>
#include <optional>

#include "common/clock.h"
#include "common/guarded.h"
#include "common/host_name.h"
#include "common/text.h"
#include "core/sense/links/link_shape.h"
#include "core/sense/links/link_text.h"
#include "core/voice/kiv_voice_lines.h"

namespace kiv::sense {
namespace link_look {
namespace {

struct PulseState {
    bool on = false;
    double started = 0;
    std::optional<double> done;
    std::string host;
    std::vector<std::string> steps;
};

Guarded<PulseState> shared_pulse;

LinkLookPulse snapshot_of(const PulseState& pulse, double now_at) {
    if (!pulse.on) return {};
    // A quick look is stretched to LOOK_MIN: started 10.0 and done 10.2 gives 10.9, so "walked"
    // shows from 10.9 to 13.3. Done at 15.0 gives 15.0 and shows until 17.4.
    const double look_ends = std::max(pulse.started + LOOK_MIN, pulse.done.value_or(now_at));
    const bool looking = !pulse.done || now_at < look_ends;
    if (!looking && now_at >= look_ends + WALK) return {};
    return {.active = true,
            .phase = looking ? "looking" : "walked",
            .title = std::string(looking ? voice::LOOKING_TITLE : voice::FREE_TITLE),
            .line = std::string(looking ? voice::LOOKING_LINE : voice::LOOKED_LINE),
            .steps = pulse.steps,
            .host = pulse.host};
}

}  // namespace

LinkLookPulse begin(std::string_view link) {
    const std::string host(strip_www(link_host(link)));
    std::vector<std::string> steps{std::string(voice::LOOK_STEP_NAME)};
    if (is_shortener(host) || looks_short_url(trim_view(link)))
        steps.emplace_back(voice::LOOK_STEP_SHORT);
    steps.emplace_back(voice::LOOK_STEP_TAB);

    const double now_at = now();
    return shared_pulse.with([&](PulseState& pulse) {
        // The whole state is replaced, which also drops the done time of the pulse before.
        pulse = {.on = true, .started = now_at, .host = host, .steps = std::move(steps)};
        return snapshot_of(pulse, now_at);
    });
}

LinkLookPulse walked() {
    const double now_at = now();
    return shared_pulse.with([&](PulseState& pulse) {
        // A repeated call moves the end to the later time.
        if (pulse.on) pulse.done = now_at;
        return snapshot_of(pulse, now_at);
    });
}

void clear() {
    shared_pulse.with([](PulseState& pulse) { pulse = {}; });
}

LinkLookPulse snapshot() {
    const double now_at = now();
    return shared_pulse.with([&](const PulseState& pulse) { return snapshot_of(pulse, now_at); });
}

}  // namespace link_look

Json LinkLookPulse::to_json() const {
    return {{"active", active}, {"phase", phase}, {"title", title},
            {"line", line},     {"steps", steps}, {"host", host}};
}

}  // namespace kiv::sense
