// The shape of a look: the look fields the trap memory learns and recalls, without the host.
// A plain record with its key and stored JSON text; pure functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "core/sense/trap/quick_look.h"

namespace kiv::sense {

// The fields of `TrapLook` but `host` and `forgotten`, in its order. Only plain fields are kept:
// a value that is empty, false or "could_not_see" is left out, and so is a `hide` of
// "tracker_outs".
struct TrapShape {
    std::string source;
    std::string how;
    std::string ask;
    std::string audience;
    std::string why_place;
    std::string why_link;
    std::string hide;
    std::string error;
    std::string status;
    bool learned = false;
    std::string niche;
    std::vector<std::string> intents;
    std::string functions;
    std::string page_stack_hint;

    // The shape of a look (its plain fields).
    static TrapShape of(const TrapLook& look);
    // A stored JSON object read back as plain fields; none when it is not an object or a field
    // has the wrong type. Members the record does not know are passed over.
    static std::optional<TrapShape> from_json(const Json& value);

    // This shape with its non-plain fields cleared.
    TrapShape plain() const;
    bool empty() const;  // no plain field
    // The plain fields in record order.
    Json to_json() const;
    // The stored text: record order, ", " and ": ", non-ASCII kept.
    std::string json_text() const;

    bool operator==(const TrapShape&) const = default;
};

// Whether every plain field of `part` is in `whole` with an equal value.
bool is_within(const TrapShape& part, const TrapShape& whole);

// How many of the core fields (`ask`, `how`, `hide`, `audience`, `why_link`, `why_place`) hold
// a plain value.
int core_field_count(const TrapShape& shape);

// Longest key kept as written; a longer one ends in a hash of its whole text instead of being
// cut, so two shapes never share a key.
inline constexpr std::size_t SHAPE_KEY_TEXT_MAX = 240;

// "name:value" for each plain field in ascending order of name, joined by "|". A list is written
// as its items in single quotes, separated by ", ", in "[" and "]". A "\", "|" (and in list
// items "'") inside a value is escaped with "\", so values can never pose as separators. Empty
// for a shape with no plain field.
std::string shape_key(const TrapShape& shape);

}  // namespace kiv::sense
