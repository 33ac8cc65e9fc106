// What the hold feed and its pulse read from parts beside the moment engine or not built yet: the
// attack memory's growth (read from the state file), the progression's tray suffix (its empty
// form until it is built) and the scope card, kept a while since the tray polls the feed far
// more often than the card changes. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace kiv::trackers {
class BlocklistManager;
class DNSResolver;
class ProxyServer;
}  // namespace kiv::trackers

namespace kiv::moment {

// How often the attack memory has met a host.
struct AttackGrowth {
    std::string host;
    int hits = 0;
};

// The attack response's growth memory for the host (the state key it keeps); none when the
// host was never met or the memory cannot be read.
std::optional<AttackGrowth> attack_growth(std::string_view host);

// The progression's word for the tray title.
struct TraySuffix {
    bool has_tray_suffix = false;
    std::string level_name = "Spark";
};

TraySuffix tray_suffix();

// What the feed hands the scope card; the card reads the health probes and the switches itself.
struct ScopeAsk {
    std::string quiet_mode = "soft";
    const trackers::BlocklistManager* lists = nullptr;
    const trackers::ProxyServer* proxy = nullptr;
    const trackers::DNSResolver* dns = nullptr;
    long long held_week = 0;
    long long tracker_today = 0;  // tracker and ad events of the last day
};

// The card is made again after this long, or at once when the mode or a count changed.
inline constexpr double SCOPE_CARD_SECONDS = 30;

// The scope card; an empty map when it cannot be made.
Json scope_card(const ScopeAsk& ask);

}  // namespace kiv::moment
