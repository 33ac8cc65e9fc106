/*
 * Keeps one count for each normalized host in a bounded map behind one mutex, so different
 * spellings of a host share a count. note_habit() adds to it, raise_habit() lifts it to a floor,
 * and dampen_for_count() turns a count the caller has read into points. Hosts are normalized and
 * checked before the lock is taken.
 */
#include "core/moment/score/habit_memory.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "common/bounded_map.h"
#include "common/host_name.h"
#include "core/moment/score/moment_rails.h"
#include "core/moment/score/moment_score.h"

namespace kiv::moment {
namespace {

struct Counts {
    std::mutex mutex;
    BoundedMap<int> by_host{HOST_MEMORY_MAX};  // the host touched longest ago goes first
};
Counts& counts() {
    static Counts instance;
    return instance;
}

// A name without a dot, such as "localhost", gets no count.
bool countable(const std::string& host) { return host.find('.') != std::string::npos; }

}  // namespace

int note_habit(std::string_view raw_host, std::string_view reason) {
    const std::string host = normalize_host(raw_host);
    if (!countable(host) || habit_blocked(reason, host)) return 0;
    std::lock_guard lock(counts().mutex);
    return ++counts().by_host.touch_or_add(host, 0);
}

int habit_count(std::string_view raw_host) {
    const std::string host = normalize_host(raw_host);
    std::lock_guard lock(counts().mutex);
    // Reading is a touch too, so a host that is asked about stays in the map longer.
    const int* count = counts().by_host.touch(host);
    return count != nullptr ? *count : 0;
}

void raise_habit(std::string_view raw_host, int at_least) {
    const std::string host = normalize_host(raw_host);
    if (!countable(host)) return;
    std::lock_guard lock(counts().mutex);
    int& count = counts().by_host.touch_or_add(host, 0);
    // Never lowers a count: 6 raised to at least 4 stays 6.
    count = std::max(count, at_least);
}

int dampen_for_count(int count) {
    if (count >= HABIT_THRESHOLD) return HABIT_DAMPEN;
    if (count >= HABIT_SOFT_THRESHOLD) return HABIT_SOFT;
    return 0;
}

void mark_familiar(std::string_view host) {
    sync_familiar_from_state();
    raise_habit(host, HABIT_THRESHOLD);
}

}  // namespace kiv::moment
