// Settings that keep a Kiv under test off the internet: the feed gate resolves no name, so no
// block list is ever downloaded. A test that serves feeds on loopback names them itself.
#pragma once

#include <string_view>

#include "common/json.h"

namespace kiv::test {

// The page looks resolve no name either, so no Check opens a real page.
inline constexpr std::string_view OFFLINE_FEEDS_YAML =
    "testing:\n  feed_gate:\n    resolve: {}\n  page_network:\n    resolve: {}\n";

inline void keep_feeds_offline(Json& settings) {
    settings["testing"]["feed_gate"]["resolve"] = Json::object();
    settings["testing"]["page_network"]["resolve"] = Json::object();
}

}  // namespace kiv::test
