// The message look: the four scam-message markers over the first 800 characters, the session-id
// shape, the line table, the clipboard reason word's order, and the local intents report.
#include "core/sense/pc/message_look.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::sense {
namespace {

using Words = std::vector<std::string>;

// Markers are listed in a fixed order, but the line does not simply follow the first. With
// fee_rush and otp_coach both found, the line and reason speak of the code; with fee_rush and
// remote_invite, of remote help. Rushed money gets the line only when no other marker is found.
TEST(MessageLook, FindsTheMarkersInOrderAndPicksTheLine) {
    struct Case {
        std::string text;
        Words markers;
        Words shapes;
        std::string line;
        // The reason names the same winner as the line. A marker goes before a shape, so
        // clipboard_remote_shape appears here only when the markers are empty.
        std::string reason;  // clipboard_hit; empty: no hit
    };
    // Two rows hold nine digits, once joined and once in groups of three, and both give the
    // session-id shape. The long rows probe the limit of 800 characters: 799 letters and a space
    // use it up, so bitcoin after them is not seen, while 790 letters plus the 7 of bitcoin make
    // 797 and fit. Text of white space alone gets the same line as empty text, which differs from
    // the line for text with no match.
    const Case cases[] = {
        {"Please send the code and be quick, this is urgent",
         {"fee_rush", "otp_coach"},
         {},
         "This paste looks like someone asking for a code. On this PC only.",
         "clipboard_otp_coach"},
        {"Install AnyDesk and tell me the session ID, then PAY NOW",
         {"fee_rush", "remote_invite"},
         {},
         "This paste looks like a remote-help invite. On this PC only.",
         "clipboard_remote_invite"},
        {"Buy a GiftCard within 30min",
         {"fee_rush"},
         {},
         "This paste looks rushed about money. On this PC only.",
         "clipboard_fee_rush"},
        {"This is your bank: we will suspend account access",
         {"bank_impersonate"},
         {},
         "This paste sounds like a fake bank note. On this PC only.",
         "clipboard_bank_impersonate"},
        // Inside a longer word: btc counts, otp needs to stand alone.
        {"subtcategory",
         {"fee_rush"},
         {},
         "This paste looks rushed about money. On this PC only.",
         "clipboard_fee_rush"},
        {"hotpot for dinner", {}, {}, "Could not see a message shape on this PC.", ""},
        {"your OTP is here",
         {"otp_coach"},
         {},
         "This paste looks like someone asking for a code. On this PC only.",
         "clipboard_otp_coach"},
        {"splashtop 123456789",
         {},
         {"clipboard_remote_shape"},
         "Kiv saw a money-shaped paste on this PC. Not the text.",
         "clipboard_remote_shape"},
        {"id 123 456 789 for rustdesk",
         {"remote_invite"},
         {"clipboard_remote_shape"},
         "This paste looks like a remote-help invite. On this PC only.",
         "clipboard_remote_invite"},
        {"  \n\t ", {}, {}, "Could not see a message on this PC.", ""},
        {"", {}, {}, "Could not see a message on this PC.", ""},
        {std::string(800, 'x') + " urgent",
         {},
         {},
         "Could not see a message shape on this PC.",
         ""},
        {std::string(799, 'x') + " bitcoin",
         {},
         {},
         "Could not see a message shape on this PC.",
         ""},
        {std::string(790, 'x') + "bitcoin",
         {"fee_rush"},
         {},
         "This paste looks rushed about money. On this PC only.",
         "clipboard_fee_rush"},
    };
    for (const Case& c : cases) {
        // Cut to 60 characters so that a failure in a long row does not print 800 letters. The
        // long rows therefore share one trace and are told apart by their expected values.
        SCOPED_TRACE(c.text.substr(0, 60));
        const MessageLook seen = look(c.text);
        EXPECT_EQ(seen.markers, c.markers);
        EXPECT_EQ(seen.shapes, c.shapes);
        EXPECT_EQ(seen.line, c.line);
        // A shape alone is enough for seen, as in the splashtop row, which has no markers.
        EXPECT_EQ(seen.seen, !c.reason.empty());
        EXPECT_FALSE(seen.inbox);
        EXPECT_FALSE(seen.cloud);
        // Given the raw text again rather than the look above, so this checks that both entry
        // points agree on what is a hit.
        const ClipboardMessageHit hit = clipboard_hit(c.text);
        EXPECT_EQ(hit.hit, !c.reason.empty());
        EXPECT_EQ(hit.reason, c.reason);
    }
}

TEST(MessageLook, CountsCharactersNotBytes) {
    // 790 two-byte characters leave room for the word inside the 800 looked at.
    std::string text;
    for (int i = 0; i < 790; ++i) text += "\xC3\xA9";
    // The text is 1587 bytes but 797 characters long. A limit counted in bytes would end after 400
    // of the accented letters and miss the word.
    EXPECT_EQ(look(text + "bitcoin").markers, Words{"fee_rush"});
}

TEST(MessageLook, ServesItsKeysInOrder) {
    // Compares the whole dumped string, so a key that moves, is added or is renamed fails here
    // even when the values stay right.
    EXPECT_EQ(look("urgent").to_json().dump(),
              R"({"seen":true,"shapes":[],"markers":["fee_rush"],"inbox":false,"cloud":false,)"
              R"("line":"This paste looks rushed about money. On this PC only."})");
}

// Intents and niche fill in for each other: a lone niche becomes the only intent, and a missing
// niche is taken from the intents.
TEST(ReportLocal, NamesTheIntentsOrTheNiche) {
    struct Case {
        std::string host;
        Words intents;
        std::string niche;
        std::string want_host;
        Words names;
        std::string want_niche;
        Words labels;
    };
    // The first row trims and lowercases host and niche, drops the host's final dot and skips the
    // blank intent. The word unknown is the niche used when nothing is known; given as input it
    // adds no intent and no label. Labels follow the intents in order, with wording of their own:
    // gift becomes gift cards, bankish becomes banking or pay.
    const Case cases[] = {
        {" Shop.Example. ",
         {"crypto", "", "gift"},
         "Crypto ",
         "shop.example",
         {"crypto", "gift"},
         "crypto",
         {"crypto", "gift cards"}},
        {"shop.example",
         {},
         " Bankish",
         "shop.example",
         {"bankish"},
         "bankish",
         {"banking or pay"}},
        {"shop.example",
         {"bankish"},
         "",
         "shop.example",
         {"bankish"},
         "bankish",
         {"banking or pay"}},
        {"shop.example", {}, "unknown", "shop.example", {}, "unknown", {}},
        {"", {""}, "", "", {}, "unknown", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + "|" + c.niche);
        const LocalIntents report = report_local(c.host, c.intents, c.niche);
        // Holds for the row with an empty host too: having nothing to report is not a failure.
        EXPECT_TRUE(report.ok);
        EXPECT_EQ(report.host, c.want_host);
        EXPECT_EQ(report.intents, c.names);
        EXPECT_EQ(report.niche, c.want_niche);
        EXPECT_EQ(report.soft_labels, c.labels);
        EXPECT_FALSE(report.cloud);
        EXPECT_FALSE(report.inbox);
        // The line depends on the resulting intents, not on those passed in, so the row with only
        // a niche gets the second text.
        EXPECT_EQ(report.line, c.names.empty()
                                   ? "No local intents on this PC yet."
                                   : "Local intents on this PC only. Kiv does not send this to "
                                     "a cloud.");
    }
}

}  // namespace
}  // namespace kiv::sense
