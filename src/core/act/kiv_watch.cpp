/*
 * Keeps two listeners running and the system proxy setting in step with them. guard fills in
 * defaults and runs Watch::run pass after pass until the engine's stop event is set; a pass checks
 * both listeners each tick, and either keeps the proxy pointed or makes browsing safe and restarts
 * what is down. Each pass publishes its own stop event in a shared record, through which
 * stop_watch ends that pass from another thread.
 */
#include "core/act/kiv_watch.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "common/hook.h"
#include "common/logging.h"
#include "core/trackers/protection/browser_protection.h"
#include "core/trackers/protection/kiv_health.h"

namespace kiv::act {
namespace {

auto log() { return kiv::log::get("kiv_watch"); }

// The stop event of the pass that runs now, and the loop it belongs to: stop_watch() comes
// from other threads and must set it on that loop.
struct CurrentPass {
    std::mutex mutex;
    std::shared_ptr<LoopEvent> stop;
    std::optional<asio::any_io_executor> loop;
};
CurrentPass& current() {
    static CurrentPass instance;
    return instance;
}

void make_current(const std::shared_ptr<LoopEvent>& stop, asio::any_io_executor loop) {
    std::lock_guard lock(current().mutex);
    current().stop = stop;
    current().loop = std::move(loop);
}

// Runs `call` and logs a failure at debug as "<what>: <why>".
void logged(std::string_view what, const std::function<void()>& call) {
    try {
        call();
    } catch (...) {
        log()->debug("{}: {}", what, hook::describe(std::current_exception()));
    }
}

struct Watch {
    WatchedService dns;
    WatchedService proxy;
    LoopEvent& engine_stop;
    WatchSettings settings;
    Waits& waits;
    asio::thread_pool& pool;

    awaitable<void> on_pool(std::string_view what, const std::function<void()>& call) {
        if (!call) co_return;
        // The job holds its own copy of `call`, but `what` is only a view, so pass a literal.
        // Awaiting it keeps the order of steps while the loop stays free to serve the listeners.
        co_await run_on_pool(pool, [what, call] { logged(what, call); });
    }

    // Restarts one listener: stop (a failure is ignored), then start.
    static bool restart(const WatchedService& service) {
        if (service.stop) logged("stop before restart", service.stop);
        if (!service.restart) {
            log()->debug("restart failed: no way to start it");
            return false;
        }
        try {
            if (service.restart()) return true;
            log()->debug("restart failed: it could not bind");
        } catch (...) {
            log()->debug("restart failed: {}", hook::describe(std::current_exception()));
        }
        return false;
    }

    // One pass, until its own stop event (or the engine's) is set.
    awaitable<void> run() {
        // A fresh event for each pass, so a stop meant for an earlier pass cannot end this one.
        auto stop = std::make_shared<LoopEvent>(co_await asio::this_coro::executor);
        make_current(stop, co_await asio::this_coro::executor);
        // The floor keeps an interval of zero or less from turning the loop into a busy spin.
        const double tick = std::max(settings.interval, WATCH_MIN_TICK_SECONDS);
        double backoff = WATCH_MIN_BACKOFF_SECONDS;
        while (!stop->is_set()) {
            if (co_await waits.wait(*stop, tick, "watch tick")) co_return;
            // The wait above watches the pass's own event, so an engine stop is noticed here, once
            // the tick is over.
            if (engine_stop.is_set()) co_return;
            const bool dns_down = !trackers::listening(dns.listening);
            const bool proxy_down = !trackers::listening(proxy.listening);
            if (!dns_down && !proxy_down) {
                backoff = WATCH_MIN_BACKOFF_SECONDS;
                co_await on_pool("keep water", settings.browsing.keep_pointed);
                continue;
            }
            // Must finish before the restarts: until a listener is back, browsers still pointed at
            // it would have no connection.
            co_await on_pool("fail-open restore", settings.browsing.make_safe);
            bool restarted = false;
            // The call stands left of || so that it runs whatever `restarted` holds; swapped
            // round, a restarted DNS server would keep the proxy from being restarted.
            if (dns_down) restarted = restart(dns) || restarted;
            if (proxy_down) restarted = restart(proxy) || restarted;
            // A restart that reports success is not enough: both must listen now, or the pass
            // backs off.
            if (restarted && trackers::listening(dns.listening) &&
                trackers::listening(proxy.listening)) {
                backoff = WATCH_MIN_BACKOFF_SECONDS;
                continue;
            }
            if (co_await waits.wait(*stop, backoff, "watch back-off")) co_return;
            // Gives waits of 2, 4, 8, 16, 32 and then 60 s. The tick comes on top, so with the
            // default interval the first retry follows about 7 s after the failed one.
            backoff = std::min(WATCH_MAX_BACKOFF_SECONDS, backoff * 2);
        }
    }
};

}  // namespace

awaitable<void> guard(WatchedService dns, WatchedService proxy, LoopEvent& stop,
                      WatchSettings settings) {
    dns.listening = trackers::guarded_listening("DNS listening check", std::move(dns.listening));
    proxy.listening =
        trackers::guarded_listening("proxy listening check", std::move(proxy.listening));
    if (!settings.browsing.make_safe)
        settings.browsing.make_safe = [] { trackers::browser_protection::ensure_browsing_safe(); };
    if (!settings.browsing.keep_pointed)
        settings.browsing.keep_pointed = [] { trackers::browser_protection::keep_water(); };
    RealWaits real_waits;
    // Declared before `watch`, which keeps a reference to it, so the pool is destroyed after the
    // watch.
    std::optional<asio::thread_pool> own_pool;
    if (!settings.pool) own_pool.emplace(1);
    Watch watch{std::move(dns),
                std::move(proxy),
                stop,
                settings,
                settings.waits ? *settings.waits : real_waits,
                settings.pool ? *settings.pool : *own_pool};
    while (!stop.is_set()) {
        try {
            co_await watch.run();
            // A pass that ended without an error is followed at once by a new one unless the
            // engine is stopping, so stop_watch() alone does not end the guard.
            continue;
        } catch (const std::exception& e) {
            log()->warn("Kiv watch restarted after error: {}", e.what());
        }
        if (stop.is_set()) break;
        // Waits on the engine's event, not a pass's, as the failed pass is gone.
        co_await watch.waits.wait(stop, std::max(settings.retry_wait, 0.0), "watch retry");
    }
    // Drops the last pass's event, so a later stop_watch() finds none and returns.
    make_current(nullptr, {});
}

void stop_watch() {
    std::lock_guard lock(current().mutex);
    if (!current().stop || !current().loop) return;
    // The posted call shares ownership of the event, so it stays valid even if the pass ends
    // first.
    asio::post(*current().loop, [stop = current().stop] { stop->set(); });
}

}  // namespace kiv::act
