/*
 * Makes one HTTP GET to the loopback proxy and hands back the script, running a private io_context
 * on the caller's thread until the exchange ends. Connect, write and read are chained, each
 * started by the handler of the one before, and the body is set only at the end of the chain.
 */
#include "core/trackers/protection/served_pac.h"

#include "common/asio.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace kiv::trackers {
namespace beast = boost::beast;
namespace http = beast::http;

std::optional<std::string> fetch_served_pac(int port, std::chrono::milliseconds limit) {
    if (port <= 0 || port > 65535) return std::nullopt;
    try {
        asio::io_context io;
        beast::tcp_stream stream(io);
        // One deadline over the whole exchange: connect, request and every read.
        stream.expires_after(limit);
        std::optional<std::string> body;
        const asio::ip::tcp::endpoint target(asio::ip::make_address_v4("127.0.0.1"),
                                             static_cast<unsigned short>(port));
        http::request<http::empty_body> request{http::verb::get, "/proxy.pac", 11};
        request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
        // Asks the server not to keep the connection open, since the stream is used for one
        // request only.
        request.set(http::field::connection, "close");
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        // An error at any step starts no further operation, so io.run runs out of work and returns
        // with body still empty. The handlers use these locals by reference, which holds because
        // io.run finishes before they go out of scope.
        stream.async_connect(target, [&](beast::error_code error) {
            if (error) return;
            http::async_write(stream, request, [&](beast::error_code error, std::size_t) {
                if (error) return;
                http::async_read(stream, buffer, response,
                                 [&](beast::error_code error, std::size_t) {
                                     if (!error && response.result() == http::status::ok)
                                         body = std::move(response.body());
                                 });
            });
        });
        io.run();
        return body;
    } catch (const std::exception&) {
        return std::nullopt;  // a refused or broken fetch is a failed check, nothing more
    }
}

}  // namespace kiv::trackers
