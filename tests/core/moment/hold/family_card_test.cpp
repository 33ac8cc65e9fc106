// The family card and its settings over the real state file: the codeword kept sealed and
// changed only with the right current one, the sealed contacts, and the rule, help mode and fee
// as they are cleaned.
#include "core/moment/hold/family_card.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/persist/app_state.h"
#include "core/persist/family_secrets.h"

namespace kiv::moment {
namespace {

// Returns the raw bytes on disk without going through the persist layer, so a test can check that
// a secret does not appear there in plain text.
std::string state_file_text() {
    std::ifstream in(persist::state_path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FamilyCard, ANewCodewordIsKeptSealedAndChangesOnlyWithTheCurrentOne) {
    // No codeword is set yet, so the first one is accepted without a current one.
    FamilySave saved = set_family({.codeword = "Blue Heron 42"});
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_TRUE(saved.card.codeword_set);
    EXPECT_EQ(persist::family_codeword().word, "Blue Heron 42");
    EXPECT_EQ(state_file_text().find("Blue Heron"), std::string::npos) << "sealed at rest";

    struct Case {
        const char* name;
        std::optional<std::string> current;
    };
    // A missing and an empty current codeword are separate cases, since the optional tells them
    // apart; both must be refused. The last two rows show that a near match and a correct
    // beginning are not enough.
    const Case refused[] = {{"missing", std::nullopt},
                            {"empty", ""},
                            {"wrong", "Blue Heron 43"},
                            {"a prefix", "Blue Heron"}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        // The rule is sent along on purpose. It needs no codeword of its own, so finding it
        // unsaved afterwards shows that a refusal drops the whole save and not just the new
        // codeword.
        saved = set_family({.codeword = "Red Fox",
                            .current_codeword = c.current,
                            .rule = "changed with the codeword"});
        EXPECT_FALSE(saved.ok);
        EXPECT_EQ(saved.error, CODEWORD_MISMATCH_LINE);
        EXPECT_EQ(saved.to_json()["ok"], false);
        // A refused save still returns a card, and it shows the codeword that remains in force.
        EXPECT_TRUE(saved.card.codeword_set);
        EXPECT_EQ(persist::family_codeword().word, "Blue Heron 42");
        EXPECT_NE(get_family().rule, "changed with the codeword") << "a refusal saves nothing";
    }

    // Spaces around the current codeword are ignored, so the padded text matches "Blue Heron 42".
    saved = set_family({.codeword = "Red Fox", .current_codeword = "  Blue Heron 42 "});
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(persist::family_codeword().word, "Red Fox");
    EXPECT_EQ(state_file_text().find("Red Fox"), std::string::npos);

    // An empty string is a request to clear the codeword, unlike leaving the field out, and it too
    // is sent with the current one.
    saved = set_family({.codeword = "", .current_codeword = "Red Fox"});
    ASSERT_TRUE(saved.ok);
    EXPECT_FALSE(saved.card.codeword_set) << "an empty codeword clears it";
    EXPECT_TRUE(set_family({.rule = "no codeword asked"}).ok);
}

TEST(FamilyCard, ContactsAreSealedAndRuleModeAndFeeAreCleaned) {
    // Every field here needs cleaning. The contact with no name and no phone is dropped, which
    // moves Ben from index 2 to 1.
    FamilySave saved = set_family({.contacts = Json::array({
                                       {{"name", "Ana"}, {"phone", "+1 555 0100"}},
                                       {{"name", ""}, {"phone", ""}},
                                       {{"name", "Ben"}, {"phone", "+1 555 0101"}},
                                   }),
                                   .rule = "  " + std::string(300, 'r') + "  ",
                                   .help_mode = " MESSAGE_PAID ",
                                   .message_fee_usd = Json(250.7)});
    ASSERT_TRUE(saved.ok) << saved.error;
    ASSERT_EQ(saved.card.contacts.size(), 2u) << "empty contacts are dropped";
    EXPECT_EQ(saved.card.contacts[1].name, "Ben");
    EXPECT_FALSE(saved.card.contacts_unread);
    EXPECT_EQ(state_file_text().find("555 0100"), std::string::npos) << "sealed at rest";
    // All FAMILY_RULE_MAX characters are r, so the outer spaces are removed before the text is
    // cut. Cutting first would let the two leading spaces use up part of the length.
    EXPECT_EQ(saved.card.rule, std::string(FAMILY_RULE_MAX, 'r'));
    EXPECT_EQ(saved.card.help_mode, "message_paid");
    // 250.7 is over the limit and comes back as 100.
    EXPECT_EQ(saved.card.message_fee_usd, 100);

    struct Case {
        const char* name;
        std::string mode;
        Json fee;
        std::string expected_mode;
        std::int64_t expected_fee;
    };
    // The mode saved just before is message_paid, so the first row shows that an unknown mode
    // falls back to slm and does not keep the old value. Fees are cut down to whole dollars, 7.9
    // to 7. A negative number becomes 0, and so does anything that is not a JSON number, even the
    // text "12".
    const Case cases[] = {
        {"unknown mode, text fee", "texting", Json("12"), "slm", 0},
        {"negative fee", "slm", Json(-3), "slm", 0},
        {"fraction", "Message_Paid", Json(7.9), "message_paid", 7},
        {"no number", "", Json(true), "slm", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        saved = set_family({.help_mode = c.mode, .message_fee_usd = c.fee});
        ASSERT_TRUE(saved.ok);
        EXPECT_EQ(saved.card.help_mode, c.expected_mode);
        EXPECT_EQ(saved.card.message_fee_usd, c.expected_fee);
        // These saves leave contacts out, which must not be taken as a request to empty the list.
        EXPECT_EQ(saved.card.contacts.size(), 2u) << "contacts stay when not given";
    }

    // Blanks replace the long rule saved above, so the default appears because the rule was
    // emptied and not because none was ever set.
    saved = set_family({.rule = "   "});
    EXPECT_EQ(saved.card.rule, FAMILY_RULE_DEFAULT) << "an empty rule shows the card's default";
    const Json card = saved.to_json();
    EXPECT_EQ(card["ok"], true);
    // The error key is left out on success instead of being sent empty.
    EXPECT_FALSE(card.contains("error"));
    // The extra parentheses keep the preprocessor from splitting the braced value at its commas
    // into more macro arguments.
    EXPECT_EQ(card["contacts"][0], (Json{{"name", "Ana"}, {"phone", "+1 555 0100"}}));
    EXPECT_EQ(card["slm_label"], "Ask Kiv");
    EXPECT_EQ(card["message_label"], "Message a friend");
}

TEST(FamilyCard, TheDefaultCardShowsNothingSetAndTheStateFilesRule) {
    // Expects a state in which nothing has been saved; the tests above save a codeword, contacts
    // and a rule, and any of these left behind would show up on this card.
    const FamilyCard card = get_family();
    EXPECT_FALSE(card.codeword_set);
    EXPECT_FALSE(card.house_key_unread);
    EXPECT_TRUE(card.contacts.empty());
    EXPECT_EQ(card.help_mode, "slm");
    EXPECT_EQ(card.message_fee_usd, 0);
    // Compares with the full text, so a change to the wording people see has to be made here as
    // well.
    EXPECT_EQ(card.rule,
              "Kiv slows rushed gift-card, remote, and download moments. Ask Kiv if you want.");
}

}  // namespace
}  // namespace kiv::moment
