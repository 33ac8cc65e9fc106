// Synthetic host names for the list benchmarks: one to nine labels (mostly one to three) of
// random letters under a few common endings. Deterministic for a seed.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kiv::bench {

inline std::string random_label(std::mt19937& rng, int min, int max) {
    std::uniform_int_distribution<int> letter('a', 'z');
    std::string label(std::uniform_int_distribution<int>(min, max)(rng), 'a');
    for (char& c : label) c = static_cast<char>(letter(rng));
    return label;
}

inline std::vector<std::string> make_names(std::size_t count, std::uint32_t seed,
                                           int shortest_label) {
    static const char* tlds[] = {"com", "net", "org", "io", "example", "co.uk", "de", "ru"};
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> depth(0, 99);
    std::vector<std::string> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const int d = depth(rng);
        const int labels = d < 30 ? 1 : d < 60 ? 2 : d < 80 ? 3 : d < 92 ? 4 : d < 98 ? 5 : 9;
        std::string name;
        for (int l = 0; l < labels; ++l) {
            name += random_label(rng, shortest_label, 12);
            name += '.';
        }
        name += tlds[rng() % 8];
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace kiv::bench
