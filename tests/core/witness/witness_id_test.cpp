/*
 * Pins down how a stored row becomes a witness id and how a claim becomes its hash. A row goes
 * through highlight_look_of and look_from_highlight into a normalised Look, whose canonical JSON
 * is what mint turns into the id. Golden files fix the exact bytes, and the table tests vary one
 * field at a time to show which differences the normal form removes and which must change the id.
 * A change that breaks the golden comparisons also changes the ids and hashes computed for
 * existing data.
 */
#include "core/witness/witness_id.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "common/text.h"
#include "platform/atomic_file.h"

namespace kiv::witness {
namespace {

// The install key and hashes of the reference run in fixtures/witness/README.md.
constexpr std::string_view INSTALL_ID = "e3cacd5c2d931295";
constexpr std::string_view PUB = "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo";
constexpr std::string_view FIXTURE_WID =
    "ba486c61b1410f37265287486c2a140cfbdfe3fcffc79dbf97b3a9a74d6fd990";
constexpr std::string_view FIXTURE_CLH =
    "658ceff649a9758e59baeb09a57e0d8c2542a256c982305cbc8f23f516d1b3aa";

// A file that cannot be read yields a marker text, so a golden comparison fails with that word in
// its message instead of passing on two empty strings.
std::string fixture(const std::string& name) {
    return read_file(std::string(KIV_FIXTURES) + "/witness/" + name).value_or("<missing>");
}

Json fixture_json(const std::string& name) { return parse_json(fixture(name)).value(); }

// Runs the whole path from row to id. The outcome argument takes precedence over the row's own; an
// empty one lets the row's outcome through.
std::string wid_of_row(const Json& row, std::string_view outcome = "Keep me safe") {
    return mint(look_from_highlight(highlight_look_of(row), INSTALL_ID, PUB, outcome));
}

TEST(WitnessId, LookOfAStoredRowMatchesTheReferenceBytes) {
    const Look look = look_from_highlight(highlight_look_of(fixture_json("look.row.json")),
                                          INSTALL_ID, PUB, "Keep me safe");
    // The bytes are compared before the id, since a difference in text shows which field moved
    // while a different digest shows nothing.
    EXPECT_EQ(canonical_bytes(look.to_json()), fixture("look.canonical.golden"));
    EXPECT_EQ(mint(look), FIXTURE_WID);
    EXPECT_EQ(look.to_json().size(), 16u);
}

TEST(WitnessId, ClaimHashMatchesTheReferenceAndSurvivesARoundTrip) {
    const Json claim = fixture_json("claim.input.json");
    const std::optional<std::string> bytes = canonical_bytes(claim);
    // The bytes are dereferenced from here on, so a claim without a canonical form has to end the
    // test.
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, fixture("claim.canonical.golden"));
    EXPECT_EQ(claim_hash(claim), FIXTURE_CLH);
    // Parsed back from the signed bytes: v stays an integer, whole times stay floats.
    const Json again = parse_json(*bytes).value();
    // Number types matter because 1 and 1.0 are written differently and would therefore hash
    // differently.
    EXPECT_TRUE(again.at("v").is_number_integer());
    EXPECT_TRUE(again.at("created_at").is_number_float());
    EXPECT_EQ(canonical_bytes(again), bytes);
    EXPECT_EQ(claim_hash(again), FIXTURE_CLH);

    Json whole = Json::object();
    // A whole number held as a float must keep its ".0" when written.
    whole["issued_at"] = 1766345712.0;
    EXPECT_EQ(canonical_bytes(whole), R"({"issued_at":1766345712.0})");
}

TEST(WitnessId, SameMomentGivesTheSameIdWhateverItsSpelling) {
    // The row says "continued", but wid_of_row passes "Keep me safe" by default, so the reference
    // id below is built from the latter.
    const Json base = {
        {"id", "a"},
        {"at", 1766345712.5},
        {"created_at", 1766345678.25},
        {"host", "pay.example"},
        {"rails", {"card", "sepa"}},
        {"program", "firefox"},
        {"outcome", "continued"},
    };
    const std::string wid = wid_of_row(base);
    ASSERT_EQ(wid.size(), 64u);
    struct Case {
        const char* what;
        const char* key;
        Json value;
    };
    // Differences that must vanish: letter case and outer blanks in host and program, and order,
    // blanks and repeats in rails. The five-entry rails list reduces to the same card and sepa as
    // the base row. The line text has no part in the id.
    const Case same[] = {
        {"host in upper case", "host", "PAY.Example"},
        {"host with spaces", "host", "  pay.example\t"},
        {"host only as domain", "host", nullptr},
        {"rails reordered", "rails", {"sepa", "card"}},
        {"rails with blanks and repeats", "rails", {" sepa", "", "card", "sepa ", "card"}},
        {"program in upper case", "program", " FIREFOX "},
        {"another line", "line", "other words"},
    };
    for (const Case& c : same) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy, so changes do not add up.
        Json row = base;
        row[c.key] = c.value;
        // The case has just set host to null, which makes the domain the source of the host; it is
        // put in lower case too.
        if (std::string_view(c.what) == "host only as domain") row["domain"] = "Pay.Example";
        EXPECT_EQ(wid_of_row(row), wid);
    }
    // Differences that must survive. Rails keep their letter case, unlike host and program, so
    // "Card" and "card" are two rails.
    const Case other[] = {
        {"another host", "host", "pay2.example"},
        {"another rail", "rails", {"card", "sepa", "wire"}},
        {"rails in another case", "rails", {"Card", "sepa"}},
        {"a live remote tool", "remote_live", true},
        {"another site address", "site_ip", "203.0.113.9"},
        {"another resolved time", "at", 1766345713.5},
    };
    for (const Case& c : other) {
        SCOPED_TRACE(c.what);
        Json row = base;
        row[c.key] = c.value;
        EXPECT_NE(wid_of_row(row), wid);
    }
    // A new install key changes every id; the outcome given wins over the row's.
    EXPECT_NE(
        mint(look_from_highlight(highlight_look_of(base), "0123456789abcdef", PUB, "Keep me safe")),
        wid);
    EXPECT_NE(
        mint(look_from_highlight(highlight_look_of(base), INSTALL_ID,
                                 "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "Keep me safe")),
        wid);
    // An outcome passed in as "continued" and the row's own "continued" used as the fallback give
    // one id.
    EXPECT_EQ(wid_of_row(base, "continued"), wid_of_row(base, ""));
    EXPECT_NE(wid_of_row(base, "continued"), wid);
}

TEST(WitnessId, TimesFallBackAndAlwaysHashAsFloats) {
    struct Case {
        const char* what;
        Json row;
        double created;
        double resolved;
    };
    // A missing or zero created time takes the resolved one, and a missing resolved time takes the
    // created one: created 0 with at 200 gives 200 for both. Text and booleans count as no time,
    // even "100".
    const Case cases[] = {
        {"both times", {{"created_at", 100.5}, {"at", 200.25}}, 100.5, 200.25},
        {"created 0 with an at", {{"created_at", 0}, {"at", 200}}, 200.0, 200.0},
        {"only created", {{"created_at", 100}}, 100.0, 100.0},
        {"neither", Json::object(), 0.0, 0.0},
        {"times that are not numbers", {{"created_at", "100"}, {"at", true}}, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Look look = look_from_highlight(highlight_look_of(c.row), INSTALL_ID, PUB);
        EXPECT_EQ(look.created_at, c.created);
        EXPECT_EQ(look.resolved_at, c.resolved);
        // The equality checks above would hold for a whole number too, so the JSON type is checked
        // separately.
        EXPECT_TRUE(look.to_json().at("created_at").is_number_float());
        EXPECT_TRUE(look.to_json().at("resolved_at").is_number_float());
    }
    const Json whole = {{"created_at", 1766345678}, {"at", 1766345712}};
    const Json floats = {{"created_at", 1766345678.0}, {"at", 1766345712.0}};
    // Rows that store the same seconds as integers or as floats must share an id.
    EXPECT_EQ(wid_of_row(whole), wid_of_row(floats));
    EXPECT_NE(canonical_bytes(look_from_highlight(highlight_look_of({}), INSTALL_ID, PUB).to_json())
                  ->find(R"("created_at":0.0)"),
              std::string::npos);
}

TEST(WitnessId, NumbersThatAreNotFiniteAreNeverHashed) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(canonical_bytes(Json{{"t", nan}}));
    // The infinity sits inside a list, which shows that nested values are checked as well.
    EXPECT_FALSE(claim_hash(Json{{"v", 1}, {"list", {1.0, inf}}}));
    EXPECT_EQ(claim_hash(Json{{"v", 1}}).value_or("").size(), 64u);
    // The normal form drops such a time; a hand-built look holding one has no id.
    EXPECT_EQ(look_from({.created_at = nan, .resolved_at = -inf}).created_at, 0.0);
    EXPECT_EQ(look_from({.created_at = nan, .resolved_at = -inf}).resolved_at, 0.0);
    // This Look skips look_from and so keeps its NaN; mint reports that with an empty string.
    EXPECT_EQ(mint(Look{.created_at = nan}), "");
}

TEST(WitnessId, ShortIdKeepsBothEnds) {
    const std::string wid(FIXTURE_WID);
    struct Case {
        std::string id;
        std::string shown;
    };
    // The limit is 16 characters after trimming: 15 are shown whole, while 16 become the first
    // eight, an ellipsis and the last eight, even though that is one longer.
    const Case cases[] = {
        {wid, "ba486c61\u20264d6fd990"},
        {"  " + wid + " ", "ba486c61\u20264d6fd990"},
        {"0123456789abcde", "0123456789abcde"},
        {" 0123456789abcde ", "0123456789abcde"},
        {"0123456789abcdef", "01234567\u202689abcdef"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(short_id(c.id), c.shown);
    }
    // Counted in letters, 8 + 1 + 8 = 17; the ellipsis alone takes three bytes in UTF-8.
    EXPECT_EQ(utf8_length(short_id(wid)), 17u);
}

}  // namespace
}  // namespace kiv::witness
