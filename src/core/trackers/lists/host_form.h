// The host-name forms of the block lists: the IDNA A-label of a name and the host-name test.
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::trackers {

// ToASCII label by label in the IDNA 2003 manner (Unicode TR46 transitional mapping: "ß"
// becomes "ss", case folds, joiners vanish): non-ASCII labels become "xn--" A-labels, ASCII
// labels are lower-cased. nullopt when a label is empty, longer than 63 characters, or cannot
// be converted. The caller has already trimmed the name and removed its end dots.
std::optional<std::string> idna_to_ascii(std::string_view name);

// The ASCII form of an already normalised name: unchanged when it is ASCII, else its A-label
// form, and only when that fails the name with its non-ASCII bytes dropped.
std::string ascii_host(std::string_view normalized);

// True when every byte is ASCII.
bool is_ascii(std::string_view text);

// Non-empty, at most 253 characters, only a-z, 0-9, "." and "-", neither a dot nor a dash at
// either end. A single label passes.
bool valid_hostname(std::string_view name);

}  // namespace kiv::trackers
