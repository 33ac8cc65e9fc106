// Text tests and joins the voice library's pickers share. Internal to the library.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace kiv::voice::voice_text {

inline bool contains(std::string_view text, std::string_view piece) {
    return text.find(piece) != std::string_view::npos;
}

inline bool contains_any(std::string_view text, std::initializer_list<std::string_view> pieces) {
    for (auto piece : pieces) {
        if (contains(text, piece)) return true;
    }
    return false;
}

inline bool is_any_of(std::string_view word, std::initializer_list<std::string_view> words) {
    for (auto candidate : words) {
        if (word == candidate) return true;
    }
    return false;
}

inline std::string cat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (auto part : parts) out += part;
    return out;
}

// `text`, or `fallback` when it is empty.
inline std::string_view or_else(std::string_view text, std::string_view fallback) {
    return text.empty() ? fallback : text;
}

}  // namespace kiv::voice::voice_text
