#include "core/tissue/device_hide.h"

#include "common/host_name.h"
#include "common/text.h"

namespace kiv::tissue {

std::string device_site_key(std::string_view text) {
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
    std::string host = normalize_host(rest);
    return std::string(strip_www(host));
}

bool hosts_match(std::string_view site, std::string_view listed) {
    return is_host_under(device_site_key(site), device_site_key(listed));
}

std::vector<SiteHide> list_hides() { return {}; }

HideResult remove_hide(std::string_view) { return {.error = "Site not on your hide list"}; }

}  // namespace kiv::tissue
