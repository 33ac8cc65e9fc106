/*
 * Reads typed values out of a JSON body or a query string and gathers the problems instead of
 * stopping at the first. A handler reads its fields, then asks ok(), and on failure returns
 * refusal(), a 422 listing what was recorded. A value handed back after a problem is just a
 * placeholder, so it must not be used before that check. Both readers share the converters below,
 * so body and query accept the same spellings.
 */
#include "dashboard/body_model.h"

#include <charconv>
#include <cmath>

#include "common/text.h"

namespace kiv::dashboard {
namespace {

// Takes 5, 5.0 and " 5 ", but not 5.5, true or the text "5.0", where parsing stops at the point.
std::optional<std::int64_t> read_whole(const Json& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The bound lies just under the largest 64-bit value, about 9.223e18, so the cast cannot
        // overflow.
        if (std::isfinite(number) && std::floor(number) == number && std::fabs(number) < 9.2e18)
            return static_cast<std::int64_t>(number);
        return std::nullopt;
    }
    if (value.is_string()) {
        const std::string text = trim(value.get<std::string>());
        std::int64_t number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        // The whole text must be used up: "12a" stops at the letter and is refused, as are an
        // empty text and a number too large for 64 bits.
        if (error == std::errc() && end == text.data() + text.size() && !text.empty())
            return number;
    }
    return std::nullopt;
}

std::optional<bool> read_flag(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        // Other integers, such as 2, fall through to no value rather than counting as true.
        if (number == 0 || number == 1) return number == 1;
    }
    if (value.is_string()) {
        const std::string text = to_lower_ascii(trim(value.get<std::string>()));
        if (text == "true" || text == "1" || text == "yes" || text == "on") return true;
        if (text == "false" || text == "0" || text == "no" || text == "off") return false;
    }
    return std::nullopt;
}

std::optional<double> read_number(const Json& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        const std::string text = trim(value.get<std::string>());
        double number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        // from_chars also parses "inf" and "nan", so the result must be tested as finite; "1e3"
        // passes as 1000.
        if (error == std::errc() && end == text.data() + text.size() && !text.empty() &&
            std::isfinite(number))
            return number;
    }
    return std::nullopt;
}

Json entry(std::string_view where, std::string_view name, std::string msg, std::string type) {
    Json item = Json::object();
    // Gives the place as a pair, for example ["body", "id"]. Problems with the body as a whole
    // carry an empty name.
    item["loc"] = Json::array({std::string(where), std::string(name)});
    item["msg"] = std::move(msg);
    item["type"] = std::move(type);
    return item;
}

ApiReply refusal_of(const Json& problems) {
    Json body = Json::object();
    // Here detail is a list of problems, while detail_reply puts plain text under the same key, so
    // a client has to expect both.
    body["detail"] = problems;
    return json_reply(body, 422);
}

// The text's length problem, if any.
std::optional<std::string> length_problem(const std::string& text, TextLimits limits) {
    // Counted with utf8_length rather than size(), which would count bytes and shorten the limit
    // for non-ASCII text.
    const std::size_t length = utf8_length(text);
    if (length < limits.min)
        return "Text must have at least " + std::to_string(limits.min) + " character" +
               (limits.min == 1 ? "" : "s");
    if (length > limits.max)
        return "Text must have at most " + std::to_string(limits.max) + " characters";
    return std::nullopt;
}

// Both ends are allowed: with limits 1 to 5, 1 and 5 pass while 0 and 6 are refused.
std::optional<std::string> range_problem(std::int64_t number, WholeLimits limits) {
    if (number < limits.min)
        return "Number must be greater than or equal to " + std::to_string(limits.min);
    if (number > limits.max)
        return "Number must be less than or equal to " + std::to_string(limits.max);
    return std::nullopt;
}

}  // namespace

BodyReader::BodyReader(std::string_view body, bool optional) {
    // A blank optional body records no problem, so the fields simply read as absent.
    if (optional && trim_view(body).empty()) return;
    const std::optional<Json> parsed = parse_json(body);
    if (!parsed) {
        problems_.push_back(entry("body", "", "The body is not valid JSON", "json_invalid"));
    } else if (!parsed->is_object()) {
        problems_.push_back(entry("body", "", "The body must be a JSON object", "object_type"));
    } else {
        object_ = *parsed;
    }
}

void BodyReader::problem(std::string_view name, std::string msg, std::string type) {
    problems_.push_back(entry("body", name, std::move(msg), std::move(type)));
}

// An explicit null counts as absent: {"id": null} is "Field required" for a required field and
// gives the fallback for an optional one. The pointer leads into object_, so it must not outlive
// the reader.
const Json* BodyReader::field(std::string_view name) {
    const Json* value = find_member(object_, name);
    return value != nullptr && !value->is_null() ? value : nullptr;
}

// No value can mean two things: absent, with nothing recorded, or wrong, with a problem recorded.
// The other maybe_ readers work the same way.
std::optional<std::string> BodyReader::maybe_text(std::string_view name, TextLimits limits) {
    const Json* value = field(name);
    if (value == nullptr) return std::nullopt;
    if (!value->is_string()) {
        problem(name, "Must be text", "string_type");
        return std::nullopt;
    }
    std::string text = value->get<std::string>();
    if (auto wrong = length_problem(text, limits)) {
        problem(name, *wrong, "string_length");
        return std::nullopt;
    }
    return text;
}

std::string BodyReader::text(std::string_view name, TextLimits limits) {
    // Absence is tested here because maybe_text accepts it silently.
    if (field(name) == nullptr) {
        problem(name, "Field required", "missing");
        return {};
    }
    return maybe_text(name, limits).value_or(std::string());
}

std::string BodyReader::text_or(std::string_view name, std::string fallback, TextLimits limits) {
    if (field(name) == nullptr) return fallback;
    // The fallback also stands in for a wrong value, but then a problem is on record. It is not
    // held to the limits itself.
    return maybe_text(name, limits).value_or(std::move(fallback));
}

bool BodyReader::flag(std::string_view name) {
    if (field(name) == nullptr) {
        problem(name, "Field required", "missing");
        return false;
    }
    return flag_or(name, false);
}

bool BodyReader::flag_or(std::string_view name, bool fallback) {
    return maybe_flag(name).value_or(fallback);
}

std::optional<bool> BodyReader::maybe_flag(std::string_view name) {
    const Json* value = field(name);
    if (value == nullptr) return std::nullopt;
    if (auto flag = read_flag(*value)) return *flag;
    problem(name, "Must be true or false", "bool_type");
    return std::nullopt;
}

std::int64_t BodyReader::whole(std::string_view name, WholeLimits limits) {
    if (field(name) == nullptr) {
        problem(name, "Field required", "missing");
        return 0;
    }
    // The field is present here, so 0 comes back only for a refused value, even where the limits
    // exclude 0.
    return whole_or(name, 0, limits);
}

std::int64_t BodyReader::whole_or(std::string_view name, std::int64_t fallback,
                                  WholeLimits limits) {
    return maybe_whole(name, limits).value_or(fallback);
}

std::optional<std::int64_t> BodyReader::maybe_whole(std::string_view name, WholeLimits limits) {
    const Json* value = field(name);
    if (value == nullptr) return std::nullopt;
    const std::optional<std::int64_t> number = read_whole(*value);
    if (!number) {
        problem(name, "Must be a whole number", "int_type");
        return std::nullopt;
    }
    if (auto wrong = range_problem(*number, limits)) {
        problem(name, *wrong, "number_range");
        return std::nullopt;
    }
    return number;
}

std::optional<Json> BodyReader::maybe_list(std::string_view name, std::size_t max_items) {
    const Json* value = field(name);
    if (value == nullptr) return std::nullopt;
    if (!value->is_array()) {
        problem(name, "Must be a list", "list_type");
        return std::nullopt;
    }
    // Only the list's length is limited; the items are handed on unchecked.
    if (value->size() > max_items) {
        problem(name, "List must have at most " + std::to_string(max_items) + " items", "too_long");
        return std::nullopt;
    }
    return *value;
}

double BodyReader::number_or(std::string_view name, double fallback) {
    const Json* value = field(name);
    if (value == nullptr) return fallback;
    if (auto number = read_number(*value)) return *number;
    problem(name, "Must be a number", "float_type");
    return fallback;
}

ApiReply BodyReader::refusal() const { return refusal_of(problems_); }

std::string QueryReader::text(std::string_view name, TextLimits limits) {
    std::optional<std::string> text = request_.query_value(name);
    // Just a missing parameter ends here; "?name=" arrives as empty text and is left to the length
    // limits.
    if (!text) {
        problems_.push_back(entry("query", name, "Field required", "missing"));
        return {};
    }
    if (auto wrong = length_problem(*text, limits)) {
        problems_.push_back(entry("query", name, *wrong, "string_length"));
        return {};
    }
    return std::move(*text);
}

// Records no problem and checks no length, so it can be const and the caller must limit the text
// itself.
std::string QueryReader::text_or(std::string_view name, std::string fallback) const {
    return request_.query_value(name).value_or(std::move(fallback));
}

std::int64_t QueryReader::whole_or(std::string_view name, std::int64_t fallback) {
    const std::optional<std::string> text = request_.query_value(name);
    if (!text) return fallback;
    // Query values are text, so wrapping one as a JSON string sends it through the string branch
    // of read_whole: "007" gives 7. No range is checked here.
    if (auto number = read_whole(Json(*text))) return *number;
    problems_.push_back(entry("query", name, "Must be a whole number", "int_type"));
    return fallback;
}

bool QueryReader::flag_or(std::string_view name, bool fallback) {
    const std::optional<std::string> text = request_.query_value(name);
    if (!text) return fallback;
    // An empty value, as in "?name=", matches none of the accepted words and is recorded as a
    // problem instead of taking the fallback silently.
    if (auto flag = read_flag(Json(*text))) return *flag;
    problems_.push_back(entry("query", name, "Must be true or false", "bool_type"));
    return fallback;
}

double QueryReader::number_or(std::string_view name, double fallback) {
    const std::optional<std::string> text = request_.query_value(name);
    if (!text) return fallback;
    if (auto number = read_number(Json(*text))) return *number;
    problems_.push_back(entry("query", name, "Must be a number", "float_type"));
    return fallback;
}

ApiReply QueryReader::refusal() const { return refusal_of(problems_); }

}  // namespace kiv::dashboard
