// IDNA 2003 host encoding: the ASCII (A-label) form of a host name. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv {

// ToASCII label by label in the IDNA 2003 manner (Unicode TR46 transitional mapping: "ß"
// becomes "ss", case folds, joiners vanish): non-ASCII labels become "xn--" A-labels, ASCII
// labels are lower-cased. nullopt when a label is empty, longer than 63 characters, or cannot
// be converted. The caller has already trimmed the name and removed its end dots.
std::optional<std::string> idna_to_ascii(std::string_view name);

// The Unicode form of an ASCII host: "xn--" labels decoded, other labels as they are. nullopt
// when a label cannot be decoded.
std::optional<std::string> idna_to_unicode(std::string_view ascii);

// The ASCII form of an already normalised name: unchanged when it is ASCII, else its A-label
// form, and only when that fails the name with its non-ASCII bytes dropped.
std::string ascii_host(std::string_view normalized);

// True when every byte is ASCII.
bool is_ascii(std::string_view text);

}  // namespace kiv
