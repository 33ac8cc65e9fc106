// The CONNECT path: the admission step (verdict, practice test, pause), a bounded wait for a
// slot, the upstream, then the hand-off of both sockets to a relay context (the engine loop where
// the system cannot move them), where a byte copy runs with back-pressure both ways and
// half-close passed through. The idle limit, the registry and the report stay on the engine
// loop.
#include "common/clock.h"
#include "common/logging.h"
#include "core/trackers/proxy/proxy_server.h"
#include "core/trackers/proxy/proxy_session.h"

namespace kiv::trackers {
namespace {

auto log() { return kiv::log::get("proxy"); }

constexpr std::size_t BUFFER_SIZE = 65536;

bool lives_on(tcp::socket& socket, const asio::io_context& context) {
    return &asio::query(socket.get_executor(), asio::execution::context) == &context;
}

// The open socket `from` as a socket on `context`: the object itself when it is there already,
// else its handle on a new socket there. A system that cannot take a handle off the context it
// was first used on (Windows before 8.1, Wine) leaves the socket open where it was. Closed on any
// other failure.
tcp::socket onto(tcp::socket& from, asio::io_context& context) {
    if (lives_on(from, context)) return std::move(from);
    error_code ec;
    const tcp::endpoint local = from.local_endpoint(ec);
    if (!ec) {
        const auto handle = from.release(ec);
        if (ec == asio::error::operation_not_supported) return std::move(from);
        if (!ec) {
            tcp::socket to(context);
            to.assign(local.protocol(), handle, ec);
            if (!ec) return to;
            // No one holds the handle now: its old context takes it back only to close it.
            from.assign(local.protocol(), handle, ec);
        }
    }
    from.close(ec);
    return std::move(from);
}

// Writes all of `bytes` on; false (with the tunnel closed) when the other side failed.
awaitable<bool> pass_on(ProxyServer::Tunnel& tunnel, tcp::socket& to, const char* bytes,
                        std::size_t size, long long& counted) {
    error_code ec;
    co_await asio::async_write(to, asio::buffer(bytes, size),
                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        tunnel.close_now();
        co_return false;
    }
    counted += static_cast<long long>(size);
    tunnel.last = kiv::now();
    co_return true;
}

// One direction, on the relay context: `first` goes before anything read. Each read waits until
// the other side took the last write, so a slow reader slows its writer. The end of input is
// passed on as a half-close.
awaitable<void> pump(std::shared_ptr<ProxyServer::Tunnel> tunnel, tcp::socket& from,
                     tcp::socket& to, long long& counted, std::string first) {
    bool open = true;
    if (!first.empty()) open = co_await pass_on(*tunnel, to, first.data(), first.size(), counted);
    std::vector<char> buffer(BUFFER_SIZE);
    while (open) {
        error_code ec;
        const std::size_t n = co_await from.async_read_some(
            asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
        if (n > 0) {
            tunnel->last = kiv::now();
            open = co_await pass_on(*tunnel, to, buffer.data(), n, counted);
        }
        if (!open) break;
        if (ec == asio::error::eof) {
            error_code ignored;
            to.shutdown(tcp::socket::shutdown_send, ignored);
            break;
        }
        if (ec) {
            tunnel->close_now();
            break;
        }
    }
    tunnel->pump_ended();
}

}  // namespace

void ProxyServer::Tunnel::close() {
    asio::dispatch(client.get_executor(), [self = shared_from_this()] { self->close_now(); });
}

void ProxyServer::Tunnel::close_now() {
    if (closed) return;
    closed = true;
    error_code ignored;
    client.close(ignored);
    upstream.close(ignored);
}

void ProxyServer::Tunnel::pump_ended() {
    if (--pumps_running > 0) return;
    close_now();
    asio::post(loop, [self = shared_from_this()] { self->ended.set(); });
}

awaitable<void> ProxyServer::handle_connect(Session& session) {
    ++stats_.https_tunnels;
    const HostPort target = parse_host_port(session.target, 443);
    const std::string& host = target.host;

    const flow::ProxyFacts facts{.method = "CONNECT", .port = target.port};
    if (co_await admit(session, host, facts, RefusalReply::bare)) {
        co_await write_text(session.client, STARVE_CLOSE, setup_.limits.line_seconds);
        co_return;
    }

    ++stats_.allowed_connections;
    session.started = kiv::now();
    const auto hold = co_await open_upstream(session, host, target);
    if (!hold) co_return;
    if (!co_await write_text(session.client, REPLY_ESTABLISHED, setup_.limits.line_seconds)) {
        report_connection(session, host, "CONNECT", target.port, 0, 0);
        co_return;
    }
    // From here on the stream belongs to the client's TLS: an error only closes the tunnel.
    co_await relay(session, target);
}

std::shared_ptr<ProxyServer::Tunnel> ProxyServer::hand_off(Session& session) {
    asio::io_context* relay = setup_.relays ? setup_.relays->next() : &loop_;
    if (relay == nullptr) return nullptr;
    session.client.expires_never();
    tcp::socket client = onto(session.client.socket(), *relay);
    // Where the client's socket could not move, the tunnel is copied on the engine loop: slower
    // under load, but browsing goes on.
    asio::io_context& home = lives_on(client, *relay) ? *relay : loop_;
    tcp::socket upstream = onto(session.upstream->socket(), home);
    if (!client.is_open() || !upstream.is_open() || !lives_on(upstream, home)) {
        log()->debug("Tunnel to {} not handed to its relay", session.target);
        error_code ignored;
        client.close(ignored);
        upstream.close(ignored);
        return nullptr;
    }
    if (&home != relay) log()->debug("Tunnel to {} copied on the engine loop", session.target);
    auto tunnel =
        std::make_shared<Tunnel>(std::move(client), std::move(upstream), loop_.get_executor());
    const auto early = session.buffer.data();
    tunnel->early.assign(static_cast<const char*>(early.data()), early.size());
    session.buffer.consume(early.size());
    return tunnel;
}

awaitable<void> ProxyServer::relay(Session& session, const HostPort& target) {
    const auto tunnel = hand_off(session);
    if (!tunnel) {
        report_connection(session, target.host, "CONNECT", target.port, 0, 0);
        co_return;
    }
    add_tunnel(target.host, tunnel);
    // Both directions start on the relay context; from here on only it touches the sockets.
    asio::post(tunnel->client.get_executor(), [tunnel, started = setup_.on_relay_start] {
        if (started) started();
        const auto here = tunnel->client.get_executor();
        asio::co_spawn(
            here,
            pump(tunnel, tunnel->client, tunnel->upstream, tunnel->sent, std::move(tunnel->early)),
            asio::detached);
        asio::co_spawn(here, pump(tunnel, tunnel->upstream, tunnel->client, tunnel->received, {}),
                       asio::detached);
    });

    // Wakes when both pumps end, and now and then to close a tunnel idle too long.
    const double idle = setup_.limits.idle_seconds;
    const double check = std::max(0.01, idle / 4);
    while (!tunnel->ended.is_set()) {
        co_await waits_->wait(tunnel->ended, check, IDLE_CHECK_NAME);
        if (!tunnel->ended.is_set() && kiv::now() - tunnel->last >= idle) {
            log()->debug("Tunnel to {} idle, closed", session.target);
            tunnel->close();
        }
    }
    remove_tunnel(target.host, tunnel);
    report_connection(session, target.host, "CONNECT", target.port, tunnel->sent, tunnel->received);
}

}  // namespace kiv::trackers
