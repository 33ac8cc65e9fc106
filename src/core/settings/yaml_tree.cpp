/*
 * Turns YAML text into one Json value: yaml-cpp builds a node tree, then a Converter walks it
 * recursively and copies the nodes out. The text is first checked for characters that YAML does
 * not allow, and failures leave as one kind of refused status. Plain scalars go through the
 * resolve functions in turn, where an empty optional means "not this type" and text is the last
 * resort. Explicit int and float tags use the same functions but turn a mismatch into an error. A
 * Converter keeps its node count and first error through the walk, so each one serves a single
 * document.
 */
#include "core/settings/yaml_tree.h"

#include <charconv>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "common/text.h"

namespace kiv::core {
namespace {

// Nesting beyond this fails the parse; it also ends an alias that refers to itself.
constexpr int MAX_DEPTH = 64;
// Aliases are copied out into plain values, so a few nested aliases could grow without bound.
constexpr long MAX_NODES = 200000;

// The "!!" shorthand expands to this prefix: "!!int" arrives as "tag:yaml.org,2002:int", and what
// follows the prefix is the kind.
constexpr std::string_view STANDARD_TAG = "tag:yaml.org,2002:";
constexpr std::string_view PLAIN_TAG = "?";     // yaml-cpp's mark of an untagged plain node
constexpr std::string_view NON_SPECIFIC = "!";  // quoted scalars and "! " nodes

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_binary(char c) { return c == '0' || c == '1'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects a character that is_hex accepts, so the digits must be checked before they are read; 'f'
// gives 15.
unsigned digit_value(char c) {
    if (is_digit(c)) return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

// Digits of one class with '_' allowed between them, at least one digit.
bool digits_of(std::string_view s, bool (*digit)(char)) {
    bool any = false;
    for (char c : s) {
        if (c == '_') continue;
        if (!digit(c)) return false;
        any = true;
    }
    // Empty text and text made of underscores alone end here without a digit and are refused.
    return any;
}

struct Signed {
    bool negative = false;
    std::string_view body;
};

// Takes off at most one sign and leaves the rest unchecked: "-5" gives {true, "5"}, and a lone "-"
// gives an empty body. The body is a view into the argument, so that text must outlive it.
Signed split_sign(std::string_view s) {
    if (!s.empty() && (s.front() == '+' || s.front() == '-'))
        return {s.front() == '-', s.substr(1)};
    return {false, s};
}

// An integer magnitude kept exact while it fits 64 bits, and as a double beyond.
struct Magnitude {
    bool fits = true;
    std::uint64_t exact = 0;
    double approx = 0;

    void push(std::uint64_t base, std::uint64_t digit) {
        // Kept up for every digit, even while the exact value fits, because the switch to the
        // double can come at any later digit.
        approx = approx * static_cast<double>(base) + static_cast<double>(digit);
        if (!fits) return;
        // Tested before multiplying, since unsigned overflow would wrap silently. In base 10 with
        // exact at 1844674407370955161, a digit 5 still gives 18446744073709551615, the largest
        // value, while a digit 6 clears fits. From then on exact is stale and only approx counts.
        if (exact > (std::numeric_limits<std::uint64_t>::max() - digit) / base) {
            fits = false;
        } else {
            exact = exact * base + digit;
        }
    }
};

Magnitude read_digits(std::string_view digits, unsigned base) {
    Magnitude m;
    for (char c : digits) {
        if (c != '_') m.push(base, digit_value(c));
    }
    return m;
}

// Prefers int64, then uint64 for larger positive values, then a double. So 9223372036854775808
// stays exact as an unsigned number, while -9223372036854775809 becomes a double.
Json signed_value(bool negative, const Magnitude& m) {
    constexpr auto int64_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (m.fits) {
        if (!negative && m.exact <= int64_max) return static_cast<std::int64_t>(m.exact);
        if (!negative) return m.exact;
        // The negative range reaches one further than the positive one. Subtracting in unsigned
        // arithmetic is defined for 9223372036854775808 too, and the cast then gives the lowest
        // int64; negating a signed value could overflow there.
        if (m.exact <= int64_max + 1) return static_cast<std::int64_t>(0 - m.exact);
    }
    return negative ? -m.approx : m.approx;
}

// Splits "1:30:05" into its parts; the first is digits with '_', the rest [0-5]?[0-9].
std::optional<std::vector<std::string_view>> base60_parts(std::string_view s,
                                                          bool last_may_have_fraction) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = s.find(':', start);
        parts.push_back(s.substr(start, colon == std::string_view::npos ? colon : colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    // A single part is no base 60 number. digits_of lets a '_' come first, so the first character
    // is tested apart and "_1:30" is refused.
    if (parts.size() < 2 || !digits_of(parts.front(), is_digit) ||
        !is_digit(parts.front().front())) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < parts.size(); ++i) {
        std::string_view part = parts[i];
        // A float must have its dot in the last part, and only the digits before the dot are held
        // to the range 0 to 59. Cutting the local view leaves the stored part whole, so the caller
        // still gets "30.5" from "1:30.5".
        if (i + 1 == parts.size() && last_may_have_fraction) {
            const std::size_t dot = part.find('.');
            if (dot == std::string_view::npos) return std::nullopt;
            const std::string_view fraction = part.substr(dot + 1);
            for (char c : fraction) {
                if (!is_digit(c) && c != '_') return std::nullopt;
            }
            part = part.substr(0, dot);
        }
        // An empty part matches neither form, so "1::05" is refused, and so is "1:60".
        const bool ok = (part.size() == 1 && is_digit(part[0])) ||
                        (part.size() == 2 && part[0] >= '0' && part[0] <= '5' && is_digit(part[1]));
        if (!ok) return std::nullopt;
    }
    return parts;
}

std::string without_underscores(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c != '_') out += c;
    }
    return out;
}

// Decimal text (digits, one '.', optional exponent) as a double; overflow gives infinity and
// underflow zero, as a YAML loader's float() does.
std::optional<double> decimal_double(std::string_view text) {
    const std::string digits = without_underscores(text);
    double value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first character it cannot use, so text read only in part, such as
    // "1.5x", is no number.
    if (end != digits.data() + digits.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves value untouched when the result is out of range, so the exponent's
        // sign tells the direction: "1.0e-400" gives 0 and "1.0e+400" gives infinity.
        const std::size_t e = digits.find_first_of("eE");
        const bool tiny = e != std::string::npos && e + 1 < digits.size() && digits[e + 1] == '-';
        return tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
}

// Reads an integer with an optional sign, choosing the base by its prefix: "0x1F" is 31, "0b101"
// is 5, "017" and "0o17" are both 15, and "1_000" is 1000. An empty optional is no error in
// itself; it lets the caller try the next type.
std::optional<Json> resolve_int(std::string_view text) {
    const auto [negative, body] = split_sign(text);
    if (body.empty()) return std::nullopt;
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'b' || body[1] == 'x' || body[1] == 'o')) {
        const std::string_view digits = body.substr(2);
        const char kind = body[1];
        if (kind == 'b' && digits_of(digits, is_binary))
            return signed_value(negative, read_digits(digits, 2));
        if (kind == 'x' && digits_of(digits, is_hex))
            return signed_value(negative, read_digits(digits, 16));
        if (kind == 'o' && digits_of(digits, is_octal))
            return signed_value(negative, read_digits(digits, 8));
        return std::nullopt;
    }
    if (body == "0") return Json(0);
    // A leading zero means octal, so "08" is no integer, and having no dot it ends as text when
    // plain. "0:30" is refused here as well, before base 60 is tried.
    if (body[0] == '0') {
        if (digits_of(body, is_octal)) return signed_value(negative, read_digits(body, 8));
        return std::nullopt;
    }
    if (!is_digit(body[0])) return std::nullopt;
    if (digits_of(body, is_digit)) return signed_value(negative, read_digits(body, 10));
    const auto parts = base60_parts(body, false);
    if (!parts) return std::nullopt;
    // Each further part multiplies by 60 and adds: "1:30:05" goes from 1 to 90 to 5405. Those
    // parts are at most 59, so their exact value always holds; only m can outgrow 64 bits.
    Magnitude m = read_digits(parts->front(), 10);
    for (std::size_t i = 1; i < parts->size(); ++i) {
        const Magnitude part = read_digits((*parts)[i], 10);
        m.push(60, part.exact);
    }
    return signed_value(negative, m);
}

// Optional "e" or "E", a required sign, then digits: the exponent form of YAML 1.1 floats.
bool exponent_ok(std::string_view s) {
    if (s.empty()) return true;
    // At least three characters, so that a digit follows the sign: "e+5" passes, "e5" and "e+" do
    // not.
    if ((s[0] != 'e' && s[0] != 'E') || s.size() < 3 || (s[1] != '+' && s[1] != '-')) return false;
    for (char c : s.substr(2)) {
        if (!is_digit(c)) return false;
    }
    return true;
}

// Every spelling accepted here has a dot, so a plain "1e5" stays text. So does "1.5e3", whose
// exponent lacks a sign, while "1.5e+3" is 1500.
std::optional<Json> resolve_float(std::string_view text) {
    if (text == ".nan" || text == ".NaN" || text == ".NAN")
        return Json(std::numeric_limits<double>::quiet_NaN());
    const auto [negative, body] = split_sign(text);
    const double sign = negative ? -1.0 : 1.0;
    if (body == ".inf" || body == ".Inf" || body == ".INF")
        return Json(sign * std::numeric_limits<double>::infinity());
    const std::size_t dot = body.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view whole = body.substr(0, dot);
    // A colon before the first dot means base 60: "1:30.5" starts at 1 and becomes 1 * 60 + 30.5 =
    // 90.5.
    if (whole.find(':') != std::string_view::npos) {
        const auto parts = base60_parts(body, true);
        if (!parts) return std::nullopt;
        double value = 0;
        for (const std::string_view part : *parts) {
            const auto number = decimal_double(part);  // the last part keeps its fraction
            if (!number) return std::nullopt;
            value = value * 60 + *number;
        }
        return Json(sign * value);
    }
    // "[0-9][0-9_]*.[0-9_]*" with a sign allowed, or ".[0-9_]+" without one.
    if (whole.empty() ? negative || text.front() == '+' : !is_digit(whole.front()))
        return std::nullopt;
    // Only the first character has been tested so far; this refuses the likes of "1a.5".
    if (!whole.empty() && !digits_of(whole, is_digit)) return std::nullopt;
    std::string_view rest = body.substr(dot + 1);
    // Finds the end of the fraction. What follows must be an exponent or nothing, which keeps
    // "1.2.3" as text.
    std::size_t fraction_end = 0;
    while (fraction_end < rest.size() &&
           (is_digit(rest[fraction_end]) || rest[fraction_end] == '_'))
        ++fraction_end;
    if (!exponent_ok(rest.substr(fraction_end))) return std::nullopt;
    const std::string_view fraction = rest.substr(0, fraction_end);
    // With no digit before the dot one is needed after it: ".5" is a float, a lone "." is not.
    if (whole.empty() && !digits_of(fraction, is_digit)) return std::nullopt;
    const auto value = decimal_double(body);
    if (!value) return std::nullopt;
    return Json(sign * *value);
}

// Matches these spellings exactly, so a plain "yEs", "y" or "n" stays text.
std::optional<bool> resolve_bool(std::string_view text) {
    static constexpr std::string_view yes[] = {"yes",  "Yes", "YES", "true", "True",
                                               "TRUE", "on",  "On",  "ON"};
    static constexpr std::string_view no[] = {"no",    "No",  "NO",  "false", "False",
                                              "FALSE", "off", "Off", "OFF"};
    for (std::string_view word : yes) {
        if (text == word) return true;
    }
    for (std::string_view word : no) {
        if (text == word) return false;
    }
    return std::nullopt;
}

bool is_null_word(std::string_view text) {
    return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

// Accepts any input: text that no type claims comes back unchanged as a string.
Json resolve_plain(std::string_view text) {
    if (is_null_word(text)) return nullptr;
    if (const auto b = resolve_bool(text)) return *b;
    if (auto i = resolve_int(text)) return std::move(*i);
    if (auto f = resolve_float(text)) return std::move(*f);
    return std::string(text);
}

// A float under an explicit !!float tag: any float or integer spelling.
std::optional<Json> tagged_float(std::string_view text) {
    if (auto f = resolve_float(text)) return f;
    // An integer spelling is widened to a double, so 3 gives 3.0 and 0x10 gives 16.0.
    if (auto i = resolve_int(text)) return Json(i->get<double>());
    // The last attempt takes what from_chars reads beyond the plain forms, such as "1e5", "inf" or
    // "nan". A leading '_' is refused first because decimal_double would strip it unnoticed. The
    // body is a view into lower, which therefore has to stay alive.
    const std::string lower = to_lower_ascii(text);
    const auto [negative, body] = split_sign(lower);
    if (body.empty() || body.front() == '_') return std::nullopt;
    const auto value = decimal_double(body);
    if (!value) return std::nullopt;
    return Json(negative ? -*value : *value);
}

class Converter {
public:
    // The error names the line of the innermost value that failed.
    bool convert(const YAML::Node& node, Json& out, int depth) {
        if (convert_node(node, out, depth)) return true;
        // The innermost failing call returns first and adds its line; located_ then keeps the
        // enclosing calls from adding theirs. yaml-cpp counts lines from 0, and a negative line
        // means no known position, which leaves the message without one.
        if (!located_ && node.Mark().line >= 0) {
            error_ = "line " + std::to_string(node.Mark().line + 1) + ": " + error_;
        }
        located_ = true;
        return false;
    }

    const std::string& error() const { return error_; }

private:
    bool convert_node(const YAML::Node& node, Json& out, int depth) {
        // The root is at depth 0, so 64 levels below it pass and the next one fails.
        if (depth > MAX_DEPTH) return fail("nesting too deep");
        // Counts visits, not distinct nodes: a value reached through two aliases is walked, copied
        // and counted twice. Mapping keys are not counted.
        if (++nodes_ > MAX_NODES) return fail("too many values");
        const std::string& tag = node.Tag();
        switch (node.Type()) {
            case YAML::NodeType::Null:
                out = nullptr;
                return true;
            case YAML::NodeType::Scalar:
                return scalar(tag, node.Scalar(), out);
            case YAML::NodeType::Sequence:
                if (!collection_tag(tag, "seq")) return fail("unsupported tag " + tag);
                return sequence(node, out, depth);
            case YAML::NodeType::Map:
                if (!collection_tag(tag, "map")) return fail("unsupported tag " + tag);
                return mapping(node, out, depth);
            default:
                return fail("undefined value");
        }
    }

    bool fail(std::string why) {
        if (error_.empty()) error_ = std::move(why);
        return false;
    }

    static bool collection_tag(std::string_view tag, std::string_view kind) {
        // "!!set" and "!!omap" share the standard prefix but name another kind, so they are
        // refused.
        return tag == PLAIN_TAG || tag == NON_SPECIFIC ||
               (tag.starts_with(STANDARD_TAG) && tag.substr(STANDARD_TAG.size()) == kind);
    }

    // A quoted "12" carries the tag "!" and stays text, while a plain 12 carries "?" and is typed
    // by its spelling. Under a standard tag the spelling must suit the kind: "!!str 12" is text,
    // and "!!int 1.5" fails the parse.
    bool scalar(std::string_view tag, const std::string& text, Json& out) {
        if (tag == PLAIN_TAG) {
            out = resolve_plain(text);
            return true;
        }
        if (tag == NON_SPECIFIC) {
            out = text;
            return true;
        }
        if (!tag.starts_with(STANDARD_TAG)) return fail("unsupported tag " + std::string(tag));
        const std::string_view kind = tag.substr(STANDARD_TAG.size());
        if (kind == "str") {
            out = text;
        } else if (kind == "null") {
            out = nullptr;
        } else if (kind == "bool") {
            // The tag allows any letter case, so "!!bool yEs" is true although a plain yEs is
            // text.
            const std::string lower = to_lower_ascii(text);
            if (lower != "yes" && lower != "no" && lower != "true" && lower != "false" &&
                lower != "on" && lower != "off") {
                return fail("not a bool: " + text);
            }
            out = lower == "yes" || lower == "true" || lower == "on";
        } else if (kind == "int") {
            auto value = resolve_int(text);
            if (!value) return fail("not an int: " + text);
            out = std::move(*value);
        } else if (kind == "float") {
            auto value = tagged_float(text);
            if (!value) return fail("not a float: " + text);
            out = std::move(*value);
        } else {
            return fail("unsupported tag " + std::string(tag));
        }
        return true;
    }

    bool sequence(const YAML::Node& node, Json& out, int depth) {
        // Set before the loop so that an empty sequence gives an empty array. After a failure out
        // holds the items read so far and must not be used.
        out = Json::array();
        for (const YAML::Node& item : node) {
            Json value;
            if (!convert(item, value, depth + 1)) return false;
            out.push_back(std::move(value));
        }
        return true;
    }

    // Keys become text. A "<<" key merges the mapping (or list of mappings) it names under the
    // mapping's own keys, the earlier of several merged mappings winning.
    bool mapping(const YAML::Node& node, Json& out, int depth) {
        std::vector<Json> merged;
        std::vector<std::pair<std::string, Json>> own;
        for (const auto& pair : node) {
            const YAML::Node& key = pair.first;
            std::string name;
            if (key.IsNull()) {
                name = "null";
            } else if (key.IsScalar()) {
                // The key's text is taken as written, without typing, so the keys 1 and "1" name
                // the same member.
                name = key.Scalar();
            } else {
                return fail("a key that is not a scalar");
            }
            Json value;
            if (!convert(pair.second, value, depth + 1)) return false;
            // A quoted "<<" carries the tag "!" and so remains an ordinary key.
            const bool merge_key =
                key.IsScalar() && name == "<<" &&
                (key.Tag() == PLAIN_TAG || key.Tag() == std::string(STANDARD_TAG) + "merge");
            if (!merge_key) {
                own.emplace_back(std::move(name), std::move(value));
            } else if (value.is_object()) {
                merged.push_back(std::move(value));
            } else if (value.is_array()) {
                // Stored in reverse, because later writes into out replace earlier ones. For [A,
                // B] with A {x: 1} and B {x: 2, y: 3}, B is written first and A then sets x to 1,
                // giving {x: 1, y: 3}.
                for (auto it = value.rbegin(); it != value.rend(); ++it) {
                    if (!it->is_object()) return fail("a merge of something that is not a mapping");
                    merged.push_back(std::move(*it));
                }
            } else {
                return fail("a merge of something that is not a mapping");
            }
        }
        out = Json::object();
        for (Json& part : merged) {
            for (auto& [name, value] : part.items()) out[name] = std::move(value);
        }
        // Written last, so own keys override merged ones wherever "<<" stood in the mapping; of
        // two equal own keys the later wins.
        for (auto& [name, value] : own) out[name] = std::move(value);
        return true;
    }

    long nodes_ = 0;
    std::string error_;
    bool located_ = false;
};

// Printable characters of YAML 1.1: tab, line breaks, and the printable Unicode ranges.
bool printable(char32_t cp) {
    return cp == 0x09 || cp == 0x0A || cp == 0x0D || (cp >= 0x20 && cp <= 0x7E) || cp == 0x85 ||
           (cp >= 0xA0 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Returns an empty string when the text passes, otherwise the first problem with its line. The
// loop ends only because next_code_point shortens text as it reads.
std::string check_text(std::string_view text) {
    constexpr char32_t replacement = 0xFFFD;
    int line = 1;
    while (!text.empty()) {
        const std::size_t before = text.size();
        const char32_t cp = next_code_point(text);
        // A real U+FFFD in the text is valid and takes three bytes in UTF-8, so this value counts
        // as a decoding failure only when a different number of bytes was consumed.
        if (cp == replacement && before - text.size() != 3)
            return "line " + std::to_string(line) + ": not UTF-8";
        if (!printable(cp))
            return "line " + std::to_string(line) + ": a character that is not printable";
        if (cp == '\n') ++line;
    }
    return {};
}

}  // namespace

Result<Json> parse_yaml(std::string_view text) {
    const auto refused = [](std::string detail) -> Result<Json> {
        return {Status::refused(std::string(NOT_YAML), std::move(detail)), nullptr};
    };
    if (std::string error = check_text(text); !error.empty()) return refused(std::move(error));
    try {
        const std::vector<YAML::Node> documents = YAML::LoadAll(std::string(text));
        if (documents.size() > 1) {
            std::string error = "more than one document";
            if (const int line = documents[1].Mark().line; line >= 0)
                error += "; the second begins on line " + std::to_string(line + 1);
            return refused(std::move(error));
        }
        Result<Json> tree;
        if (documents.empty()) return tree;
        Converter converter;
        // A failed walk can leave tree half filled; refused builds a fresh result with a null
        // value, so the partial tree is dropped.
        if (!converter.convert(documents.front(), tree.value, 0)) return refused(converter.error());
        return tree;
    } catch (const std::exception& e) {
        // "yaml-cpp: error at line 2, column 1: ..." reads better without the library's name.
        constexpr std::string_view library = "yaml-cpp: ";
        const std::string_view what = e.what();
        // Copied into a string here because what is a view into the exception's own text.
        return refused(std::string(what.starts_with(library) ? what.substr(library.size()) : what));
    }
}

}  // namespace kiv::core
