/*
 * Chooses the DNS and proxy ports by test binds and reads and writes the small JSON file that
 * records the live pair. resolve_listen_ports starts from the saved ports, lets usable preferences
 * replace them, then walks each one to a port that binds. DNS is settled first because the proxy
 * walk has to avoid its result. What comes back is numbers, not open sockets, and choosing ports
 * does not write the file: write_bind_state is a separate call. No state is kept between calls
 * except that file.
 */
#include "core/trackers/instance/listen_ports.h"

#include <algorithm>
#include <cmath>

#include "common/json_writer.h"
#include "common/text.h"
#include "core/settings/folders.h"
#include "platform/runtime_folder.h"

namespace kiv::trackers {
namespace fs = std::filesystem;
namespace {

constexpr JsonStyle BIND_STATE_JSON{.indent = -1,
                                    .item_separator = ", ",
                                    .key_separator = ": ",
                                    .ascii_only = true,
                                    .sort_keys = false};

bool forbidden(int port) {
    return std::find(FORBIDDEN_PORTS.begin(), FORBIDDEN_PORTS.end(), port) != FORBIDDEN_PORTS.end();
}

// A saved port as a number: integers, whole or not, and digit texts; anything else is 0.
int saved_port(const Json& saved, std::string_view key) {
    const Json* value = find_member(saved, key);
    if (value == nullptr || value->is_boolean()) return 0;
    if (value->is_number_integer()) {
        // Compared as a long long before it is narrowed, so 70000 and -1 give 0 instead of a
        // cut-off port number.
        const auto n = value->get<long long>();
        return n < 0 || n > 65535 ? 0 : static_cast<int>(n);
    }
    if (value->is_number_float()) {
        const double d = value->get<double>();
        // The range is tested before the cast because converting a double that does not fit an int
        // is undefined. The fraction is dropped: 51234.9 gives 51234.
        return std::isfinite(d) && d >= 0 && d <= 65535 ? static_cast<int>(d) : 0;
    }
    if (value->is_string()) {
        const std::string text = trim(value->get<std::string>());
        // At most five digits and no sign keep std::stoi within int, so it cannot throw. " 51234 "
        // is accepted once trimmed, "051234" is refused for its length, and "99999" passes here
        // but fails the range test below.
        if (text.empty() || text.size() > 5 ||
            !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return 0;
        }
        const int n = std::stoi(text);
        return n <= 65535 ? n : 0;
    }
    return 0;
}

std::vector<std::string> addresses_or_loopbacks(std::vector<std::string> addrs) {
    if (addrs.empty()) return {std::string(LOOPBACK_V4), std::string(LOOPBACK_V6)};
    return addrs;
}

}  // namespace

// The forbidden ports all lie below PORT_RANGE_LOW, so the range test alone refuses them today;
// the second test matters once either constant changes. pick_free_port calls forbidden itself
// because its walk may begin below the range.
bool usable_port(int port) {
    return port >= PORT_RANGE_LOW && port <= PORT_RANGE_HIGH && !forbidden(port);
}

fs::path bind_state_path() { return core::data_dir() / "runtime" / "bind_state.json"; }

Json load_bind_state() {
    const std::optional<std::string> text = read_file(bind_state_path());
    if (!text) return Json::object();
    std::optional<Json> value = parse_json(*text);
    return value && value->is_object() ? std::move(*value) : Json::object();
}

Status write_bind_state(int dns_port, int proxy_port, std::vector<std::string> dns_addrs,
                        std::vector<std::string> proxy_addrs) {
    const fs::path path = bind_state_path();
    // The folder comes first: without it the call ends here and no write is tried.
    if (!platform::runtime_folder().ok())
        return Status::failure(ErrorCode::cant_write,
                               "could not create " + path.parent_path().string());
    Json state = Json::object();
    state["dns_port"] = dns_port;
    state["proxy_port"] = proxy_port;
    state["dns_addrs"] = addresses_or_loopbacks(std::move(dns_addrs));
    state["proxy_addrs"] = addresses_or_loopbacks(std::move(proxy_addrs));
    return write_file_atomic(path, write_json(state, BIND_STATE_JSON));
}

ChosenPorts preferred_ports(const Json& saved) {
    ChosenPorts ports;
    const int dns = saved_port(saved, "dns_port");
    const int proxy = saved_port(saved, "proxy_port");
    ports.dns_port = usable_port(dns) ? dns : DNS_PREFERRED_PORT;
    ports.proxy_port = usable_port(proxy) ? proxy : PROXY_PREFERRED_PORT;
    // Each port falls back on its own, so a clash can arise from one saved value: a saved DNS port
    // of 51235 with no saved proxy port gives 51235 twice, and the proxy moves to 51236. With both
    // at 65535 the proxy becomes 65534, which keeps it in range.
    if (ports.dns_port == ports.proxy_port)
        ports.proxy_port =
            ports.dns_port < PORT_RANGE_HIGH ? ports.dns_port + 1 : ports.dns_port - 1;
    return ports;
}

ChosenPorts preferred_ports() { return preferred_ports(load_bind_state()); }

int pick_free_port(int start, PortProtocol protocol, const std::vector<std::string>& hosts,
                   const std::set<int>& taken) {
    // Only the two loopback texts are looked for in hosts; other entries have no effect on the
    // walk.
    const auto listed = [&hosts](std::string_view host) {
        return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
    };
    const bool try_v4 = listed(LOOPBACK_V4);
    // Asked once before the walk. Without it, a machine with no IPv6 loopback would fail the ::1
    // bind on each port and none would count as free.
    const bool try_v6 = listed(LOOPBACK_V6) && ipv6_loopback_available();
    const auto free = [&](int port) {
        if (forbidden(port) || taken.count(port) != 0) return false;
        if (try_v4 && !platform::can_bind(protocol, LOOPBACK_V4, port)) return false;
        if (try_v6 && !platform::can_bind(protocol, LOOPBACK_V6, port)) return false;
        return true;
    };
    // Starts at 1 at the lowest, since binding port 0 means "any port" and would prove nothing
    // about a given number.
    for (int port = std::max(start, 1); port <= PORT_RANGE_HIGH; ++port) {
        if (free(port)) return port;
    }
    // Covers the part of the range below start: from 51234 the first loop tests 51234 to 65535 and
    // this one 49152 to 51233. It does nothing when start is 49152 or less.
    for (int port = PORT_RANGE_LOW; port < start; ++port) {
        if (free(port)) return port;
    }
    return platform::system_port(protocol);
}

ChosenPorts resolve_listen_ports(std::optional<int> dns_preference,
                                 std::optional<int> proxy_preference) {
    ChosenPorts start = preferred_ports();
    // A preference that is not usable is dropped silently and the saved port stays. The two starts
    // may now be equal; that is settled by the taken set below. With both at 51235 and free, DNS
    // gets 51235 and the proxy walks on to 51236.
    if (dns_preference && usable_port(*dns_preference)) start.dns_port = *dns_preference;
    if (proxy_preference && usable_port(*proxy_preference)) start.proxy_port = *proxy_preference;
    const std::vector<std::string> both = {std::string(LOOPBACK_V4), std::string(LOOPBACK_V6)};
    ChosenPorts chosen;
    chosen.dns_port = pick_free_port(start.dns_port, PortProtocol::udp, both);
    chosen.proxy_port =
        pick_free_port(start.proxy_port, PortProtocol::tcp, both, {chosen.dns_port});
    return chosen;
}

// Port 0 lets the system choose the port, so a busy port cannot be mistaken for a missing IPv6
// loopback.
bool ipv6_loopback_available() { return platform::can_bind(PortProtocol::udp, LOOPBACK_V6, 0); }

std::vector<std::string> loopback_hosts() {
    std::vector<std::string> hosts = {std::string(LOOPBACK_V4)};
    if (ipv6_loopback_available()) hosts.emplace_back(LOOPBACK_V6);
    return hosts;
}

std::string pac_url(std::string_view host, int port) {
    std::string name = host.empty() ? std::string(LOOPBACK_V4) : std::string(host);
    // A colon is taken as the sign of an IPv6 literal, so host must not carry a port of its own.
    // "::1" becomes "[::1]", and "[::1]" is left alone.
    if (name.find(':') != std::string::npos && !name.starts_with('[')) name = "[" + name + "]";
    return "http://" + name + ":" + std::to_string(port) + "/proxy.pac";
}

}  // namespace kiv::trackers
