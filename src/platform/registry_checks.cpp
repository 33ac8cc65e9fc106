/*
 * Every check stops at the first fault and returns it as an invalid_parameter status with a short
 * reason. Key names, value names and string data share one text test, and name lengths are taken
 * with utf8_length rather than size(). Nothing here keeps state, so the functions can be called in
 * any order.
 */
#include "platform/registry_checks.h"

#include "common/text.h"

namespace kiv::platform::registry_checks {
namespace {

constexpr std::size_t MAX_KEY_NAME = 255;
constexpr std::size_t MAX_VALUE_NAME = 16383;

Status bad_parameter(std::string detail) {
    return Status::failure(ErrorCode::invalid_parameter, std::move(detail));
}

// Text passes only if to_valid_utf8 leaves it unchanged, so malformed bytes are refused, not
// silently repaired. NUL is looked for separately because it is valid UTF-8.
bool clean_text(std::string_view text) {
    return text.find('\0') == std::string_view::npos && to_valid_utf8(text) == text;
}

}  // namespace

Result<std::vector<std::string>> split_path(std::string_view key) {
    Result<std::vector<std::string>> out;
    // Without this return the loop would refuse "" as an empty key name.
    if (key.empty()) return out;
    std::size_t start = 0;
    // For "A\B" the first pass takes "A" and moves start to 2; the second finds no backslash and
    // takes the rest. A leading, doubled or trailing backslash yields an empty part, so the whole
    // path is refused.
    while (true) {
        const std::size_t end = key.find('\\', start);
        const std::string_view part =
            key.substr(start, end == std::string_view::npos ? key.size() - start : end - start);
        if (part.empty()) return {bad_parameter("empty key name in path"), {}};
        if (utf8_length(part) > MAX_KEY_NAME)
            return {bad_parameter("key name longer than 255 characters"), {}};
        if (!clean_text(part)) return {bad_parameter("key name is not valid text"), {}};
        out.value.emplace_back(part);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

Status check_value_name(std::string_view name) {
    if (utf8_length(name) > MAX_VALUE_NAME || !clean_text(name))
        return bad_parameter("bad value name");
    return {};
}

Status check_value(const RegValue& value) {
    switch (value.type) {
        case ValueType::string:
        case ValueType::expand_string:
            if (!clean_text(value.data)) return bad_parameter("string value is not valid text");
            return {};
        case ValueType::multi_string:
            // Empty items before the last are accepted: {"a", "", "b"} passes, {"a", ""} does not.
            for (const std::string& item : value.strings) {
                if (!clean_text(item)) return bad_parameter("string value is not valid text");
            }
            // The system's list ends in an empty item, so a list's own last one cannot be empty.
            if (!value.strings.empty() && value.strings.back().empty())
                return bad_parameter("an empty last item would read as the end of the list");
            return {};
        case ValueType::dword:
            // 0xFFFFFFFF is the largest number accepted; 0x100000000 is refused rather than cut to
            // 0.
            if (value.number > 0xFFFFFFFFull) return bad_parameter("dword value above 32 bits");
            return {};
        case ValueType::binary:
        case ValueType::qword:
            return {};
    }
    return bad_parameter("unknown value type");
}

Status missing_key() { return Status::failure(ErrorCode::file_not_found, "no such key"); }

Status missing_value() { return Status::failure(ErrorCode::file_not_found, "no such value"); }

RegValue normalized(const RegValue& value) {
    // Members not copied below keep their defaults, so stray data in a dword is dropped.
    RegValue out{value.type};
    switch (value.type) {
        case ValueType::string:
        case ValueType::expand_string:
        case ValueType::binary:
            out.data = value.data;
            break;
        case ValueType::dword:
        case ValueType::qword:
            out.number = value.number;
            break;
        case ValueType::multi_string:
            out.strings = value.strings;
            break;
    }
    return out;
}

}  // namespace kiv::platform::registry_checks
