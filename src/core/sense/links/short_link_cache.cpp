/*
 * Holds the answers in one map under one lock, with the caller passing in the time for reads and
 * writes.
 */
#include "core/sense/links/short_link_cache.h"

#include <algorithm>

namespace kiv::sense {

std::optional<ShortLinkExpansion> ShortLinkCache::find(const std::string& key, double at) {
    std::lock_guard lock(mutex_);
    const auto kept = kept_.find(key);
    if (kept == kept_.end()) return std::nullopt;
    // An answer written at 1000 expires at 1600 and is already gone at exactly 1600.
    if (at >= kept->second.expires) {
        kept_.erase(kept);
        return std::nullopt;
    }
    return kept->second.answer;
}

void ShortLinkCache::keep(const std::string& key, const ShortLinkExpansion& answer, double at) {
    std::lock_guard lock(mutex_);
    kept_[key] = {at + SHORT_LINK_KEEP_SECONDS, ++written_, answer};
    std::erase_if(kept_, [&](const auto& entry) { return at >= entry.second.expires; });
    // Expired answers have left by now, so a live one goes only above the limit. Rewriting a key
    // renews its `order`, which makes it the newest.
    while (kept_.size() > SHORT_LINKS_KEPT) {
        kept_.erase(std::min_element(kept_.begin(), kept_.end(), [](const auto& a, const auto& b) {
            return a.second.order < b.second.order;
        }));
    }
}

std::size_t ShortLinkCache::size() {
    std::lock_guard lock(mutex_);
    return kept_.size();
}

ShortLinkCache& short_link_cache() {
    static ShortLinkCache cache;
    return cache;
}

}  // namespace kiv::sense
