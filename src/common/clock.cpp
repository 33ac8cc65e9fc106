/*
 * Reads the time from an installed source if there is one, else from the system clocks. Both
 * readers load the same atomic pointer on each call, so a switch takes effect at the next reading.
 */
#include "common/clock.h"

#include <atomic>
#include <chrono>

namespace kiv {
namespace {
std::atomic<ClockSource*> installed{nullptr};
}

double now() {
    if (ClockSource* source = installed.load(std::memory_order_acquire)) return source->now();
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since_epoch).count();
}

std::chrono::steady_clock::time_point steady_now() {
    if (ClockSource* source = installed.load(std::memory_order_acquire)) {
        return std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(source->now())));
    }
    return std::chrono::steady_clock::now();
}

// The release store pairs with the acquire loads, so a thread that sees the pointer also sees the
// source as it was set up before installation.
void use_clock(ClockSource* source) { installed.store(source, std::memory_order_release); }

}  // namespace kiv
