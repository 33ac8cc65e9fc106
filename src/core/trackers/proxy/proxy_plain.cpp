// The plain-HTTP path: the admission step (verdict, practice test, pause) and the block page for
// a refusal, or a scrubbed request relayed by its own framing (Content-Length or chunked) with
// "Connection: close" upstream, and the reply streamed back by its framing. A 502 is written
// only while no byte of a reply has reached the client.
#include <array>

// g++ 12 sees the coroutine frames of the body relay, once inlined, as freed by a mismatched
// operator delete; the frames are Asio's own allocation and release.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "common/clock.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/trackers/block_page/block_page.h"
#include "core/trackers/proxy/proxy_server.h"
#include "core/trackers/proxy/proxy_session.h"
#include "core/trackers/proxy/request_scrub.h"

namespace kiv::trackers {
namespace {

auto log() { return kiv::log::get("proxy"); }

constexpr std::size_t BUFFER_SIZE = 65536;

// Headers that describe one hop, never passed on.
bool hop_by_hop(std::string_view lower) {
    static constexpr std::array<std::string_view, 8> NAMES = {
        "connection",         "keep-alive", "proxy-connection", "proxy-authorization",
        "proxy-authenticate", "te",         "upgrade",          "expect"};
    return std::find(NAMES.begin(), NAMES.end(), lower) != NAMES.end();
}

// The names a Connection header lists are hop-by-hop for this message too.
std::vector<std::string> connection_listed(const http::fields& fields) {
    std::vector<std::string> out;
    for (const auto& field : fields) {
        if (!iequals_ascii(std::string_view(field.name_string().data(), field.name_string().size()),
                           "connection"))
            continue;
        std::string_view value(field.value().data(), field.value().size());
        while (!value.empty()) {
            const auto comma = value.find(',');
            const std::string token = to_lower_ascii(trim_view(value.substr(0, comma)));
            if (!token.empty()) out.push_back(token);
            if (comma == std::string_view::npos) break;
            value.remove_prefix(comma + 1);
        }
    }
    return out;
}

template <class Fields>
void rewrite_hops(Fields& fields, const HeaderList& lines) {
    const std::vector<std::string> listed = connection_listed(fields);
    fields.clear();
    for (const auto& [name, value] : lines) {
        const std::string lower = to_lower_ascii(trim_view(name));
        if (hop_by_hop(lower) || std::find(listed.begin(), listed.end(), lower) != listed.end())
            continue;
        fields.insert(name, value);
    }
    fields.set(http::field::connection, "close");
}

// A request body the proxy can frame the way its origin will: by Content-Length (the parser
// refuses a conflicting pair), by "Transfer-Encoding: chunked" alone, or none. Any other coding
// would leave the origin reading a body the proxy never framed.
bool relayable_framing(const http::fields& fields) {
    int codings = 0;
    for (const auto& field : fields) {
        if (field.name() != http::field::transfer_encoding) continue;
        if (++codings > 1 ||
            !iequals_ascii(trim_view(std::string_view(field.value().data(), field.value().size())),
                           "chunked"))
            return false;
    }
    return true;
}

HeaderList lines_of(const http::fields& fields) {
    HeaderList out;
    for (const auto& field : fields)
        out.emplace_back(std::string(field.name_string()), std::string(field.value()));
    return out;
}

// Relays a body already framed in `parser` from `input` to `output` through `serializer`.
template <bool IsRequest>
awaitable<error_code> relay_body(beast::tcp_stream& input, beast::flat_buffer& buffer,
                                 http::parser<IsRequest, http::buffer_body>& parser,
                                 beast::tcp_stream& output,
                                 http::serializer<IsRequest, http::buffer_body>& serializer,
                                 double read_seconds, bool& wrote_any) {
    std::vector<char> chunk(BUFFER_SIZE);
    do {
        auto& body = parser.get().body();
        if (!parser.is_done()) {
            body.data = chunk.data();
            body.size = chunk.size();
            input.expires_after(seconds_of(read_seconds));
            error_code ec;
            co_await http::async_read(input, buffer, parser,
                                      asio::redirect_error(asio::use_awaitable, ec));
            if (ec == http::error::need_buffer) ec = {};
            if (ec) co_return ec;
            body.size = chunk.size() - body.size;
            body.data = chunk.data();
            body.more = !parser.is_done();
        } else {
            body.data = nullptr;
            body.size = 0;
            body.more = false;
        }
        output.expires_after(seconds_of(read_seconds));
        error_code ec;
        wrote_any = true;
        co_await http::async_write(output, serializer,
                                   asio::redirect_error(asio::use_awaitable, ec));
        if (ec == http::error::need_buffer) ec = {};
        if (ec) co_return ec;
    } while (!parser.is_done() || !serializer.is_done());
    co_return error_code{};
}

}  // namespace

awaitable<void> ProxyServer::handle_http(Session& session) {
    ++stats_.http_requests;
    auto& request = session.parser.get();
    std::vector<std::string_view> host_headers;
    for (const auto& field : request)
        if (field.name() == http::field::host)
            host_headers.emplace_back(field.value().data(), field.value().size());
    const std::optional<HostPort> authority = plain_authority(session.target, host_headers);
    if (!authority || !relayable_framing(request)) {
        co_await write_text(session.client, REPLY_BAD_REQUEST, setup_.limits.line_seconds);
        co_return;
    }
    const HostPort& target = *authority;
    const std::string& host = target.host;

    // Only scheme, host and path reach the event: a query or user part may carry secrets.
    const flow::ProxyFacts facts{.method = session.method,
                                 .url = safe_event_url(session.target, host)};
    if (const auto refused = co_await admit(session, host, facts, RefusalReply::block_page)) {
        const int dashboard = setup_.dashboard_port > 0 ? setup_.dashboard_port : 8000;
        const std::string page = block_http_message(
            host, *refused, 200, "http://127.0.0.1:" + std::to_string(dashboard) + "/");
        co_await write_text(session.client, page, setup_.limits.line_seconds);
        co_return;
    }

    ++stats_.allowed_connections;
    session.started = kiv::now();

    PreparedRequest prepared;
    try {
        prepared = prepare_http_request(session.method, session.target, lines_of(request), host);
    } catch (const std::exception& e) {
        log()->debug("scrub failed for {}: {}", host, e.what());
        prepared.target = session.target;
        prepared.headers = lines_of(request);
    }
    if (prepared.summary.params_stripped > 0 || prepared.summary.headers_hardened > 0)
        ++stats_.freedom_cleaned;
    bool expect_continue = false;
    if (const auto it = request.find(http::field::expect); it != request.end())
        expect_continue =
            iequals_ascii(trim(std::string(it->value())), std::string_view("100-continue"));
    // Origin servers are sent the origin form, and the Host of the authority the request was
    // judged and opened for: many servers answer an absolute target with 404, and one that
    // reads Host must not serve another site than the one the verdict passed.
    request.target(origin_form(prepared.target));
    request.version(11);
    rewrite_hops(request.base(), prepared.headers);
    request.set(http::field::host, host_header_value(target));

    const auto hold = co_await open_upstream(session, host, target);
    if (!hold) co_return;

    bool reply_started = false;
    error_code ec;
    if (expect_continue && !session.parser.is_done()) {
        // The client waits for this before its body; the upstream never saw the Expect.
        if (!co_await write_text(session.client, REPLY_CONTINUE, setup_.limits.line_seconds))
            ec = asio::error::broken_pipe;
    }
    if (!ec) {
        http::serializer<true, http::buffer_body> request_out(request);
        bool ignored = false;
        ec = co_await relay_body<true>(session.client, session.buffer, session.parser,
                                       *session.upstream, request_out, setup_.limits.reply_seconds,
                                       ignored);
    }
    if (!ec) {
        beast::flat_buffer reply_buffer;
        std::optional<http::response_parser<http::buffer_body>> reply;
        // Interim 1xx replies are not passed on; the final one is.
        for (;;) {
            reply.emplace();
            reply->header_limit(64 * 1024);
            reply->body_limit(std::numeric_limits<std::uint64_t>::max());
            if (session.method == "HEAD") reply->skip(true);
            session.upstream->expires_after(seconds_of(setup_.limits.reply_seconds));
            co_await http::async_read_header(*session.upstream, reply_buffer, *reply,
                                             asio::redirect_error(asio::use_awaitable, ec));
            if (ec) break;
            const unsigned status = reply->get().result_int();
            if (status < 100 || status >= 200 || status == 101) break;
        }
        if (!ec) {
            auto& response = reply->get();
            rewrite_hops(response.base(), lines_of(response));
            http::serializer<false, http::buffer_body> response_out(response);
            ec = co_await relay_body<false>(*session.upstream, reply_buffer, *reply, session.client,
                                            response_out, setup_.limits.reply_seconds,
                                            reply_started);
        }
    }
    if (ec) {
        log()->debug("plain HTTP to {} failed: {}", host, ec.message());
        if (!reply_started)
            co_await write_text(session.client, REPLY_BAD_GATEWAY, setup_.limits.line_seconds);
    }
    report_connection(session, host, session.method, target.port, 0, 0);
    error_code ignored;
    session.upstream->socket().close(ignored);
}

}  // namespace kiv::trackers
