// A record of callbacks that a lower layer asks of the layers above it, bound by the engine at
// start and read from any thread. The record is replaced whole, so a reader holds one binding
// for as long as it keeps the pointer and never sees half of a new one.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace kiv {

template <class Peers>
class BoundPeers {
public:
    explicit BoundPeers(Peers unbound)
        : peers_(std::make_shared<const Peers>(std::move(unbound))) {}

    void bind(Peers peers) {
        auto fresh = std::make_shared<const Peers>(std::move(peers));
        std::lock_guard lock(mutex_);
        peers_ = std::move(fresh);
    }

    std::shared_ptr<const Peers> get() const {
        std::lock_guard lock(mutex_);
        return peers_;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const Peers> peers_;
};

}  // namespace kiv
