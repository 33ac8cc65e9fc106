// The engine's collaborators: every step of the start and stop orders that another part of
// Kiv carries out, in one group per part. The engine decides the order, the threads and what a
// failure means; the groups do the work. default_engine_parts() (engine_wiring.h) reaches the
// real subsystems; tests give the recording groups of tests/support/engine_parts/, so the orders
// cannot change unseen. A new step goes into the group of the part that carries it out.
//
// Threads: every call comes from the engine loop, except those marked "worker" (the engine
// runs them on its pool) and those marked "any thread". A call that can fail gives a Status,
// which the engine logs; a call may still fail by throwing, and the engine catches it, logs it
// and goes on, except where a result says otherwise. Every stop call must tolerate that its
// start call never ran or failed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/asio.h"
#include "common/loop_event.h"
#include "common/result.h"
#include "core/engine/bounded_hand_off.h"
#include "core/engine/event_flow.h"
#include "core/flow/flow_event.h"
#include "core/settings/settings.h"
#include "core/trackers/dns/doh_client.h"
#include "core/trackers/instance/listen_ports.h"
#include "core/trackers/protection/browser_protection.h"
#include "core/trackers/proxy/proxy_server.h"

namespace kiv::core {

class TrapQueue;  // dns_trap.h

struct StoreSettings {
    int retention_days = 14;
    double flush_seconds = 45.0;
    int queue_max = 2000;
};

// What the listeners are built with; the engine fills it from the settings and the flow.
struct ListenerSetup {
    flow::EventSink on_event;  // the flow's sink
    trackers::PauseCheck pause_check;
    trackers::ConnectionCallback on_connection;  // the flow's on_connection
    std::vector<std::string> doh_endpoints;      // upstream_doh, then the first fallback
    int dns_port = 0;                            // the chosen ports
    int proxy_port = 0;
    std::string listen_host = "127.0.0.1";
    int cache_ttl_seconds = 60;
    double doh_timeout_seconds = 2.5;
    // Where the listeners' slow hooks run (the cloak memory writes a file), bounded: a hook
    // beyond the bound is dropped. None: inline.
    BoundedHandOff* workers = nullptr;
    // Where the trap decides on the names the DNS server answers; none: no trap.
    TrapQueue* traps = nullptr;
    // Where the proxy's established tunnels copy their bytes; none: the engine loop.
    trackers::RelayPool* relays = nullptr;
};

// The ports and addresses the DNS server and the proxy really listen on.
struct LiveListen {
    int dns_port = 0;
    int proxy_port = 0;
    std::vector<std::string> dns_addrs;  // empty: 127.0.0.1 alone
    std::vector<std::string> proxy_addrs;
};

// The process around the engine: the single instance, the exit hooks, the log levels, the
// signals, the flow's collaborators and the end of the loop.
class ProcessParts {
public:
    virtual ~ProcessParts() = default;
    // Single-instance lock `Local\Kiv`. False when another copy holds it.
    virtual bool take_instance_lock() = 0;
    // Nothing when this process does not hold it.
    virtual void release_instance_lock() = 0;
    virtual void install_exit_hooks() = 0;
    virtual void apply_log_levels(const EngineConfig& config) = 0;
    // Calls `on_signal` on the loop for SIGINT, SIGTERM and SIGHUP (log-off here).
    virtual void install_signal_handlers(asio::io_context& loop,
                                         std::function<void(int)> on_signal) = 0;
    // The flow's collaborators over the store, the list manager and the notifier.
    virtual std::shared_ptr<FlowParts> flow_parts() = 0;
    // The loop has ended: close the proxy's tunnels and drop every object bound to it (sockets,
    // timers, signal handlers).
    virtual void loop_ended() = 0;
};

// Browser protection: the system proxy, the browser policies, the Full PC DNS mode and the
// advertising opt-outs.
class ProtectionParts {
public:
    virtual ~ProtectionParts() = default;
    virtual void configure_protection(const std::string& proxy_host, int proxy_port,
                                      int dashboard_port) = 0;
    virtual void clear_policy_hive() = 0;
    // Any thread: does the system proxy still point at Kiv; turn browser protection off at once;
    // turn the Full PC DNS mode off.
    virtual bool kiv_proxy_set() = 0;
    virtual void protection_off() = 0;
    virtual void dns_shield_off() = 0;
    virtual void tell_protection_port(int proxy_port) = 0;
    // Worker: browser protection on, then the advertising opt-outs.
    virtual Status enable_protection() = 0;
    virtual void apply_ad_opt_outs() = 0;
};

// The records: the data folder, the event store and the learn log. open_store, flush_store and
// close_store are worker calls (database work).
class RecordsParts {
public:
    virtual ~RecordsParts() = default;
    virtual void harden_data_folder() = 0;
    virtual bool open_store(const StoreSettings& settings) = 0;
    virtual void bind_learn_log() = 0;
    // Writes and seals what the store holds queued, and keeps it open.
    virtual void flush_store() = 0;
    virtual void close_store() = 0;
};

// The list manager and what is built from it: the fire tails and the PAC file.
class ListsParts {
public:
    virtual ~ListsParts() = default;
    virtual void make_blocklist(std::shared_ptr<const EngineConfig> config) = 0;
    // The fire tails' starve remembers through the list manager's cloak memory, on the
    // starving thread.
    virtual void bind_fire_tails() = 0;
    // Worker: the rebuild walks the lists.
    virtual void rebuild_pac(const std::string& proxy_host, int proxy_port) = 0;
    // Background tasks the engine does not wait for; each gives how it ended.
    // The list job loads the lists on `pool`, then runs the refresh loops until `stop`; the
    // compile job runs the compile schedule and the swap watch until `stop`. Both let time
    // pass through the engine's `waits`.
    virtual awaitable<Status> list_job(asio::thread_pool& pool, LoopEvent& stop, Waits& waits) = 0;
    virtual awaitable<Status> compile_job(LoopEvent& stop, Waits& waits) = 0;
    virtual void stop_lists() = 0;
};

// The listeners: the ports, the DNS-over-HTTPS client, the DNS server, the proxy and the port-80
// block page.
class ListenerParts {
public:
    virtual ~ListenerParts() = default;
    virtual trackers::ChosenPorts choose_ports(int dns_port, int proxy_port) = 0;
    virtual void configure_doh(const trackers::DohSettings& settings) = 0;
    // Builds the verdict function and the proxy (the engine then gives it to the flow).
    virtual void make_proxy(asio::io_context& loop, const ListenerSetup& setup) = 0;
    // How the flow drops the proxy's tunnels to a host; empty when there is no proxy.
    virtual std::function<void(const std::string&)> proxy_tunnels() = 0;
    virtual void make_dns(asio::io_context& loop, const ListenerSetup& setup) = 0;
    virtual trackers::ListenStart start_dns() = 0;
    virtual trackers::ListenStart start_proxy() = 0;
    // The port-80 block page; why it did not start, in the detail.
    virtual Status start_block_page(int dashboard_port) = 0;
    virtual LiveListen live_listen() = 0;
    virtual Status write_bind_state(const LiveListen& live) = 0;
    virtual void stop_block_page() = 0;
    virtual void close_doh() = 0;
    virtual void stop_proxy() = 0;
    virtual void stop_dns() = 0;
};

// The moment engine's start settings and its rush question.
class MomentParts {
public:
    virtual ~MomentParts() = default;
    virtual void sync_familiar_hosts() = 0;
    // Where the moment ring's writes run: `post` hands a job to the pool; none, the asking thread.
    using Post = std::function<void(std::function<void()>)>;
    virtual void write_ring_on(Post post) = 0;
    virtual void set_quiet_mode(const std::string& mode) = 0;
    virtual void set_start_with_windows(bool on) = 0;
    virtual bool rush_stack_active() = 0;
};

// The local API. load_api says in the detail why it cannot be loaded.
class ApiParts {
public:
    virtual ~ApiParts() = default;
    virtual Status load_api() = 0;
    virtual void init_api(std::shared_ptr<const EngineConfig> config) = 0;
    virtual void set_api_shutdown(std::function<void()> request_stop) = 0;
    // Starts serving on the thread "kiv-dashboard"; `on_failure` runs on that thread, or at once
    // when the port cannot be bound. Gives whether the port was bound.
    virtual bool start_api_server(const std::string& host, int port,
                                  std::function<void(std::string)> on_failure) = 0;
    // Gives the person a one-use link that signs a browser into the dashboard. Until the tray
    // opens the dashboard itself, it is written to the terminal Kiv runs in (never the log).
    virtual void offer_boot_link() = 0;
    // Any thread.
    virtual bool api_started() = 0;
    virtual void stop_api_server() = 0;
    // Worker: waits at most `seconds` for the API thread, then lets it go.
    virtual void join_api_server(double seconds) = 0;
};

// The Act parts: the notifier, the health probe and the watchdog, the tray and the shell.
class ActParts {
public:
    virtual ~ActParts() = default;
    virtual void make_notifier(std::shared_ptr<const EngineConfig> config) = 0;
    // Lets the shared notifier go at the stop: its delivery thread sends what waits, then ends.
    virtual void release_notifier() = 0;
    // Where the quiet-site ask's saves and notices run: `post` hands a job to the pool; none,
    // the asking thread.
    virtual void quiet_site_work_on(std::function<void(std::function<void()>)> post) = 0;
    virtual void bind_health_probes() = 0;
    virtual void unbind_health_probes() = 0;
    // The watchdog task over the DNS server and the proxy; it must end once `stop` is set. Its
    // ticks pass through the engine's `waits`; its proxy-setting calls run on `pool`.
    virtual awaitable<void> watchdog(LoopEvent& stop, Waits& waits, asio::thread_pool& pool) = 0;
    // Any thread: tell the watchdog to stop pointing the proxy back at Kiv.
    virtual void tell_watchdog_stop() = 0;
    virtual void start_tray(int dashboard_port, std::function<void()> open_action,
                            std::function<void()> quit_action) = 0;
    virtual void stop_tray() = 0;
    // Gives whether the shell is available.
    virtual bool start_shell(int dashboard_port) = 0;
    virtual void open_shell_main() = 0;
    virtual void stop_shell() = 0;
    virtual void toast_unread_note() = 0;
    // Tells the health probe whether the sense loop's scan and watch are scheduled.
    virtual void set_coverage(bool scheduled) = 0;
};

// The sense parts: the outside looks (domain age, reputation), the trap memory, the connection
// scan, the message pump and the clipboard watcher. connection_scan_tick is a worker call.
class SenseParts {
public:
    virtual ~SenseParts() = default;
    virtual void configure_outside_looks(const EngineConfig& config) = 0;
    virtual void seed_trap_memory(const std::string& pack) = 0;
    virtual void bind_connection_scan(flow::EventSink sink) = 0;
    virtual void connection_scan_tick() = 0;
    virtual void start_message_pump() = 0;
    virtual void stop_message_pump() = 0;
    virtual void start_clipboard_watcher() = 0;
    virtual void stop_clipboard_watcher() = 0;
};

// The device side: the device watch and the sensor probe. Both ticks are worker calls.
class TissueParts {
public:
    virtual ~TissueParts() = default;
    virtual void bind_device_watch(flow::EventSink sink) = 0;
    virtual void device_watch_tick() = 0;
    // The cached sensor probe: is a sensor live.
    virtual bool sensor_live() = 0;
};

// One of each group; none is ever empty.
struct EngineParts {
    std::shared_ptr<ProcessParts> process;
    std::shared_ptr<ProtectionParts> protection;
    std::shared_ptr<RecordsParts> records;
    std::shared_ptr<ListsParts> lists;
    std::shared_ptr<ListenerParts> listeners;
    std::shared_ptr<MomentParts> moment;
    std::shared_ptr<ApiParts> api;
    std::shared_ptr<ActParts> act;
    std::shared_ptr<SenseParts> sense;
    std::shared_ptr<TissueParts> tissue;
};

}  // namespace kiv::core
