#include "core/engine/engine_wiring.h"

#include <stdexcept>

#include "common/logging.h"
#include "core/act/alerts.h"
#include "core/act/desktop_shell.h"
#include "core/act/kiv_health.h"
#include "core/act/kiv_watch.h"
#include "core/act/tray_app.h"
#include "core/engine/flow_wiring.h"
#include "core/moment/hold_engine.h"
#include "core/moment/moment_score.h"
#include "core/persist/app_state.h"
#include "core/persist/learn_log.h"
#include "core/sense/clipboard_watch.h"
#include "core/sense/connection_scan.h"
#include "core/sense/public_fetch.h"
#include "core/sense/site_reputation.h"
#include "core/sense/trap_memory.h"
#include "core/tissue/device_privacy.h"
#include "core/tissue/device_watch.h"
#include "core/trackers/block_page/block_page.h"
#include "core/trackers/dns/doh_client.h"
#include "core/trackers/instance/listen_ports.h"
#include "core/trackers/instance/session_mutex.h"
#include "core/trackers/lists/compile_schedule.h"
#include "core/trackers/pac/pac.h"
#include "core/trackers/pac/pac_source.h"
#include "core/trackers/protection/ad_opt_outs.h"
#include "core/trackers/protection/browser_policy.h"
#include "core/trackers/protection/browser_protection.h"
#include "core/trackers/protection/fail_open.h"
#include "core/trackers/protection/system_dns_shield.h"
#include "core/trackers/verdict/host_verdict.h"
#include "core/trackers/verdict/tracker_cloak.h"
#include "platform/stop_signals.h"

namespace kiv::core {
namespace {

// The DNS server and the proxy call the cloak memory on the engine loop; it writes its file and
// may rebuild the PAC, so it runs on a worker.
std::function<void(std::string_view, std::string_view)> cloak_memory(
    std::shared_ptr<trackers::BlocklistManager> lists, asio::thread_pool* workers) {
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
            asio::post(*workers, std::move(remember));
        } else {
            remember();
        }
    };
}

}  // namespace

bool DefaultEngineParts::take_instance_lock() { return trackers::acquire_local(); }
void DefaultEngineParts::release_instance_lock() { trackers::release_local(); }

void DefaultEngineParts::configure_protection(const std::string& proxy_host, int proxy_port,
                                              int dashboard_port) {
    trackers::configure_protection(proxy_host, proxy_port, dashboard_port);
}
void DefaultEngineParts::install_exit_hooks() { trackers::install_exit_hooks(); }
void DefaultEngineParts::clear_policy_hive() { trackers::clear_policy_hive(); }
bool DefaultEngineParts::kiv_proxy_set() { return trackers::kiv_proxy_set(); }
void DefaultEngineParts::protection_off() { trackers::disable_protection(); }
void DefaultEngineParts::dns_shield_off() { trackers::disable_system_dns_shield(); }
void DefaultEngineParts::harden_data_folder() { persist::harden_data_dir(); }
void DefaultEngineParts::apply_log_levels(const EngineConfig& config) { configure_logging(config); }
void DefaultEngineParts::set_reputation_key(const std::string& key) {
    sense::set_reputation_key(key);
}

bool DefaultEngineParts::open_store(const StoreSettings& settings) {
    auto store =
        std::make_shared<persist::EventStore>(settings.retention_days, settings.flush_seconds,
                                              static_cast<std::size_t>(settings.queue_max));
    const bool connected = store->connect().get();
    store_ = std::move(store);
    return connected;
}
void DefaultEngineParts::bind_learn_log() { persist::bind(store_); }
void DefaultEngineParts::make_notifier(std::shared_ptr<const EngineConfig> config) {
    config_ = config;
    notifier_ = std::make_shared<act::Notifier>(*config);
    act::set_default(notifier_);
}
void DefaultEngineParts::close_store() {
    if (store_) store_->close().get();
}

void DefaultEngineParts::make_blocklist(std::shared_ptr<const EngineConfig> config) {
    config_ = config;
    blocklist_ = std::make_shared<trackers::BlocklistManager>(*config);
    // The PAC reads the engine's own manager, never the dashboard's copy, from the first build.
    trackers::bind_pac_source(trackers::manager_pac_source(blocklist_));
}
trackers::ChosenPorts DefaultEngineParts::choose_ports(int dns_port, int proxy_port) {
    return trackers::resolve_listen_ports(dns_port, proxy_port);
}
void DefaultEngineParts::configure_doh(const trackers::DohSettings& settings) {
    trackers::doh::configure(settings);
}
std::shared_ptr<FlowParts> DefaultEngineParts::flow_parts() {
    return std::make_shared<DefaultFlowParts>(notifier_, store_, blocklist_);
}

void DefaultEngineParts::make_proxy(asio::io_context& loop, const ListenerSetup& setup) {
    trackers::ProxySetup proxy;
    proxy.on_event = setup.on_event;
    proxy.verdict =
        [weak = std::weak_ptr<trackers::BlocklistManager>(blocklist_)](const std::string& host) {
            const auto manager = weak.lock();
            return manager ? trackers::for_connect(host, manager.get())
                           : trackers::BlockVerdict::pass();
        };
    proxy.on_connection = setup.on_connection;
    proxy.pause_check = setup.pause_check;
    proxy.practice_test = sense::is_practice_host;  // the DNS server's test too
    proxy.remember_cloak = cloak_memory(blocklist_, setup.workers);
    proxy.port = setup.proxy_port;
    proxy.listen_host = setup.listen_host;
    if (config_) {
        proxy.allowed_targets = proxy_allowed_targets(*config_);
        proxy.dashboard_port = dashboard_port(*config_);
        proxy.own_ports = {setup.dns_port, proxy.dashboard_port, block_page_port(*config_)};
    }
    loop_ = &loop;
    proxy_ = std::make_shared<trackers::ProxyServer>(loop, std::move(proxy));
}

std::function<void(const std::string&)> DefaultEngineParts::proxy_tunnels() {
    if (!proxy_) return {};
    return [proxy = std::weak_ptr<trackers::ProxyServer>(proxy_)](const std::string& host) {
        if (auto live = proxy.lock()) live->drop_tunnels(host);
    };
}

void DefaultEngineParts::make_dns(asio::io_context& loop, const ListenerSetup& setup) {
    trackers::DNSResolverHooks hooks;
    // The list manager lives as long as these hooks; without one every name walks.
    const trackers::CheckFn verdict = [lists = blocklist_](std::string_view host) {
        return trackers::for_dns(host, lists.get());
    };
    hooks.verdict = verdict;
    hooks.hidden_tracker = [verdict](std::string_view name, std::string_view wire) {
        return trackers::hidden_tracker(name, wire, verdict);
    };
    hooks.shape_hide = [](std::string_view name, std::string_view wire) {
        return trackers::shape_hide(name, wire);
    };
    hooks.remember_cloak = cloak_memory(blocklist_, setup.workers);
    hooks.on_event = setup.on_event;
    hooks.pause_check = setup.pause_check;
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
        config_ ? trackers::doh::settings_from_config(*config_).extra_ca_file : std::string()};
    dns_ = std::make_shared<trackers::DNSResolver>(loop, std::move(hooks), std::move(options));
}

trackers::ListenStart DefaultEngineParts::start_dns() {
    if (!dns_) return {false, false, "DNS server was not made"};
    return dns_->start();
}

trackers::ListenStart DefaultEngineParts::start_proxy() {
    if (!proxy_) return {false, false, "proxy was not made"};
    return proxy_->start();
}

std::optional<std::string> DefaultEngineParts::start_block_page(int dashboard_port) {
    if (loop_ == nullptr) return std::string("no engine loop");
    const int port = config_ ? block_page_port(*config_) : trackers::SINKHOLE_PORT;
    auto sinkhole = std::make_shared<trackers::BlockSinkhole>(*loop_, port, dashboard_port);
    if (auto error = sinkhole->start()) return error;
    if (proxy_) proxy_->guard_own_port(sinkhole->port());
    sinkhole_ = std::move(sinkhole);
    return std::nullopt;
}

LiveListen DefaultEngineParts::live_listen() {
    LiveListen live;
    if (dns_) {
        live.dns_port = dns_->live_port();
        live.dns_addrs = dns_->listen_addresses();
    }
    if (proxy_) {
        live.proxy_port = proxy_->port();
        live.proxy_addrs = proxy_->listen_addrs();
    }
    return live;
}

void DefaultEngineParts::write_bind_state(const LiveListen& live) {
    const Status written = trackers::write_bind_state(live.dns_port, live.proxy_port,
                                                      live.dns_addrs, live.proxy_addrs);
    if (!written.ok()) throw std::runtime_error(written.detail);
}
void DefaultEngineParts::rebuild_pac(const std::string& proxy_host, int proxy_port) {
    trackers::rebuild_pac(proxy_host, proxy_port, true);
}
void DefaultEngineParts::tell_protection_port(int proxy_port) {
    trackers::set_live_proxy_port(proxy_port);
}

void DefaultEngineParts::bind_health_probes() {
    act::ListeningProbe dns;
    act::ListeningProbe proxy;
    if (dns_)
        dns = [weak = std::weak_ptr<trackers::DNSResolver>(dns_)] {
            auto live = weak.lock();
            return !live || live->listening();
        };
    if (proxy_)
        proxy = [weak = std::weak_ptr<trackers::ProxyServer>(proxy_)] {
            auto live = weak.lock();
            return !live || live->listening();
        };
    act::bind_health(std::move(dns), std::move(proxy));
}
void DefaultEngineParts::unbind_health_probes() { act::bind_health({}, {}); }

awaitable<void> DefaultEngineParts::watchdog(LoopEvent& stop) {
    act::WatchedService dns;
    act::WatchedService proxy;
    if (dns_) {
        dns.listening = [d = dns_] { return d->listening(); };
        dns.restart = [d = dns_] { d->start(); };
    }
    if (proxy_) {
        proxy.listening = [p = proxy_] { return p->listening(); };
        proxy.restart = [p = proxy_] { p->start(); };
    }
    co_await act::guard(std::move(dns), std::move(proxy), stop);
}
void DefaultEngineParts::tell_watchdog_stop() { act::stop_watch(); }

void DefaultEngineParts::sync_familiar_hosts() { moment::sync_familiar_from_state(); }
void DefaultEngineParts::set_quiet_mode(const std::string& mode) { moment::set_quiet_mode(mode); }
void DefaultEngineParts::set_start_with_windows(bool on) { moment::set_start_with_windows(on); }

std::optional<std::string> DefaultEngineParts::load_api() { return dashboard::load_app(); }
void DefaultEngineParts::init_api(std::shared_ptr<const EngineConfig> config) {
    dashboard::init_api({std::move(config), store_, dns_, proxy_});
}
void DefaultEngineParts::seed_trap_memory(const std::string& pack) { sense::seed_fire_drill(pack); }
void DefaultEngineParts::bind_device_watch(EventSink sink) {
    tissue::bind_device_watch(std::move(sink), notifier_);
}
void DefaultEngineParts::bind_connection_scan(EventSink sink) {
    sense::bind_connection_scan(std::move(sink));
}
void DefaultEngineParts::set_api_shutdown(std::function<void()> request_stop) {
    dashboard::set_shutdown_callback(std::move(request_stop));
}

void DefaultEngineParts::start_api_server(const std::string& host, int port,
                                          std::function<void(std::string)> on_failure) {
    auto server = dashboard::ApiServer::start(host, port, std::move(on_failure));
    std::lock_guard lock(api_mutex_);
    api_ = std::move(server);
}

bool DefaultEngineParts::api_started() {
    std::lock_guard lock(api_mutex_);
    return api_ && api_->started();
}

void DefaultEngineParts::stop_api_server() {
    std::lock_guard lock(api_mutex_);
    if (api_) api_->request_exit();
}

void DefaultEngineParts::join_api_server(double seconds) {
    std::shared_ptr<dashboard::ApiServer> server;
    {
        std::lock_guard lock(api_mutex_);
        server = std::move(api_);
    }
    if (server) server->join_for(seconds);
}

void DefaultEngineParts::start_message_pump() { sense::start_message_pump(); }
void DefaultEngineParts::start_clipboard_watcher() { sense::start_clipboard_watcher(); }
void DefaultEngineParts::start_tray(int dashboard_port, std::function<void()> open_action,
                                    std::function<void()> quit_action) {
    act::start_tray(dashboard_port, std::move(open_action));
    act::set_on_quit(std::move(quit_action));
}
bool DefaultEngineParts::start_shell(int dashboard_port) {
    // The shell's pages carry the API headers once the tray can build them.
    return act::start_shell(dashboard_port, {});
}
void DefaultEngineParts::open_shell_main() { act::open_shell_main(); }
void DefaultEngineParts::toast_unread_note() { act::toast_unread_notes(); }

void DefaultEngineParts::install_signal_handlers(asio::io_context& loop,
                                                 std::function<void(int)> on_signal) {
    // Asio's signal set takes the signal in a handler that only writes to a pipe; the work
    // runs on the loop.
    auto signals = std::make_unique<asio::signal_set>(loop);
    for (const int number : platform::stop_signals()) signals->add(number);
    signals_ = std::move(signals);
    on_signal_ = std::move(on_signal);
    arm_signals();
}

void DefaultEngineParts::arm_signals() {
    if (!signals_) return;
    signals_->async_wait([this](const boost::system::error_code& error, int number) {
        if (error) return;
        if (on_signal_) on_signal_(number);
        arm_signals();
    });
}

trackers::ProtectionOn DefaultEngineParts::enable_protection() {
    return trackers::enable_protection();
}
void DefaultEngineParts::apply_ad_opt_outs() { trackers::apply_ad_opt_outs(); }

awaitable<std::optional<std::string>> DefaultEngineParts::list_job(asio::thread_pool& pool) {
    // The sources over the network come with the list loaders; until then the manager holds
    // what the blocklists folder and the person's rules give.
    // Off the loop: the load reads files, and the PAC rebuild walks the lists (the custom rules
    // among them).
    const int port = proxy_ ? proxy_->port() : config_ ? proxy_port(*config_) : 0;
    auto load = [blocklist = blocklist_, rebuild = config_ != nullptr, port] {
        if (blocklist) blocklist->finish_load();
        if (rebuild) trackers::rebuild_pac("127.0.0.1", port, true);
    };
    co_await run_on_pool(pool, std::move(load));
    co_return std::nullopt;
}

awaitable<std::optional<std::string>> DefaultEngineParts::compile_job(LoopEvent& stop) {
    co_await trackers::defer_compile_loop(stop);
    co_await trackers::watch_kivset_swap(stop);
    co_return std::nullopt;
}

void DefaultEngineParts::connection_scan_tick() { sense::connection_scan_tick(); }
void DefaultEngineParts::device_watch_tick() { tissue::device_watch_tick(); }
bool DefaultEngineParts::sensor_live() { return tissue::live_probe_cached(false); }
bool DefaultEngineParts::rush_stack_active() { return moment::rush_stack_active(); }
void DefaultEngineParts::set_coverage(bool scheduled) {
    act::set_coverage_flags({}, scheduled, scheduled);
}

void DefaultEngineParts::stop_block_page() {
    if (sinkhole_) sinkhole_->stop();
}
void DefaultEngineParts::stop_message_pump() { sense::stop_message_pump(); }
void DefaultEngineParts::stop_tray() {
    act::set_on_quit({});
    act::stop_tray();
}
void DefaultEngineParts::stop_shell() { act::stop_shell(); }
void DefaultEngineParts::stop_clipboard_watcher() { sense::stop_clipboard_watcher(); }
void DefaultEngineParts::close_doh() { trackers::doh::close(); }
void DefaultEngineParts::stop_proxy() {
    if (proxy_) proxy_->stop();
}
void DefaultEngineParts::stop_dns() {
    if (dns_) dns_->stop();
}
void DefaultEngineParts::stop_lists() { blocklist_.reset(); }

void DefaultEngineParts::loop_ended() {
    if (signals_) {
        boost::system::error_code ignored;
        signals_->cancel(ignored);
    }
    signals_.reset();
    on_signal_ = nullptr;
    proxy_.reset();
    sinkhole_.reset();
    dns_.reset();
}

}  // namespace kiv::core
