/*
 * Looks up and replaces request headers in a plain list, where names may repeat and differ in
 * case.
 */
#include "dashboard/http_call.h"

#include "common/text.h"

namespace kiv::dashboard {

void replace_header(Headers& headers, std::string_view name, std::string value) {
    // name must not point into headers, as matching entries are erased before it is copied.
    std::erase_if(headers, [name](const auto& entry) { return iequals_ascii(entry.first, name); });
    headers.emplace_back(std::string(name), std::move(value));
}

std::optional<std::string> header_value(const Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (iequals_ascii(key, name)) return value;
    return std::nullopt;
}

}  // namespace kiv::dashboard
