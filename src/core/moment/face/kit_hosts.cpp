/*
 * Hosts and addresses are cut down to one comparable form, so that callers can match hosts as
 * plain strings. host_from_url completes a scheme-less address, has net::read_fetch_url parse it
 * and passes the host to norm_host, which settles the final form. link_authority and address_path
 * only slice the text they get. Nothing is kept between calls.
 */
#include "core/moment/face/kit_hosts.h"

#include "common/host_name.h"
#include "common/text.h"
#include "core/net/fetch_url.h"

namespace kiv::moment::page_face {

// The order matters: an address is replaced by its host before brackets are looked for, and end
// dots go before strip_www sees the name. Text that fails to parse stays as it is and still goes
// through the later steps.
std::string norm_host(std::string_view host) {
    std::string name = to_lower_ascii(trim_view(host));
    if (name.find("://") != std::string::npos) {
        const net::FetchUrl read = net::read_fetch_url(name);
        if (read.error.empty() && !read.host.empty()) name = read.host;
    }
    if (name.starts_with('[')) {
        if (const std::size_t end = name.find(']'); end != std::string::npos)
            name = name.substr(1, end - 1);
    }
    while (name.ends_with('.')) name.pop_back();
    return std::string(strip_www(name));
}

std::string host_from_url(std::string_view address) {
    const std::string_view text = trim_view(address);
    if (text.empty()) return {};
    std::string absolute;
    if (text.find("://") != std::string_view::npos) {
        absolute = text;
    } else if (text.starts_with("//")) {
        absolute = "https:" + std::string(text);
    } else if (text.find_first_of("/?") != std::string_view::npos) {
        absolute = "https://" + std::string(text);
    } else {
        return norm_host(text);
    }
    const net::FetchUrl read = net::read_fetch_url(absolute);
    if (!read.error.empty()) return {};
    return norm_host(read.host);
}

std::string_view link_authority(std::string_view link) {
    const std::size_t slashes = link.find("//");
    if (slashes == std::string_view::npos) return {};
    const std::string_view rest = link.substr(slashes + 2);
    return rest.substr(0, rest.find_first_of("/?#"));
}

bool same_site(std::string_view host, std::string_view other) {
    if (host.empty() || other.empty()) return false;
    return is_host_under(other, host) || is_host_under(host, other);
}

std::string address_path(std::string_view address) {
    const std::string_view text = trim_view(address);
    const std::size_t scheme = text.find("://");
    if (scheme == std::string_view::npos) return to_lower_ascii(text);
    std::string_view rest = text.substr(scheme + 3);
    const std::size_t slash = rest.find_first_of("/?#");
    if (slash == std::string_view::npos || rest[slash] != '/') return {};
    rest = rest.substr(slash);
    return to_lower_ascii(rest.substr(0, rest.find_first_of("?#")));
}

}  // namespace kiv::moment::page_face
