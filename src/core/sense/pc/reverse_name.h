// Names for the remote addresses the connection scan sees: the PTR name reduced to letters,
// digits, hyphens and dots, and kept only when the name leads back to the address (the DNS
// server's own last answer for it first, else a forward look-up), since whoever runs the address
// writes its PTR record. Answers, failures included, are cached for CACHE_SECONDS in a bounded
// table. Any thread; the look-ups run outside the cache's lock.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/bounded_map.h"
#include "platform/reverse_resolver.h"

namespace kiv::sense {

class ReverseNames {
public:
    static constexpr double CACHE_SECONDS = 300.0;
    static constexpr std::size_t MAX_ENTRIES = 1024;

    explicit ReverseNames(std::shared_ptr<platform::ReverseResolver> resolver);

    // The confirmed name of the address, or "" when it has none we can trust.
    std::string name_of(const std::string& ip);

private:
    struct Entry {
        std::string name;
        double at;
    };

    std::string confirmed_name(const std::string& ip);

    std::shared_ptr<platform::ReverseResolver> resolver_;
    std::mutex mutex_;
    BoundedMap<Entry> cache_{MAX_ENTRIES};  // guarded by mutex_; oldest written first
};

// The name lower-cased, trimmed, without its trailing dot, with every character other than a
// letter, a digit, '-' or '.' dropped.
std::string reduced_host_name(std::string_view name);

}  // namespace kiv::sense
