/*
 * Builds the netsh argument lists that read, redirect and restore an adapter's DNS servers, and
 * parses the text netsh prints; it runs no command itself. The pieces form a round trip:
 * connected_adapters gives the names, read_adapter_dns makes a record, the adapter is pointed at
 * the loopback server, and restore_dns_commands later turns the record back into commands. The
 * record has to be read before the redirect, or restoring would bring back the loopback server.
 * The JSON pair lets the record be stored in between.
 */
#include "core/trackers/protection/adapter_dns.h"

#include <boost/asio/ip/address_v4.hpp>

#include <sstream>

#include "common/ip_address.h"
#include "common/text.h"

namespace kiv::trackers {
namespace {

std::vector<std::string> set_dns(std::string_view adapter) {
    // The name stays inside one argument, so an adapter called "Wi-Fi 2" is not split at its
    // blank.
    return {"netsh", "interface", "ip", "set", "dns", "name=" + std::string(adapter)};
}

std::vector<std::string> split_blanks(std::string_view line) {
    std::istringstream in{std::string(line)};
    std::vector<std::string> fields;
    for (std::string field; in >> field;) fields.push_back(field);
    return fields;
}

bool is_ipv4(std::string_view text) { return parse_ipv4(text).has_value(); }

std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into the caller's text, which must outlive them. A newline at the very end
    // adds no empty last line.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The text after the first colon of a label line, trimmed.
std::string_view after_label(std::string_view line) {
    const std::size_t colon = line.find(':');
    return colon == std::string_view::npos ? std::string_view{} : trim_view(line.substr(colon + 1));
}

}  // namespace

void to_json(Json& out, const AdapterDns& adapter) {
    out = Json{{"name", adapter.name}, {"dhcp", adapter.dhcp}, {"servers", adapter.servers}};
}

void from_json(const Json& in, AdapterDns& adapter) {
    adapter.name = in.value("name", std::string());
    // A record without this member is treated as DHCP, so restoring it hands the adapter back to
    // automatic settings.
    adapter.dhcp = in.value("dhcp", true);
    adapter.servers = in.value("servers", std::vector<std::string>());
}

std::vector<std::string> list_adapters_command() {
    return {"netsh", "interface", "show", "interface"};
}

std::vector<std::string> show_dns_command(std::string_view adapter) {
    return {"netsh", "interface", "ip", "show", "dnsservers", "name=" + std::string(adapter)};
}

std::vector<std::string> point_dns_at_kiv_command(std::string_view adapter) {
    std::vector<std::string> argv = set_dns(adapter);
    argv.insert(argv.end(), {"static", std::string(LOOPBACK_DNS_SERVER), "primary"});
    return argv;
}

std::vector<std::vector<std::string>> restore_dns_commands(const AdapterDns& adapter) {
    std::vector<std::string> first = set_dns(adapter.name);
    if (adapter.dhcp) {
        first.push_back("dhcp");
        return {first};
    }
    // A static adapter that had no servers goes back to none, not to DHCP.
    if (adapter.servers.empty()) {
        first.insert(first.end(), {"static", "none"});
        return {first};
    }
    first.insert(first.end(), {"static", adapter.servers.front(), "primary"});
    std::vector<std::vector<std::string>> commands = {first};
    for (std::size_t i = 1; i < adapter.servers.size(); ++i) {
        // The set command replaces the list and add extends it, so the order matters. Servers A, B
        // and C give set A, then add B with index=2 and add C with index=3.
        commands.push_back({"netsh", "interface", "ip", "add", "dns", "name=" + adapter.name,
                            adapter.servers[i], "index=" + std::to_string(i + 1)});
    }
    return commands;
}

std::vector<std::string> connected_adapters(std::string_view listing) {
    std::vector<std::string> names;
    for (std::string_view line : lines_of(listing)) {
        const std::vector<std::string> fields = split_blanks(line);
        // Headings and rows of disabled or disconnected adapters fail these tests. The name starts
        // at the fourth field and may hold blanks, so the fields "Wi-Fi" and "2" are joined again
        // as "Wi-Fi 2".
        if (fields.size() < 4 || fields[0] != "Enabled" || fields[1] != "Connected") continue;
        std::string name = fields[3];
        for (std::size_t i = 4; i < fields.size(); ++i) name += " " + fields[i];
        names.push_back(std::move(name));
    }
    return names;
}

std::optional<AdapterDns> read_adapter_dns(std::string_view adapter, std::string_view output) {
    const std::vector<std::string_view> lines = lines_of(output);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string lower = to_lower_ascii(lines[i]);
        // The first line with either label decides. Under DHCP the servers shown are not stored,
        // since restoring needs only the DHCP setting.
        if (lower.find("configured through dhcp") != std::string::npos)
            return AdapterDns{std::string(adapter), true, {}};
        if (lower.find("statically configured dns servers") == std::string::npos) continue;
        AdapterDns found{std::string(adapter), false, {}};
        // The first server shares the label's line; each further one has a line of its own.
        for (std::string_view value = after_label(lines[i]); is_ipv4(value);
             value = ++i < lines.size() ? trim_view(lines[i]) : std::string_view{}) {
            found.servers.emplace_back(value);
        }
        // A label followed by something other than an IPv4 address gives a static record with no
        // servers, which is restored as none.
        return found;
    }
    return std::nullopt;
}

}  // namespace kiv::trackers
