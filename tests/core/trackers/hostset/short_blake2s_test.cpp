/*
 * Checks a BLAKE2s that hashes several short strings in one call against the plain library and
 * against fixed values. One test sweeps input sizes and lane counts with random bytes and takes
 * each expected value from library_hash; the other pins four host names to constants.
 */
#include "core/trackers/hostset/short_blake2s.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <blake2.h>
#include <gtest/gtest.h>

namespace kiv::trackers {
namespace {

std::uint64_t library_hash(std::string_view input) {
    std::uint8_t digest[8];
    // The digest length goes into BLAKE2's parameters, so an 8-byte digest is not the first 8
    // bytes of a 32-byte one.
    blake2s(digest, input.data(), nullptr, sizeof digest, input.size(), 0);
    std::uint64_t value = 0;
    // Reads the digest as little-endian: digest[0] ends up as the lowest byte of the value.
    for (int i = 7; i >= 0; --i) value = (value << 8) | digest[i];
    return value;
}

TEST(ShortBlake2s, AgreesWithTheLibraryForEverySizeAndLaneCount) {
    std::mt19937 rng(7);
    for (std::size_t size = 0; size <= SHORT_BLAKE2S_MAX_SIZE; ++size) {
        for (std::size_t count = 1; count <= SHORT_BLAKE2S_LANES; ++count) {
            std::vector<std::string> inputs;
            for (std::size_t lane = 0; lane < count; ++lane) {
                // Lanes of different sizes in one call, all bytes possible.
                std::string input((size + lane * 7) % (SHORT_BLAKE2S_MAX_SIZE + 1), '\0');
                for (char& c : input) c = static_cast<char>(rng());
                inputs.push_back(std::move(input));
            }
            // Built once inputs is complete, since growing the vector could move short strings and
            // leave the views dangling.
            std::vector<std::string_view> views(inputs.begin(), inputs.end());
            std::vector<std::uint64_t> out(count);
            short_blake2s(views.data(), count, out.data());
            for (std::size_t lane = 0; lane < count; ++lane) {
                SCOPED_TRACE(testing::Message()
                             << "size " << inputs[lane].size() << " lane " << lane);
                EXPECT_EQ(out[lane], library_hash(inputs[lane]));
            }
        }
    }
}

TEST(ShortBlake2s, KnownNames) {
    const std::string_view names[] = {"example.com", "shop.example", "tracker.shop.example",
                                      "kiv.local.probe"};
    std::uint64_t out[4];
    short_blake2s(names, 4, out);
    EXPECT_EQ(out[0], 0xedcd2aae1b29e5a3ULL);
    EXPECT_EQ(out[1], 0x7cdf6a651abcf078ULL);
    EXPECT_EQ(out[2], 0xe851030ecc74d285ULL);
    EXPECT_EQ(out[3], 0xa5d59cae2fc0ab4fULL);
}

}  // namespace
}  // namespace kiv::trackers
