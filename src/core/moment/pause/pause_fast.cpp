#include "core/moment/pause/pause_fast.h"

#include <mutex>
#include <utility>

#include "common/address_class.h"
#include "common/bounded_map.h"
#include "common/clock.h"
#include "common/host_name.h"
#include "common/ip_address.h"
#include "core/moment/score/moment_score.h"
#include "core/sense/brands/site_guard.h"

namespace kiv::moment::pause_fast {
namespace {

struct Entry {
    double expires = 0.0;
    PauseVerdict verdict;
    bool judging = false;  // kept by `peek_or_hold` until the evaluation remembers its verdict
};

struct Cache {
    std::mutex mutex;
    BoundedMap<Entry> entries{PAUSE_CACHE_MAX};  // the key touched longest ago goes first
};

Cache& cache() {
    static Cache instance;
    return instance;
}

// An address of this PC or its network (a router's page, a dev server) is no site to pause.
bool is_local_literal(std::string_view key) {
    if (key.starts_with('[') && key.ends_with(']')) key = key.substr(1, key.size() - 2);
    const auto address = parse_ip(key);
    return address && local_address(plain_address(*address));
}

bool is_local_name(std::string_view key) {
    return key.find('.') == std::string_view::npos || key == "localhost" ||
           key == "broadcasthost" || key.ends_with(".local") || is_local_literal(key);
}

// The skip test on a key. A safe tail is skipped only outside a rush, so the rush question is
// asked just for safe tails: the answer is the same and other names never pay for it.
bool skip_key(std::string_view key) {
    if (key.empty() || is_local_name(key)) return true;
    if (!sense::is_safe_tail(key)) return false;
    return !rush_stack_active();
}

// The entry for `key` when it is live; an expired one is dropped. Caller holds the mutex.
Entry* live_entry(Cache& c, const std::string& key) {
    Entry* entry = c.entries.touch(key);
    if (entry == nullptr || entry->expires >= now()) return entry;
    c.entries.erase(key);
    return nullptr;
}

Entry fresh_entry(const PauseVerdict& verdict) {
    return {now() + (verdict.paused ? TTL_HIT_SECONDS : TTL_QUIET_SECONDS), verdict};
}

}  // namespace

std::string cache_key(std::string_view host) {
    return std::string(strip_www(normalize_host(host)));
}

bool skip_host(std::string_view host) { return skip_key(cache_key(host)); }

CachedAnswer peek(std::string_view host) {
    const std::string key = cache_key(host);
    if (skip_key(key)) return {true, PauseVerdict{}};
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    const Entry* entry = live_entry(c, key);
    if (entry == nullptr) return {};
    return {true, entry->verdict};
}

CachedAnswer peek_or_hold(std::string_view host) {
    const std::string key = cache_key(host);
    if (skip_key(key)) return {true, PauseVerdict{}};
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    if (const Entry* entry = live_entry(c, key)) {
        if (entry->judging) return {.judging = true};
        return {true, entry->verdict};
    }
    Entry held = fresh_entry({});
    held.judging = true;
    c.entries.put(key, std::move(held));
    return {};
}

void remember(std::string_view host, const PauseVerdict& verdict) {
    const std::string key = cache_key(host);
    if (skip_key(key)) return;
    Entry fresh = fresh_entry(verdict);
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    c.entries.put(key, std::move(fresh));
}

void forget(std::string_view host) {
    const std::string key = cache_key(host);
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    c.entries.erase(key);
}

void flush(std::string_view host) {
    const std::string key = cache_key(host);
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    if (key.empty()) {
        c.entries.clear();
        return;
    }
    c.entries.erase_if([&key](std::string_view cached, const Entry&) {
        return is_host_under(cached, key) || is_host_under(key, cached);
    });
}

std::size_t size() {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    return c.entries.size();
}

}  // namespace kiv::moment::pause_fast
