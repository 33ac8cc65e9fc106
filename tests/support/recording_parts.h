// Recording fakes of the engine's collaborators: every call is written down in order (from
// whichever thread makes it), a named call can be told to fail by throwing, and the answers the
// engine acts on can be set. FakeWaits lets time pass on the fake clock instead of sleeping.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/asio.h"
#include "common/clock.h"
#include "common/loop_event.h"
#include "core/engine/engine_parts.h"

namespace kiv::test {

class RecordingParts : public core::EngineParts {
public:
    // Answers the engine acts on.
    bool lock_free = true;
    bool proxy_left_set = false;
    trackers::ListenStart dns_start{};
    trackers::ListenStart proxy_start{};
    std::optional<std::string> block_page_error;
    std::optional<std::string> api_unavailable;
    bool api_up = true;
    bool shell = false;
    trackers::ProtectionOn protection{true, {}};
    std::function<bool()> sensor;  // the sensor probe; none: never live
    bool rush = false;
    trackers::ChosenPorts ports{0, 0};  // 0: keep the asked port
    // Runs inside the named call (after it was recorded), on the caller's thread.
    std::map<std::string, std::function<void()>> during;

    // Every call so far, in order.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The calls that are not in `skip`.
    std::vector<std::string> calls_without(const std::set<std::string>& skip) const {
        std::vector<std::string> out;
        for (const std::string& call : calls()) {
            if (!skip.contains(call)) out.push_back(call);
        }
        return out;
    }
    bool called(const std::string& name) const {
        const auto all = calls();
        return std::find(all.begin(), all.end(), name) != all.end();
    }
    // The position of the first such call, or -1.
    long position(const std::string& name) const {
        const auto all = calls();
        const auto it = std::find(all.begin(), all.end(), name);
        return it == all.end() ? -1 : it - all.begin();
    }
    void fail(const std::string& name) {
        std::lock_guard lock(mutex_);
        failing_.insert(name);
    }

    core::StoreSettings store_settings;
    std::string quiet_mode;
    double api_join_seconds = 0;

    bool take_instance_lock() override {
        hit("take_instance_lock");
        return lock_free;
    }
    void release_instance_lock() override { hit("release_instance_lock"); }
    void configure_protection(const std::string&, int, int) override {
        hit("configure_protection");
    }
    void install_exit_hooks() override { hit("install_exit_hooks"); }
    void clear_policy_hive() override { hit("clear_policy_hive"); }
    bool kiv_proxy_set() override {
        hit("kiv_proxy_set");
        return proxy_left_set;
    }
    void protection_off() override { hit("protection_off"); }
    void dns_shield_off() override { hit("dns_shield_off"); }
    void harden_data_folder() override { hit("harden_data_folder"); }
    void apply_log_levels(const core::EngineConfig&) override { hit("apply_log_levels"); }
    void set_reputation_key(const std::string&) override { hit("set_reputation_key"); }
    bool open_store(const core::StoreSettings& settings) override {
        store_settings = settings;
        hit("open_store");
        return true;
    }
    void bind_learn_log() override { hit("bind_learn_log"); }
    void make_notifier(std::shared_ptr<const core::EngineConfig>) override { hit("make_notifier"); }
    void close_store() override { hit("close_store"); }
    void make_blocklist(std::shared_ptr<const core::EngineConfig>) override {
        hit("make_blocklist");
    }
    trackers::ChosenPorts choose_ports(int dns_port, int proxy_port) override {
        hit("choose_ports");
        return {ports.dns_port ? ports.dns_port : dns_port,
                ports.proxy_port ? ports.proxy_port : proxy_port};
    }
    void configure_doh(const trackers::DohSettings& settings) override {
        doh = settings;
        hit("configure_doh");
    }
    std::shared_ptr<core::FlowParts> flow_parts() override {
        hit("flow_parts");
        return nullptr;
    }
    void make_proxy(asio::io_context&, const core::ListenerSetup& setup) override {
        listener_setup = setup;
        hit("make_proxy");
    }
    std::function<void(const std::string&)> proxy_tunnels() override {
        hit("proxy_tunnels");
        return nullptr;
    }
    void make_dns(asio::io_context&, const core::ListenerSetup&) override { hit("make_dns"); }
    trackers::ListenStart start_dns() override {
        hit("start_dns");
        return dns_start;
    }
    trackers::ListenStart start_proxy() override {
        hit("start_proxy");
        return proxy_start;
    }
    std::optional<std::string> start_block_page(int) override {
        hit("start_block_page");
        return block_page_error;
    }
    core::LiveListen live_listen() override {
        hit("live_listen");
        return {listener_setup.dns_port, listener_setup.proxy_port, {}, {}};
    }
    void write_bind_state(const core::LiveListen& live) override {
        bind_state = live;
        hit("write_bind_state");
    }
    void rebuild_pac(const std::string&, int) override { hit("rebuild_pac"); }
    void tell_protection_port(int) override { hit("tell_protection_port"); }
    void bind_health_probes() override { hit("bind_health_probes"); }
    void unbind_health_probes() override { hit("unbind_health_probes"); }
    awaitable<void> watchdog(LoopEvent&) override {
        hit("watchdog");
        co_return;
    }
    void tell_watchdog_stop() override { hit("tell_watchdog_stop"); }
    void sync_familiar_hosts() override { hit("sync_familiar_hosts"); }
    void set_quiet_mode(const std::string& mode) override {
        quiet_mode = mode;
        hit("set_quiet_mode");
    }
    void set_start_with_windows(bool) override { hit("set_start_with_windows"); }
    std::optional<std::string> load_api() override {
        hit("load_api");
        return api_unavailable;
    }
    void init_api(std::shared_ptr<const core::EngineConfig>) override { hit("init_api"); }
    void seed_trap_memory(const std::string& pack) override { hit("seed_trap_memory:" + pack); }
    void bind_device_watch(core::EventSink) override { hit("bind_device_watch"); }
    void bind_connection_scan(core::EventSink) override { hit("bind_connection_scan"); }
    void set_api_shutdown(std::function<void()> request_stop) override {
        api_shutdown = std::move(request_stop);
        hit("set_api_shutdown");
    }
    void start_api_server(const std::string&, int, std::function<void(std::string)>) override {
        hit("start_api_server");
    }
    bool api_started() override {
        hit("api_started");
        return api_up;
    }
    void stop_api_server() override { hit("stop_api_server"); }
    void join_api_server(double seconds) override {
        api_join_seconds = seconds;
        hit("join_api_server");
    }
    void start_message_pump() override { hit("start_message_pump"); }
    void start_clipboard_watcher() override { hit("start_clipboard_watcher"); }
    void start_tray(int, std::function<void()> open, std::function<void()> quit) override {
        tray_open = std::move(open);
        tray_quit = std::move(quit);
        hit("start_tray");
    }
    bool start_shell(int) override {
        hit("start_shell");
        return shell;
    }
    void open_shell_main() override { hit("open_shell_main"); }
    void toast_unread_note() override { hit("toast_unread_note"); }
    void install_signal_handlers(asio::io_context&, std::function<void(int)> on_signal) override {
        signal = std::move(on_signal);
        hit("install_signal_handlers");
    }
    trackers::ProtectionOn enable_protection() override {
        hit("enable_protection");
        return protection;
    }
    void apply_ad_opt_outs() override { hit("apply_ad_opt_outs"); }
    awaitable<std::optional<std::string>> list_job(asio::thread_pool&) override {
        hit("list_job");
        co_return std::nullopt;
    }
    awaitable<std::optional<std::string>> compile_job(LoopEvent&) override {
        hit("compile_job");
        co_return std::nullopt;
    }
    void connection_scan_tick() override {
        scan_times.push_back(kiv::now());
        hit("connection_scan_tick");
    }
    void device_watch_tick() override { hit("device_watch_tick"); }
    bool sensor_live() override {
        hit("sensor_live");
        return sensor ? sensor() : false;
    }
    bool rush_stack_active() override {
        hit("rush_stack_active");
        return rush;
    }
    void set_coverage(bool scheduled) override {
        hit(scheduled ? "set_coverage:on" : "set_coverage:off");
    }
    void stop_block_page() override { hit("stop_block_page"); }
    void stop_message_pump() override { hit("stop_message_pump"); }
    void stop_tray() override { hit("stop_tray"); }
    void stop_shell() override { hit("stop_shell"); }
    void stop_clipboard_watcher() override { hit("stop_clipboard_watcher"); }
    void close_doh() override { hit("close_doh"); }
    void stop_proxy() override { hit("stop_proxy"); }
    void stop_dns() override { hit("stop_dns"); }
    void stop_lists() override { hit("stop_lists"); }
    void loop_ended() override { hit("loop_ended"); }

    // What the engine handed over.
    trackers::DohSettings doh;
    core::ListenerSetup listener_setup;
    core::LiveListen bind_state;
    std::function<void()> api_shutdown, tray_open, tray_quit;
    std::function<void(int)> signal;
    std::vector<double> scan_times;  // loop-side reads only after the run

private:
    // Records the call, runs its `during` hook, then throws when the call is told to fail.
    void hit(const std::string& name) {
        std::function<void()> hook;
        bool failing = false;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(name);
            failing = failing_.contains(name);
            if (auto it = during.find(name); it != during.end()) hook = it->second;
        }
        if (hook) hook();
        if (failing) throw std::runtime_error(name + " broke");
    }

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::set<std::string> failing_;
};

// Waits that let time pass on the fake clock. A "gap" (the sense loop's, the start-up pauses)
// moves the clock by its length and returns at once; a wait for work to finish (the store's
// close) waits for it for real, up to a generous bound, unless the test lets it run out.
class FakeWaits : public Waits {
public:
    struct Wait {
        std::string what;
        double seconds;
    };
    // Called on the loop for every wait, before it returns.
    std::function<void(const std::string& what, double seconds)> on_wait;
    // Waits that run out at once, as if their time had passed.
    std::set<std::string> run_out;
    // Gaps that instead wait for their event (the stop), for tests that stop from outside.
    std::set<std::string> hold;

    std::vector<Wait> waits() const {
        std::lock_guard lock(mutex_);
        return waits_;
    }
    int count(const std::string& what) const {
        int n = 0;
        for (const Wait& w : waits()) n += w.what == what ? 1 : 0;
        return n;
    }

    awaitable<bool> wait(LoopEvent& event, double seconds, std::string_view what) override {
        const std::string name(what);
        {
            std::lock_guard lock(mutex_);
            waits_.push_back({name, seconds});
        }
        if (on_wait) on_wait(name, seconds);
        if (event.is_set()) co_return true;
        const bool gap = name == "sense gap" || name == "dashboard start" || name == "cover delay";
        if (hold.contains(name)) co_return co_await event.wait_for(60.0);
        if (gap || run_out.contains(name)) {
            advance(seconds);
            // Let posted work (a stop) run before the caller goes on.
            auto executor = co_await asio::this_coro::executor;
            co_await asio::post(executor, asio::use_awaitable);
            co_return event.is_set();
        }
        co_return co_await event.wait_for(60.0);
    }

    // How the fake clock is moved; tests that install a FakeClock set it.
    std::function<void(double)> advance = [](double) {};

private:
    mutable std::mutex mutex_;
    std::vector<Wait> waits_;
};

}  // namespace kiv::test
