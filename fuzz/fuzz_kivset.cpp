// libFuzzer target: reading a compact host set file, then looking up in the set it gave.
// A crafted file decides where the interpolating search lands, so every value the file holds
// must be found, every other value not, and a name's answer must be the one its suffix hashes
// give.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/trackers/hostset/kivset.h"

using namespace kiv::trackers;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const KivsetRead read = Kivset::from_bytes(bytes);
    if (read.set.has_value() == !read.error.empty()) std::abort();
    if (!read.set) return 0;
    const Kivset& set = *read.set;

    const std::vector<std::uint64_t> hashes = set.hashes();
    if (std::adjacent_find(hashes.begin(), hashes.end(), std::greater_equal<>()) != hashes.end())
        std::abort();
    for (const std::uint64_t hash : hashes) {
        if (!set.contains(hash)) std::abort();
        for (const std::uint64_t near : {hash - 1, hash + 1}) {
            if (set.contains(near) != std::binary_search(hashes.begin(), hashes.end(), near))
                std::abort();
        }
    }
    if (Kivset::from_bytes(set.to_bytes()).set->hashes() != hashes) std::abort();

    // The bytes after the hashes, which a reader ignores, as a name to look up: listed once
    // the set holds its shortest looked-up suffix.
    std::size_t count = 0;
    for (std::size_t i = KIVSET_HEADER_SIZE; i-- > KIVSET_MAGIC.size();)
        count = count << 8 | static_cast<std::uint8_t>(bytes[i]);
    const std::string_view name = bytes.substr(KIVSET_HEADER_SIZE + 8 * count);
    const std::vector<std::uint64_t> suffixes = suffix_hashes(name);
    const bool listed = std::any_of(suffixes.begin(), suffixes.end(),
                                    [&](std::uint64_t hash) { return set.contains(hash); });
    // Asked twice: the second answer comes from the look-up memo.
    if (set.host_blocked(name) != listed || set.host_blocked(name) != listed) std::abort();
    if (suffixes.empty()) return 0;
    Kivset with_name = set;
    if (with_name.add(suffixes.back()) == set.contains(suffixes.back())) std::abort();
    if (!with_name.host_blocked(name)) std::abort();
    for (const std::uint64_t hash : hashes) {
        if (!with_name.contains(hash)) std::abort();
    }
    return 0;
}
