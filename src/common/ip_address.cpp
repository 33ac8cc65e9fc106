#include "common/ip_address.h"

#include <algorithm>
#include <string>

namespace kiv {
namespace ip = boost::asio::ip;
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Four decimal parts of 0 to 255, "0" the only one that starts with a zero.
std::optional<ip::address_v4::bytes_type> ipv4_bytes(std::string_view text) {
    ip::address_v4::bytes_type bytes{};
    std::size_t at = 0;
    for (std::size_t part = 0; part < bytes.size(); ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.') return std::nullopt;
            ++at;
        }
        const std::size_t start = at;
        int value = 0;
        while (at < text.size() && is_digit(text[at]) && at - start < 3)
            value = value * 10 + (text[at++] - '0');
        const std::size_t digits = at - start;
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
        bytes[part] = static_cast<unsigned char>(value);
    }
    if (at != text.size()) return std::nullopt;
    return bytes;
}

// The address part of an IPv6 text (no scope) has the strict form.
bool ipv6_form(std::string_view text) {
    int units = 0;  // 16-bit groups written; an IPv4 tail counts two
    bool gap = false;
    std::size_t at = 0;
    if (text.starts_with("::")) {
        gap = true;
        at = 2;
        if (at == text.size()) return true;
    } else if (text.empty() || text.front() == ':') {
        return false;
    }
    for (;;) {
        std::size_t end = at;
        while (end < text.size() && is_hex(text[end])) ++end;
        if (end < text.size() && text[end] == '.') {
            if (!ipv4_bytes(text.substr(at))) return false;
            units += 2;
            break;
        }
        if (end == at || end - at > 4) return false;
        ++units;
        if (end == text.size()) break;
        if (text[end] != ':') return false;
        if (end + 1 < text.size() && text[end + 1] == ':') {
            if (gap) return false;
            gap = true;
            at = end + 2;
            if (at == text.size()) break;
        } else {
            at = end + 1;
            if (at == text.size()) return false;  // a lone ':' at the end
        }
    }
    return gap ? units <= 7 : units == 8;
}

}  // namespace

std::optional<ip::address_v4> parse_ipv4(std::string_view text) {
    const auto bytes = ipv4_bytes(text);
    if (!bytes) return std::nullopt;
    return ip::address_v4(*bytes);
}

std::optional<ip::address_v6> parse_ipv6(std::string_view text) {
    const std::size_t percent = text.find('%');
    if (!ipv6_form(text.substr(0, percent))) return std::nullopt;
    if (percent != std::string_view::npos) {
        // A scope is an interface's name or number: never empty, no blank or control character.
        const std::string_view scope = text.substr(percent + 1);
        if (scope.empty() || std::any_of(scope.begin(), scope.end(), [](char c) {
                return static_cast<unsigned char>(c) <= ' ' || c == '\x7f';
            }))
            return std::nullopt;
    }
    // The form is checked; the system's parser gives the value and reads the scope.
    boost::system::error_code ec;
    const ip::address_v6 address = ip::make_address_v6(std::string(text), ec);
    if (ec) return std::nullopt;
    return address;
}

std::optional<ip::address> parse_ip(std::string_view text) {
    if (text.find(':') == std::string_view::npos) {
        if (const auto v4 = parse_ipv4(text)) return ip::address(*v4);
        return std::nullopt;
    }
    if (const auto v6 = parse_ipv6(text)) return ip::address(*v6);
    return std::nullopt;
}

}  // namespace kiv
