#include "common/host_name.h"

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

}  // namespace kiv
