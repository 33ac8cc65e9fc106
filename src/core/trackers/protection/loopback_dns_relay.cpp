/*
 * Relays DNS queries from loopback to a DNS server on another loopback port, with one coroutine
 * per UDP query and one per TCP connection, all on a single thread. start binds the sockets,
 * spawns the two serving loops and only then starts the thread; each query goes through ask, which
 * uses a socket of its own. After that the sockets belong to the loop's thread, so the destructor
 * and answers hand their work to the io_context instead of touching them directly.
 */
#include "core/trackers/protection/loopback_dns_relay.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <optional>
#include <string>
#include <thread>

#include "common/accept_backoff.h"
#include "common/asio.h"
#include "common/logging.h"
#include "common/socket_error.h"
#include "core/trackers/dns/dns_message.h"

namespace kiv::trackers {
namespace {

using asio::ip::tcp;
using asio::ip::udp;
using boost::system::error_code;

// The largest size a two-byte length can express, so a reply that fits this buffer can also be
// framed for TCP.
constexpr std::size_t MAX_MESSAGE = 65535;
constexpr std::uint16_t PROBE_ID = 0x4b56;

std::uint16_t message_id(std::string_view message) {
    if (message.size() < 2) return 0;
    // The first byte is the high one: 0x12 then 0x34 gives 0x1234. The casts to unsigned char keep
    // bytes of 0x80 and above from turning negative and setting the upper bits.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(message[0]) << 8 |
                                      static_cast<unsigned char>(message[1]));
}

// Closes `socket` when `timer` fires first; the socket is shared so that a late firing never
// meets a closed-and-freed socket.
template <class Socket>
void close_on_expiry(asio::steady_timer& timer, const std::shared_ptr<Socket>& socket) {
    // Destroying or cancelling the timer ends the wait with an error, so a caller disarms it by
    // leaving its scope. The weak pointer keeps the wait from holding the socket open after its
    // user is done.
    timer.async_wait([weak = std::weak_ptr<Socket>(socket)](const error_code& ec) {
        if (ec) return;
        if (auto alive = weak.lock()) {
            error_code ignored;
            alive->close(ignored);
        }
    });
}

// One query to `server` over a fresh UDP socket; the reply with the query's ID, or none when
// RELAY_UPSTREAM_WAIT passes first.
awaitable<std::optional<std::string>> ask(const udp::endpoint& server, const std::string& query) {
    auto executor = co_await asio::this_coro::executor;
    auto socket = std::make_shared<udp::socket>(executor);
    error_code ec;
    socket->open(udp::v4(), ec);
    // Connecting a UDP socket sends nothing, but it limits what is received to datagrams from
    // `server` and lets a closed port show up as an error instead of a full wait.
    if (!ec) socket->connect(server, ec);
    if (ec) co_return std::nullopt;
    asio::steady_timer timer(executor, RELAY_UPSTREAM_WAIT);
    close_on_expiry(timer, socket);
    co_await socket->async_send(asio::buffer(query), asio::redirect_error(asio::use_awaitable, ec));
    std::string reply(MAX_MESSAGE, '\0');
    // Datagrams that are too short or carry another ID are skipped and the wait goes on. One timer
    // covers the whole loop, so stray replies cannot extend it: when it fires, the closed socket
    // makes the receive fail.
    while (!ec) {
        const std::size_t size = co_await socket->async_receive(
            asio::buffer(reply), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;
        if (size >= DNS_HEADER_BYTES && message_id(reply) == message_id(query)) {
            reply.resize(size);
            co_return reply;
        }
    }
    co_return std::nullopt;
}

}  // namespace

// Owned by the relay and used by its thread. `io` is declared first so that it is destroyed last,
// after the sockets and the backoff that are declared below it.
struct LoopbackDnsRelay::Loop {
    asio::io_context io;
    udp::socket datagrams{io};
    tcp::acceptor acceptor{io};
    udp::endpoint dns_server;
    RealWaits waits;
    AcceptBackoff backoff{"system_shield", "Full PC DNS", waits};
    std::thread thread;

    awaitable<void> answer_datagram(udp::endpoint client, std::string query) {
        std::optional<std::string> reply = co_await ask(dns_server, query);
        if (!reply) co_return;  // the asker tries again
        error_code ec;
        co_await datagrams.async_send_to(asio::buffer(*reply), client,
                                         asio::redirect_error(asio::use_awaitable, ec));
    }

    awaitable<void> serve_datagrams() {
        std::string buffer(MAX_MESSAGE, '\0');
        while (datagrams.is_open()) {
            udp::endpoint client;
            error_code ec;
            const std::size_t size = co_await datagrams.async_receive_from(
                asio::buffer(buffer), client, asio::redirect_error(asio::use_awaitable, ec));
            // A failed receive does not end the loop; on Windows a reply sent to a client that has
            // gone can come back as an error on the next receive. Only a closed socket ends it.
            if (ec || size < DNS_HEADER_BYTES) continue;
            // The query and the client address are passed as copies because the next receive
            // overwrites both while this answer is still pending. Spawning lets a slow query wait
            // without holding up the others.
            asio::co_spawn(io, answer_datagram(client, buffer.substr(0, size)), asio::detached);
        }
    }

    // DNS over TCP: each message behind its two-byte length, answered in turn.
    awaitable<void> answer_stream(std::shared_ptr<tcp::socket> client) {
        for (;;) {
            // A new timer for each turn, alive until the turn ends: it limits the wait for the
            // next message and also the reading, asking and writing that follow.
            asio::steady_timer idle(io, RELAY_TCP_IDLE);
            close_on_expiry(idle, client);
            std::array<unsigned char, 2> length{};
            error_code ec;
            co_await asio::async_read(*client, asio::buffer(length),
                                      asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return;
            // The length bytes 0x01 and 0x2c give 1 * 256 + 44 = 300 bytes. A length below the DNS
            // header size closes the connection after the read.
            std::string query(static_cast<std::size_t>(length[0] << 8 | length[1]), '\0');
            co_await asio::async_read(*client, asio::buffer(query),
                                      asio::redirect_error(asio::use_awaitable, ec));
            if (ec || query.size() < DNS_HEADER_BYTES) co_return;
            std::optional<std::string> reply = co_await ask(dns_server, query);
            if (!reply) co_return;
            const std::size_t size = reply->size();
            // Puts the length in front, high byte first, so one write sends both: a 300-byte reply
            // gets 0x01 0x2c. The size always fits in two bytes because ask reads into MAX_MESSAGE
            // bytes.
            reply->insert(0, std::string{static_cast<char>(size >> 8), static_cast<char>(size)});
            co_await asio::async_write(*client, asio::buffer(*reply),
                                       asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return;
        }
    }

    awaitable<void> serve_streams() {
        for (;;) {
            std::optional<tcp::socket> client = co_await backoff.accept(acceptor);
            // No client means accepting is over, and this loop ends with it.
            if (!client) co_return;
            asio::co_spawn(io, answer_stream(std::make_shared<tcp::socket>(std::move(*client))),
                           asio::detached);
        }
    }
};

Result<std::unique_ptr<LoopbackDnsRelay>> LoopbackDnsRelay::start(int listen_port, int dns_port) {
    auto loop = std::make_unique<Loop>();
    const auto loopback = asio::ip::address_v4::loopback();
    const udp::endpoint listen(loopback, static_cast<unsigned short>(listen_port));
    loop->dns_server = udp::endpoint(loopback, static_cast<unsigned short>(dns_port));
    error_code ec;
    // Each step runs only if the ones before it succeeded, so `ec` keeps the first failure.
    // Returning on failure happens before the thread exists, and destroying the Loop closes
    // whatever was opened.
    loop->datagrams.open(udp::v4(), ec);
    if (!ec) loop->datagrams.bind(listen, ec);
    if (!ec) loop->acceptor.open(tcp::v4(), ec);
    if (!ec) loop->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) loop->acceptor.bind(tcp::endpoint(loopback, listen.port()), ec);
    if (!ec) loop->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        const ErrorCode code = ec == boost::system::errc::permission_denied
                                   ? ErrorCode::access_denied
                                   : ErrorCode::general_failure;
        return {Status::failure(
            code, "bind 127.0.0.1:" + std::to_string(listen_port) + ": " + socket_error_text(ec))};
    }
    // Both loops are spawned before the thread starts, since run() returns at once when the
    // io_context has no work.
    asio::co_spawn(loop->io, loop->serve_datagrams(), asio::detached);
    asio::co_spawn(loop->io, loop->serve_streams(), asio::detached);
    // The thread refers to the Loop object itself, whose address stays the same when the
    // unique_ptr moves into the relay.
    Loop& running = *loop;
    loop->thread = std::thread([&running] { running.io.run(); });
    return {Status::success(),
            std::unique_ptr<LoopbackDnsRelay>(new LoopbackDnsRelay(std::move(loop)))};
}

LoopbackDnsRelay::LoopbackDnsRelay(std::unique_ptr<Loop> loop) : loop_(std::move(loop)) {}

LoopbackDnsRelay::~LoopbackDnsRelay() {
    // Closing is posted so that only the loop's thread touches the sockets. The join must finish
    // before loop_ is freed, and it must not be reached from that thread, which cannot join
    // itself.
    asio::post(loop_->io, [loop = loop_.get()] {
        error_code ignored;
        loop->datagrams.close(ignored);
        loop->acceptor.close(ignored);
        loop->io.stop();
    });
    loop_->thread.join();
}

bool LoopbackDnsRelay::answers() const {
    const std::optional<std::string> query = build_a_query(SENTINEL_NAME, PROBE_ID);
    if (!query) return false;
    const udp::endpoint server = loop_->dns_server;
    auto probe = [server, query = *query]() -> awaitable<bool> {
        std::optional<std::string> reply = co_await ask(server, query);
        co_return reply&& header_kind(*reply) == HeaderKind::response;
    };
    // Blocks on the loop's thread, so a call from that thread would deadlock. Waiting here also
    // keeps `probe` alive while its coroutine reads the captured server and query.
    return asio::co_spawn(loop_->io, probe(), asio::use_future).get();
}

}  // namespace kiv::trackers
