/*
 * Measures a DNS server over loopback UDP by keeping a fixed number of hand-built questions in
 * flight and counting what comes back. A benchmark passes its hooks to DnsServerOnLoop, checks
 * ok(), then gives port() to measure_answers, usually from inside the leg that alternate_rounds
 * calls. The hooks run on the server's loop thread while the load threads only touch their own
 * socket and two atomic counters. Forwarded queries are answered inside the process, so the
 * figures hold no upstream network time.
 */
#include "dns_load.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/trackers/dns/dns_message.h"
#include "core/trackers/verdict/tracker_cloak.h"

namespace kiv::bench {
namespace {

using Clock = std::chrono::steady_clock;

void print_row(const std::vector<std::string>& cells) {
    std::string line = "|";
    for (const std::string& cell : cells) line += " " + cell + " |";
    std::printf("%s\n", line.c_str());
}

std::string with_format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::string a_query(std::uint16_t id, const std::string& name) {
    std::string out;
    const auto put16 = [&](unsigned v) {
        out.push_back(static_cast<char>(v >> 8));
        out.push_back(static_cast<char>(v & 0xFF));
    };
    put16(id);
    // Flags with only the recursion-desired bit set, then the four section counts: one question
    // and no other records.
    put16(0x0100);
    put16(1);
    put16(0);
    put16(0);
    put16(0);
    std::size_t start = 0;
    // Each label goes out behind its length byte: "ab.com" becomes 2 "ab" 3 "com", then start is
    // 7, past the size of 6, and the loop ends. Names must be non-empty, without a trailing dot
    // and with labels of at most 63 bytes.
    while (start <= name.size()) {
        const std::size_t dot = std::min(name.find('.', start), name.size());
        out.push_back(static_cast<char>(dot - start));
        out.append(name, start, dot - start);
        start = dot + 1;
    }
    out.push_back('\0');
    put16(1);  // A
    put16(1);  // IN
    return out;
}

trackers::DNSResolverHooks upstream_hooks(NameVerdict verdict) {
    trackers::DNSResolverHooks hooks;
    hooks.verdict =
        verdict ? std::move(verdict) : [](std::string_view) { return trackers::BlockVerdict{}; };
    // Copies hooks.verdict, so it must follow the assignment above; replacing hooks.verdict later
    // does not change the verdict used here.
    hooks.hidden_tracker = [verdict = hooks.verdict](std::string_view name, std::string_view wire) {
        return trackers::hidden_tracker(name, wire, verdict);
    };
    hooks.shape_hide = [](std::string_view name, std::string_view wire) {
        return trackers::shape_hide(name, wire);
    };
    hooks.practice_test = [](std::string_view) { return false; };
    // Calls done before returning, on the calling thread; a query that does not parse gives
    // nullopt.
    hooks.forward = [](std::string query, trackers::ForwardDone done) {
        const auto question = trackers::parse_question(query);
        if (!question) return done(std::nullopt);
        // The explicit length 4 is needed because the second address byte is zero and would end a
        // plain C string there.
        done(trackers::starve_a(query, question->name, question->end,
                                std::string_view("\xc0\x00\x02\x01", 4)));
    };
    return hooks;
}

DnsServerOnLoop::DnsServerOnLoop(trackers::DNSResolverHooks hooks) {
    trackers::DNSResolverOptions options;
    options.listen_port = 0;
    resolver_ =
        std::make_shared<trackers::DNSResolver>(loop_, std::move(hooks), std::move(options));
    // Started before the loop thread exists, so ok_ is settled when the constructor returns. The
    // work guard keeps run() going while the loop is idle.
    ok_ = resolver_->start().ok;
    thread_ = std::thread([this] { loop_.run(); });
}

DnsServerOnLoop::~DnsServerOnLoop() {
    // Stopping is posted so that it runs on the loop thread; releasing the guard then lets run()
    // return and the join finish.
    asio::post(loop_, [this] {
        resolver_->stop();
        guard_.reset();
    });
    thread_.join();
}

LoadMeasure measure_answers(int port, double seconds, const LoadName& name_of) {
    std::atomic<long long> answers{0}, lost{0};
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    for (int t = 0; t < LOAD_THREADS; ++t) {
        threads.emplace_back([&, t] {
            const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<std::uint16_t>(port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (sock < 0 || ::connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
                return;
            timeval wait{0, 200000};
            ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            long long sent = 0;
            const auto send_new = [&] {
                // The id wraps to 0 after 65,535; answers are counted without matching ids.
                const std::string query =
                    a_query(static_cast<std::uint16_t>(sent & 0xFFFF), name_of(t, sent));
                ::send(sock, query.data(), query.size(), 0);
                ++sent;
            };
            for (int i = 0; i < LOAD_WINDOW; ++i) send_new();
            char buffer[1500];
            long long got = 0;
            while (Clock::now() < until) {
                // One answer releases one new query, so the server sets the pace. The timeout
                // measures silence: 200 ms without a datagram writes off the whole window of 32
                // and sends 32 more.
                if (::recv(sock, buffer, sizeof buffer, 0) > 0) {
                    ++got;
                    send_new();
                } else {
                    lost += LOAD_WINDOW;
                    for (int i = 0; i < LOAD_WINDOW; ++i) send_new();
                }
            }
            answers += got;
            ::close(sock);
        });
    }
    for (std::thread& thread : threads) thread.join();
    return {static_cast<double>(answers.load()) / seconds, lost.load()};
}

// Sorts its own copy; an even count gives the upper middle value, so 10, 20, 30, 40 gives 30, and
// no values give 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

SideBySide alternate_rounds(int rounds,
                            const std::function<LoadMeasure(bool with, int round)>& leg) {
    SideBySide out;
    for (int round = 0; round < rounds; ++round) {
        const bool with_first = round % 2 == 1;
        for (int step = 0; step < 2; ++step) {
            // Round 0 has with_first false, so step 0 runs without and step 1 with; round 1 swaps
            // them.
            const bool with = (step == 0) == with_first;
            const LoadMeasure m = leg(with, round);
            LoadSeries& series = with ? out.with : out.without;
            series.qps.push_back(m.qps);
            series.lost += m.lost;
        }
    }
    return out;
}

std::string whole(double value) { return with_format("%.0f", value); }
std::string three_places(double value) { return with_format("%.3f", value); }

void print_table(const std::vector<std::string>& header,
                 const std::vector<std::vector<std::string>>& rows) {
    print_row(header);
    std::vector<std::string> rule(header.size(), "---:");
    if (!rule.empty()) rule[0] = "---";
    print_row(rule);
    for (const std::vector<std::string>& row : rows) print_row(row);
}

PrivateDataFolder::PrivateDataFolder(std::string_view prefix)
    : folder_(std::filesystem::temp_directory_path() /
              (std::string(prefix) + std::to_string(::getpid()))) {
    // The process id keeps concurrent runs apart, but two objects with the same prefix in one
    // process share a folder. An existing KIV_DATA is overwritten.
    std::filesystem::create_directories(folder_);
    ::setenv("KIV_DATA", folder_.c_str(), 1);
}

PrivateDataFolder::~PrivateDataFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

}  // namespace kiv::bench
