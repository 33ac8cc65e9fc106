/*
 * Turns a settings object into two tables and installs a fetch network whose resolve and connect
 * hooks answer from them. Names are matched in lower case, connections by the exact "address:port"
 * text. When the setting is absent or not an object, it returns before anything is installed.
 */
#include "core/engine/page_network.h"

#include <map>
#include <string>

#include "common/logging.h"
#include "common/text.h"
#include "core/net/guarded_fetch.h"

namespace kiv::core {

void widen_page_network(const Json& settings) {
    const Json* testing = find_member(settings, "testing");
    const Json* page = testing != nullptr ? find_member(*testing, "page_network") : nullptr;
    if (page == nullptr || !page->is_object()) return;
    std::map<std::string, std::string, std::less<>> names;
    if (const Json* resolve = find_member(*page, "resolve"); resolve && resolve->is_object()) {
        for (const auto& [host, address] : resolve->items())
            if (address.is_string()) names[to_lower_ascii(host)] = address.get<std::string>();
    }
    // "address:port" to "127.0.0.1:port".
    std::map<std::string, net::FetchTarget, std::less<>> targets;
    if (const Json* connect = find_member(*page, "connect"); connect && connect->is_object()) {
        for (const auto& [from, to] : connect->items()) {
            // A value that is not a string becomes empty text, which has no colon, so the entry is
            // skipped below.
            const std::string text = to.is_string() ? to.get<std::string>() : std::string();
            const std::size_t colon = text.rfind(':');
            if (colon == std::string::npos) continue;
            targets[from] = {text.substr(0, colon), std::atoi(text.c_str() + colon + 1)};
        }
    }
    // Static because its address is handed to the fetch code and has to outlive this call. The
    // hooks own their tables, which were moved into them.
    static net::FetchNetwork network;
    network.resolve = [names = std::move(names)](const std::string& host) {
        const auto found = names.find(to_lower_ascii(host));
        // An unlisted name gets a failure, not an empty success.
        if (found == names.end())
            return Result<std::vector<std::string>>{
                Status::failure(ErrorCode::file_not_found, "not a test name"), {}};
        return Result<std::vector<std::string>>{Status::success(), {found->second}};
    };
    network.connect = [targets = std::move(targets)](const std::string& address,
                                                     int port) -> std::optional<net::FetchTarget> {
        const auto found = targets.find(address + ":" + std::to_string(port));
        if (found == targets.end()) return std::nullopt;
        return found->second;
    };
    if (const Json* ca = find_member(*page, "ca_file"); ca && ca->is_string())
        network.extra_ca_file = ca->get<std::string>();
    net::use_fetch_network(&network);
    kiv::log::get("kiv")->warn("The page looks are widened for tests: {} names",
                               page->contains("resolve") ? (*page)["resolve"].size() : 0);
}

}  // namespace kiv::core
