/*
 * Compares JSON output with golden files for four styles, then checks number text, escaping and
 * key order directly. The golden files share one input document, so differences between them come
 * from the style alone.
 */
#include "common/json_writer.h"

#include <gtest/gtest.h>

#include "platform/atomic_file.h"

namespace kiv {
namespace {

// A missing file gives a placeholder text instead of an error, so a golden comparison fails with
// that text visible in its message.
std::string fixture(const std::string& name) {
    return read_file(std::string(KIV_FIXTURES) + "/json/" + name).value_or("<missing fixture>");
}

TEST(JsonWriter, EachStyleMatchesItsGoldenFile) {
    const Json doc = parse_json(fixture("sample.input.json")).value();
    const struct {
        const char* golden;
        JsonStyle style;
    } cases[] = {
        {"sample.state.golden", STATE_FILE_JSON},
        {"sample.details.golden", DETAILS_JSON},
        {"sample.canonical.golden", CANONICAL_JSON},
        {"sample.reply.golden", REPLY_JSON},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        EXPECT_EQ(write_json(doc, c.style), fixture(c.golden));
    }
}

TEST(JsonWriter, DoublesUseTheShortestRoundTripText) {
    // Exponents start below 0.0001 and at 1e+16: 1e15 is still written out in full, while 1e-05 is
    // not. Whole values keep ".0", so they still read as doubles, and negative zero keeps its
    // sign.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},
        {1e-05, "1e-05"},
        {1e+16, "1e+16"},
        {100000.0, "100000.0"},
        {1766345678.25, "1766345678.25"},
        {1e15, "1000000000000000.0"},
        {0.0001, "0.0001"},
        {-0.0, "-0.0"},
        {1.5e-07, "1.5e-07"},
        {123456789012345678.0, "1.2345678901234568e+17"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {1e22, "1e+22"},
        {-2.5, "-2.5"},
        {0.0, "0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_double(c.value), c.text);
    }
}

TEST(JsonWriter, SurrogatePairsAndMalformedUtf8) {
    // Canonical output is ASCII, so U+1F600 becomes a pair: less 0x10000 it is 0xF600, whose upper
    // ten bits give d83d and lower ten de00.
    EXPECT_EQ(canonical_json(Json("\U0001F600")), "\"\\ud83d\\ude00\"");
    EXPECT_EQ(write_json(Json("\U0001F600"), DETAILS_JSON), "\"\U0001F600\"");
    // A stray byte is written as U+FFFD rather than passed through as invalid UTF-8.
    Json bad = std::string("a\xFF") + "b";
    EXPECT_EQ(canonical_json(bad), "\"a\\ufffdb\"");
}

TEST(JsonWriter, CanonicalFormOfAnEventRowMember) {
    // Members are given out of order at both levels; the expected text has them sorted.
    Json row = {{"type", "dns_block"}, {"ts", 1766345600.0}, {"details", {{"b", 1}, {"a", "é"}}}};
    EXPECT_EQ(canonical_json(row),
              R"({"details":{"a":"\u00e9","b":1},"ts":1766345600.0,"type":"dns_block"})");
}

}  // namespace
}  // namespace kiv
