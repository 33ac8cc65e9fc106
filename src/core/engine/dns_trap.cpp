#include "core/engine/dns_trap.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <utility>

#include "common/hook.h"
#include "core/trackers/dns/dns_message.h"

namespace kiv::core {

struct TrapQueue::State {
    std::size_t most = 0;
    std::size_t drainers = 0;
    TrapCall trap;
    std::mutex mu;
    std::deque<std::pair<std::string, std::string>> waiting;  // guarded by mu: name, answer
    std::size_t draining = 0;                                 // guarded by mu
    std::atomic<long long> dropped{0};
};

namespace {

// Runs the trap on queued names until none wait.
void drain(TrapQueue::State& state) {
    for (;;) {
        std::pair<std::string, std::string> next;
        {
            std::lock_guard lock(state.mu);
            if (state.waiting.empty()) {
                --state.draining;
                return;
            }
            next = std::move(state.waiting.front());
            state.waiting.pop_front();
        }
        sense::TrapBlock block;
        block.host = std::move(next.first);
        block.source = "dns";
        block.ip = trackers::first_a_ip(next.second);
        block.dns_wire = std::move(next.second);
        hook::attempt({"trap", "The DNS name's trap", block.host}, [&] { state.trap(block); });
    }
}

}  // namespace

TrapQueue::TrapQueue(asio::any_io_executor pool, std::size_t most, std::size_t drainers,
                     TrapCall trap)
    : pool_(std::move(pool)), state_(std::make_shared<State>()) {
    state_->most = most;
    state_->drainers = drainers > 0 ? drainers : 1;
    state_->trap = trap ? std::move(trap)
                        : [](const sense::TrapBlock& block) { sense::notice_or_none(block); };
}

bool TrapQueue::push(std::string name, std::string answer) {
    bool post_drainer = false;
    {
        std::lock_guard lock(state_->mu);
        if (state_->waiting.size() >= state_->most) {
            state_->dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        state_->waiting.emplace_back(std::move(name), std::move(answer));
        if (state_->draining < state_->drainers) {
            ++state_->draining;
            post_drainer = true;
        }
    }
    if (post_drainer) asio::post(pool_, [state = state_] { drain(*state); });
    return true;
}

long long TrapQueue::dropped() const { return state_->dropped.load(std::memory_order_relaxed); }

std::function<void(std::string_view name, std::string_view answer)> trap_on_pool(TrapQueue& queue) {
    return [&queue](std::string_view name, std::string_view answer) {
        queue.push(std::string(name), std::string(answer));
    };
}

}  // namespace kiv::core
