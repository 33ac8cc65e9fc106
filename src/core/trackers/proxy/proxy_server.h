// The loopback HTTP proxy: serves the PAC file, starves blocked CONNECT tunnels with a bare 403
// and blocked plain-HTTP pages with the block page, relays allowed tunnels byte for byte and
// forwards allowed plain-HTTP requests scrubbed. Both transports ask the verdict, the practice
// test and the pause question in one step before any upstream is opened. Made, started,
// stopped and dropped on the engine loop; every connection runs there until its tunnel is
// established, and the tunnel's byte copy then runs on a relay context (ProxySetup::relays).
// get_stats and open_tunnels may be read from any thread. The owner holds the server in a
// shared_ptr: its connections keep it alive until they end. Durations and idle times are read
// from the replaceable clock; the slot wait and the idle check let time pass through
// `ProxySetup::waits`.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/asio.h"
#include "common/json.h"
#include "common/loop_event.h"
#include "core/flow/flow_event.h"
#include "core/trackers/dns/dns_resolver.h"
#include "core/trackers/instance/listen_ports.h"
#include "core/trackers/proxy/own_addresses.h"
#include "core/trackers/proxy/proxy_target.h"
#include "core/trackers/proxy/relay_pool.h"
#include "core/trackers/verdict/block_verdict.h"
#include "core/trackers/verdict/tracker_cloak.h"

#include <boost/asio/ip/tcp.hpp>

namespace kiv::trackers {

// (host, client address, duration, bytes sent, bytes received, method, port).
using ConnectionCallback = std::function<void(const std::string&, const std::string&, double,
                                              long long, long long, const std::string&, int)>;
using VerdictCheck = std::function<BlockVerdict(const std::string& host)>;

// The fixed refusal of a blocked tunnel, byte for byte.
inline constexpr std::string_view STARVE_CLOSE =
    "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\nX-Kiv: kept-quiet\r\n\r\n";
inline constexpr std::string_view PAC_PATH = "/proxy.pac";

struct ProxyLimits {
    std::size_t max_tunnels = 512;   // upstream connections at once, tunnels and exchanges
    double slot_wait_seconds = 3.0;  // a request beyond them waits this long, then gets 503
    double idle_seconds = 120.0;     // a tunnel with no byte either way for this long is closed
    double line_seconds = 10.0;      // reading the request head; opening the upstream
    double reply_seconds = 30.0;     // each read of an upstream reply
};

// The server wraps each hook once when it is made (common/hook.h): a hook that throws is logged
// at debug and counts as no signal; a failed verdict lets the host through.
struct ProxySetup {
    flow::EventSink on_event;
    ConnectionCallback on_connection;
    PauseCheck pause_check;
    VerdictCheck verdict;  // empty: nothing is blocked
    // The practice-host test, the DNS server's own; empty: net::is_practice_host.
    std::function<bool(std::string_view host)> practice_test;
    int port = 0;
    std::string listen_host = "127.0.0.1";
    std::vector<std::string> listen_addrs;     // empty: listen_host, then ::1
    std::vector<std::string> allowed_targets;  // local addresses the proxy may open anyway
    std::vector<int> own_ports;                // Kiv's other ports (DNS, dashboard, sinkhole)
    int dashboard_port = 8000;                 // the block page's link back
    ProxyLimits limits;
    // The hidden-tracker probe's look-up (empty: doh::resolve_wire_sync) and its memory.
    ResolveWireFn resolve_wire;
    std::function<void(std::string_view host, std::string_view category)> remember_cloak;
    // How the slot wait, the tunnels' idle check and the accept backoff let time pass; none:
    // the loop's timers.
    std::shared_ptr<Waits> waits;
    // Where established tunnels copy their bytes; none: the server's own loop. The owner stops
    // the pool only after close_tunnels().
    RelayPool* relays = nullptr;
    // Called on the relay context as each tunnel's copy begins; tests see where it runs.
    std::function<void()> on_relay_start;
};

struct ProxyStats {
    long long total_connections = 0;
    long long blocked_connections = 0;
    long long allowed_connections = 0;
    long long paused_connections = 0;
    long long http_requests = 0;
    long long https_tunnels = 0;
    long long errors = 0;
    long long dropped_tunnels = 0;
    long long freedom_cleaned = 0;
    long long slip_blocked = 0;
    long long pac_hits = 0;
    long long refused_targets = 0;  // local or own-port targets not opened
    long long slot_timeouts = 0;    // requests that found no free slot in time
    Json to_json() const;
};

class SlotHold;  // one upstream slot held (proxy_session.h)

class ProxyServer : public std::enable_shared_from_this<ProxyServer> {
public:
    ProxyServer(asio::io_context& loop, ProxySetup setup);
    ~ProxyServer();

    // Binds every listen address; a failure on ::1 is skipped, on any other address it ends
    // the start with an operating-system error.
    ListenStart start();
    // Closes the listeners; open tunnels stay.
    void stop();
    bool listening() const;
    // The port bound (a configured 0 becomes the chosen one).
    int port() const { return port_; }
    std::vector<std::string> listen_addrs() const { return bound_addrs_; }

    // Adds a port of Kiv's that was bound after this server started (a sinkhole on any free
    // port); it is refused like the others.
    void guard_own_port(int port);

    // Closes every open tunnel to the host or a name under it; gives how many.
    std::size_t drop_connections_for_domain(const std::string& domain);
    void drop_tunnels(const std::string& host) { drop_connections_for_domain(host); }
    // Closes every open tunnel (the engine's stop, before its relay pool); gives how many.
    std::size_t close_tunnels();
    std::size_t open_tunnels() const;

    ProxyStats get_stats() const;

    // The hidden-tracker probe: resolves the host over DNS-over-HTTPS on `pool` and asks whether
    // a CNAME of the answer hides a tracker; a hit is counted and remembered as a cloak for the
    // host and its target. None on an empty host, an empty answer or any failure.
    awaitable<std::optional<CloakHit>> probe_slip(asio::thread_pool& pool, std::string host);

    struct Session;  // one client connection (proxy_session.h)
    struct Tunnel;

private:
    class SlotGate;

    static awaitable<void> accept_loop(std::shared_ptr<ProxyServer> self,
                                       std::shared_ptr<asio::ip::tcp::acceptor> acceptor);
    static awaitable<void> handle_client(std::shared_ptr<ProxyServer> self,
                                         asio::ip::tcp::socket socket);
    awaitable<void> serve_pac(Session& session);
    awaitable<void> handle_connect(Session& session);
    awaitable<void> handle_http(Session& session);
    // Waits for a free upstream slot (503 when none comes in time), then opens the upstream;
    // the hold keeps the slot. None after the reply was written.
    awaitable<std::unique_ptr<SlotHold>> open_upstream(Session& session, const std::string& host,
                                                       const HostPort& target);
    // Resolves and opens the upstream within the line limit; false after writing the reply.
    awaitable<bool> connect_upstream(Session& session, const HostPort& target);
    // Moves the session's sockets and early bytes into a tunnel on a relay context; none when
    // the pool has stopped or a socket could not move (the sockets are closed then).
    std::shared_ptr<Tunnel> hand_off(Session& session);
    // Copies the tunnel's bytes on its relay context; the idle check and the report stay here.
    awaitable<void> relay(Session& session, const HostPort& target);

    // The verdict for a host; a failing verdict lets it pass.
    BlockVerdict judge(const std::string& host) const;
    // How a transport answers a refusal: a tunnel with the bare 403, a plain page with the
    // block page.
    enum class RefusalReply { bare, block_page };
    // The step both transports take before an upstream: the verdict, the practice test, then
    // the pause question. Counts and emits each refusal and pause with the transport's `facts`
    // (a bare refusal's events say "block_page": false). Gives the refusal's category (the
    // verdict's may be empty), or none when the request goes on. A name the pool is judging
    // waits here for its pause verdict; other connections go on meanwhile.
    awaitable<std::optional<std::string>> admit(const Session& session, const std::string& host,
                                                const flow::ProxyFacts& facts, RefusalReply reply);
    // The pause question's verdict, waited for without holding the loop.
    awaitable<PauseVerdict> ask_pause(const std::string& host);
    void emit_block(const std::string& host, const std::string& category,
                    const std::string& client_ip, flow::ProxyFacts facts);
    void report_connection(const Session& session, const std::string& host,
                           const std::string& method, int port, long long sent, long long received);
    void add_tunnel(const std::string& host, const std::shared_ptr<Tunnel>& tunnel);
    void remove_tunnel(const std::string& host, const std::shared_ptr<Tunnel>& tunnel);
    // Takes out of the registry the tunnels whose host `matches`, and closes them.
    std::size_t close_tunnels_where(const std::function<bool(const std::string& host)>& matches);

    asio::io_context& loop_;
    ProxySetup setup_;
    std::shared_ptr<Waits> waits_;  // before slots_, which waits through it
    TargetRule targets_;
    OwnAddresses own_addresses_;  // read into targets_ before each check
    int port_;
    std::vector<std::string> bound_addrs_;
    std::vector<std::shared_ptr<asio::ip::tcp::acceptor>> acceptors_;
    std::unique_ptr<SlotGate> slots_;
    // Open tunnels by host, from hand-off until their pumps end or they are closed.
    mutable std::mutex tunnels_mutex_;
    std::map<std::string, std::set<std::shared_ptr<Tunnel>>> tunnels_;  // under tunnels_mutex_

    struct Counters {
        std::atomic<long long> total_connections{0}, blocked_connections{0}, allowed_connections{0},
            paused_connections{0}, http_requests{0}, https_tunnels{0}, errors{0},
            dropped_tunnels{0}, freedom_cleaned{0}, slip_blocked{0}, pac_hits{0},
            refused_targets{0}, slot_timeouts{0};
    } stats_;
};

}  // namespace kiv::trackers
