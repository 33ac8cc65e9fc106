/*
 * Keeps continuations by name and releases them on whichever comes first, the verdict or the
 * deadline. open() makes the entry and starts its deadline, add() appends to it, and both judged()
 * and deadline() end in release(). The entry leaves the map there, so the later of the two finds
 * nothing to do.
 */
#include "core/engine/pause_hold.h"

#include <utility>

#include "common/hook.h"

namespace kiv::core {

PauseHold::PauseHold(asio::any_io_executor loop, std::shared_ptr<Waits> waits,
                     double deadline_seconds, std::size_t most)
    : loop_(std::move(loop)),
      waits_(waits ? std::move(waits) : std::make_shared<RealWaits>()),
      deadline_seconds_(deadline_seconds),
      most_(most) {}

void PauseHold::open(const std::string& key) {
    if (names_.contains(key)) return;
    auto name = std::make_shared<Name>(loop_);
    names_.emplace(key, name);
    // The coroutine shares the Name but holds the PauseHold weakly: the event it waits on stays
    // alive after a release, yet the wait does not keep the whole hold alive.
    asio::co_spawn(loop_,
                   deadline(weak_from_this(), waits_, deadline_seconds_, key, std::move(name)),
                   asio::detached);
}

bool PauseHold::holds(const std::string& key) const { return names_.contains(key); }

bool PauseHold::add(const std::string& key, const std::function<trackers::PauseDone()>& wait) {
    const auto found = names_.find(key);
    if (found == names_.end()) return false;
    if (held_ >= most_) {
        ++refused_;
        return false;
    }
    found->second->waiting.push_back(wait());
    ++held_;
    return true;
}

void PauseHold::judged(const std::string& key, const trackers::PauseVerdict& verdict) {
    asio::post(loop_, [weak = weak_from_this(), key, verdict] {
        if (const auto self = weak.lock()) self->release(key, verdict);
    });
}

awaitable<void> PauseHold::deadline(std::weak_ptr<PauseHold> hold, std::shared_ptr<Waits> waits,
                                    double seconds, std::string key, std::shared_ptr<Name> name) {
    if (co_await waits->wait(name->answered, seconds, PAUSE_HOLD_WAIT)) co_return;
    const auto self = hold.lock();
    if (!self) co_return;
    // The same name may have been released and held again while this wait ran.
    const auto found = self->names_.find(key);
    // Comparing the Name pointers, not just the key, leaves a newer hold of the same name to its
    // own deadline.
    if (found == self->names_.end() || found->second != name) co_return;
    ++self->expired_;
    self->release(key, {});
}

void PauseHold::release(const std::string& key, const trackers::PauseVerdict& verdict) {
    const auto found = names_.find(key);
    if (found == names_.end()) return;
    const std::shared_ptr<Name> name = found->second;
    // The entry goes and the count falls before any continuation runs, so one that asks about the
    // same name again can open a fresh hold and cannot grow the list being walked.
    names_.erase(found);
    name->answered.set();
    held_ -= name->waiting.size();
    for (const trackers::PauseDone& done : name->waiting)
        hook::attempt({"pause_hold", "a held look-up", key}, [&] { done(verdict); });
}

}  // namespace kiv::core
