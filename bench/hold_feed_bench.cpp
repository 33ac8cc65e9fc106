// The hold feed as the tray and the pages ask for it: build_feed over 40 pending pauses and an
// SQLite event store of 10,000 rows, all inside the pulse's 15 minutes (its worst case), with
// the tray's limit of 5 and the pages' 40. Run by hand; each build should stay well under 20 ms.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "common/logging.h"
#include "core/moment/hold/hold_feed.h"
#include "core/moment/pause/pause_opening.h"
#include "core/moment/pause/pending_pauses.h"
#include "core/persist/event_store.h"

namespace {
namespace fs = std::filesystem;

constexpr int PAUSES = 40;
constexpr int EVENTS = 10000;

struct FeedWorld {
    fs::path folder;
    std::unique_ptr<kiv::persist::EventStore> store;
    int opened = 0;

    FeedWorld() {
        folder = fs::temp_directory_path() / ("kiv-bench-feed-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        ::setenv("KIV_DATA", folder.c_str(), 1);
        kiv::log::set_levels(kiv::log::Level::warning);
        // No rate cap, so every offer is a row.
        store = std::make_unique<kiv::persist::EventStore>(3650, 3600.0, 20000,
                                                           std::numeric_limits<int>::max());
        if (!store->connect().get()) {
            store.reset();
            return;
        }
        for (int i = 0; i < EVENTS; ++i) {
            const char* category = i % 50 == 0 ? "malware" : i % 7 == 0 ? "ad" : "tracker";
            store->offer("dns_block", "host" + std::to_string(i) + ".example", category);
        }
        store->flush().get();
        // Forty stories of their own: with no chain line and no script word, none merges into
        // another.
        kiv::moment::PauseCollaborators apart = kiv::moment::default_pause_collaborators();
        apart.chain_line = [] { return std::optional<std::string>(); };
        apart.script = [](std::string_view, std::string_view, const kiv::moment::PauseDetails&) {
            return kiv::moment::PauseScriptLines{.headline = "Hang on",
                                                 .plain = "This is trying to get money moving."};
        };
        for (int i = 0; i < PAUSES; ++i)
            opened += kiv::moment::create_pause({.source = "pause_check",
                                                 .domain = "shop" + std::to_string(i) + ".example",
                                                 .reason = "gift_card",
                                                 .band = "hold"},
                                                apart)
                          ? 1
                          : 0;
    }
    ~FeedWorld() {
        if (store) store->close().get();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

FeedWorld& world() {
    static FeedWorld instance;
    return instance;
}

void BM_BuildFeed(benchmark::State& state) {
    FeedWorld& w = world();
    if (!w.store) {
        state.SkipWithError("could not open the event store");
        return;
    }
    if (const auto pending = kiv::moment::list_pending().size(); pending != PAUSES) {
        std::fprintf(stderr, "opened %d, pending %zu\n", w.opened, pending);
        state.SkipWithError("the pauses did not open");
        return;
    }
    const int limit = static_cast<int>(state.range(0));
    const kiv::moment::FeedSources sources{.store = w.store.get()};
    std::size_t rows = 0;
    for (auto _ : state) {
        const kiv::moment::HoldFeed feed = kiv::moment::build_feed(sources, limit);
        rows = feed.items.size();
        benchmark::DoNotOptimize(feed.pulse.state);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

}  // namespace

BENCHMARK(BM_BuildFeed)->Arg(5)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();
