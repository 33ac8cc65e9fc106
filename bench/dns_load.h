// What the loopback DNS load benchmarks share: a DNS server on an engine loop of its own that
// forwards to an in-process upstream, the load threads that keep new names in flight against
// it, the alternating rounds and their median, the Markdown table and a private data folder.
// The load runs on threads of its own; a server's hooks run on its loop thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/asio.h"
#include "core/trackers/dns/dns_resolver.h"

namespace kiv::bench {

// A recursion-desired A question for `name` under `id`.
std::string a_query(std::uint16_t id, const std::string& name);

using NameVerdict = std::function<trackers::BlockVerdict(std::string_view host)>;

// Hooks that judge each name by `verdict` (empty: every name passes), forward to an upstream in
// process answering every A question with 192.0.2.1, and run the program's cloak and hide
// checks; callers add hooks of their own.
trackers::DNSResolverHooks upstream_hooks(NameVerdict verdict = {});

// One DNS server on loopback (any port), on a loop thread of its own.
class DnsServerOnLoop {
public:
    explicit DnsServerOnLoop(trackers::DNSResolverHooks hooks);
    ~DnsServerOnLoop();
    bool ok() const { return ok_; }
    int port() const { return resolver_->live_port(); }

private:
    asio::io_context loop_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_ =
        asio::make_work_guard(loop_);
    std::shared_ptr<trackers::DNSResolver> resolver_;
    bool ok_ = false;
    std::thread thread_;
};

inline constexpr int LOAD_THREADS = 2;
inline constexpr int LOAD_WINDOW = 32;  // queries in flight a load thread

struct LoadMeasure {
    double qps = 0;
    long long lost = 0;
};

// The name a load thread asks as its n-th query; each must be new where a benchmark wants
// every answer to come from upstream.
using LoadName = std::function<std::string(int thread, long long n)>;

// Answers a second over `seconds` from LOAD_THREADS threads, each keeping LOAD_WINDOW names in
// flight; a query unanswered for 200 ms counts as lost and a new one takes its place.
LoadMeasure measure_answers(int port, double seconds, const LoadName& name_of);

double median(std::vector<double> values);

struct LoadSeries {
    std::vector<double> qps;
    long long lost = 0;
    double median_qps() const { return median(qps); }
};

struct SideBySide {
    LoadSeries without;
    LoadSeries with;
};

// `rounds` rounds of both legs; the leg that goes first alternates (without first in round 0),
// so a drift of the machine falls on both alike.
SideBySide alternate_rounds(int rounds,
                            const std::function<LoadMeasure(bool with, int round)>& leg);

// "%.0f" and "%.3f" of a figure, for table cells.
std::string whole(double value);
std::string three_places(double value);

// A Markdown table: the first column left-aligned, the others right-aligned.
void print_table(const std::vector<std::string>& header,
                 const std::vector<std::vector<std::string>>& rows);

// A fresh folder under the temporary directory that KIV_DATA names for this process, removed
// with everything in it when the object goes.
class PrivateDataFolder {
public:
    explicit PrivateDataFolder(std::string_view prefix);
    ~PrivateDataFolder();
    PrivateDataFolder(const PrivateDataFolder&) = delete;
    PrivateDataFolder& operator=(const PrivateDataFolder&) = delete;

private:
    std::filesystem::path folder_;
};

}  // namespace kiv::bench
