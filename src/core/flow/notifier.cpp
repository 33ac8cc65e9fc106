/*
 * Keeps the process's one notifier behind a lock and hands out shared ownership, so a caller's
 * copy outlives a replacement made by set_default in the meantime.
 */
#include "core/flow/notifier.h"

#include "common/guarded.h"

namespace kiv::flow {
namespace {

Guarded<std::shared_ptr<Notifier>>& shared() {
    static Guarded<std::shared_ptr<Notifier>> instance;
    return instance;
}

}  // namespace

void set_default(std::shared_ptr<Notifier> notifier) {
    shared().with([&](std::shared_ptr<Notifier>& held) { held = std::move(notifier); });
}

std::shared_ptr<Notifier> get_notifier() {
    return shared().with([](std::shared_ptr<Notifier>& held) { return held; });
}

}  // namespace kiv::flow
