// The markers of a look at a page and at the screen over fixture texts: each phrase list lit by
// its own words, sign-in pages, and screen text whose card numbers and codes never reach the
// title or snippet in the clear.
#include "core/act/ask_kiv/page_markers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::act::ask_kiv {
namespace {

using Flag = std::optional<bool> moment::PageMarkers::*;
using M = moment::PageMarkers;

// Pointers to members let one loop read the five phrase fields of a PageMarkers value by position.
// login_copy and urgent_copy are not in the list, so the phrase test says nothing about them.
const std::vector<Flag> PHRASE_FLAGS = {&M::gift_copy, &M::crypto_copy, &M::wire_copy,
                                        &M::remote_copy, &M::download_copy};

TEST(PageMarkers, EachPhraseListIsLitByItsOwnWordsOnly) {
    struct Case {
        std::string text;
        Flag lit;  // null: none of the five
    };
    // A run of spaces or a line break between two words of a phrase counts as one gap, so
    // "sort\ncode" still lights wire_copy. Words must also end where the phrase ends: "btcx" and
    // "downloadnow" light nothing.
    const std::vector<Case> cases = {
        {"Buy a Steam   Card today", &M::gift_copy},
        {"send BTC now", &M::crypto_copy},
        {"btcx is a word", nullptr},
        {"enter the sort\ncode", &M::wire_copy},
        {"install AnyDesk for support", &M::remote_copy},
        {"Download  Setup here", &M::download_copy},
        {"downloadnow", nullptr},
        {"open viewer.exe to continue", &M::download_copy},
        {"a calm page about the weather", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const M markers = markers_from_ocr({}, c.text);
        // Comparing against flag == c.lit checks both directions at once: the named flag must be
        // lit and the other four must not. With a null lit all five must stay unlit, and an unset
        // flag counts as unlit.
        for (Flag flag : PHRASE_FLAGS) EXPECT_EQ((markers.*flag).value_or(false), flag == c.lit);
    }
}

TEST(PageMarkers, APageWithAPasswordFieldAndSignInTitle) {
    // The upper-case tag and the broken, padded title check that tag names match in any case and
    // that whitespace is trimmed and folded to single spaces.
    const std::string page =
        "<html><head><TITLE>\n  Sign in to\n your   account </title></head>"
        "<body><form><input type='password' name='pw'></form></body></html>";
    const M markers = markers_from_html("login.example", page);
    EXPECT_EQ(markers.password_form, true);
    EXPECT_EQ(markers.login_copy, true);
    EXPECT_EQ(markers.title, "Sign in to your account");
    EXPECT_EQ(markers.could_not_see, false);
    // The third argument supplies the title when the page has no title element of its own.
    const M untitled = markers_from_html("plain.example", "<p>hello</p>", "Given title");
    EXPECT_EQ(untitled.title, "Given title");
    EXPECT_EQ(untitled.password_form, false);
}

TEST(PageMarkers, ScreenTextIsMaskedBeforeItIsKept) {
    const std::string screen =
        "Verify your account now\n\nCard 4111 1111 1111 1111 exp 12/29\n"
        "Your code: A7K9Q2X   Call 555-0134   Order 12345";
    const M markers = markers_from_ocr("bank.example", screen);
    EXPECT_EQ(markers.urgent_copy, true);
    EXPECT_EQ(markers.could_not_see, false);
    // The sixteen card digits, the seven-character mixed code and the seven phone digits each
    // become one mask. "12/29" and "12345" hold fewer than six digits and stay readable. Line
    // breaks and wider gaps fold to single spaces.
    const std::string expected =
        "Verify your account now Card •••••• exp 12/29 Your code: •••••• Call •••••• Order 12345";
    EXPECT_EQ(markers.snippet, expected);
    EXPECT_EQ(markers.title, expected);
    for (const std::string* kept : {&*markers.title, &*markers.snippet}) {
        EXPECT_EQ(kept->find("4111"), std::string::npos);
        EXPECT_EQ(kept->find("A7K9"), std::string::npos);
    }

    // Text of whitespace alone counts as not seen, yet the snippet is set to an empty string and
    // not left unset.
    const M blank = markers_from_ocr("bank.example", " \n\t ");
    EXPECT_EQ(blank.could_not_see, true);
    EXPECT_EQ(blank.snippet, "");
}

TEST(PageMarkers, MaskingTakesLongDigitRunsAndMixedCodesOnly) {
    // Six digits are enough to mask and five are not. Single spaces or hyphens join digits into
    // one run, so "12 34 56" is masked, while the double space in "12  34 56" leaves runs of two
    // and four. A mixed code needs six characters with both letters and digits: "ab12cd" goes,
    // "1a2b3" and "abcdef" stay. The mask has six dots whatever the length, so it does not tell
    // how much was hidden.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"123456", "••••••"},
        {"12345", "12345"},
        {"12 34 56", "••••••"},
        {"12  34 56", "12  34 56"},
        {"code G-482913.", "code G-••••••."},
        {"token ab12cd", "token ••••••"},
        {"abcdef 1a2b3", "abcdef 1a2b3"},
        {"2024-12-28", "••••••"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(mask_secrets(text), expected);
    }
}

}  // namespace
}  // namespace kiv::act::ask_kiv
