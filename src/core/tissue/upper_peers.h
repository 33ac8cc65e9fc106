// What the device side asks of the layers above it (the sense looks and the moment engine):
// whether a host imitates a brand or sits under a known-safe tail, whether the moment is
// rushed, and how many junk blocks a host drew lately. The engine binds them once at start; until
// then nothing is a lookalike, safe or eased, no rush is live and the score has no rails. Any
// thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::tissue {

// The soft-mode Moment Score as the rush test reads it.
struct RushSnapshot {
    std::vector<std::string> rails;
    std::vector<std::string> signals;
    std::vector<std::string> winning_rails;  // the `rail` of each winning entry that has one
};

struct UpperPeers {
    std::function<bool(std::string_view host)> lookalike;
    std::function<bool(std::string_view host)> safe_tail;
    std::function<bool()> rush_stack_active;
    std::function<bool(std::string_view host)> remote_host;  // names a remote-access tool
    std::function<RushSnapshot()> rush_snapshot;
    std::function<bool()> pc_rush_live;  // a remote tool runs while a money page is open
    std::function<int(std::string_view host)> junk_count;   // tracker and ad blocks in 90 s
    std::function<bool(std::string_view host)> host_eased;  // the person let the site through
};

// Replaces the bound peers; a member left empty answers as unbound.
void bind_upper_peers(UpperPeers peers);

// The bound peers, every member callable.
std::shared_ptr<const UpperPeers> upper_peers();

}  // namespace kiv::tissue
