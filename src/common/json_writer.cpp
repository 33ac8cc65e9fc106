/*
 * Turns a JSON value into text by walking it depth first and appending to one shared string.
 * Scalars are written at once; arrays and objects call the walk again one level deeper, and that
 * depth sets the indentation. Keys and string values share the same escaping, and finite floats
 * get the shortest digits that read back as the same number, laid out in plain or exponent form by
 * their size.
 */
#include "common/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace kiv {
namespace {

void append_hex4(std::string& out, unsigned value) {
    // The mask keeps the value to four hex digits, so six characters and the end zero fit.
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", value & 0xFFFFu);
    out += buf;
}

void write_string(std::string& out, std::string_view text, bool ascii_only) {
    out += '"';
    // The loop reads whole code points, so the text is made valid first. `rest` is always a tail
    // of `clean`, which the offsets below count on.
    const std::string clean = to_valid_utf8(text);
    std::string_view rest = clean;
    while (!rest.empty()) {
        const std::size_t before = rest.size();
        const char32_t cp = next_code_point(rest);
        switch (cp) {
            case '"':
                out += "\\\"";
                // This goes on with the while loop, past the general case after the switch.
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\f':
                out += "\\f";
                continue;
            default:
                break;
        }
        if (cp < 0x20) {
            append_hex4(out, cp);
        } else if (ascii_only && cp > 0x7E) {
            if (cp > 0xFFFF) {
                const char32_t v = cp - 0x10000;
                append_hex4(out, 0xD800 + (v >> 10));
                append_hex4(out, 0xDC00 + (v & 0x3FF));
            } else {
                append_hex4(out, cp);
            }
        } else {
            // Copy the code point's own bytes unchanged.
            const std::size_t used = before - rest.size();
            // In "aé" the second code point starts with before = 2 of 3 bytes, so 2 bytes are
            // copied from offset 1.
            out.append(clean, clean.size() - before, used);
        }
    }
    out += '"';
}

void newline(std::string& out, const JsonStyle& style, int depth) {
    out += '\n';
    out.append(static_cast<std::size_t>(style.indent * depth), ' ');
}

void write_value(std::string& out, const Json& value, const JsonStyle& style, int depth) {
    // An indent of 0 still breaks lines, only without leading spaces; a negative one adds no
    // breaks.
    const bool pretty = style.indent >= 0;
    const std::string_view item_sep = style.item_separator;
    switch (value.type()) {
        case Json::value_t::null:
            out += "null";
            return;
        case Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case Json::value_t::number_integer:
            out += std::to_string(value.get<std::int64_t>());
            return;
        // Kept apart from the signed case so that values above the int64 range print in full.
        case Json::value_t::number_unsigned:
            out += std::to_string(value.get<std::uint64_t>());
            return;
        case Json::value_t::number_float:
            out += format_double(value.get<double>());
            return;
        case Json::value_t::string:
            write_string(out, value.get_ref<const std::string&>(), style.ascii_only);
            return;
        case Json::value_t::array: {
            if (value.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const auto& item : value) {
                if (!first) out += item_sep;
                first = false;
                if (pretty) newline(out, style, depth + 1);
                write_value(out, item, style, depth + 1);
            }
            if (pretty) newline(out, style, depth);
            out += ']';
            return;
        }
        case Json::value_t::object: {
            if (value.empty()) {
                out += "{}";
                return;
            }
            // Iterators are sorted, not the members, because the value is const and keeps its own
            // order. Keys compare byte by byte, and nested objects are sorted too, as they get the
            // same style.
            std::vector<Json::const_iterator> members;
            members.reserve(value.size());
            for (auto it = value.begin(); it != value.end(); ++it) members.push_back(it);
            if (style.sort_keys) {
                std::sort(members.begin(), members.end(),
                          [](const auto& a, const auto& b) { return a.key() < b.key(); });
            }
            out += '{';
            bool first = true;
            for (const auto& it : members) {
                if (!first) out += item_sep;
                first = false;
                if (pretty) newline(out, style, depth + 1);
                write_string(out, it.key(), style.ascii_only);
                out += style.key_separator;
                write_value(out, it.value(), style, depth + 1);
            }
            if (pretty) newline(out, style, depth);
            out += '}';
            return;
        }
        // Neither kind has a JSON text form; null keeps the output well formed.
        case Json::value_t::binary:
        case Json::value_t::discarded:
            out += "null";
            return;
    }
}

}  // namespace

std::string format_double(double value) {
    // Handled first, because the steps below need digits and an 'e', which NaN and infinities
    // lack.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";

    // Shortest round-trip digits in scientific form, e.g. "-1.5e-05".
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    (void)ec;
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));

    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos)) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    // from_chars refuses a leading '+', so it is stepped over; a '-' is read as part of the
    // number.
    std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0),
                    sci.data() + sci.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    const int point = exponent + 1;  // digits are 0.DDD x 10^point
    // Plain form runs from 0.0001 up to just below 1e16: 0.0001 has point -3 and stays plain,
    // 0.00001 has point -4 and becomes "1e-05", and 1e16 has point 17 and becomes "1e+16".
    if (point <= -4 || point > 16) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        char exp_buf[16];
        std::snprintf(exp_buf, sizeof exp_buf, "e%c%02d", exponent < 0 ? '-' : '+',
                      std::abs(exponent));
        out += exp_buf;
    } else if (point <= 0) {
        // 0.00015 has digits "15" and point -3, so three zeros go in before the digits.
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // 1500 has digits "15" and point 4, so two zeros fill it up. The ".0" keeps it a float
        // when it is read back.
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
        out += ".0";
    } else {
        // 1234.5 has digits "12345" and point 4, so the dot goes after the fourth digit.
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    }
    return out;
}

std::string write_json(const Json& value, const JsonStyle& style) {
    std::string out;
    write_value(out, value, style, 0);
    return out;
}

}  // namespace kiv
