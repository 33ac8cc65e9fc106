#include "core/sense/dns_look.h"

#include <iterator>
#include <list>
#include <mutex>
#include <unordered_map>

#include "common/clock.h"
#include "common/host_name.h"
#include "common/text.h"

namespace kiv::sense::dns_look {
namespace {

std::string look_key(std::string_view host) { return std::string(strip_www(normalize_host(host))); }

class Table {
public:
    void put(std::string key, std::string ip, std::string wire, double expires) {
        std::lock_guard lock(mutex_);
        // A rewritten key is removed and added again, which moves it to the newest end. The list
        // node goes first because its iterator lives in the map entry.
        if (auto found = entries_.find(key); found != entries_.end()) {
            order_.erase(found->second.place);
            entries_.erase(found);
        }
        if (entries_.size() >= DNS_LOOK_MAX_ENTRIES) make_room(now());
        order_.push_back(key);
        entries_.emplace(std::move(key),
                         Entry{expires, std::move(ip), std::move(wire), std::prev(order_.end())});
    }

    DnsLook get(const std::string& key) {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(key);
        if (found == entries_.end()) return {};
        // An entry expiring exactly now counts as expired, so a life of 0 is never served.
        if (found->second.expires <= now()) {
            order_.erase(found->second.place);
            entries_.erase(found);
            return {};
        }
        return {found->second.ip, found->second.wire};
    }

private:
    struct Entry {
        double expires;
        std::string ip;
        std::string wire;
        std::list<std::string>::iterator place;
    };

    // Expired entries at the old end go first, then the oldest written; entries mostly share
    // one life, so the old end is where they expire.
    void make_room(double at) {
        while (!order_.empty()) {
            const auto oldest = entries_.find(order_.front());
            // A full table loses its oldest entry even if that is still valid; after that only
            // expired entries at the old end go. One expired behind a valid entry stays until it
            // is looked up or reaches the front.
            if (entries_.size() < DNS_LOOK_MAX_ENTRIES && oldest->second.expires > at) break;
            entries_.erase(oldest);
            order_.pop_front();
        }
    }

    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::list<std::string> order_;  // keys, oldest written first
};

Table& table() {
    static Table instance;
    return instance;
}

}  // namespace

void remember(std::string_view host, std::string_view ip, std::string_view wire, double ttl) {
    std::string key = look_key(host);
    // An answer without wire data is not stored and leaves an earlier one in place.
    if (key.empty() || wire.empty()) return;
    table().put(std::move(key), trim(ip), std::string(wire), now() + ttl);
}

DnsLook peek(std::string_view host) {
    const std::string key = look_key(host);
    if (key.empty()) return {};
    return table().get(key);
}

}  // namespace kiv::sense::dns_look
