#include "core/engine/engine_wiring_objects.h"

#include "common/logging.h"
#include "core/act/quiet_site_ask.h"
#include "core/net/page_network_setting.h"
#include "core/trackers/lists/blocklist_loader.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/lists/compile_schedule.h"
#include "core/trackers/lists/list_refresh.h"
#include "core/trackers/lists/running_verdict.h"
#include "core/trackers/pac/pac.h"
#include "core/trackers/pac/pac_source.h"
#include "core/trackers/pac/repel.h"
#include "core/trackers/verdict/comfort.h"

namespace kiv::core {
namespace {

// A run whose settings name a test network opens pages only on it (page_network_setting.h).
void use_test_page_network(const Json& document) {
    std::optional<net::FetchNetwork> page = net::page_network_from_settings(document);
    if (!page) return;
    static net::FetchNetwork network;
    network = std::move(*page);
    net::use_fetch_network(&network);
    kiv::log::get("kiv")->warn("The page fetch runs on a test network");
}

class DefaultListsParts final : public ListsParts {
public:
    explicit DefaultListsParts(Objects objects) : objects_(std::move(objects)) {}

    void make_blocklist(std::shared_ptr<const EngineConfig> config) override {
        objects_->config = config;
        use_test_page_network(config->document);
        objects_->blocklist = std::make_shared<trackers::BlocklistManager>(
            config->document, trackers::VerdictPeers{.quiet_site = act::consider_quiet_site});
        objects_->loader = std::make_shared<trackers::BlocklistLoader>(
            objects_->blocklist, *config, trackers::loader_options(config->document));
        // A mode change reloads the tracker lists; the manager must not keep its loader alive.
        objects_->blocklist->set_tracker_reload(
            [weak = std::weak_ptr<trackers::BlocklistLoader>(objects_->loader)] {
                if (const auto loader = weak.lock()) loader->load_tracker_lists();
            });
        // The PAC reads the engine's own manager, never the dashboard's copy, from the first
        // build.
        trackers::bind_pac_source(trackers::manager_pac_source(objects_->blocklist));
        trackers::bind_running_verdict([weak = weak_lists()](std::string_view host) {
            const auto lists = weak.lock();
            return lists ? lists->is_blocked(host) : trackers::BlockVerdict::pass();
        });
        // Ease and the quiet-site ask read their state once; done here, the first DNS question
        // does not wait for it.
        trackers::status();
        act::load_quiet_sites();
    }

    void bind_fire_tails() override {
        // Held weakly: a starve after the engine let the manager go remembers nothing.
        trackers::repel::bind([weak = weak_lists()](std::string_view host,
                                                    std::string_view category,
                                                    std::optional<double> lifetime_seconds) {
            if (const auto manager = weak.lock())
                manager->remember_cloak(host, category, lifetime_seconds);
        });
    }

    void rebuild_pac(const std::string& proxy_host, int proxy_port) override {
        trackers::rebuild_pac(proxy_host, proxy_port, true);
    }

    awaitable<Status> list_job(asio::thread_pool& pool, LoopEvent& stop, Waits& waits) override {
        // Off the loop: the load downloads and parses, and the PAC rebuild walks the lists (the
        // custom rules among them).
        const auto& proxy = objects_->proxy;
        const auto& config = objects_->config;
        const int port = proxy ? proxy->port() : config ? config->settings.proxy_port : 0;
        auto load = [loader = objects_->loader, rebuild = config != nullptr, port] {
            const trackers::FullLoad loaded = loader ? loader->load_all() : trackers::FullLoad{};
            if (rebuild) trackers::rebuild_pac("127.0.0.1", port, true);
            return loaded.status;
        };
        const Status loaded = co_await run_on_pool(pool, std::move(load));
        // The sets are in place either way; refreshes wait for a start whose files were written.
        if (!loaded.ok()) co_return loaded;
        if (objects_->loader)
            co_await trackers::run_refresh_loops(objects_->loader, pool, stop, waits);
        co_return Status::success();
    }

    awaitable<Status> compile_job(LoopEvent& stop, Waits& waits) override {
        // Side by side: the watch binds what the children write while the loop goes on.
        asio::co_spawn(co_await asio::this_coro::executor,
                       trackers::watch_kivset_swap(weak_lists(), stop, waits), asio::detached);
        co_await trackers::defer_compile_loop(stop, waits, trackers::default_compile_parts());
        co_return Status::success();
    }

    void stop_lists() override {
        objects_->loader.reset();
        objects_->blocklist.reset();
    }

private:
    std::weak_ptr<trackers::BlocklistManager> weak_lists() const { return objects_->blocklist; }

    Objects objects_;
};

}  // namespace

std::shared_ptr<ListsParts> wired_lists_parts(Objects objects) {
    return std::make_shared<DefaultListsParts>(std::move(objects));
}

}  // namespace kiv::core
