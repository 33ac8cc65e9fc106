/*
 * Searches the start of copied text for a tool name and for digit groups shaped like a session id,
 * then weighs them together with `rush`.
 */
#include "core/sense/pc/session_id_text.h"

#include <re2/re2.h>

namespace kiv::sense {
namespace {

constexpr std::size_t SAMPLE_CHARACTERS = 800;

// The first `count` characters of UTF-8 text, never cutting one in half.
std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool starts_character = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        // With a count of 2, "aéb" is cut at byte 3, where 'b' would be the third character; the
        // second byte of 'é' is not counted.
        if (starts_character && seen++ == count) return text.substr(0, i);
    }
    return text;
}

bool blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

}  // namespace

SessionIdLook clipboard_shape(std::string_view text, bool rush) {
    static const RE2 tool_word(
        "(?i)\\b(anydesk|teamviewer|rustdesk|ultraviewer|splashtop|remotepc|logmein|screenconnect)"
        "\\b");
    static const RE2 spaced_id("\\b\\d{3}\\s+\\d{3}\\s+\\d{3}\\b");
    // The word boundaries refuse longer runs, so eleven digits do not match. An unspaced id
    // matters only beside a tool word, even in a rush.
    static const RE2 plain_id("\\b\\d{9,10}\\b");

    const std::string_view sample = first_characters(text, SAMPLE_CHARACTERS);
    if (blank(sample)) return {};
    const bool spaced = RE2::PartialMatch(sample, spaced_id);
    const bool with_tool =
        RE2::PartialMatch(sample, tool_word) && (spaced || RE2::PartialMatch(sample, plain_id));
    if (with_tool || (spaced && rush)) return {.risky = true, .reason = "clipboard_remote_shape"};
    return {};
}

}  // namespace kiv::sense
