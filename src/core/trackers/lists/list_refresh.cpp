/*
 * Runs two refresh cycles side by side, one for tracker lists and one for threat feeds, until the
 * stop event is set. Each waits, runs the blocking loader on the thread pool, and lets
 * RetryBackoff choose the next wait by whether every feed came. The pool, stop and waits are held
 * by reference in both cycles, so they must outlive run_refresh_loops.
 */
#include "core/trackers/lists/list_refresh.h"

#include <optional>
#include <string>

#include "common/logging.h"
#include "core/trackers/lists/blocklist_loader.h"
#include "core/trackers/lists/retry_backoff.h"

namespace kiv::trackers {
namespace {

auto logger() { return kiv::log::get("blocklist"); }

awaitable<void> refresh_loop(std::shared_ptr<BlocklistLoader> loader, ListKind kind,
                             std::string name, double hours, asio::thread_pool& pool,
                             LoopEvent& stop, Waits& waits) {
    const std::string wait_name = name + " refresh";
    RetryBackoff backoff(hours * 3600.0);
    double wait = backoff.period();
    // The wait comes first, so the first refresh happens one full period after the start, not at
    // once.
    while (!co_await waits.wait(stop, wait, wait_name)) {
        logger()->info("Refreshing {}...", name);
        std::optional<std::string> failure;
        bool all_came = false;
        try {
            // The lambda holds its own shared pointer, which keeps the loader alive while the pool
            // thread works.
            auto run = [loader, kind] { return loader->refresh(kind); };
            const FullLoad loaded = co_await run_on_pool(pool, std::move(run));
            if (!loaded.status.ok()) failure = loaded.status.detail;
            all_came = loaded.outcome.failed == 0;
        } catch (const std::exception& e) {
            // all_came is still false here, so the backoff counts the run as incomplete, and the
            // loop goes on.
            failure = e.what();
        }
        wait = backoff.after_run(all_came);
        if (!all_came && wait < backoff.period())
            logger()->info("Some {} did not come: trying again in {:.0f} minutes", name,
                           wait / 60.0);
        if (failure) {
            logger()->error("Error refreshing {}: {}", name, *failure);
        } else {
            logger()->info("Refreshed {} successfully", name);
        }
    }
}

}  // namespace

awaitable<void> run_refresh_loops(std::shared_ptr<BlocklistLoader> loader, asio::thread_pool& pool,
                                  LoopEvent& stop, Waits& waits) {
    const double trackers = loader->tracker_refresh_hours();
    const double threats = loader->threat_refresh_hours();
    logger()->info("Refresh scheduler started: blocklists every {}h, threat feeds every {}h",
                   trackers, threats);
    // Side by side; this task ends when both have ended.
    const auto executor = co_await asio::this_coro::executor;
    // Shared with the completion handler, which also runs when the threat task ends by an
    // exception; the wait at the end therefore returns in that case too.
    auto threats_done = std::make_shared<LoopEvent>(executor);
    asio::co_spawn(
        executor,
        refresh_loop(loader, ListKind::malware, "threat_feeds", threats, pool, stop, waits),
        [threats_done](std::exception_ptr) { threats_done->set(); });
    co_await refresh_loop(loader, ListKind::tracker, "blocklists", trackers, pool, stop, waits);
    co_await threats_done->wait();
}

}  // namespace kiv::trackers
