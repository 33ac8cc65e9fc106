// The engine's real parts: each step reaches its subsystem through that subsystem's public
// header. Holds the objects the steps make (notifier, DNS server, proxy, API server, signal
// handlers); every stop step tolerates an object that was never made. Thread rules are those
// of EngineParts; the calls marked "any thread" there are guarded here.
#pragma once

#include <memory>
#include <mutex>

#include "common/asio.h"
#include "core/act/notifier.h"
#include "core/engine/engine_parts.h"
#include "core/persist/event_store.h"
#include "core/trackers/block_page/block_sinkhole.h"
#include "core/trackers/dns/dns_resolver.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/proxy/proxy_server.h"
#include "dashboard/api.h"

namespace kiv::core {

class DefaultEngineParts final : public EngineParts {
public:
    bool take_instance_lock() override;
    void release_instance_lock() override;

    void configure_protection(const std::string& proxy_host, int proxy_port,
                              int dashboard_port) override;
    void install_exit_hooks() override;
    void clear_policy_hive() override;
    bool kiv_proxy_set() override;
    void protection_off() override;
    void dns_shield_off() override;
    void harden_data_folder() override;
    void apply_log_levels(const EngineConfig& config) override;
    void set_reputation_key(const std::string& key) override;

    bool open_store(const StoreSettings& settings) override;
    void bind_learn_log() override;
    void make_notifier(std::shared_ptr<const EngineConfig> config) override;
    void close_store() override;

    void make_blocklist(std::shared_ptr<const EngineConfig> config) override;
    trackers::ChosenPorts choose_ports(int dns_port, int proxy_port) override;
    void configure_doh(const trackers::DohSettings& settings) override;
    std::shared_ptr<FlowParts> flow_parts() override;
    void make_proxy(asio::io_context& loop, const ListenerSetup& setup) override;
    std::function<void(const std::string&)> proxy_tunnels() override;
    void make_dns(asio::io_context& loop, const ListenerSetup& setup) override;
    trackers::ListenStart start_dns() override;
    trackers::ListenStart start_proxy() override;
    std::optional<std::string> start_block_page(int dashboard_port) override;
    LiveListen live_listen() override;
    void write_bind_state(const LiveListen& live) override;
    void rebuild_pac(const std::string& proxy_host, int proxy_port) override;
    void tell_protection_port(int proxy_port) override;
    void bind_health_probes() override;
    void unbind_health_probes() override;
    awaitable<void> watchdog(LoopEvent& stop) override;
    void tell_watchdog_stop() override;

    void sync_familiar_hosts() override;
    void set_quiet_mode(const std::string& mode) override;
    void set_start_with_windows(bool on) override;

    std::optional<std::string> load_api() override;
    void init_api(std::shared_ptr<const EngineConfig> config) override;
    void seed_trap_memory(const std::string& pack) override;
    void bind_device_watch(EventSink sink) override;
    void bind_connection_scan(EventSink sink) override;
    void set_api_shutdown(std::function<void()> request_stop) override;
    void start_api_server(const std::string& host, int port,
                          std::function<void(std::string)> on_failure) override;
    bool api_started() override;
    void stop_api_server() override;
    void join_api_server(double seconds) override;

    void start_message_pump() override;
    void start_clipboard_watcher() override;
    void start_tray(int dashboard_port, std::function<void()> open_action,
                    std::function<void()> quit_action) override;
    bool start_shell(int dashboard_port) override;
    void open_shell_main() override;
    void toast_unread_note() override;
    void install_signal_handlers(asio::io_context& loop,
                                 std::function<void(int)> on_signal) override;

    trackers::ProtectionOn enable_protection() override;
    void apply_ad_opt_outs() override;
    awaitable<std::optional<std::string>> list_job(asio::thread_pool& pool) override;
    awaitable<std::optional<std::string>> compile_job(LoopEvent& stop) override;

    void connection_scan_tick() override;
    void device_watch_tick() override;
    bool sensor_live() override;
    bool rush_stack_active() override;
    void set_coverage(bool scheduled) override;

    void stop_block_page() override;
    void stop_message_pump() override;
    void stop_tray() override;
    void stop_shell() override;
    void stop_clipboard_watcher() override;
    void close_doh() override;
    void stop_proxy() override;
    void stop_dns() override;
    void stop_lists() override;

    void loop_ended() override;

private:
    void arm_signals();

    std::shared_ptr<const EngineConfig> config_;
    std::shared_ptr<persist::EventStore> store_;  // made on a worker, then only read
    std::shared_ptr<act::Notifier> notifier_;
    // The engine's own list manager: the verdicts of the DNS server and the proxy, the PAC's
    // tails and the attack memory all read this one.
    std::shared_ptr<trackers::BlocklistManager> blocklist_;
    std::shared_ptr<trackers::DNSResolver> dns_;
    std::shared_ptr<trackers::ProxyServer> proxy_;
    std::shared_ptr<trackers::BlockSinkhole> sinkhole_;
    asio::io_context* loop_ = nullptr;  // the engine loop, known from make_proxy on
    std::unique_ptr<asio::signal_set> signals_;
    std::function<void(int)> on_signal_;

    std::mutex api_mutex_;  // api_started() is asked from any thread
    std::shared_ptr<dashboard::ApiServer> api_;
};

}  // namespace kiv::core
