#include "common/host_name.h"

#include <algorithm>

#include "common/text.h"

namespace kiv {

std::string normalize_host(std::string_view host) {
    std::string_view trimmed = trim_view(host);
    while (!trimmed.empty() && trimmed.back() == '.') trimmed.remove_suffix(1);
    return to_lower_ascii(trimmed);
}

std::string_view strip_www(std::string_view host) {
    if (host.size() > 4 && host.substr(0, 4) == "www.") host.remove_prefix(4);
    return host;
}

bool is_pac_safe(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    });
}

}  // namespace kiv
