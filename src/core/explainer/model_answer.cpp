/*
 * Turns raw model output into one short line of text and then judges whether that line can be
 * shown. clean_answer strips the echoed prompt, keeps what follows the answer mark, collapses
 * white space and cuts the length. usable_answer expects that cleaned form and refuses text that
 * is missing, short, heavy with markup, repeating or echoing. Nothing is kept between calls.
 */
#include "core/explainer/model_answer.h"

#include <array>
#include <cctype>

#include "common/text.h"

namespace kiv::explainer {
namespace {

constexpr std::string_view ANSWER_MARK = "Answer:";
// With the three dots added after the cut this gives 320, the value of MAX_ANSWER_CHARACTERS, so
// the two must change together.
constexpr std::size_t CUT_CHARACTERS = 317;
constexpr std::size_t MIN_CHARACTERS = 24;
constexpr std::size_t MIN_LETTERS = 18;
constexpr std::size_t MAX_MARKUP_SIGNS = 2;
constexpr std::size_t LOOP_RUN = 7;

// Lower-cased, any of these means the model echoed the prompt or looped.
constexpr std::array<std::string_view, 7> ECHOES = {"click the link to the link",
                                                    "explain this blocked",
                                                    "only use these facts",
                                                    "do not invent",
                                                    "answer:",
                                                    "domain:",
                                                    "category:"};

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// What follows the first "Answer:", trimmed; the text itself when it has none.
std::string after_answer_mark(const std::string& text) {
    const auto mark = text.find(ANSWER_MARK);
    return mark == std::string::npos ? text : trim(text.substr(mark + ANSWER_MARK.size()));
}

std::string collapse_space(std::string_view text) {
    std::string out;
    bool in_space = false;
    for (const char c : text) {
        if (ascii_space(c)) {
            // A run is only remembered here and written as one space before the next visible
            // character, so runs at either end vanish: " a \n b " becomes "a b".
            in_space = true;
            continue;
        }
        if (in_space && !out.empty()) out += ' ';
        in_space = false;
        out += c;
    }
    return out;
}

// Unicode's letter class approximated without its tables: ASCII letters, the letters of the
// Latin-1 block, every code point of the alphabetic scripts below the punctuation and symbol
// blocks, and kana, CJK and Hangul.
bool letter(char32_t c) {
    if (c < 0x80) return std::isalpha(static_cast<unsigned char>(c)) != 0;
    // 0xD7 and 0xF7 are the multiplication and division signs, the two non-letters among the
    // Latin-1 letters.
    if (c < 0xC0 || c == 0xD7 || c == 0xF7) return false;
    return c < 0x2000 || (c >= 0x3040 && c < 0xD800);
}

}  // namespace

std::optional<std::string> clean_answer(std::string_view text,
                                        std::optional<std::string_view> prompt) {
    std::string out = trim(text);
    if (prompt) {
        const std::string_view whole = *prompt;
        const std::string_view before_mark = whole.substr(0, whole.find(ANSWER_MARK));
        // The whole prompt is tried before its shorter start, which would otherwise match first
        // and leave the rest of the echo behind. Every round also cuts through one more "Answer:",
        // so "Answer: Answer: x" ends as "x". An empty echo matches and removes nothing.
        for (const std::string_view prefix : {whole, trim_view(whole), before_mark}) {
            const std::string_view echo = trim_view(prefix);
            if (out.starts_with(echo)) out = trim(std::string_view(out).substr(echo.size()));
            out = after_answer_mark(out);
        }
    }
    out = collapse_space(out);
    if (out.empty()) return std::nullopt;
    if (utf8_length(out) > MAX_ANSWER_CHARACTERS)
        out = std::string(trim_view(utf8_prefix(out, CUT_CHARACTERS))) + "...";
    return out;
}

bool usable_answer(const std::optional<std::string>& text) {
    if (!text || utf8_length(*text) < MIN_CHARACTERS) return false;
    std::size_t pipes = 0, angles = 0, letters = 0, run = 0;
    char32_t previous = 0;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const char32_t c = next_code_point(rest);
        pipes += c == U'|';
        angles += c == U'<';
        letters += letter(c);
        // Six equal characters in a row pass and the seventh rejects the text.
        run = c == previous ? run + 1 : 1;
        previous = c;
        if (run >= LOOP_RUN) return false;
    }
    if (pipes > MAX_MARKUP_SIGNS || angles > MAX_MARKUP_SIGNS || letters < MIN_LETTERS)
        return false;
    // Text cleaned without a prompt still has its "Answer:" and is refused here.
    const std::string lowered = to_lower_ascii(*text);
    for (const std::string_view echo : ECHOES) {
        if (lowered.find(echo) != std::string::npos) return false;
    }
    return true;
}

}  // namespace kiv::explainer
