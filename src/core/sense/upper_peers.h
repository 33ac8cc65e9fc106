// What sense asks of the moment engine, which sits above it: the page wall's look at a page,
// the rush stack, familiar and trusted money hosts, and where a signal goes. The engine binds
// them once at start; until then a page shows nothing, no stack is live, no host is familiar or
// trusted and a signal goes nowhere. Any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sense/brands/deception_hit.h"

namespace kiv::sense {

// The moment's signals as the PC-clear look reads them, in the soft mode.
struct RushFacts {
    std::vector<std::string> chain_stages;
    std::vector<std::string> signals;
};

struct UpperPeers {
    // The tracker hosts a page's text loads, at most `limit`.
    std::function<std::vector<std::string>(std::string_view host, std::string_view text,
                                           std::size_t limit)>
        hidden_trackers;
    // The page wall's face of the page at `host`, landed on `final_host`.
    std::function<std::optional<DeceptionHit>(std::string_view host, std::string_view text,
                                              std::string_view title, std::string_view final_host)>
        face;
    std::function<bool()> rush_stack_active;
    std::function<RushFacts()> rush_facts;
    std::function<bool(std::string_view host)> is_familiar;
    std::function<bool(std::string_view host)> trusted_money_host;
    std::function<void(std::string_view kind, std::string_view domain, std::string_view reason,
                       std::string_view rail)>
        record_signal;
};

// Replaces the bound peers; a member left empty answers as unbound.
void bind_upper_peers(UpperPeers peers);

// The bound peers, every member callable: an empty one answers as unbound.
std::shared_ptr<const UpperPeers> upper_peers();

}  // namespace kiv::sense
