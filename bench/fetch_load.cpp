// The guarded page fetch under load, for bench/fetch_bench.sh, run by hand:
//   kiv_fetch_load serve CERT KEY
//     A loopback HTTPS server on a free port of 127.0.0.1 (printed on standard output): "/"
//     answers a 16 KiB page, "/slow" the same page after 500 ms. Serves until killed.
//   kiv_fetch_load fetch PORT CA COUNT
//     COUNT fetches of https://shop.bench.test/ through the engine, one after another, its
//     network stood in as in the tests: the name resolves to a fake public address that the
//     connector sends to 127.0.0.1:PORT, CA trusted beside the system roots. The clock moves a
//     minute between fetches so the rate window never holds one back.
//   kiv_fetch_load inflight PORT CA
//     Eight fetches of "/slow" at once, each on a thread of its own.
// Prints one line of key=value figures on standard output (fetch, inflight):
//   fetches, failures, wall_ms, fetches_per_s, mean_ms, peak_rss_delta_kb
#include <sys/resource.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "core/net/guarded_fetch.h"

namespace {

bool open_page(const std::string& url) {
    const kiv::Result<kiv::net::FetchResult> result =
        kiv::net::fetch(url, kiv::net::FetchDoor::for_tests());
    return result.ok() && result.value.ok;
}

constexpr const char* FAKE_ADDRESS = "93.184.216.34";
constexpr const char* HOST = "shop.bench.test";

// Wall time, moved on by whole minutes between sequential fetches.
class BenchClock final : public kiv::ClockSource {
public:
    double now() override {
        const auto wall = std::chrono::system_clock::now().time_since_epoch();
        return std::chrono::duration<double>(wall).count() + skipped_.load();
    }
    void skip_a_minute() { skipped_.store(skipped_.load() + 61.0); }

private:
    std::atomic<double> skipped_{0};
};

long peak_rss_kb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // KiB on Linux
}

int serve(const char* cert, const char* key) {
    httplib::SSLServer server(cert, key);
    if (!server.is_valid()) return 1;
    std::string page = "<html><head><title>Bench shop</title></head><body>";
    while (page.size() < 16384) page += "<p>Shoes, boots and sandals for every season.</p>";
    page += "</body></html>";
    server.Get("/", [&page](const httplib::Request&, httplib::Response& out) {
        out.set_content(page, "text/html");
    });
    server.Get("/slow", [&page](const httplib::Request&, httplib::Response& out) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        out.set_content(page, "text/html");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::printf("%d\n", port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}

kiv::net::FetchNetwork bench_network(int port, const char* ca) {
    kiv::net::FetchNetwork network;
    network.extra_ca_file = ca;
    network.resolve = [](const std::string& host) -> kiv::Result<std::vector<std::string>> {
        if (host != HOST) return {kiv::Status::failure(kiv::ErrorCode::file_not_found), {}};
        return {kiv::Status::success(), {FAKE_ADDRESS}};
    };
    network.connect = [port](const std::string& address,
                             int wanted) -> std::optional<kiv::net::FetchTarget> {
        if (address != FAKE_ADDRESS || wanted != 443) return std::nullopt;
        return kiv::net::FetchTarget{"127.0.0.1", port};
    };
    return network;
}

void print_figures(int fetches, int failures, double wall_ms, long rss_delta_kb) {
    std::printf(
        "fetches=%d failures=%d wall_ms=%.1f fetches_per_s=%.1f mean_ms=%.2f "
        "peak_rss_delta_kb=%ld\n",
        fetches, failures, wall_ms, fetches * 1000.0 / wall_ms, wall_ms / fetches, rss_delta_kb);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc == 4) return serve(argv[2], argv[3]);
    const bool sequential = mode == "fetch" && argc == 5;
    if (!sequential && !(mode == "inflight" && argc == 4)) {
        std::fprintf(stderr,
                     "usage: kiv_fetch_load serve CERT KEY | fetch PORT CA COUNT | "
                     "inflight PORT CA\n");
        return 2;
    }
    BenchClock clock;
    kiv::use_clock(&clock);
    const kiv::net::FetchNetwork network = bench_network(std::atoi(argv[2]), argv[3]);
    kiv::net::use_fetch_network(&network);
    const std::string base = std::string("https://") + HOST;
    // One fetch first, so libcurl's and OpenSSL's one-time set-up is outside the figures.
    if (!open_page(base + "/")) {
        std::fprintf(stderr, "the warm-up fetch failed\n");
        return 1;
    }
    clock.skip_a_minute();
    const long rss_before = peak_rss_kb();
    std::atomic<int> failures{0};
    const int count = sequential ? std::atoi(argv[4]) : 8;
    const auto started = std::chrono::steady_clock::now();
    if (sequential) {
        for (int i = 0; i < count; ++i) {
            if (!open_page(base + "/")) ++failures;
            clock.skip_a_minute();
        }
    } else {
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([&] {
                if (!open_page(base + "/slow")) ++failures;
            });
        }
        for (std::thread& thread : threads) thread.join();
    }
    const double wall_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    print_figures(count, failures.load(), wall_ms, peak_rss_kb() - rss_before);
    kiv::net::use_fetch_network(nullptr);
    kiv::use_clock(nullptr);
    return failures.load() == 0 ? 0 : 1;
}
