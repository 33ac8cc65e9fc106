// DNS answers per second for listed names from the real loopback DNS server with the quiet-site
// ask and the notifier wired into the host verdict and without them, side by side in one run.
// Run by hand:
//   kiv_quiet_site_dns_load [SECONDS] [ROUNDS]
// Two servers on loopback, each on an engine loop of its own, ask the program's host verdict
// over a list manager of their own that lists every name under LISTED_TAIL and eight site-shaped
// names as trackers. The wired manager asks the quiet-site ask (`consider_quiet_site`), whose
// saves and notices go to a pool of four workers and on to the program's notifier (its desktop
// channel a no-op, so only the ask's own cost is measured); the other manager has no ask, so
// the two differ by the ask alone. The first name set is new names that are no site (the ask
// looks and lets the lists starve them); the second cycles through the eight sites, which the
// person answered Block (the ask finds the stored answer). Both legs starve every name, so both
// answer alike. The servers are measured in alternating rounds (the median shown). All state
// lives in a private data folder.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/asio.h"
#include "common/logging.h"
#include "core/act/notifier.h"
#include "core/act/quiet_site_ask.h"
#include "core/flow/notifier.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/verdict/host_verdict.h"
#include "dns_load.h"

namespace {

using namespace kiv::bench;
namespace act = kiv::act;
namespace trackers = kiv::trackers;

constexpr int WORKERS = 4;  // the engine's default pool
constexpr std::string_view LISTED_TAIL = "listed.quiet-bench.example";
constexpr int SITES = 8;

std::string site(long long n) { return "bakery-" + std::to_string(n % SITES) + ".com"; }

std::shared_ptr<trackers::BlocklistManager> lists(bool wired) {
    trackers::VerdictPeers peers;
    if (wired) peers.quiet_site = act::consider_quiet_site;
    auto manager = std::make_shared<trackers::BlocklistManager>(kiv::Json::object(), peers);
    std::vector<std::string> listed{std::string(LISTED_TAIL)};
    for (int i = 0; i < SITES; ++i) listed.push_back(site(i));
    manager->replace_tracker_sets(listed, {});
    return manager;
}

std::unique_ptr<DnsServerOnLoop> server_over(std::shared_ptr<trackers::BlocklistManager> manager) {
    return std::make_unique<DnsServerOnLoop>(
        upstream_hooks([manager = std::move(manager)](std::string_view host) {
            return trackers::for_dns(host, manager.get());
        }));
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const PrivateDataFolder data("kiv-bench-quiet-site-dns-");
    kiv::log::set_levels(kiv::log::Level::warning);

    kiv::asio::thread_pool pool(WORKERS);
    act::use_quiet_site_executor([executor = pool.get_executor()](std::function<void()> job) {
        kiv::asio::post(executor, std::move(job));
    });
    kiv::flow::set_default(std::make_shared<act::DesktopNotifier>(
        kiv::core::EngineConfig{},
        act::NoticeChannels{.desktop = [](const kiv::platform::DesktopNotice&) {
            return kiv::Status::success();
        }}));
    for (int i = 0; i < SITES; ++i) act::choose_block(site(i));

    const std::unique_ptr<DnsServerOnLoop> plain = server_over(lists(false));
    const std::unique_ptr<DnsServerOnLoop> asked = server_over(lists(true));
    if (!plain->ok() || !asked->ok()) {
        std::fprintf(stderr, "a DNS server did not start\n");
        return 1;
    }
    struct NameSet {
        const char* label;
        bool sites;
    };
    std::vector<std::vector<std::string>> rows;
    for (const NameSet set :
         {NameSet{"new names, no site", false}, NameSet{"8 sites answered Block", true}}) {
        const auto names = [sites = set.sites](std::string tag) {
            return [tag = std::move(tag), sites](int thread, long long n) {
                if (sites) return site(n);
                return tag + "t" + std::to_string(thread) + "q" + std::to_string(n) + "." +
                       std::string(LISTED_TAIL);
            };
        };
        measure_answers(plain->port(), 1.0, names(std::string("warm-off")));
        measure_answers(asked->port(), 1.0, names(std::string("warm-on")));
        const SideBySide runs = alternate_rounds(rounds, [&](bool with_ask, int round) {
            const std::string tag = "r" + std::to_string(round) + (with_ask ? "on" : "off");
            return measure_answers(with_ask ? asked->port() : plain->port(), seconds, names(tag));
        });
        const double without = runs.without.median_qps(), with_ask = runs.with.median_qps();
        rows.push_back({set.label, whole(without), std::to_string(runs.without.lost),
                        whole(with_ask), std::to_string(runs.with.lost),
                        three_places(without > 0 ? with_ask / without : 0.0)});
    }
    act::use_quiet_site_executor({});
    kiv::flow::set_default(nullptr);
    pool.join();

    std::printf(
        "\n### DNS answers a second for listed names with the quiet-site ask and the notifier "
        "wired and without\n\n");
    std::printf(
        "Every name starved as a tracker; median of %d alternating rounds of %.0f s; %d load "
        "threads x %d in flight; the ask's saves and notices on a pool of %d workers.\n\n",
        rounds, seconds, LOAD_THREADS, LOAD_WINDOW, WORKERS);
    print_table({"names", "without: answers/s", "lost", "wired: answers/s", "lost",
                 "wired/without (limit 0.900)"},
                rows);
    return 0;
}
