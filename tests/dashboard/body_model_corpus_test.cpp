// Replays the fuzz seed corpus of the API's request bodies in every build: each seed as a body
// (required, and optional) and as a query, read field by field as the fuzz target reads them.
#include <algorithm>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "dashboard/body_model.h"
#include "support/fuzz_corpus.h"

namespace kiv::dashboard {
namespace {

// Both ends apply to "name" and "note" alike, in the body reads and in the query's name.
constexpr TextLimits NAME_LIMITS{.min = 1, .max = 12};
// The lower end itself is allowed: big_numbers.json expects limit to come back as -5, with no
// number_range entry among its problems.
constexpr WholeLimits COUNT_LIMITS{.min = -5, .max = 500};

// The defaults equal what read_body yields for a field that is absent or refused: the fallback
// where the read has one, otherwise an empty or zero value. A row therefore names only the fields
// its seed really sets, and wrong_types.json names none. Change a fallback in read_body and the
// default here must follow.
struct Values {
    std::string name;
    std::string note = "none";
    bool on = false;
    bool off = false;
    std::int64_t count = 0;
    std::int64_t limit = 7;
    double ratio = 0.5;

    bool operator==(const Values&) const = default;
};

// One seed's expected outcome in all three readings. query_problems starts as one "missing"
// because name is the only query field read without a fallback, and a JSON seed cut up as a query
// holds no such key.
struct Read {
    std::vector<std::string> problems;           // the refusal's types, in order
    std::vector<std::string> optional_problems;  // read as an optional body
    Values values;
    std::vector<std::string> query_problems = {"missing"};
};

// Works for both readers, since each offers refusal(). It is also called where nothing was wrong:
// the status is 422 even then, and the empty "detail" list gives an empty result.
template <class Reader>
std::vector<std::string> problem_types(const Reader& reader) {
    const ApiReply reply = reader.refusal();
    EXPECT_EQ(reply.status, 422);
    const Json body = parse_json(reply.body).value();
    std::vector<std::string> types;
    for (const Json& entry : body.at("detail"))
        types.push_back(entry.at("type").get<std::string>());
    return types;
}

// The order of the reads is part of the test, because problems are compared in order. Reading name
// a second time through maybe_text must agree with the first read: a refused or absent name is ""
// in one and no value in the other, which value_or makes equal.
Values read_body(BodyReader& body) {
    Values out;
    out.name = body.text("name", NAME_LIMITS);
    out.note = body.text_or("note", "none", NAME_LIMITS);
    EXPECT_EQ(body.maybe_text("name", NAME_LIMITS).value_or(""), out.name);
    out.on = body.flag("on");
    out.off = body.flag_or("off", false);
    out.count = body.whole("count", COUNT_LIMITS);
    out.limit = body.whole_or("limit", 7, COUNT_LIMITS);
    out.ratio = body.number_or("ratio", 0.5);
    return out;
}

TEST(BodyModelCorpus, EachSeedAsABodyAndAsAQuery) {
    // Three entries, one for each read in read_body that has no fallback: name, on and count.
    const std::vector<std::string> all_missing = {"missing", "missing", "missing"};
    const std::vector<std::string> wrong_types = {"string_type", "string_type",  "bool_type",
                                                  "int_type",    "number_range", "float_type"};
    const std::vector<std::string> big_numbers = {"string_length", "string_length", "int_type",
                                                  "float_type"};
    const std::map<std::string, Read> expected = {
        {"full.json", {{}, {}, {"Café", "hi", true, false, 42, 12, 0.25}}},
        {"wrong_types.json", {wrong_types, wrong_types}},
        {"big_numbers.json", {big_numbers, big_numbers, {.on = true, .limit = -5}}},
        {"not_object.json",
         {{"object_type", "missing", "missing", "missing"},
          {"object_type", "missing", "missing", "missing"}}},
        {"broken.json",
         {{"json_invalid", "missing", "missing", "missing"},
          {"json_invalid", "missing", "missing", "missing"}}},
        // Only an optional body may be empty.
        {"empty.txt", {{"json_invalid", "missing", "missing", "missing"}, all_missing}},
        {"query.txt",
         {{"json_invalid", "missing", "missing", "missing"},
          {"json_invalid", "missing", "missing", "missing"},
          {},
          {}}},
        {"bad_query.txt",
         {{"json_invalid", "missing", "missing", "missing"},
          {"json_invalid", "missing", "missing", "missing"},
          {},
          {"string_length", "int_type", "bool_type", "float_type"}}},
    };
    const auto corpus = test::fuzz_corpus("body_model");
    // Together with at() below, which throws for a file without a row, this keeps seeds and rows
    // one to one: a new seed needs a row here.
    ASSERT_EQ(corpus.size(), expected.size());
    for (const auto& [file, bytes] : corpus) {
        SCOPED_TRACE(file);
        const Read& wanted = expected.at(file);
        BodyReader body(bytes);
        EXPECT_EQ(read_body(body), wanted.values);
        EXPECT_EQ(problem_types(body), wanted.problems);
        BodyReader optional(bytes, /*optional=*/true);
        // Only the problems matter in this pass, so the values are dropped.
        read_body(optional);
        EXPECT_EQ(problem_types(optional), wanted.optional_problems);

        ApiRequest request;
        // Cuts the raw bytes at each '&' without decoding them. For "name=a&limit=5" the first
        // pair ends at 6 and the second starts at 7; no further '&' is found, so min() ends it at
        // 14, and start becomes 15, which stops the loop. An empty seed gives no pairs.
        for (std::size_t start = 0; start < bytes.size();) {
            const std::size_t end = std::min(bytes.find('&', start), bytes.size());
            const std::string pair = bytes.substr(start, end - start);
            // Only the first '=' splits, so a value may hold more of them; a pair without one
            // becomes a key with an empty value.
            const std::size_t eq = pair.find('=');
            request.query.emplace_back(pair.substr(0, eq),
                                       eq == std::string::npos ? "" : pair.substr(eq + 1));
            start = end + 1;
        }
        QueryReader query(request);
        // bad_query.txt lists its four problems in the order of these four reads.
        query.text("name", NAME_LIMITS);
        query.whole_or("limit", 7);
        query.flag_or("on", false);
        query.number_or("since", 0);
        EXPECT_EQ(problem_types(query), wanted.query_problems);
    }
}

}  // namespace
}  // namespace kiv::dashboard
