// Load for bench/api_bench.sh, run by hand; everything on 127.0.0.1:
//   kiv_api_load PORT PATH CONNECTIONS SECONDS
//     CONNECTIONS keep-alive clients ask GET PATH of the local API on PORT over and over for
//     SECONDS, each with the API token of the data folder in KIV_DATA. Prints
//     "requests/s average-ms errors bytes" (bytes: the body of the last answer); an answer other
//     than 200 counts as an error.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "core/persist/secret_box.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Tally {
    std::atomic<long> answers{0};
    std::atomic<long> errors{0};
    std::atomic<long long> busy_us{0};  // time spent waiting for answers, over all clients
    std::atomic<std::size_t> last_bytes{0};
};

void client(int port, const std::string& path, const std::string& token, Clock::time_point end,
            Tally& tally) {
    httplib::Client api("127.0.0.1", port);
    api.set_keep_alive(true);
    api.set_read_timeout(10, 0);  // a stuck server ends the run with errors instead of hanging
    const httplib::Headers headers{{"X-Kiv-Token", token}};
    while (Clock::now() < end) {
        const auto asked = Clock::now();
        const auto answer = api.Get(path, headers);
        const auto waited = Clock::now() - asked;
        tally.busy_us += std::chrono::duration_cast<std::chrono::microseconds>(waited).count();
        if (answer && answer->status == 200) {
            ++tally.answers;
            tally.last_bytes = answer->body.size();
        } else {
            ++tally.errors;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: kiv_api_load PORT PATH CONNECTIONS SECONDS\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string path = argv[2];
    const int connections = std::atoi(argv[3]);
    const double seconds = std::atof(argv[4]);
    const auto token = kiv::persist::read_api_token();
    if (!token) {
        std::fprintf(stderr, "no API token in the data folder named by KIV_DATA\n");
        return 1;
    }

    Tally tally;
    const auto start = Clock::now();
    const auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> clients;
    for (int i = 0; i < connections; ++i)
        clients.emplace_back(client, port, path, *token, end, std::ref(tally));
    for (auto& thread : clients) thread.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const long asked = tally.answers + tally.errors;
    std::printf("%.0f %.3f %ld %zu\n", tally.answers / elapsed,
                asked > 0 ? tally.busy_us / 1000.0 / asked : 0.0, tally.errors.load(),
                tally.last_bytes.load());
    return 0;
}
