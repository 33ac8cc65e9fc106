// Replays the fuzz seed corpus of the compact host set's reader in every build: what each
// file reads as, and the look-ups on the set it gives, as the fuzz target runs them.
#include <map>

#include <gtest/gtest.h>

#include "core/trackers/hostset/kivset.h"
#include "support/fuzz_corpus.h"

namespace kiv::trackers {
namespace {

std::uint64_t le_at(std::string_view bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

struct Read {
    std::string_view error;  // empty when the file gives a set
    std::size_t size = 0;
    bool name_listed = false;  // the bytes after the hashes, looked up as a name
};

TEST(KivsetCorpus, EachSeedReadsAndLooksUp) {
    const std::map<std::string, Read> expected = {
        {"empty.kivset", {}},
        {"listed_name.kivset", {.size = 2, .name_listed = true}},
        {"unlisted_name.kivset", {.size = 2}},
        {"unsorted_repeats.kivset", {.size = 3}},
        {"skewed.kivset", {.size = 201}},
        {"truncated.kivset", {.error = KIVSET_TRUNCATED}},
        {"bad_magic.kivset", {.error = KIVSET_BAD_MAGIC}},
        {"short_header.kivset", {.error = KIVSET_BAD_MAGIC}},
    };
    const auto corpus = test::fuzz_corpus("kivset");
    ASSERT_EQ(corpus.size(), expected.size());
    for (const auto& [file, bytes] : corpus) {
        SCOPED_TRACE(file);
        const Read& wanted = expected.at(file);
        const KivsetRead read = Kivset::from_bytes(bytes);
        EXPECT_EQ(read.error, wanted.error);
        ASSERT_EQ(read.set.has_value(), wanted.error.empty());
        if (!read.set) continue;
        const Kivset& set = *read.set;
        EXPECT_EQ(set.size(), wanted.size);
        // Every value the file holds is found, and its neighbours only when listed too.
        const std::size_t count = le_at(bytes, KIVSET_MAGIC.size(), 4);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t value = le_at(bytes, KIVSET_HEADER_SIZE + 8 * i, 8);
            EXPECT_TRUE(set.contains(value)) << value;
        }
        const std::vector<std::uint64_t> hashes = set.hashes();
        for (const std::uint64_t value : hashes) {
            for (const std::uint64_t near : {value - 1, value + 1}) {
                EXPECT_EQ(set.contains(near),
                          std::binary_search(hashes.begin(), hashes.end(), near))
                    << near;
            }
        }
        const std::string_view name =
            std::string_view(bytes).substr(KIVSET_HEADER_SIZE + 8 * count);
        EXPECT_EQ(set.host_blocked(name), wanted.name_listed) << name;
    }
}

}  // namespace
}  // namespace kiv::trackers
