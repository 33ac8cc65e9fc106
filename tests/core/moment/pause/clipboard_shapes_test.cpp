// The money shapes of copied text: every test in its first-match order, with the remote-tool
// probe switched by the test and the Moment Score raised by a real sign when a row asks for it.
#include "core/moment/pause/clipboard_shapes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/moment/score/moment_score.h"
#include "core/moment/score/rush_probe.h"
#include "support/fake_clock.h"

namespace kiv::moment {
namespace {

// Runs clipboard_metadata_risky over a table of copied texts and checks the shape it names and its
// risky flag. Before a row runs, the fixture installs a probe that answers for the remote tool
// and, for a raised row, records one gift sign, so the same text can be judged in a calm or a
// tense moment. The probe outlives a single call, so whoever installs it must clear it again. A
// separate test sends very long pastes through the same function.
constexpr std::string_view P2PKH = "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa";
constexpr std::string_view IBAN = "GB82WEST12345698765432";
// The middle of a UUID, e89b-12d3-a456, is three groups of four and would pass for a gift-card PIN
// if UUIDs were not told apart.
constexpr std::string_view UUID = "123e4567-e89b-12d3-a456-426614174000";

// What the installed probe answers when the look asks whether a remote tool is running.
enum class Remote { off, live };
enum class Score { quiet, raised };  // raised: one gift sign, whisper in soft mode

struct Row {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores, or GoogleTest refuses it.
    std::string what;
    std::string text;
    Remote remote;
    Score score;
    std::string shape;  // empty: not risky
};

// Tells characters from bytes at the sample's edge: 465 of these, a space and the 34-character
// address make exactly 500 characters but 965 bytes. A sample counted in bytes would lose the
// address, and one more character in front cuts off its last letter.
constexpr std::string_view E_ACUTE = "\xc3\xa9";  // one character in two bytes

// The count is of units, not bytes, so a two-byte unit gives twice as many bytes.
std::string repeated(std::string_view unit, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += unit;
    return out;
}

// GoogleTest finds this by argument lookup and prints the row's name in a failure instead of the
// raw bytes of the struct.
void PrintTo(const Row& row, std::ostream* out) { *out << row.what; }

// The space keeps the two parts separate words, so neither shape runs into the other.
std::string with(std::string_view a, std::string_view b) {
    return std::string(a) + " " + std::string(b);
}

class ClipboardShapes : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        const bool live = GetParam().remote == Remote::live;
        // The flag is captured by value because the probe is called after SetUp has returned; a
        // reference to the local would dangle.
        use_rush_probe([live] { return live; });
        if (GetParam().score == Score::raised) record_signal("host", "cards.example", "gift");
    }
    // Clears the probe so that a later test does not get this row's answer.
    void TearDown() override { use_rush_probe(nullptr); }

    // As a member it exists before SetUp records the sign and until after TearDown, so the whole
    // row runs with it in place.
    test::FakeClock clock;
};

TEST_P(ClipboardShapes, NamesTheFirstShapeThatMatches) {
    const Row& row = GetParam();
    if (row.score == Score::raised) {
        // Checks the precondition first: if one gift sign no longer reached whisper, the raised
        // rows would otherwise fail with a misleading shape.
        ASSERT_EQ(snapshot("soft").band, "whisper");
    }
    const ClipboardRisk risk = clipboard_metadata_risky(row.text);
    EXPECT_EQ(risk.shape, row.shape);
    // The flag and the name must agree: a risky text has a shape, and a harmless one has an empty
    // shape.
    EXPECT_EQ(risk.risky, !row.shape.empty());
}

// Rows holding two shapes fix the order of the tests: a wallet wins over a PIN, a PIN over an
// IBAN, and an IBAN over a code while a remote tool runs. Pairs with the same text and another
// setting show what a shape depends on: the IBAN alone counts with a live tool or a raised score,
// but 482913 needs the tool, and a raised score is not enough. Near misses mark the limits, such
// as two or seven groups where a PIN has three to six, or an address with its last character
// changed.
const Row ROWS[] = {
    // Wallets.
    {"legacy_key_address", "Send it to " + std::string(P2PKH) + " today", Remote::off, Score::quiet,
     "clipboard_crypto_shape"},
    {"legacy_script_address", "3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLy", Remote::off, Score::quiet,
     "clipboard_crypto_shape"},
    {"segwit_address", "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq", Remote::off, Score::quiet,
     "clipboard_crypto_shape"},
    {"taproot_address", "bc1p5d7rjq7g6rdk2yhzks9smlaqtedr4dekq08ge8ztwac72sfr9rusxg3297",
     Remote::off, Score::quiet, "clipboard_crypto_shape"},
    {"ethereum_address", "0x52908400098527886E0F7030069857D2E4169EE7", Remote::off, Score::quiet,
     "clipboard_crypto_shape"},
    {"a_real_address_after_a_commit_id",
     "fixed in 1f9e3dad99918345f7439f8ffabdffc4e7a8a5b6, pay " + std::string(P2PKH), Remote::off,
     Score::quiet, "clipboard_crypto_shape"},
    {"wallet_before_gift_pin", with(P2PKH, "ABCD-EFGH-JKLM"), Remote::off, Score::quiet,
     "clipboard_crypto_shape"},
    // Look-alikes of wallets.
    {"commit_id_starting_with_1", "1f9e3dad99918345f7439f8ffabdffc4e7a8a5b6", Remote::off,
     Score::quiet, ""},
    {"commit_id_starting_with_3", "3b18e512dba79e4c8311dd18aeb37f8e728b8dad", Remote::off,
     Score::quiet, ""},
    {"legacy_address_with_a_typo", "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNb", Remote::off, Score::quiet,
     ""},
    {"segwit_address_with_a_typo", "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdr", Remote::off,
     Score::quiet, ""},
    {"ethereum_one_digit_short", "0x52908400098527886E0F7030069857D2E4169EE", Remote::off,
     Score::quiet, ""},
    // Gift-card PINs.
    {"gift_pin_in_lower_case", "your code: abcd-efgh-jklm", Remote::off, Score::quiet,
     "clipboard_gift_shape"},
    {"gift_pin_of_six_groups", "X7K2-9QWE-44RT-ZZ01-ABCD-0000", Remote::off, Score::quiet,
     "clipboard_gift_shape"},
    {"gift_pin_of_digits", "1234-5678-9012-3456", Remote::off, Score::quiet,
     "clipboard_gift_shape"},
    {"two_groups_are_no_pin", "ABCD-1234", Remote::off, Score::quiet, ""},
    {"seven_groups_are_no_pin", "AAAA-BBBB-CCCC-DDDD-EEEE-FFFF-GGGG", Remote::off, Score::quiet,
     ""},
    {"uuid_is_no_pin", std::string(UUID), Remote::off, Score::quiet, ""},
    {"uuid_in_capitals_is_no_pin", "123E4567-E89B-12D3-A456-426614174000", Remote::live,
     Score::raised, ""},
    {"uuid_inside_a_link_query", "id=550e8400-e29b-41d4-a716-446655440000&x=1", Remote::off,
     Score::quiet, ""},
    {"a_pin_beside_a_uuid", with(UUID, "code ABCD-EFGH-JKLM"), Remote::off, Score::quiet,
     "clipboard_gift_shape"},
    {"gift_pin_before_iban", with("ABCD-EFGH-JKLM", IBAN), Remote::live, Score::quiet,
     "clipboard_gift_shape"},
    // Bank transfers.
    {"iban_while_a_remote_tool_runs", std::string(IBAN), Remote::live, Score::quiet,
     "clipboard_wire_shape"},
    {"iban_in_lower_case_while_a_remote_tool_runs", "gb82west12345698765432", Remote::live,
     Score::quiet, "clipboard_wire_shape"},
    {"iban_in_a_raised_moment", std::string(IBAN), Remote::off, Score::raised,
     "clipboard_wire_shape"},
    {"iban_in_a_calm_moment", std::string(IBAN), Remote::off, Score::quiet, ""},
    {"sort_code_and_account_while_a_remote_tool_runs",
     "Sort code 20-00-00, account number 55779911", Remote::live, Score::quiet,
     "clipboard_wire_shape"},
    {"sort_code_and_account_in_a_raised_moment", "20-00-00 55779911", Remote::off, Score::raised,
     "clipboard_wire_shape"},
    {"sort_code_and_account_on_two_lines", "20-00-00\n55779911", Remote::live, Score::quiet, ""},
    {"iban_and_code_while_a_remote_tool_runs", with(IBAN, "123456"), Remote::live, Score::quiet,
     "clipboard_wire_shape"},
    // A calm IBAN is no shape, and the later tests still look at the text.
    {"calm_iban_and_a_code", with(IBAN, "123456"), Remote::off, Score::quiet, ""},
    {"calm_iban_and_a_scam_phrase", with(IBAN, "urgent, pay now"), Remote::off, Score::quiet,
     "clipboard_fee_rush"},
    {"calm_iban_and_a_code_request", with(IBAN, "then send me the code"), Remote::off, Score::quiet,
     "clipboard_otp_coach"},
    {"calm_iban_and_a_session_id", with(IBAN, "Splashtop 123 456 789"), Remote::off, Score::quiet,
     "clipboard_remote_shape"},
    // One-time codes.
    {"code_while_a_remote_tool_runs", "482913", Remote::live, Score::quiet, "clipboard_phone_land"},
    {"code_without_a_remote_tool", "482913", Remote::off, Score::raised, ""},
    {"seven_digits_are_no_code", "4829137", Remote::live, Score::quiet, ""},
    // Scam-message markers, in the look's order.
    {"code_coaching", "Just read the code to me", Remote::off, Score::quiet, "clipboard_otp_coach"},
    {"code_coaching_before_a_money_rush", "urgent: send me the code", Remote::off, Score::quiet,
     "clipboard_otp_coach"},
    {"remote_invite", "install anydesk so I can help", Remote::off, Score::quiet,
     "clipboard_remote_invite"},
    {"money_rush", "act fast, buy an itunes card", Remote::off, Score::quiet, "clipboard_fee_rush"},
    {"bank_impersonation", "This is your bank, we noticed a charge", Remote::off, Score::quiet,
     "clipboard_bank_impersonate"},
    // Remote-session ids.
    {"spaced_session_id_while_a_remote_tool_runs", "123 456 789", Remote::live, Score::quiet,
     "clipboard_remote_shape"},
    {"spaced_session_id_alone", "123 456 789", Remote::off, Score::quiet, ""},
    {"session_id_with_a_tool_word", "ScreenConnect 1234567890", Remote::off, Score::quiet,
     "clipboard_remote_shape"},
    // Nothing.
    {"empty", "", Remote::live, Score::raised, ""},
    {"plain_words", "lunch at noon?", Remote::live, Score::raised, ""},
    // The sample is 500 characters, counted as characters and cut between them.
    {"wallet_inside_the_sample", repeated(E_ACUTE, 465) + " " + std::string(P2PKH), Remote::off,
     Score::quiet, "clipboard_crypto_shape"},
    {"wallet_cut_by_the_sample_end", repeated(E_ACUTE, 466) + " " + std::string(P2PKH), Remote::off,
     Score::quiet, ""},
    {"wallet_past_the_sample", std::string(500, ' ') + std::string(P2PKH), Remote::off,
     Score::quiet, ""},
};

// Each row is run and reported as a test of its own, under its name rather than its index, and can
// be filtered by it.
INSTANTIATE_TEST_SUITE_P(Rows, ClipboardShapes, ::testing::ValuesIn(ROWS),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.what; });

// A large hostile paste is cut to the sample before any pattern runs, and RE2 never backtracks.
TEST(ClipboardShapesInput, AHundredKilobytePasteIsAnswered) {
    // This test does not use the fixture, so it sets the probe itself; a live tool also brings in
    // the shapes that count only beside one.
    use_rush_probe([] { return true; });
    // Each unit resembles the start or a piece of a shape but never completes one when repeated:
    // "1111-" runs far past six groups, and "12-34-56 " never reaches an account number.
    for (const std::string_view unit : {"1111-", "12-34-56 ", "aZ9", "0x", "\xc3\xa9-"}) {
        SCOPED_TRACE(unit);
        // The division rounds down, so the text is at most 102400 bytes: 20480 repeats of the
        // five-byte unit, or 11377 of the nine-byte one, which make 102393.
        const std::string text = repeated(unit, 100 * 1024 / unit.size());
        EXPECT_FALSE(clipboard_metadata_risky(text).risky);
    }
    use_rush_probe(nullptr);
}

}  // namespace
}  // namespace kiv::moment
