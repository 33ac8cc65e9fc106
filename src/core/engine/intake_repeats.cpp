/*
 * Each key's mark is either waiting or finished at a time, and admit() decides by it. After a true
 * answer the caller has to call done(), or the key stays held back as long as its mark is kept.
 */
#include "core/engine/intake_repeats.h"

#include <chrono>

#include "common/clock.h"

namespace kiv::core {
namespace {

double steady_seconds() {
    return std::chrono::duration<double>(steady_now().time_since_epoch()).count();
}

}  // namespace

RepeatGate::RepeatGate(std::size_t capacity, double window_seconds)
    : window_(window_seconds), marks_(capacity) {}

bool RepeatGate::admit(std::string_view key) {
    const double at = steady_seconds();
    std::lock_guard lock(mutex_);
    if (const Mark* mark = marks_.find(key)) {
        if (mark->waiting || at - mark->since < window_) return false;
    }
    marks_.put(std::string(key), Mark{.waiting = true, .since = at});
    return true;
}

void RepeatGate::done(std::string_view key) {
    const double at = steady_seconds();
    std::lock_guard lock(mutex_);
    // A mark that was pushed out meanwhile is not put back, so the next admit() lets that key
    // through.
    if (Mark* mark = marks_.find(key)) *mark = Mark{.waiting = false, .since = at};
}

}  // namespace kiv::core
