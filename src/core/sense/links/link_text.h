// Links in text: the first web link a text holds and the host of a link. Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::sense {

inline constexpr std::size_t PASTED_SCAN_CHARACTERS = 2000;

// The first web link of the text (a plain or secure web scheme and "://") with its path and
// query, the scheme lower-cased and trailing sentence marks left out; else, when the text holds
// "://" at all, its first word; else none. A bare host name is no link.
std::optional<std::string> url_from_text(std::string_view text);

// The host of a found link, lower case, read as a secure web link when it has no scheme; empty
// when it does not parse.
std::string link_host(std::string_view link);

}  // namespace kiv::sense
