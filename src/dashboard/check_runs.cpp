/*
 * Runs one job per host on a detached thread and lets callers wait for its card. An ask joins the
 * slot already listed for its host, is turned away when the map is full, or adds a slot and starts
 * a thread. Asks that hold a slot wait on one shared condition variable. The thread writes its
 * result into the slot under the mutex, takes the host off the map and wakes the waiters.
 */
#include "dashboard/check_runs.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/thread_name.h"

namespace kiv::dashboard {

struct CheckRuns::Core {
    struct Slot {
        bool done = false;
        bool overran = false;
        std::optional<check::CheckCard> card;
    };

    std::size_t max_running = 1;
    mutable std::mutex mutex;
    std::condition_variable finished;
    std::map<std::string, std::shared_ptr<Slot>> by_host;  // guarded by mutex
    std::uint64_t joined = 0;                              // guarded by mutex
    std::uint64_t overran = 0;                             // guarded by mutex
    std::uint64_t refused = 0;                             // guarded by mutex
};

CheckRuns::CheckRuns(std::size_t max_running) : core_(std::make_shared<Core>()) {
    // A bound of 0 would make the size test in run refuse every ask, so 0 becomes 1.
    core_->max_running = max_running == 0 ? 1 : max_running;
}

CheckRunAnswer CheckRuns::run(const std::string& host, Job job,
                              std::chrono::milliseconds deadline) {
    std::unique_lock lock(core_->mutex);
    std::shared_ptr<Core::Slot> slot;
    if (const auto found = core_->by_host.find(host); found != core_->by_host.end()) {
        slot = found->second;
        ++core_->joined;
    } else if (core_->by_host.size() >= core_->max_running) {
        ++core_->refused;
        return {.refused = true};
    } else {
        slot = std::make_shared<Core::Slot>();
        core_->by_host.emplace(host, slot);
        // Detached: a Check that hangs past its deadline must not hold the ask, and it owns
        // its share of the core, so it may even outlive the dashboard.
        std::thread([core = core_, slot, host, job = std::move(job)] {
            platform::set_thread_name("kiv-check");
            std::optional<check::CheckCard> card = job();
            std::lock_guard done(core->mutex);
            slot->card = std::move(card);
            slot->done = true;
            // Frees the host's place under the bound. Waiters hold the slot through their own
            // shared_ptr, so the card stays readable after the erase.
            core->by_host.erase(host);
            core->finished.notify_all();
        }).detach();
    }
    // The wait gives up the mutex, which the job's thread needs to finish. The predicate looks at
    // this ask's own slot, because notify_all also wakes it for other hosts.
    if (!core_->finished.wait_for(lock, deadline, [&] { return slot->done; })) {
        // The mark sits on the slot, so three asks timing out on one Check add 1 to the count.
        if (!slot->overran) {
            slot->overran = true;
            ++core_->overran;
        }
        return {.timed_out = true};
    }
    return {.card = slot->card};
}

std::size_t CheckRuns::running() const {
    std::lock_guard lock(core_->mutex);
    return core_->by_host.size();
}

std::uint64_t CheckRuns::joined() const {
    std::lock_guard lock(core_->mutex);
    return core_->joined;
}

std::uint64_t CheckRuns::overran() const {
    std::lock_guard lock(core_->mutex);
    return core_->overran;
}

std::uint64_t CheckRuns::refused() const {
    std::lock_guard lock(core_->mutex);
    return core_->refused;
}

}  // namespace kiv::dashboard
