#include "core/moment/face/face_seal.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "common/bounded_map.h"
#include "common/clock.h"
#include "common/hook.h"
#include "common/host_name.h"
#include "core/settings/settings.h"

namespace kiv::moment::page_face {
namespace {

struct Sealed {
    double stamp = 0;
    Decision decision;
};

struct SealCache {
    std::mutex mutex;
    BoundedMap<Sealed> entries{SEAL_ENTRIES_MAX};  // guarded by mutex
};

SealCache& seal_cache() {
    static SealCache cache;
    return cache;
}

struct LookTimes {
    std::mutex mutex;
    std::deque<double> times;  // guarded by mutex
    // The cap read from the settings file, at most once a window.
    int cap = LOOK_CAP_FALLBACK;  // guarded by mutex
    double cap_read_at = -1e300;  // guarded by mutex
};

LookTimes& look_times() {
    static LookTimes times;
    return times;
}

int settings_cap() {
    const int cap = hook::attempt(
        {"face_seal", "the look cap setting"},
        [] { return core::load_config().settings.performance.look_cap_per_min; },
        LOOK_CAP_FALLBACK);
    return cap > 0 ? cap : LOOK_CAP_FALLBACK;
}

std::string host_key(std::string_view host) { return normalize_host(host); }

}  // namespace

std::string seal_key(const Facts& facts) {
    const std::string& layout =
        facts.layout_hash.empty() ? facts.representation.layout_hash : facts.layout_hash;
    return host_key(facts.host) + "|" + layout + "|" + facts.source;
}

std::optional<Decision> cache_get(const Facts& facts) {
    const std::string key = seal_key(facts);
    SealCache& cache = seal_cache();
    std::lock_guard lock(cache.mutex);
    Sealed* sealed = cache.entries.find(key);
    if (sealed == nullptr) return std::nullopt;
    const Action action = sealed->decision.action;
    if (now() - sealed->stamp > SEAL_TTL_SECONDS || (action == Action::walk && know_bits(facts)) ||
        (action == Action::warn && (facts.session_go_on || facts.ease))) {
        cache.entries.erase(key);
        return std::nullopt;
    }
    return sealed->decision;
}

void cache_put(const Facts& facts, const Decision& decision) {
    const std::string key = seal_key(facts);
    const std::string prefix = host_key(facts.host) + "|";
    SealCache& cache = seal_cache();
    std::lock_guard lock(cache.mutex);
    if (decision.action == Action::warn) {
        cache.entries.erase_if([&](std::string_view other, const Sealed& sealed) {
            return other.starts_with(prefix) && sealed.decision.action == Action::walk;
        });
    }
    cache.entries.put(key, Sealed{.stamp = now(), .decision = decision});
}

Decision seal(const Facts& facts) {
    if (std::optional<Decision> cached = cache_get(facts)) return *cached;
    Decision decision = decide(facts);
    cache_put(facts, decision);
    return decision;
}

bool deepen_needed(const Facts& facts) {
    if (know_bits(facts)) return false;
    if (facts.session_go_on || facts.ease) return false;
    if (soft_tissue(facts) && facts.html_given) return false;
    if (facts.quiet_tracker && !facts.quiet_malware && !facts.power_miner) return false;
    if (facts.representation.get_seen && !facts.unseen) return false;
    return facts.unseen || !facts.html_given;
}

bool look_budget_ok() {
    LookTimes& looks = look_times();
    const double at = now();
    std::unique_lock lock(looks.mutex);
    while (!looks.times.empty() && at - looks.times.front() >= LOOK_WINDOW_SECONDS)
        looks.times.pop_front();
    if (at - looks.cap_read_at >= LOOK_WINDOW_SECONDS) {
        looks.cap_read_at = at;
        lock.unlock();
        const int cap = settings_cap();
        lock.lock();
        looks.cap = cap;
    }
    return looks.times.size() < static_cast<std::size_t>(std::max(LOOK_CAP_FLOOR, looks.cap));
}

void note_look() {
    LookTimes& looks = look_times();
    std::lock_guard lock(looks.mutex);
    looks.times.push_back(now());
}

}  // namespace kiv::moment::page_face
