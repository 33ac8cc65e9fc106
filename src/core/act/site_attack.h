// The attack response to a malware or miner block: the growth memory of attack hosts in the
// state file, the spoken line, the trap's lesson, the list manager's 30-day memory, the
// high-severity notice and the line at the top of the feed. The event flow starts `intercept`
// on a worker thread and never waits for it; it may block (the notice's hand-off, the state
// file, the trap memory), so never call it on the engine loop. Any thread: each state change is
// one read-modify-write of its own keys through the state file's one writer, so bursts lose no
// hit and no other key.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace kiv::act {

inline constexpr std::size_t MAX_GROWTH_HOSTS = 200;
// Attack rows this response keeps in the feed; the feed's other rows are not its to cut.
inline constexpr std::size_t ATTACK_HIGHLIGHTS_KEEP = 12;

// Remembers the host as an attack (host, category).
using AttackMemory = std::function<void(const std::string& host, const std::string& category)>;
// Sends the high-severity notice (type, host, category, details); true when it went out (a
// notice held back by its cooldown did not).
using AttackNotice = std::function<bool(const std::string& type, const std::string& host,
                                        const std::string& category, const Json& details)>;

// A malware or miner category (any case), with an empty, dns_block or proxy_block type.
bool is_attack(std::string_view category, std::string_view event_type = {});

struct Growth {
    int hits = 0;
    bool grew = false;
    bool first = true;
    int hosts_known = 0;
    std::int64_t total_hits = 0;
};

// Counts one hit of the host (empty: nothing stored, hits 0).
Growth note_growth(std::string_view host, std::string_view category);

struct GrowthRow {
    std::string host;
    int hits = 0;
    std::string category;
    double first_seen = 0;
    double last_seen = 0;
};

struct GrowthSnapshot {
    int hosts_known = 0;
    std::int64_t total_hits = 0;
    std::vector<GrowthRow> recent;  // newest last_seen first
    std::string line;
    bool local_only = true;

    Json to_json() const;
};

// The memory's rows, at most `limit` (0: 8; clamped to 1..24).
GrowthSnapshot growth_snapshot(int limit = 8);

void clear_growth();

// {ok, domain, category, event_type, notified, headline, plain, grew, hits, hosts_known,
// new_pattern, pattern_label, you_ip, site_ip}; {ok: false} for any event but a malware or
// miner block.
Json intercept(std::string_view event_type, std::string_view host, std::string_view category,
               const Json& details, const AttackMemory& memory, const AttackNotice& notice);

}  // namespace kiv::act
