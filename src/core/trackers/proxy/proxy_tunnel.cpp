// The CONNECT path: the admission step (verdict, practice test, pause), a bounded wait for a
// slot, the upstream, then a byte relay with back-pressure both ways, half-close passed through
// and an idle limit.
#include "common/clock.h"
#include "common/logging.h"
#include "core/trackers/proxy/proxy_server.h"
#include "core/trackers/proxy/proxy_session.h"

namespace kiv::trackers {
namespace {

auto log() { return kiv::log::get("proxy"); }

constexpr std::size_t BUFFER_SIZE = 65536;

// One direction: each read waits until the other side took the last write, so a slow reader
// slows its writer. The end of input is passed on as a half-close.
awaitable<void> pump(tcp::socket& from, tcp::socket& to,
                     std::shared_ptr<ProxyServer::Tunnel> tunnel, long long& bytes) {
    std::vector<char> buffer(BUFFER_SIZE);
    for (;;) {
        error_code ec;
        const std::size_t n = co_await from.async_read_some(
            asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
        if (n > 0) {
            tunnel->last = kiv::now();
            error_code wec;
            co_await asio::async_write(to, asio::buffer(buffer.data(), n),
                                       asio::redirect_error(asio::use_awaitable, wec));
            if (wec) {
                tunnel->close();
                break;
            }
            bytes += static_cast<long long>(n);
            tunnel->last = kiv::now();
        }
        if (ec == asio::error::eof) {
            error_code ignored;
            to.shutdown(tcp::socket::shutdown_send, ignored);
            break;
        }
        if (ec) {
            tunnel->close();
            break;
        }
    }
    if (--tunnel->pumps_running == 0) tunnel->ended.set();
}

}  // namespace

awaitable<void> ProxyServer::handle_connect(Session& session) {
    ++stats_.https_tunnels;
    const HostPort target = parse_host_port(session.target, 443);
    const std::string& host = target.host;

    const Json details = {{"method", "CONNECT"}, {"port", target.port}};
    if (admit(session, host, details, RefusalReply::bare)) {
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
    auto tunnel = std::make_shared<Tunnel>(loop_.get_executor());
    tunnel->client = &session.client.socket();
    tunnel->upstream = &session.upstream->socket();
    add_tunnel(host, tunnel);
    co_await relay(session, tunnel);
    remove_tunnel(host, tunnel);
}

awaitable<void> ProxyServer::relay(Session& session, std::shared_ptr<Tunnel> tunnel) {
    session.client.expires_never();
    long long sent = 0;
    long long received = 0;
    // Bytes the client sent after its request head belong upstream first.
    if (session.buffer.size() > 0) {
        error_code ec;
        const std::size_t early = session.buffer.size();
        co_await asio::async_write(*tunnel->upstream, session.buffer.data(),
                                   asio::redirect_error(asio::use_awaitable, ec));
        session.buffer.consume(early);
        if (ec) tunnel->close();
        sent += static_cast<long long>(early);
    }
    if (tunnel->closed) {
        report_connection(session, parse_host_port(session.target, 443).host, "CONNECT",
                          parse_host_port(session.target, 443).port, sent, received);
        co_return;
    }
    asio::co_spawn(loop_, pump(*tunnel->client, *tunnel->upstream, tunnel, sent), asio::detached);
    asio::co_spawn(loop_, pump(*tunnel->upstream, *tunnel->client, tunnel, received),
                   asio::detached);

    // Wakes when both pumps end, and now and then to close a tunnel idle too long.
    const double idle = setup_.limits.idle_seconds;
    const double check = std::max(0.01, idle / 4);
    while (tunnel->pumps_running > 0) {
        co_await waits_->wait(tunnel->ended, check, IDLE_CHECK_NAME);
        if (tunnel->pumps_running > 0 && !tunnel->closed && kiv::now() - tunnel->last >= idle) {
            log()->debug("Tunnel to {} idle, closed", session.target);
            tunnel->close();
        }
    }
    const HostPort target = parse_host_port(session.target, 443);
    report_connection(session, target.host, "CONNECT", target.port, sent, received);
}

}  // namespace kiv::trackers
