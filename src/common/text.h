// Small text helpers shared by every subsystem: trimming, ASCII case, UTF-8 walking.
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

// Trims Unicode-agnostic ASCII white space (space, \t, \n, \r, \v, \f) from both ends.
std::string_view trim_view(std::string_view text);
std::string trim(std::string_view text);
// Each run of that white space as one space, trimmed.
std::string collapse_spaces(std::string_view text);

std::string to_lower_ascii(std::string_view text);
std::string to_upper_ascii(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);
bool starts_with_ci(std::string_view text, std::string_view prefix);

// Reads one code point from the front of `text` and advances it. Malformed bytes read as
// U+FFFD, one byte at a time, so a walk always ends.
char32_t next_code_point(std::string_view& text);

// `text` with every malformed UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// The first `count` code points of `text` (the whole text when it is shorter).
std::string utf8_prefix(std::string_view text, std::size_t count);

// Number of code points in `text`.
std::size_t utf8_length(std::string_view text);

void append_utf8(std::string& out, char32_t code_point);

}  // namespace kiv
