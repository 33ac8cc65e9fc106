// Settings that keep a Kiv under test off the internet: the feed gate resolves no name, so no
// block list is ever downloaded. A test that serves feeds on loopback names them itself.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"

namespace kiv::test {

// The page looks resolve no name either, so no Check opens a real page.
inline constexpr std::string_view OFFLINE_FEEDS_YAML =
    "testing:\n  feed_gate:\n    resolve: {}\n  page_network:\n    resolve: {}\n";

// The same block for a run whose page looks reach one site on loopback: `host` resolves to
// `address`, whose port 443 is the loopback `https_port`, its certificate trusted through
// `ca_file` when one is named.
inline std::string one_site_testing_yaml(std::string_view host, std::string_view address,
                                         int https_port, std::string_view ca_file = {}) {
    std::string yaml =
        "testing:\n  feed_gate:\n    resolve: {}\n  page_network:\n    resolve:\n      ";
    yaml += std::string(host) + ": \"" + std::string(address) + "\"\n    connect:\n      \"" +
            std::string(address) + ":443\": \"127.0.0.1:" + std::to_string(https_port) + "\"\n";
    if (!ca_file.empty()) yaml += "    ca_file: '" + std::string(ca_file) + "'\n";
    return yaml;
}

inline void keep_feeds_offline(Json& settings) {
    settings["testing"]["feed_gate"]["resolve"] = Json::object();
    settings["testing"]["page_network"]["resolve"] = Json::object();
}

}  // namespace kiv::test
