// The local API's answer time with slow clients on it and without, run by hand; everything on
// 127.0.0.1:
//   kiv_api_trickle_load [TRICKLERS] [SECONDS]
// Serves the API in this process over an empty static folder, then with no slow clients and
// with TRICKLERS (50) of them asks GET /api/ui-rev over and over for SECONDS (5) on one
// keep-alive connection, with the API token and without. A slow client sends the start of a
// head, then one byte every 0.5 s, and connects again when the server cuts it. Prints a
// Markdown table of answers, errors and the answer time (median, 99th percentile, slowest).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "common/asio.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "core/persist/loopback.h"
#include "dashboard/api.h"
#include "dashboard/api_frame.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using kiv::asio::ip::tcp;

constexpr const char* TOKEN = "bench-token-0123456789abcdefghijklmnopqrstu";
constexpr std::string_view HEAD_START = "GET /api/ui-rev HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ";

// Keeps `count` slow clients on the port until stopped.
class Tricklers {
public:
    Tricklers(int port, int count) : port_(port) {
        if (count == 0) return;
        thread_ = std::thread([this, count] {
            std::vector<std::unique_ptr<tcp::socket>> sockets(count);
            while (!stop_) {
                for (auto& socket : sockets) {
                    boost::system::error_code ec;
                    if (socket) kiv::asio::write(*socket, kiv::asio::buffer("a", 1), ec);
                    if (!socket || ec) socket = open();  // cut by the server: come back
                }
                std::this_thread::sleep_for(500ms);
            }
        });
    }
    ~Tricklers() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    std::unique_ptr<tcp::socket> open() {
        auto socket = std::make_unique<tcp::socket>(io_);
        boost::system::error_code ec;
        socket->connect(
            {kiv::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)}, ec);
        if (!ec) kiv::asio::write(*socket, kiv::asio::buffer(HEAD_START), ec);
        return ec ? nullptr : std::move(socket);
    }

    int port_;
    kiv::asio::io_context io_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Row {
    long answers = 0;
    long errors = 0;
    double median_ms = 0;
    double p99_ms = 0;
    double max_ms = 0;
};

Row ask(int port, bool with_token, double seconds) {
    httplib::Client api("127.0.0.1", port);
    api.set_keep_alive(true);
    api.set_tcp_nodelay(true);
    api.set_read_timeout(10, 0);  // a stalled server shows as errors, not a hang
    httplib::Headers headers;
    if (with_token) headers.emplace("X-Kiv-Token", TOKEN);
    std::vector<double> times;
    Row row;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        const auto asked = Clock::now();
        const auto answer = api.Get("/api/ui-rev", headers);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
        if (answer && answer->status == 200) {
            times.push_back(ms);
        } else {
            ++row.errors;
        }
    }
    row.answers = static_cast<long>(times.size());
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        row.median_ms = times[times.size() / 2];
        row.p99_ms = times[std::min(times.size() - 1, times.size() * 99 / 100)];
        row.max_ms = times.back();
    }
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    const int tricklers = argc > 1 ? std::atoi(argv[1]) : 50;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 5.0;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("kiv-trickle-bench-" + std::to_string(Clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(folder);

    auto server = kiv::dashboard::ApiServer::start(
        "127.0.0.1", 0, [](std::string error) { std::fprintf(stderr, "%s\n", error.c_str()); },
        std::make_shared<const kiv::dashboard::ApiFrame>(folder));
    if (!server->started()) return 1;
    kiv::persist::configure(server->port(), TOKEN);

    std::printf("| slow clients | caller | answers | errors | median ms | p99 ms | max ms |\n");
    std::printf("| ---: | --- | ---: | ---: | ---: | ---: | ---: |\n");
    for (const int count : {0, tricklers}) {
        Tricklers slow(server->port(), count);
        if (count > 0) std::this_thread::sleep_for(1s);  // let them all connect and start
        for (const bool with_token : {true, false}) {
            const Row row = ask(server->port(), with_token, seconds);
            std::printf("| %d | %s | %ld | %ld | %.3f | %.3f | %.3f |\n", count,
                        with_token ? "with the token" : "without", row.answers, row.errors,
                        row.median_ms, row.p99_ms, row.max_ms);
            std::fflush(stdout);
        }
    }
    server->request_exit();
    server->join_for(5.0);
    std::filesystem::remove_all(folder);
    return 0;
}
