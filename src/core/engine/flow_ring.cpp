#include "core/engine/flow_ring.h"

#include <algorithm>

namespace kiv::core {
namespace {

void keep_bounded(std::string& text) {
    if (text.capacity() > FlowRing::SLOT_TEXT_KEEP) std::string().swap(text);
}

}  // namespace

FlowRing::FlowRing(std::size_t slots) : slots_(std::max<std::size_t>(slots, 1)) {}

bool FlowRing::push(flow::FlowEvent&& event) {
    std::unique_lock lock(mutex_);
    if (closed_) return false;
    if (count_ == slots_.size()) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        tally_drop(event.category);
        return false;
    }
    flow::FlowEvent& slot = slots_[(head_ + count_) % slots_.size()];
    // Assigned, not moved: the slot keeps its buffers for the next event.
    slot.event_type.assign(event.event_type);
    slot.domain.assign(event.domain);
    slot.category.assign(event.category);
    slot.client_ip.assign(event.client_ip);
    slot.details = std::move(event.details);
    ++count_;
    // Only the push that finds the drain asleep wakes it.
    const bool wake = std::exchange(drain_waiting_, false);
    lock.unlock();
    if (wake) ready_.notify_one();
    return true;
}

std::optional<std::span<flow::FlowEvent>> FlowRing::take(std::size_t most,
                                                         std::chrono::milliseconds idle) {
    std::unique_lock lock(mutex_);
    if (count_ == 0 && !closed_) {
        drain_waiting_ = true;
        ready_.wait_for(lock, idle, [this] { return count_ > 0 || closed_; });
        drain_waiting_ = false;
    }
    if (count_ == 0) {
        if (closed_) return std::nullopt;
        return std::span<flow::FlowEvent>();
    }
    const std::size_t run =
        std::min({count_, std::max<std::size_t>(most, 1), slots_.size() - head_});
    return std::span<flow::FlowEvent>(slots_.data() + head_, run);
}

void FlowRing::release(std::size_t count) {
    // The taken slots are the drain's alone until the head moves past them.
    for (std::size_t i = 0; i < count; ++i) recycle(slots_[(head_ + i) % slots_.size()]);
    std::lock_guard lock(mutex_);
    count = std::min(count, count_);
    head_ = (head_ + count) % slots_.size();
    count_ -= count;
}

// mutex_ held. A linear search: a flood has a handful of categories. The last place is kept
// for "other", so the tally stays bounded.
void FlowRing::tally_drop(std::string_view category) {
    const auto named = [this](std::string_view name) {
        return std::find_if(drops_.begin(), drops_.end(),
                            [name](const auto& drop) { return drop.first == name; });
    };
    const bool full = drops_.size() + 1 >= MAX_DROP_CATEGORIES;
    auto entry = named(category);
    if (entry == drops_.end() && full) entry = named("other");
    if (entry == drops_.end()) {
        drops_.emplace_back(full ? std::string_view("other") : category, 0);
        entry = drops_.end() - 1;
    }
    ++entry->second;
}

std::vector<std::pair<std::string, long long>> FlowRing::take_drops() {
    std::vector<std::pair<std::string, long long>> out;
    std::lock_guard lock(mutex_);
    out.swap(drops_);
    return out;
}

void FlowRing::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
}

void FlowRing::recycle(flow::FlowEvent& slot) {
    slot.details = std::monostate{};
    keep_bounded(slot.event_type);
    keep_bounded(slot.domain);
    keep_bounded(slot.category);
    keep_bounded(slot.client_ip);
}

}  // namespace kiv::core
