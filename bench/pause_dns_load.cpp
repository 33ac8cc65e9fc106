// DNS answers per second from the real loopback DNS server with the pause question wired and
// without it, side by side in one run, then the time from a money-host query to an open pause.
// Run by hand:
//   kiv_pause_dns_load [SECONDS] [ROUNDS] [MONEY_HOSTS]
// Two servers on loopback, each on an engine loop of its own, forward to an in-process upstream
// that answers every A question with 192.0.2.1 and block every name under LISTED_TAIL. The
// wired one asks the program's pause question (its default evaluation) for every name it lets
// through, with two workers of the pool draining a bounded queue (the engine's PoolDrain, with
// its bound on evaluations a second) as the question's `later`. Listed names are blocked before
// the question; every unlisted name is new, so each is asked, and evaluated within the bound.
// The servers are measured in alternating rounds (the median shown).
//
// Then, with a remote-access tool reported live, one query at a time for a new sub-domain of a
// skip-listed site, one a site, banks first: the time until its answer comes back and until its
// pause is in the pending store. The pause opens with the program's collaborators but for the
// Check and the body record (which would fetch the site's page) and the story and chain merges
// (which would fold later sites into an earlier card). All state lives in a private data folder.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/asio.h"
#include "common/logging.h"
#include "common/public_suffix.h"
#include "core/engine/event_flow.h"
#include "core/engine/pool_drain.h"
#include "core/moment/decide/money_gates.h"
#include "core/moment/pause/money_pause.h"
#include "core/moment/pause/pause_fast.h"
#include "core/moment/pause/pause_opening.h"
#include "core/moment/pause/pause_question.h"
#include "core/moment/pause/pending_pauses.h"
#include "core/moment/score/rush_probe.h"
#include "core/trackers/verdict/money_host_tables.h"
#include "dns_load.h"

namespace {

using namespace kiv::bench;
namespace moment = kiv::moment;
namespace trackers = kiv::trackers;
using Clock = std::chrono::steady_clock;

constexpr int WORKERS = 4;  // the engine's default pool
constexpr std::string_view LISTED_TAIL = ".listed.pause-bench.example";
constexpr std::string_view UNLISTED_TAIL = ".pause-bench.example";
constexpr auto OPEN_WAIT = std::chrono::seconds(5);
constexpr int MONEY_HOSTS = 40;  // at most: one a site, and the skip list has fewer sites

kiv::trackers::BlockVerdict listed_verdict(std::string_view host) {
    return host.ends_with(LISTED_TAIL) ? kiv::trackers::BlockVerdict::block("ad")
                                       : kiv::trackers::BlockVerdict::pass();
}

// One new sub-domain of each site on the skip list that is still a money host during a rush
// (the banks first), at most `most`: the focus gate holds one open moment a site, so a second
// host of the same site would open no pause of its own.
std::vector<std::string> money_hosts_to_ask(int most) {
    std::vector<std::string> hosts;
    std::set<std::string, std::less<>> sites;
    for (const std::string_view name : trackers::SKIP_CHECK_EXACT) {
        if (static_cast<int>(hosts.size()) == most) break;
        const std::string_view site = kiv::registrable_domain(name);
        if (site.empty() || sites.contains(site)) continue;
        std::string host = "p" + std::to_string(hosts.size()) + "." + std::string(name);
        if (!moment::match_hostname(host).hit) continue;
        sites.emplace(site);
        hosts.push_back(std::move(host));
    }
    return hosts;
}

// The program's collaborators, kept off the internet and one card per opening.
moment::PauseCollaborators opening_collaborators() {
    moment::PauseCollaborators with = moment::default_pause_collaborators();
    with.check = [](std::string_view, const kiv::check::CheckRequest&) {
        return std::optional<kiv::check::CheckCard>{};
    };
    with.keep_body = [](std::string_view, const std::optional<moment::MomentSnapshot>&,
                        std::string_view) { return std::optional<kiv::moment::BodyRecord>{}; };
    with.script = [](std::string_view reason, std::string_view domain,
                     const moment::PauseDetails& details) {
        moment::PauseScriptLines lines =
            moment::default_pause_collaborators().script(reason, domain, details);
        lines.script_id.clear();
        return lines;
    };
    with.chain_stages = [](std::string_view) { return std::vector<std::string>{}; };
    return with;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(share * values.size()));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool pause_pending_for(const std::string& host, const moment::PauseCollaborators& with) {
    const std::vector<moment::MoneyPause> pending = moment::list_pending_with(with);
    return std::any_of(pending.begin(), pending.end(),
                       [&](const moment::MoneyPause& pause) { return pause.domain == host; });
}

struct OpenTimes {
    std::vector<double> answer_ms, open_ms;
    int not_opened = 0;
};

// One query at a time, each for a new host, on a connected UDP socket.
OpenTimes time_openings(int port, const std::vector<std::string>& hosts,
                        const moment::PauseCollaborators& with) {
    OpenTimes times;
    const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (sock < 0 || ::connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        times.not_opened = static_cast<int>(hosts.size());
        return times;
    }
    timeval wait{2, 0};
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char buffer[1500];
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const std::string query = a_query(static_cast<std::uint16_t>(i), hosts[i]);
        const Clock::time_point sent = Clock::now();
        ::send(sock, query.data(), query.size(), 0);
        if (::recv(sock, buffer, sizeof buffer, 0) > 0) times.answer_ms.push_back(ms_since(sent));
        bool opened = false;
        while (!(opened = pause_pending_for(hosts[i], with)) && Clock::now() - sent < OPEN_WAIT)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (opened) {
            times.open_ms.push_back(ms_since(sent));
        } else {
            std::fprintf(stderr, "%s opened no pause\n", hosts[i].c_str());
            ++times.not_opened;
        }
    }
    ::close(sock);
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const int money_hosts = argc > 3 ? std::atoi(argv[3]) : MONEY_HOSTS;
    const PrivateDataFolder data("kiv-bench-pause-dns-");
    kiv::log::set_levels(kiv::log::Level::warning);

    moment::PauseCollaborators with = opening_collaborators();
    with.emit_check = [&with](const moment::PauseRequest& request) {
        return moment::create_pause(request, with);
    };
    moment::PauseQuestionSources sources = moment::default_pause_question_sources();
    sources.open_pause = [&with](moment::MomentSnapshot snapshot, std::string_view source) {
        // The pauses opened so far build a chain in the moment, which would fold every later
        // site into the card it opened first.
        snapshot.chain_stages.clear();
        snapshot.script_line.reset();
        return moment::open_from_evaluation(std::move(snapshot), source, with);
    };

    kiv::asio::thread_pool pool(WORKERS);
    const kiv::core::FlowLimits limits;
    kiv::core::PoolDrain pool_jobs(pool.get_executor(), limits.pause_jobs, 2, "The pause question",
                                   limits.pause_jobs_per_second);
    const moment::PauseWork later = [&pool_jobs](std::function<void()> job) {
        return pool_jobs.post(std::move(job));
    };
    std::atomic<long long> asked{0};
    kiv::trackers::DNSResolverHooks wired_hooks = upstream_hooks(listed_verdict);
    wired_hooks.pause_check = [&](const std::string& host, const auto&) {
        asked.fetch_add(1, std::memory_order_relaxed);
        return moment::check_pause_hostname(host, later, {}, sources).verdict;
    };
    DnsServerOnLoop unwired(upstream_hooks(listed_verdict));
    DnsServerOnLoop wired(std::move(wired_hooks));
    if (!unwired.ok() || !wired.ok()) {
        std::fprintf(stderr, "a DNS server did not start\n");
        return 1;
    }

    struct NameSet {
        const char* label;
        std::string_view tail;
    };
    std::vector<std::vector<std::string>> rows;
    for (const NameSet set : {NameSet{"listed", LISTED_TAIL}, NameSet{"unlisted", UNLISTED_TAIL}}) {
        const auto names = [tail = set.tail](std::string tag) {
            return [tag = std::move(tag), tail](int thread, long long n) {
                return tag + "t" + std::to_string(thread) + "q" + std::to_string(n) +
                       std::string(tail);
            };
        };
        const std::string warm = std::string("warm-") + set.label;
        measure_answers(unwired.port(), 1.0, names(warm + "-off"));
        measure_answers(wired.port(), 1.0, names(warm + "-on"));
        const long long asked_before = asked.load();
        const SideBySide runs = alternate_rounds(rounds, [&](bool with_question, int round) {
            const std::string tag = std::string(set.label) + "-r" + std::to_string(round) +
                                    (with_question ? "on" : "off");
            return measure_answers(with_question ? wired.port() : unwired.port(), seconds,
                                   names(tag));
        });
        const double without = runs.without.median_qps(), with_question = runs.with.median_qps();
        rows.push_back({set.label, whole(without), std::to_string(runs.without.lost),
                        whole(with_question), std::to_string(runs.with.lost),
                        std::to_string(asked.load() - asked_before),
                        three_places(without > 0 ? with_question / without : 0.0)});
    }

    moment::use_rush_probe([] { return true; });
    moment::pause_fast::flush();
    const std::vector<std::string> hosts = money_hosts_to_ask(money_hosts);
    const OpenTimes times = time_openings(wired.port(), hosts, with);
    pool.join();

    std::printf("\n### DNS answers a second with the pause question wired and without it\n\n");
    std::printf(
        "Listed names are blocked before the question; every unlisted name is new (each asked; "
        "at most %zu a second evaluated); median of %d alternating rounds of %.0f s; %d load "
        "threads x %d in flight; pool of %d workers, two of them draining a queue of %zu; jobs "
        "dropped: %lld.\n\n",
        limits.pause_jobs_per_second, rounds, seconds, LOAD_THREADS, LOAD_WINDOW, WORKERS,
        limits.pause_jobs, pool_jobs.dropped());
    print_table({"names", "without: answers/s", "lost", "wired: answers/s", "lost",
                 "questions asked", "wired/without"},
                rows);
    std::printf("\n### From a money-host query to an open pause\n\n");
    std::printf(
        "A remote-access tool reported live; %zu queries one at a time, each for a new "
        "sub-domain of a skip-listed site (%s first), one a site; %d opened no pause within "
        "%lld s.\n\n",
        hosts.size(), hosts.empty() ? "-" : hosts.front().c_str(), times.not_opened,
        static_cast<long long>(OPEN_WAIT.count()));
    print_table(
        {"ms from the query to", "median", "p95", "samples"},
        {{"its answer", three_places(percentile(times.answer_ms, 0.5)),
          three_places(percentile(times.answer_ms, 0.95)), std::to_string(times.answer_ms.size())},
         {"its pause pending", three_places(percentile(times.open_ms, 0.5)),
          three_places(percentile(times.open_ms, 0.95)), std::to_string(times.open_ms.size())}});
    moment::use_rush_probe(nullptr);
    return times.not_opened == 0 ? 0 : 1;
}
