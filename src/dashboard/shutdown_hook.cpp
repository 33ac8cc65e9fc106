/*
 * Keeps one callback behind a mutex: a later one replaces it, and readers get a copy, so they can
 * call it after the lock is released.
 */
#include "dashboard/shutdown_hook.h"

#include <mutex>

namespace kiv::dashboard {
namespace {

struct Kept {
    std::mutex lock;
    std::function<void()> callback;
};
Kept& kept() {
    static Kept instance;
    return instance;
}

}  // namespace

void keep_shutdown_callback(std::function<void()> callback) {
    std::lock_guard guard(kept().lock);
    kept().callback = std::move(callback);
}

std::function<void()> shutdown_callback() {
    std::lock_guard guard(kept().lock);
    return kept().callback;
}

}  // namespace kiv::dashboard
