/*
 * Answers whether coverage works at this moment by running probes that other code has bound,
 * rather than by remembering a state. bind_health and set_coverage_flags fill one shared Probes
 * object; snapshot and extended_snapshot copy from it under the mutex, release it and then call
 * the probes. extended_snapshot builds on snapshot, and coverage_watching reduces both to one yes
 * or no. Until a DNS or proxy probe is bound, the snapshot stays unbound and is never watching.
 */
#include "core/trackers/protection/kiv_health.h"

#include <chrono>
#include <mutex>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "common/asio.h"
#include "common/hook.h"
#include "core/trackers/protection/browser_protection.h"
#include "core/trackers/protection/defender_coexist.h"

namespace kiv::trackers {
namespace {

constexpr auto TCP_PROBE_LIMIT = std::chrono::milliseconds(200);

struct Probes {
    std::mutex mutex;
    ListeningProbe dns;
    ListeningProbe proxy;
    std::function<bool()> lists_healthy;
    bool feeder_scheduled = false;
    bool device_watch_scheduled = false;
};
Probes& probes() {
    static Probes instance;
    return instance;
}

}  // namespace

ListeningProbe guarded_listening(std::string what, ListeningProbe probe) {
    return hook::guarded("kiv_health", std::move(what), std::move(probe), false);
}

bool listening(const ListeningProbe& probe) { return !probe || probe(); }

// Two fields come and go: pac_digest_ok is left out while it has no value, and unbound is written
// only when true, so a reader must take its absence as "bound".
Json HealthSnapshot::to_json() const {
    Json out = {
        {"dns_listening", dns_listening}, {"proxy_listening", proxy_listening}, {"pac_on", pac_on}};
    if (pac_digest_ok) out["pac_digest_ok"] = *pac_digest_ok;
    out["watching"] = watching;
    if (unbound) out["unbound"] = true;
    return out;
}

Json ExtendedHealth::to_json() const {
    Json out = health.to_json();
    out["lists_healthy"] = lists_healthy;
    out["feeder_scheduled"] = feeder_scheduled;
    out["device_watch_scheduled"] = device_watch_scheduled;
    out["coverage_ok"] = coverage_ok;
    return out;
}

void bind_health(ListeningProbe dns, ListeningProbe proxy) {
    // Both probes are wrapped before the lock is taken and stored under one hold of it, so a
    // snapshot never pairs a new DNS probe with an old proxy probe.
    dns = guarded_listening("DNS listening probe", std::move(dns));
    proxy = guarded_listening("proxy listening probe", std::move(proxy));
    std::lock_guard lock(probes().mutex);
    probes().dns = std::move(dns);
    probes().proxy = std::move(proxy);
}

void set_coverage_flags(std::function<bool()> lists_healthy, bool connection_scan_scheduled,
                        bool device_watch_scheduled) {
    lists_healthy = hook::guarded("kiv_health", "lists probe", std::move(lists_healthy), false);
    std::lock_guard lock(probes().mutex);
    if (lists_healthy) probes().lists_healthy = std::move(lists_healthy);
    probes().feeder_scheduled = connection_scan_scheduled;
    probes().device_watch_scheduled = device_watch_scheduled;
}

// A connect and a timer race on a private io_context that runs on the calling thread, so the
// handlers may use the locals by reference. If the connect ends first it cancels the timer; if the
// timer fires first it closes the socket, and the connect then ends with an error that leaves
// `open` false. Either way no work remains and run() returns. Ports outside 1 to 65535 and
// exceptions count as not listening.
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
            if (!error) socket.close();
        });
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
        // The copies let the probes run after the mutex is released; a slow probe then holds up
        // nobody, and one that binds probes itself cannot deadlock.
        std::lock_guard lock(probes().mutex);
        dns = probes().dns;
        proxy = probes().proxy;
    }
    HealthSnapshot out;
    if (!dns && !proxy) return out;
    out.unbound = false;
    // With only one probe bound, the other side counts as listening, so the bound one decides.
    out.dns_listening = listening(dns);
    out.proxy_listening = listening(proxy);
    out.pac_on = trackers::browser_protection::is_hold_proxy_active();
    // The PAC is checked only while it is on. With it off the digest counts as fine, yet watching
    // is still false because it needs pac_on too.
    out.pac_digest_ok = !out.pac_on || trackers::browser_protection::verify_pac_integrity();
    out.watching = out.dns_listening && out.proxy_listening && out.pac_on && *out.pac_digest_ok;
    return out;
}

ExtendedHealth extended_snapshot() {
    std::function<bool()> lists_healthy;
    ExtendedHealth out;
    {
        std::lock_guard lock(probes().mutex);
        lists_healthy = probes().lists_healthy;
        out.feeder_scheduled = probes().feeder_scheduled;
        out.device_watch_scheduled = probes().device_watch_scheduled;
    }
    // Must stay outside the block above: snapshot takes the same mutex, which is not recursive.
    out.health = snapshot();
    out.lists_healthy = !lists_healthy || lists_healthy();
    out.coverage_ok = out.health.watching && out.lists_healthy && out.feeder_scheduled &&
                      out.device_watch_scheduled;
    return out;
}

// A quarantined Kiv answers false at once, without running a probe.
bool coverage_watching() { return !kiv_quarantined() && extended_snapshot().coverage_ok; }

}  // namespace kiv::trackers
