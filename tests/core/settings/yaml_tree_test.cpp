/*
 * Pins down how parse_yaml turns YAML text into a Json tree: which type each spelling of a scalar
 * gets, how mappings, merges and odd keys come out, and which texts are refused. The scalar tests
 * go through a helper that wraps one value in a small mapping and takes it out again, while the
 * other tests parse whole texts. A refusal is judged by its status word and its exact detail text,
 * so rewording an error breaks these tests.
 */
#include "core/settings/yaml_tree.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace kiv::core {
namespace {

// The value of `v: <scalar>` as parsed.
Json scalar(const std::string& spelled) {
    const Result<Json> tree = parse_yaml("v: " + spelled + "\n");
    EXPECT_TRUE(tree.ok()) << spelled << ": " << tree.status.detail;
    // A value-returning helper cannot use a fatal assertion, so a failed parse is recorded above
    // and null is returned here instead of looking up a key in a tree that has none.
    return tree.ok() ? tree.value.at("v") : Json();
}

TEST(YamlTree, TypesScalarsAsASafeLoader) {
    struct Case {
        const char* spelled;
        Json expected;
    };
    // Quotes or a lone ! keep a scalar a string, and an explicit tag overrides the plain reading.
    // Plain numbers follow the older YAML rules: 017 is octal 15, 09 is no octal number and stays
    // text, and 1:30 is base sixty, 1 * 60 + 30 = 90. A plain float needs a dot and a signed
    // exponent, so 1.5e+3 is a number but 1.5e3 and 1e5 are strings.
    const Case cases[] = {
        {"~", nullptr},
        {"null", nullptr},
        {"NULL", nullptr},
        {"", nullptr},
        {"\"~\"", "~"},
        {"'null'", "null"},
        {"true", true},
        {"False", false},
        {"yes", true},
        {"NO", false},
        {"on", true},
        {"Off", false},
        {"y", "y"},
        {"TRue", "TRue"},
        {"\"yes\"", "yes"},
        {"51234", 51234},
        {"-7", -7},
        {"+7", 7},
        {"1_000", 1000},
        {"0", 0},
        {"0x1F", 31},
        {"-0x10", -16},
        {"0o17", 15},
        {"017", 15},
        {"0b101", 5},
        {"09", "09"},
        {"1:30", 90},
        {"'51234'", "51234"},
        {"9223372036854775807", 9223372036854775807LL},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"45.0", 45.0},
        {"2.5", 2.5},
        {"-.5", "-.5"},
        {".5", 0.5},
        {"1.", 1.0},
        {"1.5e+3", 1500.0},
        {"1.5e3", "1.5e3"},
        {"1e5", "1e5"},
        {"1:30.5", 90.5},
        {"-.inf", -std::numeric_limits<double>::infinity()},
        {".Inf", std::numeric_limits<double>::infinity()},
        {"\"2.5\"", "2.5"},
        {"INFO", "INFO"},
        {"https://1.1.1.1/dns-query", "https://1.1.1.1/dns-query"},
        {"2024-01-01", "2024-01-01"},
        {"!!str 12", "12"},
        {"!!int \"12\"", 12},
        {"!!float 1", 1.0},
        {"!!float 1e5", 100000.0},
        {"!!bool YeS", true},
        {"!!null anything", nullptr},
        {"! 12", "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spelled);
        const Json value = scalar(c.spelled);
        // The type is compared on its own because Json equality holds between number types: 45
        // equals 45.0, so a float read as an integer would pass the value check alone.
        EXPECT_EQ(value.type(), c.expected.type());
        EXPECT_EQ(value, c.expected);
    }
    // NaN is unequal even to itself, so it cannot be a row in the table.
    const Json nan = scalar(".nan");
    ASSERT_TRUE(nan.is_number_float());
    EXPECT_TRUE(std::isnan(nan.get<double>()));
    // Without a dot this is text, like 1e5. The float tag forces a number, and then too large a
    // value becomes infinity and too small a one zero.
    EXPECT_TRUE(scalar("1e999").is_string());
    EXPECT_EQ(scalar("!!float 1e999"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(scalar("!!float 1e-999"), 0.0);
}

TEST(YamlTree, BuildsMappingsListsAndMerges) {
    const Result<Json> tree = parse_yaml(
        "base: &base {a: 1, b: 2}\n"
        "other: &other {b: 3, c: 4}\n"
        "merged:\n"
        "  <<: [*base, *other]\n"
        "  c: 5\n"
        "  d: [x, 'y', {z: ~}]\n"
        "'<<': quoted\n"
        "dup: 1\n"
        "dup: 2\n"
        "~: nothing\n"
        "12: twelve\n");
    ASSERT_TRUE(tree.ok()) << tree.status.detail;
    // The key order counts too. It is what writing other, then base, then the mapping's own keys
    // gives: b 3, c 4, a 1, then b becomes 2 and c becomes 5 in place, and d comes last. So the
    // earlier mapping in a merge list wins over a later one, and own keys win over both.
    EXPECT_EQ(tree.value.at("merged").dump(), R"({"b":2,"c":5,"a":1,"d":["x","y",{"z":null}]})");
    // Only a plain << merges; a quoted one is an ordinary key.
    EXPECT_EQ(tree.value.at("<<"), "quoted");
    EXPECT_EQ(tree.value.at("dup"), 2);
    // Json keys are strings, so a null key is stored as "null" and the number 12 as "12".
    EXPECT_EQ(tree.value.at("null"), "nothing");
    EXPECT_EQ(tree.value.at("12"), "twelve");
}

TEST(YamlTree, EmptyStreamIsNull) {
    for (const char* text : {"", "# only a comment\n", "---\n"}) {
        SCOPED_TRACE(text);
        const Result<Json> tree = parse_yaml(text);
        EXPECT_TRUE(tree.ok()) << tree.status.detail;
        EXPECT_TRUE(tree.value.is_null());
    }
}

TEST(YamlTree, RefusesWhatASafeLoaderRefusesAndSaysWhere) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case refused[] = {
        {"a: [1\n", "error at line 2, column 1: end of sequence flow not found"},
        {"a: 1\n---\nb: 2\n", "more than one document; the second begins on line 3"},
        {"a: !!shell/run ls\n", "line 1: unsupported tag tag:yaml.org,2002:shell/run"},
        {"a: !local thing\n", "line 1: unsupported tag !local"},
        {"a: !!int twelve\n", "line 1: not an int: twelve"},
        {"a: !!bool maybe\n", "line 1: not a bool: maybe"},
        {"a: !!map [1]\n", "line 1: unsupported tag tag:yaml.org,2002:map"},
        {"? [1, 2]\n: list key\n", "line 1: a key that is not a scalar"},
        {"a: {<<: 5}\n", "line 1: a merge of something that is not a mapping"},
        {"a: &l [*l]\n", "line 1: nesting too deep"},  // a list that contains itself
        {"a: 1\nb:\n  c: [1, !!int q]\n", "line 3: not an int: q"},
        {"a: 1\nb: \x01\n", "line 2: a character that is not printable"},
        {"a: \xff\xfe\n", "line 1: not UTF-8"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.text);
        const Result<Json> tree = parse_yaml(c.text);
        EXPECT_FALSE(tree.ok());
        EXPECT_EQ(tree.status.word, NOT_YAML);
        EXPECT_EQ(tree.status.detail, c.error);
        // A refused text leaves no partial tree behind, even when the fault comes after good
        // lines.
        EXPECT_TRUE(tree.value.is_null());
    }
}

TEST(YamlTree, StopsAliasExpansionBeforeItExplodes) {
    // Nine levels of ten aliases each would expand to a billion values.
    std::string text = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
    // Each level lists the one before it ten times, so l1 stands for 100 scalars and l2 for 1000,
    // while the text grows by just one short line a level.
    for (int i = 1; i <= 9; ++i) {
        const std::string prev = "*l" + std::to_string(i - 1);
        text += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [";
        for (int j = 0; j < 10; ++j) text += (j ? ", " : "") + prev;
        text += "]\n";
    }
    const Result<Json> tree = parse_yaml(text);
    EXPECT_FALSE(tree.ok());
    EXPECT_EQ(tree.status.detail, "line 1: too many values");
}

}  // namespace
}  // namespace kiv::core
