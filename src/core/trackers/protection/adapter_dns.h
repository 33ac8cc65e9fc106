// The netsh argument vectors that read and set a network adapter's IPv4 DNS servers, and the
// readers of their output. Adapter names go into one argument each ("name=" joined to the name),
// never into a command line. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace kiv::trackers {

inline constexpr std::string_view LOOPBACK_DNS_SERVER = "127.0.0.1";

// An adapter's DNS servers as they were before Kiv pointed it at itself.
struct AdapterDns {
    std::string name;
    bool dhcp = true;                  // the servers came from DHCP
    std::vector<std::string> servers;  // the static servers in order; may be empty ("none")
    bool operator==(const AdapterDns&) const = default;
};

void to_json(Json& out, const AdapterDns& adapter);
void from_json(const Json& in, AdapterDns& adapter);

std::vector<std::string> list_adapters_command();
std::vector<std::string> show_dns_command(std::string_view adapter);
std::vector<std::string> point_dns_at_kiv_command(std::string_view adapter);
// The commands that give the adapter its earlier servers back, to be run in order.
std::vector<std::vector<std::string>> restore_dns_commands(const AdapterDns& adapter);

// The connected adapters of "netsh interface show interface", in listing order: lines of at
// least four fields whose first is "Enabled" and second "Connected"; the name is the fourth
// and later fields joined by single blanks.
std::vector<std::string> connected_adapters(std::string_view listing);

// The adapter's servers from "netsh interface ip show dnsservers"; nullopt when the output
// says neither "DHCP" nor "Statically Configured" (another language, an error text).
std::optional<AdapterDns> read_adapter_dns(std::string_view adapter, std::string_view output);

}  // namespace kiv::trackers
