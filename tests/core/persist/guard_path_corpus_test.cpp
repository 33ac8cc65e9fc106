// Replays the fuzz seed corpus of the API guard's path check in every build: each seed as the
// target of a request that is right in every other way, as the fuzz target sends it.
#include <map>

#include <gtest/gtest.h>

#include "core/persist/loopback.h"
#include "support/fake_clock.h"
#include "support/fuzz_corpus.h"

namespace kiv::persist {
namespace {

struct Checked {
    bool pass = false;
    std::string path;
    std::string query;
};

TEST(GuardPathCorpus, EachSeedAsTheTarget) {
    test::FakeClock clock;
    configure(8000, "corpus-token");
    const std::map<std::string, Checked> expected = {
        {"root.txt", {true, "/"}},
        {"empty.txt", {true, "/"}},
        {"api_query.txt", {true, "/api/trackers", "code=abc&x=%2F"}},
        {"encoded_space.txt", {true, "/static/a b.css"}},
        {"dotted_name.txt", {true, "/a/..b/.c"}},
        {"dot_segment.txt", {}},
        {"encoded_dots.txt", {}},
        {"encoded_slash.txt", {}},
        {"double_slash.txt", {}},
        {"backslash.txt", {}},
        {"encoded_newline.txt", {}},
        {"bad_escape.txt", {}},
        {"cut_escape.txt", {}},
        {"no_slash.txt", {}},
        {"trailing_dot.txt", {}},
    };
    const auto corpus = test::fuzz_corpus("guard_path");
    ASSERT_EQ(corpus.size(), expected.size());
    for (const auto& [file, target] : corpus) {
        SCOPED_TRACE(file);
        const Checked& wanted = expected.at(file);
        GuardRequest request{"GET", target, {}};
        request.headers = {{"Host", "127.0.0.1:8000"}, {"Authorization", "Bearer corpus-token"}};
        const GuardVerdict verdict = check_request(request);
        EXPECT_EQ(verdict.pass, wanted.pass);
        if (!verdict.pass) {
            EXPECT_EQ(verdict.refusal.status, 400);
            continue;
        }
        EXPECT_EQ(verdict.path, wanted.path);
        EXPECT_EQ(verdict.query, wanted.query);
    }
}

}  // namespace
}  // namespace kiv::persist
