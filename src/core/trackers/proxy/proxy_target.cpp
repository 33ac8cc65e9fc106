#include "core/trackers/proxy/proxy_target.h"

#include <algorithm>
#include <charconv>

#include "common/ip_address.h"
#include "common/text.h"

namespace kiv::trackers {
namespace {

std::optional<int> port_number(std::string_view text) {
    int value = 0;
    if (text.empty()) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 65535)
        return std::nullopt;
    return value;
}

// What follows "http://" or "https://" in any case, or nothing for a target without either.
std::optional<std::string_view> after_scheme(std::string_view target) {
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (starts_with_ci(target, scheme)) return target.substr(scheme.size());
    }
    return std::nullopt;
}

// "host", "host:port" or "[v6]:port" with nothing else in it: no user part, path, white space
// or control byte, an IPv6 address only in brackets, a port only as a number.
std::optional<HostPort> read_authority(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::nullopt;
    }
    if (text.find_first_of("/?#@\\") != std::string_view::npos) return std::nullopt;
    std::string_view host = text;
    std::optional<std::string_view> port_text;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = text.substr(1, close - 1);
        if (!parse_ipv6(host)) return std::nullopt;
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
        if (!rest.empty()) port_text = rest.substr(1);
    } else if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port_text = text.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    int port = 80;
    // An empty port ("host:") is the default one.
    if (port_text && !port_text->empty()) {
        const std::optional<int> number = port_number(*port_text);
        if (!number) return std::nullopt;
        port = *number;
    }
    return HostPort{std::string(host), port};
}

}  // namespace

HostPort parse_host_port(std::string_view target, int default_port) {
    if (!target.empty() && target.front() == '[') {
        const auto close = target.find(']');
        if (close != std::string_view::npos) {
            HostPort out{std::string(target.substr(1, close - 1)), default_port};
            const std::string_view rest = target.substr(close + 1);
            if (!rest.empty() && rest.front() == ':')
                out.port = port_number(rest.substr(1)).value_or(default_port);
            return out;
        }
    }
    if (const auto colon = target.rfind(':'); colon != std::string_view::npos) {
        if (const auto port = port_number(target.substr(colon + 1)))
            return {std::string(target.substr(0, colon)), *port};
        return {std::string(target), default_port};
    }
    return {std::string(target), default_port};
}

std::optional<HostPort> plain_authority(std::string_view target,
                                        const std::vector<std::string_view>& host_headers) {
    if (host_headers.size() > 1) return std::nullopt;
    if (const std::optional<std::string_view> after = after_scheme(target)) {
        std::string_view authority = after->substr(0, after->find_first_of("/?#"));
        // "user@host": the host is after the user part, or a blocked host could hide behind one.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        return read_authority(authority);
    }
    const bool origin = (target.starts_with('/') && !target.starts_with("//")) || target == "*";
    if (!origin || host_headers.empty()) return std::nullopt;
    return read_authority(trim_view(host_headers.front()));
}

std::string host_header_value(const HostPort& authority) {
    // Appended piece by piece: g++ 12 takes `":" + std::to_string(...)` for an overlapping
    // copy when it inlines it (-Wrestrict, a false alarm that -Werror turns into a failure).
    const bool bracketed = authority.host.find(':') != std::string::npos;
    std::string out;
    if (bracketed) out += '[';
    out += authority.host;
    if (bracketed) out += ']';
    if (authority.port != 80) {
        out += ':';
        out += std::to_string(authority.port);
    }
    return out;
}

std::string origin_form(std::string_view target) {
    const std::optional<std::string_view> after = after_scheme(target);
    if (!after) return std::string(target);
    std::string_view rest = *after;
    const auto start = rest.find_first_of("/?#");
    rest = start == std::string_view::npos ? std::string_view() : rest.substr(start);
    rest = rest.substr(0, rest.find('#'));
    if (rest.starts_with('/')) return std::string(rest);
    std::string out = "/";  // appended, for the same g++ 12 false alarm as above
    out += rest;
    return out;
}

std::string safe_event_url(std::string_view target, std::string_view host) {
    std::string scheme = "http";
    std::string_view path = target;
    if (const auto sep = target.find("://");
        sep != std::string_view::npos && target.find_first_of("/?#") > sep) {
        scheme = to_lower_ascii(target.substr(0, sep));
        const std::string_view rest = target.substr(sep + 3);
        const auto slash = rest.find_first_of("/?#");
        path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    path = path.substr(0, path.find_first_of("?#"));
    std::string shown(host);
    if (shown.find(':') != std::string::npos) shown = "[" + shown + "]";
    // A target in neither form ("*", "abc") is still a path of this host, never part of it.
    return scheme + "://" + shown + (path.starts_with('/') ? "" : "/") + std::string(path);
}

TargetRule make_target_rule(const std::vector<std::string>& allowed, std::vector<int> own_ports) {
    TargetRule rule;
    for (const auto& text : allowed) {
        if (const auto address = parse_ip(trim(text))) rule.allowed.push_back(*address);
    }
    rule.own_ports = std::move(own_ports);
    return rule;
}

bool target_allowed(const TargetRule& rule, const boost::asio::ip::address& address, int port) {
    const auto& own = rule.own_addresses;
    const auto is_own = [&own](const boost::asio::ip::address& candidate) {
        return own && std::find(own->begin(), own->end(), candidate) != own->end();
    };
    // A translator or relay would hand a carried address of this machine back to it.
    const auto carried = carried_v4(address);
    const bool own_address = is_own(plain_address(address)) || (carried && is_own(*carried));
    if (!local_address(address) && !own_address) return true;
    if (std::find(rule.own_ports.begin(), rule.own_ports.end(), port) != rule.own_ports.end())
        return false;
    return std::find(rule.allowed.begin(), rule.allowed.end(), address) != rule.allowed.end();
}

}  // namespace kiv::trackers
