// Base64 in the three forms Kiv stores: standard with padding, URL-safe with padding and
// URL-safe without padding. Byte strings are carried in std::string. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv {

std::string base64_encode(std::string_view bytes);                  // standard, padded
std::string base64url_encode(std::string_view bytes, bool padded);  // URL-safe

// Strict decoders: only the form's alphabet, padding optional but correct when present.
std::optional<std::string> base64_decode(std::string_view text);
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace kiv
