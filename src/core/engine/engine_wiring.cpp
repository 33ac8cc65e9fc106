#include "core/engine/engine_wiring.h"

#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "common/logging.h"
#include "core/act/alerts.h"
#include "core/act/comfort.h"
#include "core/act/desktop_shell.h"
#include "core/act/kiv_health.h"
#include "core/act/kiv_watch.h"
#include "core/act/notifier.h"
#include "core/act/tray_app.h"
#include "core/engine/dns_trap.h"
#include "core/engine/flow_wiring.h"
#include "core/moment/hold_engine.h"
#include "core/moment/moment_ring.h"
#include "core/moment/moment_score.h"
#include "core/persist/data_folder.h"
#include "core/persist/event_store.h"
#include "core/persist/learn_log.h"
#include "core/persist/loopback.h"
#include "core/sense/clipboard_watch.h"
#include "core/sense/connection_scan.h"
#include "core/sense/outside_looks.h"
#include "core/sense/public_fetch.h"
#include "core/sense/trap_memory.h"
#include "core/tissue/device_privacy.h"
#include "core/tissue/device_watch.h"
#include "core/trackers/block_page/block_page.h"
#include "core/trackers/block_page/block_sinkhole.h"
#include "core/trackers/dns/dns_resolver.h"
#include "core/trackers/dns/doh_client.h"
#include "core/trackers/instance/listen_ports.h"
#include "core/trackers/instance/session_mutex.h"
#include "core/trackers/lists/blocklist_loader.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/lists/compile_schedule.h"
#include "core/trackers/lists/list_refresh.h"
#include "core/trackers/pac/pac.h"
#include "core/trackers/pac/pac_source.h"
#include "core/trackers/pac/repel.h"
#include "core/trackers/protection/ad_opt_outs.h"
#include "core/trackers/protection/browser_policy.h"
#include "core/trackers/protection/browser_protection.h"
#include "core/trackers/protection/fail_open.h"
#include "core/trackers/protection/system_dns_shield.h"
#include "core/trackers/verdict/host_verdict.h"
#include "core/trackers/verdict/tracker_cloak.h"
#include "dashboard/api.h"
#include "platform/stop_signals.h"

namespace kiv::core {
namespace {

// What the groups make and share. Each object is made by one start step, on the loop or on a
// worker that the engine waits for, before any later step reads it; afterwards it is only read.
struct WiredObjects {
    std::shared_ptr<const EngineConfig> config;
    std::shared_ptr<persist::EventStore> store;  // made on a worker
    std::shared_ptr<act::Notifier> notifier;
    // The engine's own list manager: the verdicts of the DNS server and the proxy, the PAC's
    // tails and the attack memory all read this one.
    std::shared_ptr<trackers::BlocklistManager> blocklist;
    std::shared_ptr<trackers::BlocklistLoader> loader;  // fills `blocklist` from the feeds
    std::shared_ptr<trackers::DNSResolver> dns;
    std::shared_ptr<trackers::ProxyServer> proxy;
    std::shared_ptr<trackers::BlockSinkhole> sinkhole;
    asio::io_context* loop = nullptr;  // the engine loop, known from make_proxy on
};

using Objects = std::shared_ptr<WiredObjects>;

// The DNS server and the proxy call the cloak memory on the engine loop; it writes its file and
// may rebuild the PAC, so it runs on a worker (a flood of cloaks beyond the bound is dropped: the
// names stay blocked, only the memory misses them).
std::function<void(std::string_view, std::string_view)> cloak_memory(
    std::shared_ptr<trackers::BlocklistManager> lists, BoundedHandOff* workers) {
    return [lists = std::move(lists), workers](std::string_view host, std::string_view category) {
        if (!lists) return;
        auto remember = [lists, host = std::string(host), category = std::string(category)] {
            try {
                lists->remember_cloak(host, category);
            } catch (const std::exception& e) {
                kiv::log::get("kiv")->debug("Remembering the cloak of {} failed: {}", host,
                                            e.what());
            }
        };
        if (workers != nullptr) {
            workers->post(std::move(remember));
        } else {
            remember();
        }
    };
}

class DefaultProcessParts final : public ProcessParts {
public:
    explicit DefaultProcessParts(Objects objects) : objects_(std::move(objects)) {}

    bool take_instance_lock() override { return trackers::acquire_local(); }
    void release_instance_lock() override { trackers::release_local(); }
    void install_exit_hooks() override { trackers::install_exit_hooks(); }
    void apply_log_levels(const EngineConfig& config) override { configure_logging(config); }

    void install_signal_handlers(asio::io_context& loop,
                                 std::function<void(int)> on_signal) override {
        // Asio's signal set takes the signal in a handler that only writes to a pipe; the work
        // runs on the loop.
        auto signals = std::make_unique<asio::signal_set>(loop);
        for (const int number : platform::stop_signals()) signals->add(number);
        signals_ = std::move(signals);
        on_signal_ = std::move(on_signal);
        arm_signals();
        platform::raise_stop_events_as_signals();
    }

    std::shared_ptr<FlowParts> flow_parts() override {
        return std::make_shared<DefaultFlowParts>(objects_->notifier, objects_->store,
                                                  objects_->blocklist);
    }

    void loop_ended() override {
        if (signals_) {
            boost::system::error_code ignored;
            signals_->cancel(ignored);
        }
        signals_.reset();
        on_signal_ = nullptr;
        // Its relay threads end only once every tunnel is closed.
        if (objects_->proxy) objects_->proxy->close_tunnels();
        objects_->proxy.reset();
        objects_->sinkhole.reset();
        objects_->dns.reset();
    }

private:
    void arm_signals() {
        if (!signals_) return;
        signals_->async_wait([this](const boost::system::error_code& error, int number) {
            if (error) return;
            if (on_signal_) on_signal_(number);
            arm_signals();
        });
    }

    Objects objects_;
    std::unique_ptr<asio::signal_set> signals_;
    std::function<void(int)> on_signal_;
};

class DefaultProtectionParts final : public ProtectionParts {
public:
    void configure_protection(const std::string& proxy_host, int proxy_port,
                              int dashboard_port) override {
        trackers::browser_protection::configure(proxy_host, proxy_port, dashboard_port);
    }
    void clear_policy_hive() override { trackers::clear_policy_hive(); }
    bool kiv_proxy_set() override { return trackers::browser_protection::is_hold_proxy_active(); }
    void protection_off() override { trackers::browser_protection::disable({.urgent = true}); }
    void dns_shield_off() override { trackers::disable_system_dns_shield(); }
    void tell_protection_port(int proxy_port) override {
        const auto state = trackers::browser_protection::get_state();
        trackers::browser_protection::configure(state.proxy_host, proxy_port, state.dashboard_port);
    }
    trackers::ProtectionOn enable_protection() override {
        if (trackers::browser_protection::enable()) return {true, {}};
        return {false, "Kiv water did not stick"};
    }
    void apply_ad_opt_outs() override { trackers::apply_ad_opt_outs(); }
};

class DefaultRecordsParts final : public RecordsParts {
public:
    explicit DefaultRecordsParts(Objects objects) : objects_(std::move(objects)) {}

    void harden_data_folder() override { persist::harden_data_dir(); }
    bool open_store(const StoreSettings& settings) override {
        auto store =
            std::make_shared<persist::EventStore>(settings.retention_days, settings.flush_seconds,
                                                  static_cast<std::size_t>(settings.queue_max));
        const bool connected = store->connect().get();
        // Not waited for: the store's writer judges the whole log and warns when it reads broken.
        if (connected) store->check_whole_chain();
        objects_->store = std::move(store);
        return connected;
    }
    void bind_learn_log() override { persist::bind(objects_->store); }
    void flush_store() override {
        if (objects_->store) objects_->store->flush().get();
    }
    void close_store() override {
        if (objects_->store) objects_->store->close().get();
    }

private:
    Objects objects_;
};

class DefaultListsParts final : public ListsParts {
public:
    explicit DefaultListsParts(Objects objects) : objects_(std::move(objects)) {}

    void make_blocklist(std::shared_ptr<const EngineConfig> config) override {
        objects_->config = config;
        objects_->blocklist = std::make_shared<trackers::BlocklistManager>(*config);
        objects_->loader = std::make_shared<trackers::BlocklistLoader>(
            objects_->blocklist, *config, trackers::loader_options(*config));
        // A mode change reloads the tracker lists; the manager must not keep its loader alive.
        objects_->blocklist->set_tracker_reload(
            [weak = std::weak_ptr<trackers::BlocklistLoader>(objects_->loader)] {
                if (const auto loader = weak.lock()) loader->load_tracker_lists();
            });
        // The PAC reads the engine's own manager, never the dashboard's copy, from the first
        // build.
        trackers::bind_pac_source(trackers::manager_pac_source(objects_->blocklist));
        // Ease reads its state once; done here, the first DNS question does not wait for it.
        act::status();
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

    awaitable<std::optional<std::string>> list_job(asio::thread_pool& pool, LoopEvent& stop,
                                                   Waits& waits) override {
        // Off the loop: the load downloads and parses, and the PAC rebuild walks the lists (the
        // custom rules among them).
        const auto& proxy = objects_->proxy;
        const auto& config = objects_->config;
        const int port = proxy ? proxy->port() : config ? proxy_port(*config) : 0;
        auto load = [loader = objects_->loader, rebuild = config != nullptr, port] {
            const trackers::FullLoad loaded = loader ? loader->load_all() : trackers::FullLoad{};
            if (rebuild) trackers::rebuild_pac("127.0.0.1", port, true);
            return loaded.status;
        };
        const Status loaded = co_await run_on_pool(pool, std::move(load));
        // The sets are in place either way; refreshes wait for a start whose files were written.
        if (!loaded.ok()) co_return loaded.detail;
        if (objects_->loader)
            co_await trackers::run_refresh_loops(objects_->loader, pool, stop, waits);
        co_return std::nullopt;
    }

    awaitable<std::optional<std::string>> compile_job(LoopEvent& stop, Waits& waits) override {
        // Side by side: the watch binds what the children write while the loop goes on.
        asio::co_spawn(co_await asio::this_coro::executor,
                       trackers::watch_kivset_swap(weak_lists(), stop, waits), asio::detached);
        co_await trackers::defer_compile_loop(stop, waits, trackers::default_compile_parts());
        co_return std::nullopt;
    }

    void stop_lists() override {
        objects_->loader.reset();
        objects_->blocklist.reset();
    }

private:
    std::weak_ptr<trackers::BlocklistManager> weak_lists() const { return objects_->blocklist; }

    Objects objects_;
};

class DefaultListenerParts final : public ListenerParts {
public:
    explicit DefaultListenerParts(Objects objects) : objects_(std::move(objects)) {}

    trackers::ChosenPorts choose_ports(int dns_port, int proxy_port) override {
        return trackers::resolve_listen_ports(dns_port, proxy_port);
    }
    void configure_doh(const trackers::DohSettings& settings) override {
        trackers::doh::configure(settings);
    }

    void make_proxy(asio::io_context& loop, const ListenerSetup& setup) override {
        trackers::ProxySetup proxy;
        proxy.on_event = setup.on_event;
        proxy.verdict = [weak = std::weak_ptr<trackers::BlocklistManager>(objects_->blocklist)](
                            const std::string& host) {
            const auto manager = weak.lock();
            return manager ? trackers::for_connect(host, manager.get())
                           : trackers::BlockVerdict::pass();
        };
        proxy.on_connection = setup.on_connection;
        proxy.pause_check = setup.pause_check;
        proxy.practice_test = sense::is_practice_host;  // the DNS server's test too
        proxy.remember_cloak = cloak_memory(objects_->blocklist, setup.workers);
        proxy.port = setup.proxy_port;
        proxy.listen_host = setup.listen_host;
        proxy.relays = setup.relays;
        if (const auto& config = objects_->config) {
            proxy.allowed_targets = proxy_allowed_targets(*config);
            proxy.dashboard_port = dashboard_port(*config);
            proxy.own_ports = {setup.dns_port, proxy.dashboard_port, block_page_port(*config)};
        }
        objects_->loop = &loop;
        objects_->proxy = std::make_shared<trackers::ProxyServer>(loop, std::move(proxy));
    }

    std::function<void(const std::string&)> proxy_tunnels() override {
        if (!objects_->proxy) return {};
        return [proxy = std::weak_ptr<trackers::ProxyServer>(objects_->proxy)](
                   const std::string& host) {
            if (auto live = proxy.lock()) live->drop_tunnels(host);
        };
    }

    void make_dns(asio::io_context& loop, const ListenerSetup& setup) override {
        const auto& config = objects_->config;
        trackers::DNSResolverHooks hooks;
        // The list manager lives as long as these hooks; without one every name walks.
        const trackers::CheckFn verdict = [lists = objects_->blocklist](std::string_view host) {
            return trackers::for_dns(host, lists.get());
        };
        hooks.verdict = verdict;
        hooks.hidden_tracker = [verdict](std::string_view name, std::string_view wire) {
            return trackers::hidden_tracker(name, wire, verdict);
        };
        hooks.shape_hide = [](std::string_view name, std::string_view wire) {
            return trackers::shape_hide(name, wire);
        };
        hooks.remember_cloak = cloak_memory(objects_->blocklist, setup.workers);
        hooks.on_event = setup.on_event;
        hooks.pause_check = setup.pause_check;
        if (setup.traps != nullptr) hooks.on_answer = trap_on_pool(*setup.traps);
        hooks.practice_test = sense::is_practice_host;  // the proxy's test too
        hooks.offers_notice = [](std::string_view category) {
            return trackers::offers_notice(category);
        };
        trackers::DNSResolverOptions options;
        options.listen_port = setup.dns_port;
        options.listen_addresses = trackers::loopback_hosts();
        options.cache_life_seconds = setup.cache_ttl_seconds;
        options.doh = {
            setup.doh_endpoints, setup.doh_timeout_seconds,
            static_cast<double>(setup.cache_ttl_seconds),
            config ? trackers::doh::settings_from_config(*config).extra_ca_file : std::string()};
        objects_->dns =
            std::make_shared<trackers::DNSResolver>(loop, std::move(hooks), std::move(options));
    }

    trackers::ListenStart start_dns() override {
        if (!objects_->dns) return {false, false, "DNS server was not made"};
        return objects_->dns->start();
    }

    trackers::ListenStart start_proxy() override {
        if (!objects_->proxy) return {false, false, "proxy was not made"};
        return objects_->proxy->start();
    }

    std::optional<std::string> start_block_page(int dashboard_port) override {
        if (objects_->loop == nullptr) return std::string("no engine loop");
        const auto& config = objects_->config;
        const int port = config ? block_page_port(*config) : trackers::SINKHOLE_PORT;
        auto sinkhole =
            std::make_shared<trackers::BlockSinkhole>(*objects_->loop, port, dashboard_port);
        if (auto error = sinkhole->start()) return error;
        if (objects_->proxy) objects_->proxy->guard_own_port(sinkhole->port());
        objects_->sinkhole = std::move(sinkhole);
        return std::nullopt;
    }

    LiveListen live_listen() override {
        LiveListen live;
        if (const auto& dns = objects_->dns) {
            live.dns_port = dns->live_port();
            live.dns_addrs = dns->listen_addresses();
        }
        if (const auto& proxy = objects_->proxy) {
            live.proxy_port = proxy->port();
            live.proxy_addrs = proxy->listen_addrs();
        }
        return live;
    }

    void write_bind_state(const LiveListen& live) override {
        const Status written = trackers::write_bind_state(live.dns_port, live.proxy_port,
                                                          live.dns_addrs, live.proxy_addrs);
        if (!written.ok()) throw std::runtime_error(written.detail);
    }

    void stop_block_page() override {
        if (objects_->sinkhole) objects_->sinkhole->stop();
    }
    void close_doh() override { trackers::doh::close(); }
    void stop_proxy() override {
        if (objects_->proxy) objects_->proxy->stop();
    }
    void stop_dns() override {
        if (objects_->dns) objects_->dns->stop();
    }

private:
    Objects objects_;
};

class DefaultMomentParts final : public MomentParts {
public:
    void sync_familiar_hosts() override { moment::sync_familiar_from_state(); }
    void write_ring_on(Post post) override { moment::use_ring_executor(std::move(post)); }
    void set_quiet_mode(const std::string& mode) override { moment::set_quiet_mode(mode); }
    void set_start_with_windows(bool on) override { moment::set_start_with_windows(on); }
    bool rush_stack_active() override { return moment::rush_stack_active(); }
};

class DefaultApiParts final : public ApiParts {
public:
    explicit DefaultApiParts(Objects objects) : objects_(std::move(objects)) {}

    std::optional<std::string> load_api() override { return dashboard::load_app(); }
    void init_api(std::shared_ptr<const EngineConfig> config) override {
        dashboard::init_api({std::move(config), objects_->store, objects_->blocklist,
                             objects_->loader, objects_->dns, objects_->proxy,
                             engine_loop_poster()});
    }
    void set_api_shutdown(std::function<void()> request_stop) override {
        dashboard::set_shutdown_callback(std::move(request_stop));
    }

    bool start_api_server(const std::string& host, int port,
                          std::function<void(std::string)> on_failure) override {
        auto server = dashboard::ApiServer::start(host, port, std::move(on_failure));
        const bool bound = server->started();
        std::lock_guard lock(api_mutex_);
        api_ = std::move(server);
        return bound;
    }

    void offer_boot_link() override {
        std::printf("Open Kiv in a browser on this PC (the link works once, within %d s): %s\n",
                    static_cast<int>(persist::BOOT_TTL), dashboard::boot_url().c_str());
        std::fflush(stdout);
    }
    bool api_started() override {
        std::lock_guard lock(api_mutex_);
        return api_ && api_->started();
    }

    void stop_api_server() override {
        std::lock_guard lock(api_mutex_);
        if (api_) api_->request_exit();
    }

    void join_api_server(double seconds) override {
        std::shared_ptr<dashboard::ApiServer> server;
        {
            std::lock_guard lock(api_mutex_);
            server = std::move(api_);
        }
        if (server) server->join_for(seconds);
    }

private:
    // The routes' way onto the engine loop; runs the job in place before the loop is known.
    std::function<void(std::function<void()>)> engine_loop_poster() const {
        return [objects = objects_](std::function<void()> job) {
            if (objects->loop != nullptr)
                asio::post(*objects->loop, std::move(job));
            else
                job();
        };
    }

    Objects objects_;
    std::mutex api_mutex_;  // api_started() is asked from any thread
    std::shared_ptr<dashboard::ApiServer> api_;
};

class DefaultActParts final : public ActParts {
public:
    explicit DefaultActParts(Objects objects) : objects_(std::move(objects)) {}

    void make_notifier(std::shared_ptr<const EngineConfig> config) override {
        objects_->config = config;
        objects_->notifier = std::make_shared<act::Notifier>(*config);
        act::set_default(objects_->notifier);
    }

    void bind_health_probes() override {
        act::ListeningProbe dns;
        act::ListeningProbe proxy;
        if (objects_->dns)
            dns = [weak = std::weak_ptr<trackers::DNSResolver>(objects_->dns)] {
                auto live = weak.lock();
                return !live || live->listening();
            };
        if (objects_->proxy)
            proxy = [weak = std::weak_ptr<trackers::ProxyServer>(objects_->proxy)] {
                auto live = weak.lock();
                return !live || live->listening();
            };
        act::bind_health(std::move(dns), std::move(proxy));
    }
    void unbind_health_probes() override { act::bind_health({}, {}); }

    awaitable<void> watchdog(LoopEvent& stop, Waits& waits, asio::thread_pool& pool) override {
        act::WatchedService dns;
        act::WatchedService proxy;
        if (const auto& d = objects_->dns) {
            dns.listening = [d] { return d->listening(); };
            dns.stop = [d] { d->stop(); };
            dns.restart = [d] { return d->start().ok; };
        }
        if (const auto& p = objects_->proxy) {
            proxy.listening = [p] { return p->listening(); };
            proxy.stop = [p] { p->stop(); };
            proxy.restart = [p] { return p->start().ok; };
        }
        co_await act::guard(std::move(dns), std::move(proxy), stop,
                            {.waits = &waits, .pool = &pool});
    }
    void tell_watchdog_stop() override { act::stop_watch(); }

    void start_tray(int dashboard_port, std::function<void()> open_action,
                    std::function<void()> quit_action) override {
        act::start_tray(dashboard_port, std::move(open_action));
        act::set_on_quit(std::move(quit_action));
    }
    void stop_tray() override {
        act::set_on_quit({});
        act::stop_tray();
    }
    bool start_shell(int dashboard_port) override {
        // The shell's pages carry the API headers once the tray can build them.
        return act::start_shell(dashboard_port, {});
    }
    void open_shell_main() override { act::open_shell_main(); }
    void stop_shell() override { act::stop_shell(); }
    void toast_unread_note() override { act::toast_unread_notes(); }
    void set_coverage(bool scheduled) override {
        std::function<bool()> lists_healthy;
        if (scheduled && objects_->blocklist)
            lists_healthy = [weak =
                                 std::weak_ptr<trackers::BlocklistManager>(objects_->blocklist)] {
                const auto lists = weak.lock();
                return lists && lists->lists_healthy();
            };
        act::set_coverage_flags(std::move(lists_healthy), scheduled, scheduled);
    }

private:
    Objects objects_;
};

class DefaultSenseParts final : public SenseParts {
public:
    explicit DefaultSenseParts(Objects objects) : objects_(std::move(objects)) {}

    void configure_outside_looks(const EngineConfig& config) override {
        sense::configure_outside_looks(core::outside_services(config));
    }
    void seed_trap_memory(const std::string& pack) override { sense::seed_fire_drill(pack); }
    void bind_connection_scan(EventSink sink) override {
        auto verdict = [weak = std::weak_ptr<trackers::BlocklistManager>(objects_->blocklist)](
                           std::string_view host) {
            const auto lists = weak.lock();
            return lists ? lists->is_blocked(host) : trackers::BlockVerdict::pass();
        };
        sense::bind_connection_scan(std::move(verdict), std::move(sink));
    }
    void connection_scan_tick() override { sense::connection_scan_tick(); }
    void start_message_pump() override { sense::start_message_pump(); }
    void stop_message_pump() override { sense::stop_message_pump(); }
    void start_clipboard_watcher() override { sense::start_clipboard_watcher(); }
    void stop_clipboard_watcher() override { sense::stop_clipboard_watcher(); }

private:
    Objects objects_;
};

class DefaultTissueParts final : public TissueParts {
public:
    explicit DefaultTissueParts(Objects objects) : objects_(std::move(objects)) {}

    void bind_device_watch(EventSink sink) override {
        tissue::bind_device_watch(std::move(sink), objects_->notifier);
    }
    void device_watch_tick() override { tissue::device_watch_tick(); }
    bool sensor_live() override { return tissue::live_probe_cached(false); }

private:
    Objects objects_;
};

}  // namespace

EngineParts default_engine_parts() {
    auto objects = std::make_shared<WiredObjects>();
    return {std::make_shared<DefaultProcessParts>(objects),
            default_protection_parts(),
            std::make_shared<DefaultRecordsParts>(objects),
            std::make_shared<DefaultListsParts>(objects),
            std::make_shared<DefaultListenerParts>(objects),
            std::make_shared<DefaultMomentParts>(),
            std::make_shared<DefaultApiParts>(objects),
            std::make_shared<DefaultActParts>(objects),
            std::make_shared<DefaultSenseParts>(objects),
            std::make_shared<DefaultTissueParts>(objects)};
}

std::shared_ptr<ProtectionParts> default_protection_parts() {
    return std::make_shared<DefaultProtectionParts>();
}

}  // namespace kiv::core
