#include "core/tissue/device_hide.h"

#include "common/host_name.h"
#include "common/text.h"

namespace kiv::tissue {

std::string normalize_host(std::string_view text) {
    std::string_view rest = trim_view(text);
    if (const std::size_t scheme = rest.find("://"); scheme != std::string_view::npos)
        rest.remove_prefix(scheme + 3);
    if (const std::size_t end = rest.find_first_of("/?#"); end != std::string_view::npos)
        rest = rest.substr(0, end);
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        rest = close == std::string_view::npos ? rest.substr(1) : rest.substr(1, close - 1);
    } else if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
        rest = rest.substr(0, colon);
    }
    std::string host = kiv::normalize_host(rest);
    return std::string(strip_www(host));
}

bool hosts_match(std::string_view site, std::string_view listed) {
    const std::string a = normalize_host(site);
    const std::string b = normalize_host(listed);
    if (a.empty() || b.empty()) return false;
    return a == b || (a.size() > b.size() && a.ends_with(b) && a[a.size() - b.size() - 1] == '.');
}

std::vector<SiteHide> list_hides() { return {}; }

}  // namespace kiv::tissue
