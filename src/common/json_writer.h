// Writes JSON in the exact text forms Kiv's files, hashes and replies use.
// One writer with options, so a number or a string is never formatted two ways.
// Pure functions; safe from any thread.
#pragma once

#include <string>

#include "common/json.h"

namespace kiv {

struct JsonStyle {
    int indent = -1;                    // spaces per level; -1 writes everything on one line
    const char* item_separator = ", ";  // between members and items (on one line)
    const char* key_separator = ": ";
    bool ascii_only = false;  // escape every character outside space..tilde as \uXXXX
    bool sort_keys = false;   // members in ascending byte order at every level
};

// The state file: two-space indent, non-ASCII escaped, keys in stored order.
inline constexpr JsonStyle STATE_FILE_JSON{.indent = 2,
                                           .item_separator = ",",
                                           .key_separator = ": ",
                                           .ascii_only = true,
                                           .sort_keys = false};
// The details text of stored events: sorted keys, ", " and ": ", non-ASCII kept.
inline constexpr JsonStyle DETAILS_JSON{.indent = -1,
                                        .item_separator = ", ",
                                        .key_separator = ": ",
                                        .ascii_only = false,
                                        .sort_keys = true};
// Canonical JSON, the bytes that are hashed and signed: sorted, compact, ASCII only.
inline constexpr JsonStyle CANONICAL_JSON{.indent = -1,
                                          .item_separator = ",",
                                          .key_separator = ":",
                                          .ascii_only = true,
                                          .sort_keys = true};
// Compact replies and small texts: stored order, ", " and ": ", non-ASCII kept.
inline constexpr JsonStyle REPLY_JSON{.indent = -1,
                                      .item_separator = ", ",
                                      .key_separator = ": ",
                                      .ascii_only = false,
                                      .sort_keys = false};

std::string write_json(const Json& value, const JsonStyle& style);

inline std::string canonical_json(const Json& value) { return write_json(value, CANONICAL_JSON); }

// A double as its shortest text that reads back the same: ".0" on whole values, exponent form
// below 1e-4 and from 1e16 ("1e-05", "1e+16"), "NaN" and "Infinity" for the special values.
std::string format_double(double value);

}  // namespace kiv
