#include "core/moment/hold/sensor_read.h"

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "common/hook.h"

namespace kiv::moment {
namespace {

// True while a read's thread runs; a late read still clears it when it ends.
std::atomic<bool> reading{false};

}  // namespace

tissue::DeviceStatus read_sensor_status(std::chrono::milliseconds wait,
                                        const std::function<tissue::DeviceStatus()>& read) {
    if (!read || reading.exchange(true)) return {};
    auto promise = std::make_shared<std::promise<tissue::DeviceStatus>>();
    std::future<tissue::DeviceStatus> answer = promise->get_future();
    try {
        // Detached: a late read must not hold the caller, and it only writes its own promise.
        std::thread([promise, read] {
            tissue::DeviceStatus status = hook::attempt({"hold_feed", "The sensor status read"},
                                                        read, tissue::DeviceStatus{});
            // Cleared first, so a caller that has the answer may start the next read at once.
            reading.store(false);
            promise->set_value(std::move(status));
        }).detach();
    } catch (const std::system_error&) {
        reading.store(false);
        return {};
    }
    if (answer.wait_for(wait) != std::future_status::ready) return {};
    return answer.get();
}

}  // namespace kiv::moment
