// The sense loop of the Engine: connection scan, device watch and the sensor probe, with a gap
// that shortens while a sensor is live or a rush stack is active.
#include "common/clock.h"
#include "common/hook.h"
#include "common/logging.h"
#include "core/engine/engine.h"

namespace kiv::core {
namespace {

constexpr double CONNECTION_SCAN_GAP = 20.0;
constexpr double LIVE_GAP = 2.0;
constexpr double CALM_GAP = 4.0;

}  // namespace

awaitable<void> Engine::sense_loop() {
    std::optional<double> last_scan;
    while (!stop_event_.is_set() && !sense_cancelled_) {
        bool live = false;
        try {
            const double now = kiv::now();
            if (!last_scan || now - *last_scan >= CONNECTION_SCAN_GAP) {
                last_scan = now;
                auto scan = [sense_parts = parts_.sense] { sense_parts->connection_scan_tick(); };
                co_await run_on_pool(pool_, std::move(scan));
            }
            auto watch = [tissue_parts = parts_.tissue] { tissue_parts->device_watch_tick(); };
            co_await run_on_pool(pool_, std::move(watch));
            auto probe = [tissue_parts = parts_.tissue] { return tissue_parts->sensor_live(); };
            live = co_await run_on_pool(pool_, std::move(probe));
        } catch (const std::exception& e) {
            kiv::log::get("kiv")->debug("sense pass failed: {}", e.what());
            live = false;
        }
        double gap = live ? LIVE_GAP : CALM_GAP;
        const auto rush = [&] { return parts_.moment->rush_stack_active(); };
        if (hook::attempt({"kiv", "Asking for a rush stack"}, rush, false)) gap = LIVE_GAP;
        if (stop_event_.is_set() || sense_cancelled_) break;
        if (co_await waits_->wait(stop_event_, gap, "sense gap")) break;
    }
    sense_done_.set();
}

}  // namespace kiv::core
