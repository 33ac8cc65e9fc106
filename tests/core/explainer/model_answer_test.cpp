/*
 * Feeds fixed texts to clean_answer and usable_answer and compares the results with tables of
 * expected values. Cleaning takes raw text and an optional prompt and gives back one tidy line, or
 * no value when nothing is left. The usability check accepts a missing text as well as a present
 * one and answers yes or no. The two functions are tested apart and the tables share no state.
 */
#include "core/explainer/model_answer.h"

#include <string>

#include <gtest/gtest.h>

#include "common/text.h"

namespace kiv::explainer {
namespace {

TEST(ModelAnswer, CleaningRemovesThePromptEchoAndBoundsTheText) {
    const std::string prompt = "Explain this.\nDomain: a.example\nAnswer:";
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string_view> prompt;
        std::optional<std::string> cleaned;
    };
    // With a prompt, nothing before the second "Answer:" survives in the "junk" row; without one
    // the mark is ordinary text. In the last row 316 x, two spaces and 82 y exceed the bound: the
    // spaces become one, 317 characters are kept to leave room for three dots, the trailing space
    // goes, and the result is 319 long.
    const Case cases[] = {
        {"plain", "  One.\n\n Two\tthree.  ", std::nullopt, "One. Two three."},
        {"whole echo", prompt + " It was a tracker. Kiv stopped it.", prompt,
         "It was a tracker. Kiv stopped it."},
        {"indented echo", "\n  " + prompt + "\nIt was a tracker.", prompt, "It was a tracker."},
        {"echo cut before its mark", "Explain this.\nDomain: a.example\nSo: it was a tracker.",
         prompt, "So: it was a tracker."},
        // Each of the three echo forms is followed by a cut after the first mark.
        {"text after the marks", "junk Answer: the real one. Answer: more", prompt, "more"},
        {"mark kept without a prompt", "Answer: it was a tracker.", std::nullopt,
         "Answer: it was a tracker."},
        {"nothing left", prompt + "\n \n", prompt, std::nullopt},
        {"empty", "   ", std::nullopt, std::nullopt},
        {"exactly the bound", std::string(320, 'x'), std::nullopt, std::string(320, 'x')},
        {"cut and right-trimmed", std::string(316, 'x') + "  " + std::string(82, 'y'), std::nullopt,
         std::string(316, 'x') + "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clean_answer(c.text, c.prompt), c.cleaned);
    }
    // The bound counts characters, not bytes.
    std::string accents;
    for (int i = 0; i < 400; ++i) accents += "\xC3\xA9";  // é
    const auto cut = clean_answer(accents);
    ASSERT_TRUE(cut.has_value());
    // 317 whole letters and three dots make 320. The ending checked next shows that no two-byte
    // letter was split.
    EXPECT_EQ(utf8_length(*cut), 320u);
    EXPECT_TRUE(cut->ends_with("\xC3\xA9..."));
}

TEST(ModelAnswer, UsableOnlyWhenItReadsLikeAnAnswer) {
    struct Case {
        std::optional<std::string> text;
        bool usable;
    };
    // Several rows sit in pairs on either side of a limit: three bars fail and two pass. The
    // German row shows that letters outside ASCII do not spoil an answer.
    const Case cases[] = {
        {"Google measured ad clicks. Kiv stopped it.", true},
        {std::nullopt, false},
        {"", false},
        {"Kiv stopped it on a PC.", false},  // 23 characters
        {"Kiv stopped it on the PC", true},  // 24
        {"a|b|c|d Kiv stopped the tracker on this PC.", false},
        {"a|b|c Kiv stopped the tracker on this PC.", true},
        {"<p><b><i> Kiv stopped the tracker on this PC.", false},
        {"12345678901234567890 ab cd ef gh ij kl mn op", false},    // 16 letters
        {"12345678901234567890 ab cd ef gh ij kl mn op qr", true},  // 18
        {"Straßenbahn fährt über Brücken, schön.", true},
        {"Kiv stopped it.... and again...... ok fine", true},  // six in a row
        {"Kiv stopped it....... and again, ok fine", false},   // seven
        {"Click the link to the link to the link again", false},
        {"Explain this blocked request to me, please", false},
        {"ONLY USE THESE FACTS when you write it down", false},
        {"Do not invent anything new about this host", false},
        {"The answer: Kiv stopped that tracker today", false},
        {"The domain: tracker.example was stopped here", false},
        {"Category: tracker, stopped by Kiv on this PC", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        EXPECT_EQ(usable_answer(c.text), c.usable);
    }
}

}  // namespace
}  // namespace kiv::explainer
