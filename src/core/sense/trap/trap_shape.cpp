/*
 * Builds shapes from looks or stored JSON, compares them and writes them out as JSON or as a key.
 * Everything rests on `plain`: the two builders return its result, and the comparing and writing
 * functions apply it again, because the fields are public and a caller may have filled them
 * directly. `shape_key` and `json_text` both start from `to_json`, so shapes with equal plain
 * fields get equal keys and texts. Tables of member pointers drive the loops over text fields,
 * while `learned` and `intents` are handled by hand in each step.
 */
#include "core/sense/trap/trap_shape.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <utility>

#include "common/crypto.h"
#include "common/json_writer.h"
#include "common/text.h"

namespace kiv::sense {
namespace {

constexpr std::string_view UNSEEN = "could_not_see";
// Kept of a long key's text before the hash of the whole text.
constexpr std::size_t HASHED_KEY_PREFIX = 160;

// The match is exact: text of blanks only, or the marker in another case, counts as plain.
bool plain_text(const std::string& value) { return !value.empty() && value != UNSEEN; }

// The text fields by name, in record order.
using TextField = std::pair<const char*, std::string TrapShape::*>;
// A text field added here is read, cleaned, compared and written by the loops below; only
// `TrapShape::of` needs its own line for it.
constexpr std::array<TextField, 9> LEADING_TEXT = {{
    {"source", &TrapShape::source},
    {"how", &TrapShape::how},
    {"ask", &TrapShape::ask},
    {"audience", &TrapShape::audience},
    {"why_place", &TrapShape::why_place},
    {"why_link", &TrapShape::why_link},
    {"hide", &TrapShape::hide},
    {"error", &TrapShape::error},
    {"status", &TrapShape::status},
}};
// Kept apart because `learned` comes before these in the record. `to_json` names them one by one,
// as `intents` stands between `niche` and `functions`, so a field added here needs a line there
// too.
constexpr std::array<TextField, 3> TRAILING_TEXT = {{
    {"niche", &TrapShape::niche},
    {"functions", &TrapShape::functions},
    {"page_stack_hint", &TrapShape::page_stack_hint},
}};

// In a list the quote must be escaped too: the single item a', 'b would otherwise read just like
// the two items a and b.
void escape_into(std::string& out, std::string_view value, bool in_list) {
    for (const char c : value) {
        if (c == '\\' || c == '|' || (in_list && c == '\'')) out += '\\';
        out += c;
    }
}

// A missing or null member is fine and leaves `out` as it was; false means a wrong type, on which
// `from_json` gives up the whole object.
bool read_text(const Json& object, const char* name, std::string& out) {
    const Json* value = find_member(object, name);
    if (value == nullptr || value->is_null()) return true;
    if (!value->is_string()) return false;
    out = value->get<std::string>();
    return true;
}

}  // namespace

TrapShape TrapShape::of(const TrapLook& look) {
    TrapShape shape{.source = look.source,
                    .how = look.how,
                    .ask = look.ask,
                    .audience = look.audience,
                    .why_place = look.why_place,
                    .why_link = look.why_link,
                    .hide = look.hide,
                    .error = look.error,
                    .status = look.status,
                    .learned = look.learned,
                    .niche = look.niche,
                    .intents = look.intents,
                    .functions = look.functions,
                    .page_stack_hint = look.page_stack_hint};
    return shape.plain();
}

std::optional<TrapShape> TrapShape::from_json(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    TrapShape shape;
    for (const auto& [name, field] : LEADING_TEXT)
        if (!read_text(value, name, shape.*field)) return std::nullopt;
    for (const auto& [name, field] : TRAILING_TEXT)
        if (!read_text(value, name, shape.*field)) return std::nullopt;
    if (const Json* learned = find_member(value, "learned"); learned && !learned->is_null()) {
        if (!learned->is_boolean()) return std::nullopt;
        shape.learned = learned->get<bool>();
    }
    if (const Json* intents = find_member(value, "intents"); intents && !intents->is_null()) {
        if (!intents->is_array()) return std::nullopt;
        for (const Json& item : *intents) {
            if (!item.is_string()) return std::nullopt;
            shape.intents.push_back(item.get<std::string>());
        }
    }
    return shape.plain();
}

// `learned` and `intents` pass through unchanged, so even an empty string among the intents is
// kept. Applying this twice gives the same as once.
TrapShape TrapShape::plain() const {
    TrapShape out = *this;
    for (const auto& [name, field] : LEADING_TEXT)
        if (!plain_text(out.*field)) (out.*field).clear();
    for (const auto& [name, field] : TRAILING_TEXT)
        if (!plain_text(out.*field)) (out.*field).clear();
    if (out.hide == "tracker_outs") out.hide.clear();
    return out;
}

bool TrapShape::empty() const { return to_json().empty(); }

Json TrapShape::to_json() const {
    const TrapShape kept = plain();
    Json out = Json::object();
    for (const auto& [name, field] : LEADING_TEXT)
        if (!(kept.*field).empty()) out[name] = kept.*field;
    if (kept.learned) out["learned"] = true;
    if (!kept.niche.empty()) out["niche"] = kept.niche;
    if (!kept.intents.empty()) out["intents"] = kept.intents;
    if (!kept.functions.empty()) out["functions"] = kept.functions;
    if (!kept.page_stack_hint.empty()) out["page_stack_hint"] = kept.page_stack_hint;
    return out;
}

std::string TrapShape::json_text() const { return write_json(to_json(), REPLY_JSON); }

// An empty field of `part` asks for nothing: a part with only `ask` set fits any whole with that
// `ask`, whatever else it holds. A part with no plain field therefore fits every shape, which is
// why a caller should also look at `core_field_count`.
bool is_within(const TrapShape& part_raw, const TrapShape& whole_raw) {
    const TrapShape part = part_raw.plain();
    const TrapShape whole = whole_raw.plain();
    for (const auto& table :
         {std::span<const TextField>(LEADING_TEXT), std::span<const TextField>(TRAILING_TEXT)})
        for (const auto& [name, field] : table)
            if (!(part.*field).empty() && part.*field != whole.*field) return false;
    if (part.learned && !whole.learned) return false;
    // Intents compare as whole lists, order included: [a] is not within [a, b].
    return part.intents.empty() || part.intents == whole.intents;
}

int core_field_count(const TrapShape& raw) {
    const TrapShape shape = raw.plain();
    int count = 0;
    for (const std::string* value :
         {&shape.ask, &shape.how, &shape.hide, &shape.audience, &shape.why_link, &shape.why_place})
        if (!value->empty()) ++count;
    return count;
}

// Keys are stored and looked up by equality, so a change to this format would stop old rows from
// matching. For example, `how` = popup and `ask` = card give ask:card|how:popup.
std::string shape_key(const TrapShape& shape) {
    const Json fields = shape.to_json();
    std::vector<std::string> names;
    for (const auto& [name, value] : fields.items()) names.push_back(name);
    // Sorting makes the key independent of the order in which the JSON object holds its members.
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) {
        const Json& value = fields[name];
        if (!text.empty()) text += '|';
        text += name;
        text += ':';
        if (value.is_string()) {
            escape_into(text, value.get_ref<const std::string&>(), false);
        } else if (value.is_boolean()) {
            // False never gets here, since `to_json` leaves it out.
            text += "True";
        } else {
            text += '[';
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (i > 0) text += ", ";
                text += '\'';
                escape_into(text, value[i].get_ref<const std::string&>(), true);
                text += '\'';
            }
            text += ']';
        }
    }
    // The limit counts characters: 240 stay as written, 241 are hashed. The result is then at most
    // 160 + 2 + 64 = 226 characters. It cannot equal a written key, where an unescaped "|" is
    // followed by a field name and never by "#".
    if (utf8_length(text) <= SHAPE_KEY_TEXT_MAX) return text;
    return utf8_prefix(text, HASHED_KEY_PREFIX) + "|#" + sha256_hex(text);
}

}  // namespace kiv::sense
