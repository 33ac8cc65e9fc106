/*
 * Turns a host into a list of addresses a connection may be pinned to, or into a refusal. The name
 * is normalised and checked before any lookup; then the answers are parsed, brought to one plain
 * form, tested against the deny list and stripped of repeats. Addresses given as the host take the
 * same path as looked-up ones, so they face the same test.
 */
#include "core/net/host_vetting.h"

#include <algorithm>

#include <boost/asio/ip/tcp.hpp>

#include "common/address_class.h"
#include "common/asio.h"
#include "common/host_name.h"
#include "common/ip_address.h"
#include "core/net/public_fetch.h"

namespace kiv::net {
namespace {

namespace ip = boost::asio::ip;

// Both sides are compared in plain form, so a different spelling of the same address still
// matches.
bool admitted_anyway(const ip::address& address, const std::vector<std::string>& admitted) {
    return std::any_of(admitted.begin(), admitted.end(), [&](const std::string& text) {
        const auto allowed = parse_ip(text);
        return allowed && plain_address(*allowed) == address;
    });
}

// The port merely completes the query and is dropped from the result. The call blocks, so the
// io_context never has to be run.
Result<std::vector<std::string>> system_resolve(const std::string& host) {
    boost::asio::io_context io;
    ip::tcp::resolver resolver(io);
    boost::system::error_code ec;
    const auto answers = resolver.resolve(host, "443", ec);
    if (ec) return {Status::failure(ErrorCode::general_failure, ec.message()), {}};
    std::vector<std::string> out;
    for (const auto& answer : answers) out.push_back(answer.endpoint().address().to_string());
    return {Status::success(), std::move(out)};
}

}  // namespace

HostVetting host_resolves_public(std::string_view host, const std::vector<std::string>& admitted,
                                 const HostResolver& resolve) {
    const auto refused = [](std::string word, std::string detail = {}) -> HostVetting {
        return {Status::refused(std::move(word), std::move(detail)), {}};
    };
    std::string name = normalize_host(host);
    // Brackets come off so that parse_ip sees the bare address. An empty pair "[]" is left as it
    // is and fails the next test.
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    // The colon lets IPv6 addresses through, which may have no dot.
    if (name.find('.') == std::string::npos && name.find(':') == std::string::npos)
        return refused("need_dns_name");
    if (is_practice_host(name)) return refused("demo_host");
    // An address stands for itself: a resolver is never asked about it.
    const Result<std::vector<std::string>> answers =
        parse_ip(name) ? Result<std::vector<std::string>>{Status::success(), {name}}
        : resolve      ? resolve(name)
                       : system_resolve(name);
    if (!answers.ok()) return refused("resolve_failed", answers.status.text());
    HostVetting out;
    std::vector<ip::address> seen;
    for (const std::string& text : answers.value) {
        const auto parsed = parse_ip(text);
        if (!parsed) continue;  // no connection could be pinned to it
        const ip::address address = plain_address(*parsed);
        // One local answer refuses the whole name: a connection may go to any of them.
        if (denied_address(address) && !admitted_anyway(address, admitted))
            return refused("private_or_local_ip", address.to_string());
        // Answers A, A, B give A, B: the first place counts, and a failed address is not tried
        // twice.
        if (std::find(seen.begin(), seen.end(), address) != seen.end()) continue;
        seen.push_back(address);
        out.value.push_back(address.to_string());
    }
    // Covers both an empty answer and one in which no text could be parsed.
    if (out.value.empty()) return refused("no_public_ip");
    return out;
}

}  // namespace kiv::net
