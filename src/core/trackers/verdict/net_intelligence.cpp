/*
 * Holds the installed package in one atomic pointer; the release store pairs with the acquire
 * load, so a reader that gets the pointer also sees the object as it was built before
 * installation.
 */
#include "core/trackers/verdict/net_intelligence.h"

#include <atomic>

namespace kiv::trackers {
namespace {
std::atomic<NetIntelligence*> installed{nullptr};
}

NetIntelligence* net_intelligence() { return installed.load(std::memory_order_acquire); }

void use_net_intelligence(NetIntelligence* package) {
    installed.store(package, std::memory_order_release);
}

}  // namespace kiv::trackers
