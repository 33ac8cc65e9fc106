// Replays the seed corpus of the pasted-pack fuzz target (tests/fixtures/witness_pack) in every
// build, each file with the reading it must give.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "core/witness/witness_pack.h"
#include "support/fuzz_corpus.h"

namespace kiv::witness {
namespace {

TEST(WitnessPackCorpus, EachSeedReadsAsItShould) {
    const std::map<std::string, std::string> expected = {
        {"pack.txt", ""},
        {"no_markers.txt", ""},
        {"deep_claim.txt", "Claim is nested too deeply"},
        {"deep_paste.txt", "No KIV WITNESS block found"},
        {"list_claim.txt", "Claim is not an object"},
        {"bad_claim.txt", "Verify failed"},
    };
    const auto corpus = test::fuzz_corpus("witness_pack");
    ASSERT_EQ(corpus.size(), expected.size());
    for (const auto& [file, bytes] : corpus) {
        SCOPED_TRACE(file);
        const PastedPack pack = read_pasted_pack(bytes);
        EXPECT_EQ(pack.error, expected.at(file));
        EXPECT_EQ(pack.claim.is_object(), pack.error.empty());
        if (pack.error.empty()) {
            EXPECT_EQ(pack.claim["kiv"], "witness");
        }
    }
}

}  // namespace
}  // namespace kiv::witness
