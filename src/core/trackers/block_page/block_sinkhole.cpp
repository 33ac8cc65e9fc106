/*
 * Answers plain HTTP on the loopback address with the block page, so a browser whose blocked name
 * resolved to this machine is told why. start binds the port and spawns the accept loop, which
 * spawns one serve coroutine per connection; serve reads a request header, looks up the category
 * last offered for its Host and writes one reply. All of it runs on the one loop, so acceptor_ has
 * no lock. Both coroutines hold a shared pointer to the object, so it must be owned by a
 * shared_ptr before start.
 */
#include "core/trackers/block_page/block_sinkhole.h"

#include "common/accept_backoff.h"
#include "common/host_name.h"
#include "common/logging.h"
#include "common/socket_error.h"
#include "common/text.h"
#include "core/trackers/block_page/block_page.h"
#include "core/trackers/proxy/proxy_session.h"

namespace kiv::trackers {
namespace {

auto log() { return kiv::log::get("block_sinkhole"); }

constexpr double LINE_SECONDS = 8.0;

}  // namespace

BlockSinkhole::BlockSinkhole(asio::io_context& loop, int port, int dashboard_port,
                             std::shared_ptr<Waits> waits)
    : loop_(loop),
      port_(port),
      dashboard_port_(dashboard_port > 0 ? dashboard_port : 8000),
      waits_(waits ? std::move(waits) : std::make_shared<RealWaits>()) {}

BlockSinkhole::~BlockSinkhole() = default;

std::optional<std::string> BlockSinkhole::start() {
    auto acceptor = std::make_unique<tcp::acceptor>(loop_);
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"),
                                 static_cast<unsigned short>(port_));
    error_code ec;
    acceptor->open(endpoint.protocol(), ec);
    if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor->bind(endpoint, ec);
    if (!ec) acceptor->listen(64, ec);
    if (ec) {
        log()->info("Block page HTTP :{} not available ({})", port_, socket_error_text(ec));
        return socket_error_text(ec);
    }
    port_ = acceptor->local_endpoint().port();
    // Stored only once it listens, so a failed start leaves acceptor_ as it was.
    acceptor_ = std::move(acceptor);
    log()->info("Block page listening on http://127.0.0.1:{}", port_);
    asio::co_spawn(loop_, accept_loop(), asio::detached);
    return std::nullopt;
}

void BlockSinkhole::stop() {
    if (!acceptor_) return;
    error_code ignored;
    // Closed but not reset, because the accept loop still holds a reference to this acceptor in
    // its wait.
    acceptor_->close(ignored);
}

awaitable<void> BlockSinkhole::accept_loop() {
    auto self = shared_from_this();
    AcceptBackoff backoff("block_sinkhole", "Block page server", *waits_);
    while (acceptor_) {
        std::optional<tcp::socket> socket = co_await backoff.accept(*acceptor_);
        if (!socket) break;
        asio::co_spawn(loop_, serve(std::move(*socket)), asio::detached);
    }
}

awaitable<void> BlockSinkhole::serve(tcp::socket socket) {
    auto self = shared_from_this();
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    http::request_parser<http::empty_body> parser;
    parser.header_limit(64 * 1024);
    // Beast checks a declared Content-Length against this limit while it reads the header, so the
    // default of 1 MB would turn a large upload into an error instead of the page. The body itself
    // is not read.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    stream.expires_after(seconds_of(LINE_SECONDS));
    error_code ec;
    co_await http::async_read_header(stream, buffer, parser,
                                     asio::redirect_error(asio::use_awaitable, ec));
    if (!ec) {
        std::string host;
        const auto& request = parser.get();
        if (const auto it = request.find(http::field::host); it != request.end()) {
            // Cuts off the port: "shop.example:80" gives "shop.example". Without a colon, find
            // returns npos and the whole value stays.
            const std::string value(it->value());
            host = normalize_host(std::string_view(value).substr(0, value.find(':')));
        }
        // The page names what blocked the host, as the DNS answer that sent the browser here did.
        const std::string category = offered_category(host).value_or("custom");
        const std::string reply = block_http_message(
            host, category, 200, "http://127.0.0.1:" + std::to_string(dashboard_port_) + "/");
        if (!co_await write_text(stream, reply, LINE_SECONDS))
            log()->debug("sinkhole serve failed: write");
    } else if (ec != beast::error::timeout && ec != http::error::end_of_stream) {
        log()->debug("sinkhole serve failed: {}", ec.message());
    }
    // The peer may already be gone, so the error lands in ec and is not looked at.
    stream.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream.close();
}

}  // namespace kiv::trackers
