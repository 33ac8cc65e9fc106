/*
 * Keeps one verdict function for the whole process, made on first use. It starts empty, so a
 * caller that asks before the engine binds one gets a pass by the same test as after an unbind.
 */
#include "core/trackers/lists/running_verdict.h"

#include <utility>

#include "common/bound_peers.h"
#include "common/hook.h"

namespace kiv::trackers {
namespace {

struct RunningLists {
    CheckFn verdict;
};

BoundPeers<RunningLists>& running_lists() {
    static BoundPeers<RunningLists> bound(RunningLists{});
    return bound;
}

}  // namespace

void bind_running_verdict(CheckFn verdict) { running_lists().bind({std::move(verdict)}); }

BlockVerdict running_verdict(std::string_view host) {
    const auto lists = running_lists().get();
    if (!lists->verdict) return BlockVerdict::pass();
    return hook::attempt(
        {"lists", "the running verdict", host}, [&] { return lists->verdict(host); },
        BlockVerdict::pass());
}

}  // namespace kiv::trackers
