#include "dashboard/http_adapter.h"

#include <exception>
#include <string>

#include "common/logging.h"
#include "platform/port_probe.h"

namespace kiv::dashboard {
namespace {

auto log() { return kiv::log::get("dashboard_api"); }

// Any path, for every method the server routes (it answers other methods 400 by itself).
constexpr const char* ANY_PATH = R"([\s\S]*)";

HttpCall call_of(const httplib::Request& request) {
    HttpCall call;
    call.method = request.method;
    call.target = request.target;
    call.path = request.path;
    call.headers.reserve(request.headers.size());
    for (const auto& [name, value] : request.headers) call.headers.emplace_back(name, value);
    call.body = request.body;
    return call;
}

void write_reply(ApiReply reply, httplib::Response& response) {
    response.status = reply.status;
    for (auto& [name, value] : reply.headers) response.set_header(name, value);
    if (!reply.stream) {
        response.set_content(std::move(reply.body), reply.content_type);
        return;
    }
    // A failed write (the client left) ends the answer and drops the stream.
    response.set_chunked_content_provider(
        reply.content_type, [next = std::move(reply.stream)](std::size_t, httplib::DataSink& sink) {
            const std::optional<std::string> piece = next();
            if (!piece) {
                sink.done();
                return true;
            }
            return sink.write(piece->data(), piece->size());
        });
}

}  // namespace

void mount_frame(httplib::Server& server, std::shared_ptr<const ApiFrame> frame) {
    const httplib::Server::Handler handler = [frame](const httplib::Request& request,
                                                     httplib::Response& response) {
        write_reply(frame->answer(call_of(request)), response);
    };
    server.Get(ANY_PATH, handler);
    server.Post(ANY_PATH, handler);
    server.Put(ANY_PATH, handler);
    server.Patch(ANY_PATH, handler);
    server.Delete(ANY_PATH, handler);
    server.Options(ANY_PATH, handler);
    // Without this the server would answer a failure with its text in a header of its own.
    server.set_exception_handler(
        [](const httplib::Request& request, httplib::Response& response, std::exception_ptr) {
            log()->error("Request failed before its route: {} {}", request.method, request.path);
            response.status = 500;
            response.set_content(R"({"detail":"Internal Server Error"})", "application/json");
        });
    // The library's default shares the port with any later listener; a second Kiv must fail.
    server.set_socket_options([](::socket_t socket) {
        platform::use_plain_address_reuse(static_cast<std::intptr_t>(socket));
    });
    // Small answers on kept-alive connections must not wait for the client's delayed ACK.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_timeout(CONNECTION_IDLE_SECONDS);
    server.set_read_timeout(CONNECTION_IDLE_SECONDS, 0);
    server.set_write_timeout(CONNECTION_IDLE_SECONDS, 0);
    server.set_payload_max_length(MAX_BODY_BYTES);
}

}  // namespace kiv::dashboard
