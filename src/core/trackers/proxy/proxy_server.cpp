#include "core/trackers/proxy/proxy_server.h"

#include "common/accept_backoff.h"
#include "common/clock.h"
#include "common/hook.h"
#include "common/host_name.h"
#include "common/ip_address.h"
#include "common/logging.h"
#include "common/socket_error.h"
#include "common/text.h"
#include "core/net/public_fetch.h"
#include "core/trackers/pac/pac.h"
#include "core/trackers/proxy/proxy_session.h"

#include <boost/asio/ip/v6_only.hpp>

namespace kiv::trackers {
namespace {

auto log() { return kiv::log::get("proxy"); }

}  // namespace

Json ProxyStats::to_json() const {
    return Json{{"total_connections", total_connections},
                {"blocked_connections", blocked_connections},
                {"allowed_connections", allowed_connections},
                {"paused_connections", paused_connections},
                {"http_requests", http_requests},
                {"https_tunnels", https_tunnels},
                {"errors", errors},
                {"dropped_tunnels", dropped_tunnels},
                {"freedom_cleaned", freedom_cleaned},
                {"slip_blocked", slip_blocked},
                {"pac_hits", pac_hits},
                {"refused_targets", refused_targets},
                {"slot_timeouts", slot_timeouts}};
}

namespace {

// Each hook wrapped once, so no connection waits on a hook's failure: a failed verdict lets the
// host through, any other failure counts as no signal.
ProxySetup guarded(ProxySetup s) {
    constexpr const char* LOGGER = "proxy";
    s.verdict = hook::guarded(LOGGER, "verdict", std::move(s.verdict), BlockVerdict::pass());
    s.on_event = hook::guarded(LOGGER, "proxy_block event hand-off", std::move(s.on_event));
    s.on_connection = hook::guarded(LOGGER, "connection report", std::move(s.on_connection));
    // A failed question answers at once, unpaused.
    s.pause_check = hook::guarded(LOGGER, "pause check", std::move(s.pause_check),
                                  std::optional<PauseVerdict>(PauseVerdict{}));
    if (!s.practice_test) s.practice_test = net::is_practice_host;
    s.practice_test = hook::guarded(LOGGER, "practice test", std::move(s.practice_test));
    s.remember_cloak = hook::guarded(LOGGER, "cloak memory", std::move(s.remember_cloak));
    s.on_relay_start = hook::guarded(LOGGER, "relay start", std::move(s.on_relay_start));
    return s;
}

}  // namespace

ProxyServer::ProxyServer(asio::io_context& loop, ProxySetup setup)
    : loop_(loop),
      setup_(guarded(std::move(setup))),
      waits_(setup_.waits ? setup_.waits : std::make_shared<RealWaits>()),
      port_(setup_.port),
      slots_(std::make_unique<SlotGate>(loop.get_executor(), setup_.limits.max_tunnels, *waits_)) {
    if (setup_.listen_addrs.empty()) {
        setup_.listen_addrs = {setup_.listen_host.empty() ? "127.0.0.1" : setup_.listen_host};
        if (setup_.listen_addrs.front() != "::1") setup_.listen_addrs.push_back("::1");
    }
}

ProxyServer::~ProxyServer() = default;

ListenStart ProxyServer::start() {
    stop();
    // A restart binds the addresses and the port of the first start again.
    const std::vector<std::string> wanted =
        bound_addrs_.empty() ? setup_.listen_addrs : bound_addrs_;
    std::vector<std::string> bound;
    for (const auto& text : wanted) {
        const auto parsed = parse_ip(text);
        error_code ec = parsed ? error_code() : asio::error::invalid_argument;
        const auto address = parsed.value_or(asio::ip::address());
        auto acceptor = std::make_shared<tcp::acceptor>(loop_);
        const tcp::endpoint endpoint(address, static_cast<unsigned short>(port_));
        if (!ec) acceptor->open(endpoint.protocol(), ec);
        if (!ec && address.is_v6()) acceptor->set_option(asio::ip::v6_only(true), ec);
        if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) acceptor->bind(endpoint, ec);
        if (!ec) acceptor->listen(100, ec);
        if (ec) {
            if (text == "::1") {
                log()->info("Proxy ::1 bind skipped: {}", socket_error_text(ec));
                continue;
            }
            for (auto& open : acceptors_) open->close(ec);
            acceptors_.clear();
            return {false, true, socket_error_text(ec)};
        }
        port_ = acceptor->local_endpoint().port();
        log()->info("Proxy server listening on {}:{}", text, port_);
        bound.push_back(text);
        acceptors_.push_back(acceptor);
    }
    if (acceptors_.empty()) return {false, true, "Proxy bind failed on all loopback addresses"};
    bound_addrs_ = std::move(bound);
    std::vector<int> own = setup_.own_ports;
    own.push_back(port_);
    targets_ = make_target_rule(setup_.allowed_targets, std::move(own));
    for (const auto& acceptor : acceptors_)
        asio::co_spawn(loop_, accept_loop(shared_from_this(), acceptor), asio::detached);
    return {};
}

void ProxyServer::guard_own_port(int port) {
    setup_.own_ports.push_back(port);
    targets_.own_ports.push_back(port);
}

void ProxyServer::stop() {
    if (acceptors_.empty()) return;
    for (auto& acceptor : acceptors_) {
        error_code ignored;
        acceptor->close(ignored);
    }
    acceptors_.clear();
    log()->info("Proxy server stopped");
}

bool ProxyServer::listening() const {
    for (const auto& acceptor : acceptors_)
        if (acceptor->is_open()) return true;
    return false;
}

awaitable<void> ProxyServer::accept_loop(std::shared_ptr<ProxyServer> self,
                                         std::shared_ptr<tcp::acceptor> acceptor) {
    AcceptBackoff backoff("proxy", "Proxy server", *self->waits_);
    for (;;) {
        std::optional<tcp::socket> socket = co_await backoff.accept(*acceptor);
        if (!socket) break;
        asio::co_spawn(self->loop_, handle_client(self, std::move(*socket)), asio::detached);
    }
}

awaitable<void> ProxyServer::handle_client(std::shared_ptr<ProxyServer> self, tcp::socket socket) {
    ++self->stats_.total_connections;
    Session session(std::move(socket));
    error_code ec;
    const auto peer = session.client.socket().remote_endpoint(ec);
    if (!ec) session.client_ip = peer.address().to_string();
    session.client.socket().set_option(tcp::no_delay(true), ec);

    session.parser.header_limit(64 * 1024);
    session.parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    session.client.expires_after(seconds_of(self->setup_.limits.line_seconds));
    co_await http::async_read_header(session.client, session.buffer, session.parser,
                                     asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        if (ec == beast::error::timeout) {
            log()->debug("Client {} timed out", session.client_ip);
        } else if (ec == asio::error::connection_reset) {
            log()->debug("Client {} connection reset", session.client_ip);
        } else if (ec != http::error::end_of_stream && ec != asio::error::eof) {
            if (ec == http::error::header_limit) ++self->stats_.errors;
            log()->debug("Error handling client {}: {}", session.client_ip, ec.message());
            // A head the parser refused (conflicting lengths, a bad line) still gets its answer.
            if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
                ec != http::error::partial_message)
                co_await write_text(session.client, REPLY_BAD_REQUEST,
                                    self->setup_.limits.line_seconds);
        }
    } else {
        const auto& request = session.parser.get();
        session.method = to_upper_ascii(std::string(request.method_string()));
        session.target = std::string(request.target());
        try {
            if (session.method == "GET" && session.target.starts_with(PAC_PATH)) {
                co_await self->serve_pac(session);
            } else if (session.method == "CONNECT") {
                co_await self->handle_connect(session);
            } else {
                co_await self->handle_http(session);
            }
        } catch (const std::exception& e) {
            ++self->stats_.errors;
            log()->debug("Error handling client {}: {}", session.client_ip, e.what());
        }
    }
    session.client.socket().shutdown(tcp::socket::shutdown_both, ec);
    session.client.close();
}

awaitable<void> ProxyServer::serve_pac(Session& session) {
    const auto unit = current_pac();
    ++stats_.pac_hits;
    const std::string body = unit->text.empty() ? pac_bytes() : unit->text;
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: ";
    reply += PAC_CONTENT_TYPE;
    reply += "\r\nCache-Control: no-cache, max-age=0\r\nConnection: close\r\n";
    if (!unit->digest.empty())
        reply += "ETag: \"" + unit->digest + "\"\r\nX-Kiv-PAC-Digest: " + unit->digest + "\r\n";
    reply += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    co_await write_text(session.client, reply, setup_.limits.line_seconds);
}

awaitable<std::unique_ptr<SlotHold>> ProxyServer::open_upstream(Session& session,
                                                                const std::string& host,
                                                                const HostPort& target) {
    const bool granted = co_await slots_->acquire(setup_.limits.slot_wait_seconds);
    if (!granted) {
        ++stats_.slot_timeouts;
        co_await write_text(session.client, REPLY_BUSY, setup_.limits.line_seconds);
        co_return nullptr;
    }
    auto hold = std::make_unique<SlotHold>([gate = slots_.get()] { gate->release(); });
    const bool connected = co_await connect_upstream(session, target);
    if (!connected) {
        report_connection(session, host, session.method, target.port, 0, 0);
        co_return nullptr;
    }
    co_return hold;
}

awaitable<bool> ProxyServer::connect_upstream(Session& session, const HostPort& target) {
    tcp::resolver resolver(loop_);
    const std::string service = std::to_string(target.port);
    const std::string& name = target.host;
    error_code ec;
    const auto results = co_await resolver.async_resolve(
        name, service, asio::redirect_error(asio::use_awaitable, ec));
    std::vector<tcp::endpoint> endpoints;
    bool refused = false;
    targets_.own_addresses = own_addresses_.current();
    if (!ec) {
        for (const auto& entry : results) {
            if (target_allowed(targets_, entry.endpoint().address(), target.port)) {
                endpoints.push_back(entry.endpoint());
            } else {
                refused = true;
            }
        }
    }
    if (endpoints.empty()) {
        if (refused) {
            ++stats_.refused_targets;
            log()->debug("Proxy target {}:{} refused: a local address", target.host, target.port);
            co_await write_text(session.client, REPLY_REFUSED_TARGET, setup_.limits.line_seconds);
        } else {
            co_await write_text(session.client, REPLY_BAD_GATEWAY, setup_.limits.line_seconds);
        }
        co_return false;
    }
    session.upstream.emplace(loop_);
    session.upstream->expires_after(seconds_of(setup_.limits.line_seconds));
    co_await session.upstream->async_connect(endpoints,
                                             asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        co_await write_text(session.client, REPLY_BAD_GATEWAY, setup_.limits.line_seconds);
        co_return false;
    }
    session.upstream->expires_never();
    session.upstream->socket().set_option(tcp::no_delay(true), ec);
    co_return true;
}

BlockVerdict ProxyServer::judge(const std::string& host) const {
    return setup_.verdict ? setup_.verdict(host) : BlockVerdict::pass();
}

awaitable<PauseVerdict> ProxyServer::ask_pause(const std::string& host) {
    struct Held {
        explicit Held(asio::any_io_executor loop) : answered(std::move(loop)) {}
        LoopEvent answered;
        PauseVerdict verdict;
    };
    std::shared_ptr<Held> held;
    const std::optional<PauseVerdict> now = setup_.pause_check(host, [&] {
        held = std::make_shared<Held>(loop_.get_executor());
        return PauseDone([held](const PauseVerdict& verdict) {
            held->verdict = verdict;
            held->answered.set();
        });
    });
    if (now || !held) co_return now.value_or(PauseVerdict{});
    // The question answers by its own short deadline; the line limit only guards against a
    // continuation that never comes.
    co_await held->answered.wait_for(setup_.limits.line_seconds);
    co_return held->verdict;
}

awaitable<std::optional<std::string>> ProxyServer::admit(const Session& session,
                                                         const std::string& host,
                                                         const flow::ProxyFacts& facts,
                                                         RefusalReply reply) {
    flow::ProxyFacts refusal = facts;
    refusal.bare = reply == RefusalReply::bare;
    const BlockVerdict verdict = judge(host);
    if (verdict.blocked) {
        ++stats_.blocked_connections;
        emit_block(host, verdict.category, session.client_ip, refusal);
        co_return verdict.category;
    }
    if (setup_.practice_test(normalize_host(host))) {
        ++stats_.blocked_connections;
        emit_block(host, "practice", session.client_ip, refusal);
        co_return std::string("practice");
    }
    if (!setup_.pause_check) co_return std::nullopt;
    const PauseVerdict pause = co_await ask_pause(host);
    if (!pause.paused) co_return std::nullopt;
    ++stats_.paused_connections;
    flow::ProxyFacts paused = facts;
    paused.pause = flow::ProxyPause{pause.reason};
    emit_block(host, "money", session.client_ip, std::move(paused));
    if (pause.block) co_return std::string("money");
    co_return std::nullopt;
}

void ProxyServer::emit_block(const std::string& host, const std::string& category,
                             const std::string& client_ip, flow::ProxyFacts facts) {
    if (!setup_.on_event) return;
    flow::FlowEvent event;
    event.event_type = flow::PROXY_BLOCK;
    event.domain = host;
    event.category = category.empty() ? "tracker" : category;
    event.client_ip = client_ip;
    event.details = std::move(facts);
    setup_.on_event(std::move(event));
}

void ProxyServer::report_connection(const Session& session, const std::string& host,
                                    const std::string& method, int port, long long sent,
                                    long long received) {
    if (!setup_.on_connection) return;
    const double duration = kiv::now() - session.started;
    asio::post(loop_, [callback = setup_.on_connection, host, ip = session.client_ip, duration,
                       sent, received, method,
                       port] { callback(host, ip, duration, sent, received, method, port); });
}

void ProxyServer::add_tunnel(const std::string& host, const std::shared_ptr<Tunnel>& tunnel) {
    std::lock_guard lock(tunnels_mutex_);
    tunnels_[normalize_host(host)].insert(tunnel);
}

void ProxyServer::remove_tunnel(const std::string& host, const std::shared_ptr<Tunnel>& tunnel) {
    std::lock_guard lock(tunnels_mutex_);
    const auto it = tunnels_.find(normalize_host(host));
    if (it == tunnels_.end()) return;
    it->second.erase(tunnel);
    if (it->second.empty()) tunnels_.erase(it);
}

std::size_t ProxyServer::close_tunnels_where(
    const std::function<bool(const std::string& host)>& matches) {
    std::vector<std::shared_ptr<Tunnel>> taken;
    {
        std::lock_guard lock(tunnels_mutex_);
        for (auto it = tunnels_.begin(); it != tunnels_.end();) {
            if (matches(it->first)) {
                taken.insert(taken.end(), it->second.begin(), it->second.end());
                it = tunnels_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Each close is posted to the tunnel's relay context.
    for (const auto& tunnel : taken) tunnel->close();
    return taken.size();
}

std::size_t ProxyServer::drop_connections_for_domain(const std::string& domain) {
    const std::string wanted = normalize_host(domain);
    if (wanted.empty()) return 0;
    const std::size_t dropped =
        close_tunnels_where([&](const std::string& host) { return is_host_under(host, wanted); });
    stats_.dropped_tunnels += static_cast<long long>(dropped);
    return dropped;
}

std::size_t ProxyServer::close_tunnels() {
    return close_tunnels_where([](const std::string&) { return true; });
}

std::size_t ProxyServer::open_tunnels() const {
    std::lock_guard lock(tunnels_mutex_);
    std::size_t count = 0;
    for (const auto& [host, set] : tunnels_) count += set.size();
    return count;
}

ProxyStats ProxyServer::get_stats() const {
    ProxyStats out;
    out.total_connections = stats_.total_connections;
    out.blocked_connections = stats_.blocked_connections;
    out.allowed_connections = stats_.allowed_connections;
    out.paused_connections = stats_.paused_connections;
    out.http_requests = stats_.http_requests;
    out.https_tunnels = stats_.https_tunnels;
    out.errors = stats_.errors;
    out.dropped_tunnels = stats_.dropped_tunnels;
    out.freedom_cleaned = stats_.freedom_cleaned;
    out.slip_blocked = stats_.slip_blocked;
    out.pac_hits = stats_.pac_hits;
    out.refused_targets = stats_.refused_targets;
    out.slot_timeouts = stats_.slot_timeouts;
    return out;
}

}  // namespace kiv::trackers
