// Replays the fuzz seed corpus through the DNS readers in every build (the sanitizer build
// included), where the libFuzzer targets themselves may be absent.
#include <map>

#include <gtest/gtest.h>

#include "core/trackers/dns/dns_message.h"
#include "support/fuzz_corpus.h"

namespace kiv::trackers {
namespace {
TEST(DnsCorpus, QuestionSeeds) {
    // Seeds that must parse, with the name each one yields. A file not listed here is expected to
    // be refused, so a new readable seed needs an entry.
    const std::map<std::string, std::string> expected = {
        {"probe.bin", "kiv.local.probe"},   {"mixed_case_mx.bin", "ads.tracker.example"},
        {"aaaa.bin", "bad.example"},        {"dig_with_cookie.bin", "plain.example"},
        {"non_ascii.bin", "bcher.example"},
    };
    const auto corpus = test::fuzz_corpus("dns/question");
    // At least as many, not equal: the corpus also holds broken seeds that the map leaves out.
    ASSERT_GE(corpus.size(), expected.size());
    for (const auto& [file, bytes] : corpus) {
        SCOPED_TRACE(file);
        const auto question = parse_question(bytes);
        const auto wanted = expected.find(file);
        if (wanted == expected.end()) {
            EXPECT_FALSE(question.has_value());  // the broken seeds, pointer loops included
            continue;
        }
        ASSERT_TRUE(question.has_value());
        EXPECT_EQ(question->name, wanted->second);
        // A name that was read must also be usable for building a reply.
        EXPECT_FALSE(starve_a(bytes, question->name, question->end).empty());
        // The reply is the header and the question alone, so it ends where the question did,
        // whatever else the seed carried after it.
        EXPECT_EQ(nxdomain(bytes, question->end).size(), question->end);
    }
}

TEST(DnsCorpus, AnswerSeeds) {
    const std::map<std::string, std::vector<std::string>> expected = {
        {"cname_then_a.bin", {"192.0.2.7"}},
        {"two_a.bin", {"192.0.2.7", "198.51.100.2"}},
        {"cname_only.bin", {}},
        {"truncated.bin", {}},
        {"nxdomain.bin", {}},
        {"kiv_starve.bin", {"0.0.0.0"}},
    };
    const auto corpus = test::fuzz_corpus("dns/answer");
    // Here the sizes must be equal, and at() throws for an unlisted file, so each seed needs its
    // row even when it yields no address.
    ASSERT_EQ(corpus.size(), expected.size());
    for (const auto& [file, bytes] : corpus) {
        SCOPED_TRACE(file);
        EXPECT_EQ(answer_a_records(bytes), expected.at(file));
        const std::vector<std::string> cnames = answer_cname_targets(bytes);
        // Targets come back with their final dot, unlike the names from parse_question. Seeds
        // other than these two must give none.
        const std::vector<std::string> wanted_cnames =
            file == "cname_then_a.bin" ? std::vector<std::string>{"edge.cdn.example."}
            : file == "cname_only.bin" ? std::vector<std::string>{"ads.tracker.example."}
                                       : std::vector<std::string>{};
        EXPECT_EQ(cnames, wanted_cnames);
    }
}

}  // namespace
}  // namespace kiv::trackers
