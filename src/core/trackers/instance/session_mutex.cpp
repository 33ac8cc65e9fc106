/*
 * Holds the single-instance lock in one process-wide object and hands other named locks to the
 * caller as handles. The acquire_local, holds_local and release_local calls share that object
 * under its mutex, while try_global touches no shared state and polls until its deadline.
 */
#include "core/trackers/instance/session_mutex.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "common/logging.h"

namespace kiv::trackers {
namespace {

struct Local {
    std::mutex mutex;
    platform::NamedLock lock;
    bool failed_open = false;  // the lock could not be made; we run without it
};

Local& local() {
    static Local instance;
    return instance;
}

}  // namespace

bool acquire_local(std::string_view name) {
    Local& l = local();
    std::lock_guard guard(l.mutex);
    // After a failed open this gives true without another try, until release_local clears the
    // flag.
    if (l.lock.held() || l.failed_open) return true;
    auto taken = platform::try_acquire(name);
    if (taken.ok()) {
        l.lock = std::move(taken.value);
        return true;
    }
    // Only wait_timeout means another owner has the lock; other failures fall through to running
    // without it.
    if (taken.status.code == ErrorCode::wait_timeout) return false;
    kiv::log::get("session_mutex")->warn("{}", platform::lock_failure_line(name));
    l.failed_open = true;
    return true;
}

bool holds_local() {
    Local& l = local();
    std::lock_guard guard(l.mutex);
    // False after a failed open, even though acquire_local gave true.
    return l.lock.held();
}

void release_local() {
    Local& l = local();
    std::lock_guard guard(l.mutex);
    l.lock.release();
    l.failed_open = false;
}

std::optional<platform::NamedLock> try_global(std::string_view name, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
    for (;;) {
        auto taken = platform::try_acquire(name);
        if (taken.ok()) return std::move(taken.value);
        if (taken.status.code != ErrorCode::wait_timeout) return std::nullopt;
        // Tested after a try, so a zero or negative timeout still gets one. The last sleep may
        // overrun the deadline by about 20 ms.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void release_global(std::optional<platform::NamedLock>& handle) {
    if (handle) handle->release();
    handle.reset();
}

std::string_view listen_name() { return GLOBAL_LISTEN; }
std::string_view compile_name() { return GLOBAL_COMPILE; }

}  // namespace kiv::trackers
