/*
 * Builds a FetchNetwork from the testing settings: a resolver and a connector, each a closure that
 * owns its own map, and perhaps a CA file. Both maps are copied out of the Json up front, so later
 * changes to the settings do not reach a network already built.
 */
#include "core/net/page_network_setting.h"

#include <charconv>
#include <map>

#include "common/text.h"
#include "core/settings/testing_settings.h"

namespace kiv::net {
namespace {

// A null or non-object map gives an empty result, so later lookups simply miss. With `lower_keys`,
// keys that differ only in case become one and the last one visited wins.
std::map<std::string, std::string, std::less<>> text_map(const Json* map, bool lower_keys) {
    std::map<std::string, std::string, std::less<>> out;
    if (map == nullptr || !map->is_object()) return out;
    for (const auto& [key, value] : map->items()) {
        if (value.is_string())
            out[lower_keys ? to_lower_ascii(key) : key] = value.get<std::string>();
    }
    return out;
}

// Splits at the last colon, so "::1:8443" gives "::1" and 8443. The whole tail must parse as a
// number above zero: "host:", "host:80x" and "host:0" all give none.
std::optional<FetchTarget> read_target(std::string_view text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    int port = 0;
    const std::string_view digits = text.substr(colon + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (error != std::errc() || end != digits.data() + digits.size() || port <= 0)
        return std::nullopt;
    return FetchTarget{.address = std::string(text.substr(0, colon)), .port = port};
}

}  // namespace

std::optional<FetchNetwork> page_network_from_settings(const Json& settings) {
    const Json* testing = testing_settings(settings);
    const Json* page = testing != nullptr ? find_member(*testing, "page_network") : nullptr;
    if (page == nullptr || !page->is_object()) return std::nullopt;

    FetchNetwork network;
    network.resolve = [names =
                           text_map(find_member(*page, "resolve"), true)](const std::string& host) {
        const auto it = names.find(to_lower_ascii(host));
        if (it == names.end()) {
            return Result<std::vector<std::string>>{
                Status::failure(ErrorCode::file_not_found, "not a test name"), {}};
        }
        return Result<std::vector<std::string>>{Status::success(), {it->second}};
    };
    std::map<std::string, FetchTarget, std::less<>> targets;
    for (const auto& [from, to] : text_map(find_member(*page, "connect"), false)) {
        // An entry whose target does not parse is left out, and its address is then refused like
        // one that was not listed.
        if (std::optional<FetchTarget> target = read_target(to)) targets[from] = *target;
    }
    network.connect = [targets = std::move(targets)](const std::string& address,
                                                     int port) -> std::optional<FetchTarget> {
        const auto it = targets.find(address + ":" + std::to_string(port));
        if (it == targets.end()) return std::nullopt;
        return it->second;
    };
    if (const Json* ca = find_member(*page, "ca_file"); ca != nullptr && ca->is_string())
        network.extra_ca_file = ca->get<std::string>();
    return network;
}

}  // namespace kiv::net
