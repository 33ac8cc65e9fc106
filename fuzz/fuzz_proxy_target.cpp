// libFuzzer target: the proxy's reading of request targets, and its rule on the addresses a
// target may reach.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/ip_address.h"
#include "common/text.h"
#include "core/trackers/proxy/proxy_target.h"

using namespace kiv::trackers;
using kiv::local_address;
namespace ip = boost::asio::ip;

namespace {

void check_host_port(std::string_view target) {
    const HostPort read = parse_host_port(target, 443);
    if (read.port < 0 || read.port > 65535) std::abort();
    // Written back in the form a CONNECT line uses, the pair reads the same.
    const bool bracketed = read.host.find(':') != std::string::npos;
    if (bracketed && read.host.find(']') != std::string::npos) return;
    const std::string written = bracketed ? "[" + read.host + "]:" + std::to_string(read.port)
                                          : read.host + ":" + std::to_string(read.port);
    if (parse_host_port(written, 1) != read) std::abort();
}

void check_url(std::string_view target) {
    const bool absolute =
        kiv::starts_with_ci(target, "http://") || kiv::starts_with_ci(target, "https://");
    const std::optional<HostPort> authority = plain_authority(target, {});
    const std::optional<std::string> host =
        authority ? std::optional<std::string>(authority->host) : std::nullopt;
    if (host.has_value() && !absolute) std::abort();
    // The host never takes a path, a query, a fragment or a user part with it.
    if (host && (host->empty() || host->find_first_of("/?#@") != std::string::npos)) std::abort();
    // Two Host headers are never read, whatever the target.
    if (plain_authority(target, {"a.example", "a.example"})) std::abort();

    const std::string origin = origin_form(target);
    if (absolute ? !origin.starts_with('/') || origin.find('#') != std::string::npos
                 : origin != target)
        std::abort();

    // What a block stores: scheme, host and path, never the query or the fragment.
    const std::string shown_host = host.value_or("example.com");
    const std::string url = safe_event_url(target, shown_host);
    const std::size_t host_at = url.find("://");
    if (host_at == std::string::npos) std::abort();
    const std::size_t path_at =
        host_at + 3 + shown_host.size() + (shown_host.find(':') != std::string::npos ? 2 : 0);
    if (url.size() <= path_at || url[path_at] != '/' ||
        url.find_first_of("?#", path_at) != std::string::npos)
        std::abort();
}

void check_address(std::string_view text, int port) {
    const std::optional<ip::address> parsed = kiv::parse_ip(text);
    // Kiv's own parse takes what this system's strict one takes (a text with a NUL or a scope
    // aside: the system reads up to the NUL, and looks a scope's name up).
    if (text.find_first_of(std::string_view("%\0", 2)) == std::string_view::npos) {
        boost::system::error_code ec;
        const ip::address system = ip::make_address(std::string(text), ec);
        if (ec ? parsed.has_value() : parsed != system) std::abort();
    }
    if (!parsed) return;
    const ip::address address = *parsed;
    const TargetRule from_settings = make_target_rule({std::string(text)}, {});
    if (from_settings.allowed != std::vector<ip::address>{address}) std::abort();

    if (target_allowed(TargetRule{}, address, port) == local_address(address)) std::abort();
    // Named in the allow list, the address opens on any port but Kiv's own.
    const TargetRule named{{address}, {port}};
    if (!target_allowed(named, address, port + 1)) std::abort();
    if (local_address(address) && target_allowed(named, address, port)) std::abort();
    if (address.is_v4()) {
        const ip::address mapped = ip::make_address_v6(ip::v4_mapped, address.to_v4());
        if (local_address(mapped) != local_address(address)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view target(reinterpret_cast<const char*>(data), size);
    check_host_port(target);
    check_url(target);
    const HostPort read = parse_host_port(target, 443);
    check_address(read.host, read.port);
    return 0;
}
