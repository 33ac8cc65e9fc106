// The kept short-link answers: keyed "short:" and the link's URL, each for
// SHORT_LINK_KEEP_SECONDS after it was written on the replaceable clock, at most
// SHORT_LINKS_KEPT, the oldest out first. Any thread: one lock, held only to copy an answer in or
// out, never across a look.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/sense/links/short_links.h"

namespace kiv::sense {

inline constexpr double SHORT_LINK_KEEP_SECONDS = 600;
// Each answer may hold a page body (48000 bytes), but the fetch budget lets at most 400 looks
// start in SHORT_LINK_KEEP_SECONDS, and expired answers go at every write.
inline constexpr std::size_t SHORT_LINKS_KEPT = 4000;

class ShortLinkCache {
public:
    // A copy of the answer kept for `key`, unless it expired by `at` (it is dropped then).
    std::optional<ShortLinkExpansion> find(const std::string& key, double at);
    void keep(const std::string& key, const ShortLinkExpansion& answer, double at);
    std::size_t size();

private:
    struct Kept {
        double expires = 0;
        std::uint64_t order = 0;  // when it was written, for oldest-out
        ShortLinkExpansion answer;
    };
    std::mutex mutex_;
    std::map<std::string, Kept> kept_;  // guarded by mutex_
    std::uint64_t written_ = 0;         // guarded by mutex_
};

// The process's one cache, which `expand` reads and writes.
ShortLinkCache& short_link_cache();

}  // namespace kiv::sense
