/*
 * Answers whether the local listeners and the browser proxy settings are working together.
 * bind_health stores one pair of probes for the whole process; snapshot copies that pair out under
 * the lock, calls the copies after releasing it, and then asks browser_protection about the proxy
 * settings itself. tcp_listening is a connect test of its own that leaves the stored pair alone.
 */
#include "core/act/kiv_health.h"

#include <chrono>
#include <mutex>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "common/asio.h"
#include "common/hook.h"
#include "common/logging.h"
#include "core/trackers/protection/browser_protection.h"

namespace kiv::act {
namespace {

constexpr auto TCP_PROBE_LIMIT = std::chrono::milliseconds(200);

struct Probes {
    std::mutex mutex;
    ListeningProbe dns;
    ListeningProbe proxy;
};
Probes& probes() {
    static Probes instance;
    return instance;
}

bool answer_of(const ListeningProbe& probe) { return !probe || probe(); }

}  // namespace

Json HealthSnapshot::to_json() const {
    Json out = {
        {"dns_listening", dns_listening}, {"proxy_listening", proxy_listening}, {"pac_on", pac_on}};
    // Left out while unbound, so a reader can tell "not checked" from a failed check.
    if (pac_digest_ok) out["pac_digest_ok"] = *pac_digest_ok;
    out["watching"] = watching;
    if (unbound) out["unbound"] = true;
    return out;
}

void bind_health(ListeningProbe dns, ListeningProbe proxy) {
    // A probe that fails counts as listening.
    dns = hook::guarded("kiv_health", "DNS listening probe", std::move(dns), true);
    proxy = hook::guarded("kiv_health", "proxy listening probe", std::move(proxy), true);
    // Both probes are swapped under one lock, so a snapshot gets a pair from one binding, not a
    // mix of two.
    std::lock_guard lock(probes().mutex);
    probes().dns = std::move(dns);
    probes().proxy = std::move(proxy);
}

void set_coverage_flags(std::function<bool()>, bool connection_scan_scheduled,
                        bool device_watch_scheduled) {
    kiv::log::get("kiv_health")
        ->debug("coverage view not built yet: coverage {} {}", connection_scan_scheduled,
                device_watch_scheduled);
}

bool tcp_listening(std::string_view host, int port) {
    if (port <= 0 || port > 65535) return false;
    try {
        asio::io_context io;
        asio::ip::tcp::resolver resolver(io);
        asio::ip::tcp::socket socket(io);
        asio::steady_timer limit(io, TCP_PROBE_LIMIT);
        bool open = false;
        const auto endpoints = resolver.resolve(std::string(host), std::to_string(port),
                                                asio::ip::resolver_base::numeric_service);
        asio::async_connect(socket, endpoints,
                            [&](const boost::system::error_code& error, const auto&) {
                                open = !error;
                                limit.cancel();
                            });
        limit.async_wait([&](const boost::system::error_code& error) {
            // Closing the socket makes a pending connect finish with an error, which leaves `open`
            // false. After a finished connect the cancelled timer arrives here with an error and
            // does nothing.
            if (!error) socket.close();
        });
        // Returns once both handlers have run; they run on this thread, so `open` needs no lock.
        io.run();
        return open;
    } catch (const std::exception&) {
        return false;
    }
}

HealthSnapshot snapshot() {
    ListeningProbe dns;
    ListeningProbe proxy;
    {
        std::lock_guard lock(probes().mutex);
        dns = probes().dns;
        proxy = probes().proxy;
    }
    HealthSnapshot out;
    if (!dns && !proxy) return out;
    out.unbound = false;
    out.dns_listening = answer_of(dns);
    out.proxy_listening = answer_of(proxy);
    out.pac_on = trackers::browser_protection::is_hold_proxy_active();
    // With the PAC off there is nothing to verify and this is true, but `watching` still ends up
    // false because it needs pac_on as well.
    out.pac_digest_ok = !out.pac_on || trackers::browser_protection::verify_pac_integrity();
    out.watching = out.dns_listening && out.proxy_listening && out.pac_on && *out.pac_digest_ok;
    return out;
}

}  // namespace kiv::act
