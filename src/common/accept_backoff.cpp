/*
 * Runs the accept loop as a coroutine that returns one socket per call and sorts failures into
 * three kinds. A closed acceptor or a cancelled accept ends the call without a socket, a
 * descriptor shortage pauses before the next try, and anything else is retried directly. The delay
 * is kept between calls, so it also tells whether a run of shortages is under way.
 */
#include "common/accept_backoff.h"

#include <algorithm>

#include <boost/system/error_code.hpp>

#include "common/logging.h"

namespace kiv {
namespace {

bool out_of_descriptors(const boost::system::error_code& ec) {
    return ec == boost::system::errc::too_many_files_open ||
           ec == boost::system::errc::too_many_files_open_in_system;
}

}  // namespace

AcceptBackoff::AcceptBackoff(std::string logger, std::string server, Waits& waits)
    : logger_(std::move(logger)), server_(std::move(server)), waits_(waits) {}

awaitable<std::optional<asio::ip::tcp::socket>> AcceptBackoff::accept(
    asio::ip::tcp::acceptor& acceptor) {
    while (acceptor.is_open()) {
        boost::system::error_code ec;
        asio::ip::tcp::socket socket =
            co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
        if (!ec) {
            delay_ = 0;
            co_return socket;
        }
        // Tested before the retry below, which would otherwise take a cancelled accept for a
        // passing failure.
        if (!acceptor.is_open() || ec == asio::error::operation_aborted) break;
        if (!out_of_descriptors(ec)) continue;
        if (delay_ == 0) {
            log::get(logger_)->warn(
                "{} cannot accept connections ({}); trying again at most once a second until "
                "descriptors are free",
                server_, ec.message());
            delay_ = FIRST_SECONDS;
        } else {
            // The waits run 0.1, 0.2, 0.4, 0.8, and then 1.6 is cut to 1.0.
            delay_ = std::min(delay_ * 2, LONGEST_SECONDS);
        }
        // Nothing sets this event: the wait is only a pause.
        LoopEvent pause(co_await asio::this_coro::executor);
        co_await waits_.wait(pause, delay_, ACCEPT_BACKOFF_NAME);
    }
    co_return std::nullopt;
}

}  // namespace kiv
