// The list verdict for one host name: blocked or not, and the block category. Plain value.
#pragma once

#include <string>

namespace kiv::trackers {

struct BlockVerdict {
    bool blocked = false;
    std::string category;  // "" when not blocked: tracker, ad, ads, malware, miner or custom

    static BlockVerdict pass() { return {}; }
    static BlockVerdict block(std::string category) { return {true, std::move(category)}; }
    bool operator==(const BlockVerdict&) const = default;
};

// `ads` is the same category as `ad` wherever categories are compared.
inline bool same_category(std::string_view a, std::string_view b) {
    const auto fold = [](std::string_view c) { return c == "ads" ? std::string_view("ad") : c; };
    return fold(a) == fold(b);
}

}  // namespace kiv::trackers
