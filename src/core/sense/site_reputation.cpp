/*
 * Keeps one key for the whole process behind a mutex, so setting and testing it from different
 * threads cannot overlap; the last set wins.
 */
#include "core/sense/site_reputation.h"

#include <mutex>

namespace kiv::sense {
namespace {
struct Key {
    std::mutex mutex;
    std::string value;
};
Key& key() {
    static Key instance;
    return instance;
}
}  // namespace

void set_reputation_key(std::string_view value) {
    std::lock_guard lock(key().mutex);
    key().value = std::string(value);
}

bool has_reputation_key() {
    std::lock_guard lock(key().mutex);
    return !key().value.empty();
}

}  // namespace kiv::sense
