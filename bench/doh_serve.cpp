// The upstream of the program under the bench scripts, run by hand:
//   kiv_doh_serve PORT CERT KEY
//     A loopback DNS-over-HTTPS resolver on 127.0.0.1:PORT that answers every A question with
//     192.0.2.1, until it is killed.
#include <httplib.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "core/trackers/dns/dns_message.h"

namespace {

int serve_doh(int port, const char* cert, const char* key) {
    httplib::SSLServer server(cert, key);
    server.set_tcp_nodelay(true);  // small replies must not wait for a delayed ACK
    server.set_keep_alive_max_count(1 << 20);
    server.set_keep_alive_timeout(60);
    server.Post("/dns-query", [](const httplib::Request& request, httplib::Response& response) {
        const auto question = kiv::trackers::parse_question(request.body);
        if (!question) {
            response.status = 400;
            return;
        }
        response.set_content(kiv::trackers::starve_a(request.body, question->name, question->end,
                                                     std::string_view("\xc0\x00\x02\x01", 4)),
                             "application/dns-message");
    });
    return server.listen("127.0.0.1", port) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4) return serve_doh(std::stoi(argv[1]), argv[2], argv[3]);
    std::fprintf(stderr, "usage: kiv_doh_serve PORT CERT KEY\n");
    return 2;
}
