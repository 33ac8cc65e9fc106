#include "core/net/fetch_url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>

#include <boost/asio/ip/address.hpp>

#include "common/address_class.h"
#include "common/idna.h"
#include "common/ip_address.h"
#include "common/text.h"

namespace kiv::net {
namespace {

namespace ip = boost::asio::ip;

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextFree {
    void operator()(char* text) const { curl_free(text); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;

constexpr unsigned READ_FLAGS = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;

std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return {};
    const std::unique_ptr<char, TextFree> owned(text);
    return text;
}

bool has_part(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    const bool present = curl_url_get(url, part, &text, 0) == CURLUE_OK;
    curl_free(text);
    return present;
}

// Bytes a browser would repair or read in its own way, and which must never reach a request
// line: controls, spaces, DEL and backslashes.
bool has_refused_byte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F || c == '\\';
    });
}

// "http://", "https://", "ftp://": a scheme followed by the two slashes that start a host.
bool names_host(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    const std::string_view scheme = text.substr(0, colon);
    const bool scheme_shaped = std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
    const std::string_view rest = text.substr(colon + 1);
    return scheme_shaped && rest.starts_with("//") && rest.size() > 2 && rest[2] != '/';
}

bool is_number_label(std::string_view label) {
    if (label.empty()) return false;
    if (label.size() > 1 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X')) {
        return std::all_of(label.begin() + 2, label.end(),
                           [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    }
    return std::all_of(label.begin(), label.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// The host in the form every check compares, or empty when it is neither a name nor an address.
std::string checked_host(std::string_view raw) {
    if (raw.size() > 2 && raw.front() == '[' && raw.back() == ']') {
        const auto address = parse_ip(raw.substr(1, raw.size() - 2));
        return address ? plain_address(*address).to_string() : std::string();
    }
    std::string name = to_lower_ascii(raw);
    while (!name.empty() && name.back() == '.') name.pop_back();
    if (name.empty() || name.find_first_of("%[]:@") != std::string::npos) return {};
    const std::optional<std::string> ascii = idna_to_ascii(name);
    return ascii ? *ascii : std::string();
}

bool is_v4_literal(const std::string& host) { return parse_ipv4(host).has_value(); }

}  // namespace

FetchUrl read_fetch_url(std::string_view text) {
    FetchUrl out;
    if (has_refused_byte(text)) {
        out.error = "bad_url";
        return out;
    }
    if (!names_host(text)) {
        out.error = "no_host";
        return out;
    }
    UrlHandle parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(text).c_str(),
                                READ_FLAGS) != CURLUE_OK) {
        out.error = "bad_url";
        return out;
    }
    std::string host = checked_host(url_part(parsed.get(), CURLUPART_HOST));
    if (host.empty()) {
        out.error = "bad_url";
        return out;
    }
    const bool v6 = host.find(':') != std::string::npos;
    curl_url_set(parsed.get(), CURLUPART_HOST, (v6 ? "[" + host + "]" : host).c_str(), 0);
    curl_url_set(parsed.get(), CURLUPART_FRAGMENT, nullptr, 0);
    // Read once more, so that a name curl takes as an IPv4 address in another form (a trailing
    // dot hid it the first time) is vetted as the address it connects to.
    const std::string rebuilt = url_part(parsed.get(), CURLUPART_URL);
    if (curl_url_set(parsed.get(), CURLUPART_URL, rebuilt.c_str(), READ_FLAGS) != CURLUE_OK) {
        out.error = "bad_url";
        return out;
    }
    if (!v6) host = url_part(parsed.get(), CURLUPART_HOST);
    // A name ending in a number is an address in some reader's eyes: only a plain one passes.
    const std::size_t last_dot = host.rfind('.');
    const std::string_view last_label =
        std::string_view(host).substr(last_dot == std::string::npos ? 0 : last_dot + 1);
    if (!v6 && is_number_label(last_label) && !is_v4_literal(host)) {
        out.error = "bad_url";
        return out;
    }
    out.scheme = to_lower_ascii(url_part(parsed.get(), CURLUPART_SCHEME));
    out.host = std::move(host);
    const std::string port = url_part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    out.port = port.empty() ? 0 : std::atoi(port.c_str());
    out.credentials =
        has_part(parsed.get(), CURLUPART_USER) || has_part(parsed.get(), CURLUPART_PASSWORD);
    out.url = url_part(parsed.get(), CURLUPART_URL);
    return out;
}

std::string resolve_reference(std::string_view base, std::string_view reference) {
    if (has_refused_byte(reference)) return {};
    UrlHandle url(curl_url());
    if (!url ||
        curl_url_set(url.get(), CURLUPART_URL, std::string(base).c_str(), READ_FLAGS) !=
            CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, std::string(reference).c_str(), READ_FLAGS) !=
            CURLUE_OK)
        return {};
    return url_part(url.get(), CURLUPART_URL);
}

}  // namespace kiv::net
