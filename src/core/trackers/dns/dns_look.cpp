#include "core/trackers/dns/dns_look.h"

#include <mutex>

#include "common/bounded_map.h"
#include "common/clock.h"
#include "common/host_name.h"
#include "common/text.h"

namespace kiv::trackers::dns_look {
namespace {

std::string look_key(std::string_view host) { return std::string(strip_www(normalize_host(host))); }

class Table {
public:
    void put(const std::string& key, std::string ip, std::string wire, double expires) {
        std::lock_guard lock(mutex_);
        // Expired entries at the old end go first, then the oldest written; entries mostly
        // share one life, so the old end is where they expire.
        if (!entries_.find(key) && entries_.size() >= DNS_LOOK_MAX_ENTRIES) {
            entries_.drop_expired(now());
        }
        entries_.put(key, Entry{std::move(ip), std::move(wire)}, expires);
    }

    DnsLook get(const std::string& key) {
        std::lock_guard lock(mutex_);
        const Entry* found = entries_.find_live(key, now());
        if (found == nullptr) return {};
        return {found->ip, found->wire};
    }

private:
    struct Entry {
        std::string ip;
        std::string wire;
    };

    std::mutex mutex_;
    BoundedMap<Entry> entries_{DNS_LOOK_MAX_ENTRIES};  // guarded by mutex_; oldest written first
};

Table& table() {
    static Table instance;
    return instance;
}

}  // namespace

void remember(std::string_view host, std::string_view ip, std::string_view wire, double ttl) {
    const std::string key = look_key(host);
    if (key.empty() || wire.empty()) return;
    table().put(key, trim(ip), std::string(wire), now() + ttl);
}

DnsLook peek(std::string_view host) {
    const std::string key = look_key(host);
    if (key.empty()) return {};
    return table().get(key);
}

}  // namespace kiv::trackers::dns_look
