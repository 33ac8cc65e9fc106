// Stand-alone servers for bench/dns_bench.sh, run by hand:
//   kiv_dns_serve dns PORT NAMES_FILE DOH_URL CA_FILE
//     Kiv's DNS server on 127.0.0.1:PORT over the list manager with NAMES_FILE (one name a line)
//     as its tracker list, forwarding the rest over DNS-over-HTTPS to DOH_URL (trusting CA_FILE).
//     Run it with KIV_DATA naming a scratch folder.
//   kiv_dns_serve doh PORT CERT KEY
//     A loopback DoH resolver on 127.0.0.1:PORT that answers every A question with 192.0.2.1.
// Both run until SIGINT or SIGTERM; the DNS server then prints its counters.
#include "common/asio.h"

#include <boost/asio/ip/udp.hpp>

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/logging.h"
#include "core/settings/settings.h"
#include "core/trackers/dns/dns_message.h"
#include "core/trackers/dns/dns_resolver.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/verdict/host_verdict.h"

namespace {

int serve_dns(int port, const char* names_file, const char* doh_url, const char* ca_file) {
    std::vector<std::string> names;
    std::ifstream in(names_file);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) names.push_back(line);
    }
    // The list manager as the engine makes it, with the names as its tracker list.
    kiv::trackers::BlocklistManager lists(kiv::core::default_config());
    lists.replace_tracker_sets(names, {});
    std::fprintf(stderr, "kiv_dns_serve: %zu names listed\n", names.size());
    names = {};

    boost::asio::io_context loop;
    kiv::trackers::DNSResolverHooks hooks;
    const kiv::trackers::CheckFn verdict = [&lists](std::string_view host) {
        return kiv::trackers::for_dns(host, &lists);
    };
    hooks.verdict = verdict;
    hooks.hidden_tracker = [verdict](std::string_view name, std::string_view wire) {
        return kiv::trackers::hidden_tracker(name, wire, verdict);
    };
    long long events = 0;
    hooks.on_event = [&events](kiv::core::FlowEvent) { ++events; };
    kiv::trackers::DNSResolverOptions options;
    options.listen_port = port;
    options.doh = {{doh_url}, 0, 0, ca_file};
    kiv::trackers::DNSResolver resolver(loop, hooks, options);
    const kiv::trackers::ListenStart start = resolver.start();
    if (!start.ok) {
        std::fprintf(stderr, "kiv_dns_serve: %s\n", start.error.c_str());
        return 1;
    }
    boost::asio::signal_set signals(loop, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code&, int) {
        resolver.stop();
        loop.stop();
    });
    loop.run();
    std::fprintf(stderr, "kiv_dns_serve: %s\n", resolver.get_stats().dump().c_str());
    kiv::trackers::doh::close();
    return 0;
}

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
    kiv::log::set_levels(kiv::log::Level::warning);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "dns" && argc == 6) return serve_dns(std::stoi(argv[2]), argv[3], argv[4], argv[5]);
    if (mode == "doh" && argc == 5) return serve_doh(std::stoi(argv[2]), argv[3], argv[4]);
    std::fprintf(stderr, "usage: kiv_dns_serve dns PORT NAMES DOH_URL CA | doh PORT CERT KEY\n");
    return 2;
}
