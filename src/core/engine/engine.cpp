/*
 * Runs the program on one event loop: run() spawns main_task, which starts the parts in order,
 * waits for stop_event_ and takes them down again, with blocking work sent to pool_. A failed step
 * is logged and passed over, but a second copy, or a DNS server or proxy that cannot start, sets
 * failure_ and ends the run without stop(). Other threads reach the loop through request_stop()
 * and open_dashboard(), which post under loop_mutex_. Pool jobs hold shared copies of the parts
 * they use, so a job that outlasts its wait still has them.
 */
#include "core/engine/engine.h"

#include <chrono>
#include <thread>
#include <type_traits>

#include "common/hook.h"
#include "common/logging.h"
#include "core/engine/engine_wiring.h"
#include "core/engine/idle_flow_parts.h"
#include "core/engine/retention.h"
#include "core/persist/app_state.h"

namespace kiv::core {
namespace {

auto log() { return kiv::log::get("kiv"); }

constexpr const char* LOOPBACK = "127.0.0.1";
constexpr int DASHBOARD_CHECKS = 80;  // 80 checks 0.05 s apart: 4 s for the API to start
constexpr double DASHBOARD_CHECK_GAP = 0.05;
constexpr double COVER_DELAY = 0.2;
constexpr double API_JOIN_SECONDS = 1.5;
// Used once for the early flush after a signal and once for the final close, so a stop by Ctrl+C
// may spend up to 1.6 s on the store.
constexpr double STORE_CLOSE_SECONDS = 0.8;
// How long the stop waits for the notifier's last notices before it goes on without them.
constexpr double NOTIFIER_RELEASE_SECONDS = 3;

// Runs one of the parts' steps; a failure, thrown or given as a Status, is logged and the caller
// goes on. Gives whether it succeeded. This and quiet_step are the one place the engine catches
// a step's failure.
template <class F>
bool step(std::string_view name, F&& work) {
    // Only a callable that returns a Status has its result checked. With any other return type the
    // value is thrown away and just an exception counts as failure: a lambda giving false still
    // succeeds, and one that calls a Status function has to return it, as the bind-state step
    // does.
    try {
        if constexpr (std::is_same_v<std::invoke_result_t<F&>, Status>) {
            const Status done = work();
            if (!done.ok()) log()->warn("{} failed: {}", name, done.detail);
            return done.ok();
        } else {
            work();
            return true;
        }
    } catch (...) {
        log()->warn("{} failed: {}", name, hook::describe(std::current_exception()));
    }
    return false;
}

// A step whose failure the engine ignores (logged at debug).
template <class F>
void quiet_step(std::string_view name, F&& work) {
    hook::attempt({"kiv", name}, std::forward<F>(work));
}

}  // namespace

// The flag is never cleared here, so a thread that starts waiting after set() returns at once.
// Waiters are woken after the lock is released, so they do not wake only to block on it.
void ReadySignal::set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    changed_.notify_all();
}

bool ReadySignal::is_set() const {
    std::lock_guard lock(mutex_);
    return set_;
}

bool ReadySignal::wait_for(double seconds) const {
    std::unique_lock lock(mutex_);
    // The predicate covers a flag set before the wait and wake-ups without a cause; at the
    // deadline the result is the flag's value, so false means not ready in time.
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return set_; });
}

// Callbacks all over the engine use weak_from_this(), which gives a usable pointer only when a
// shared_ptr owns the object, so engines are made through here.
std::shared_ptr<Engine> Engine::create(EngineConfig config, EngineOptions options) {
    return std::shared_ptr<Engine>(new Engine(std::move(config), std::move(options)));
}

Engine::Load Engine::load(const std::optional<std::filesystem::path>& path, EngineOptions options) {
    // Without a path the settings loader's result is used as it comes; with one, a file that does
    // not load gives a null engine and the error text, so the caller has to test the pointer.
    if (!path) return {create(load_config(), std::move(options)), {}};
    ConfigLoad loaded = load_config(*path);
    if (!loaded.ok) return {nullptr, loaded.error};
    return {create(std::move(loaded.config), std::move(options)), {}};
}

Engine::Engine(EngineConfig config, EngineOptions options)
    : config_(std::make_shared<EngineConfig>(std::move(config))),
      parts_(options.parts ? std::move(*options.parts) : default_engine_parts()),
      waits_(options.waits ? std::move(options.waits) : std::make_shared<RealWaits>()),
      pool_(static_cast<std::size_t>(options.worker_threads > 0 ? options.worker_threads : 1)) {}

Engine::~Engine() {
    // Work still queued on the pool (a store close that outran its budget) is let finish.
    pool_.join();
}

bool Engine::listening(const std::function<bool()>& probe) {
    return !probe || hook::attempt({"kiv", "Listening probe"}, probe, true);
}

EngineExit Engine::run(ReadySignal* ready) {
    // One run for each engine: the exchange lets a single caller through, and a later call gets a
    // default EngineExit without touching the loop.
    if (ran_.exchange(true)) return {};
    {
        std::lock_guard lock(loop_mutex_);
        // From here until run() clears the flag, other threads may post to the loop. They test it
        // under the same mutex, so none of them can post after the flag has been cleared.
        loop_open_ = true;
    }
    asio::co_spawn(loop_, main_task(ready), [this](std::exception_ptr failure) {
        if (failure)
            failure_ = EngineExit{EngineExit::Kind::failed, false, hook::describe(failure)};
        // Tasks the engine does not wait for (a slow list load) end with the loop.
        loop_.stop();
    });
    loop_.run();
    {
        std::lock_guard lock(loop_mutex_);
        loop_open_ = false;
    }
    // After a normal stop the flow has been closed already and this is a second close. It matters
    // for a run that ended early, such as one whose DNS server could not bind, where stop() never
    // ran. A second copy leaves before the flow is made, hence the null test.
    if (flow_) flow_->close();
    quiet_step("Releasing the loop's objects", [&] { parts_.process->loop_ended(); });
    // The tunnels were closed with the loop's objects, so each relay thread ends.
    if (relays_) relays_->stop();
    return failure_.value_or(EngineExit{});
}

awaitable<void> Engine::main_task(ReadySignal* ready) {
    co_await start(ready);
    // A second copy, or a listener that could not bind: nothing to stop.
    if (failure_) co_return;
    co_await stop_event_.wait();
    co_await stop();
}

// Browsing is restored first and on the calling thread, so a busy or blocked loop cannot delay it;
// stop() does it again later. The stop event itself is set only from a job on the loop, and the
// weak pointer lets that job find the engine already gone.
void Engine::request_stop() {
    restore_browsing(true);
    quiet_step("Telling the watchdog to stop", [&] { parts_.act->tell_watchdog_stop(); });
    std::lock_guard lock(loop_mutex_);
    if (!loop_open_) return;
    asio::post(loop_, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->stop_event_.set();
    });
}

// Urgent skips the question and turns protection off outright; otherwise it is turned off only
// when the proxy in use is Kiv's, so someone else's proxy stays. The DNS mode is turned off either
// way, in a step of its own so that a failure in the first does not skip it.
void restore_browsing(ProtectionParts& parts, bool urgent) {
    quiet_step("Restoring browsing", [&] {
        if (urgent || parts.kiv_proxy_set()) parts.protection_off();
    });
    quiet_step("Turning the Full PC DNS mode off", [&] { parts.dns_shield_off(); });
}

void Engine::restore_browsing(bool urgent) { core::restore_browsing(*parts_.protection, urgent); }

void Engine::open_dashboard() {
    std::lock_guard lock(loop_mutex_);
    if (!loop_open_) return;
    asio::co_spawn(
        loop_,
        [weak = weak_from_this()]() -> awaitable<void> {
            // Held for the whole coroutine, so the engine stays alive across the await below.
            auto self = weak.lock();
            if (!self) co_return;
            co_await self->ensure_dashboard();
            if (self->shell_available_)
                quiet_step("Opening the main window", [&] { self->parts_.act->open_shell_main(); });
        },
        asio::detached);
}

void Engine::on_signal(int number) {
    log()->info("Received signal {}, shutting down...", number);
    // Set before the stop is requested, because stop() reads it to decide whether to write the
    // queued events first.
    stopped_by_signal_ = true;
    request_stop();
}

awaitable<void> Engine::start(ReadySignal* ready) {
    // Stays true if taking the lock throws: an error in the lock is logged and Kiv starts anyway,
    // and only a clear "not owned" answer makes this a second copy.
    bool owned = true;
    try {
        owned = parts_.process->take_instance_lock();
    } catch (const std::exception& e) {
        log()->warn("Single-instance lock failed: {}", e.what());
    }
    if (!owned) {
        log()->info("Kiv already running in this session");
        second_copy_ = true;
        // Whoever waits for the engine to be ready is released here too. The failure set below
        // makes main_task return without stop(), so a second copy does not switch off the
        // protection of the first.
        if (ready != nullptr) ready->set();
        stop_event_.set();
        failure_ = EngineExit{EngineExit::Kind::already_running, false, {}};
        co_return;
    }
    lock_taken_ = true;
    log()->info("Starting Kiv engine");

    // Prepare.
    step("Configuring browser protection", [&] {
        parts_.protection->configure_protection(LOOPBACK, config_->settings.proxy_port,
                                                config_->settings.dashboard_port);
    });
    step("Installing the exit hooks", [&] { parts_.process->install_exit_hooks(); });
    // From the first moment the store may hold rows: a Ctrl+C during start stops cleanly
    // instead of killing the process with its queue unwritten.
    quiet_step("Installing the signal handlers", [&] {
        parts_.process->install_signal_handlers(loop_, [weak = weak_from_this()](int number) {
            if (auto self = weak.lock()) self->on_signal(number);
        });
    });
    // Registry writes: on the pool, with the loop free.
    auto clear_leftovers = [protection = parts_.protection] {
        step("Clearing the browser policies", [&] { protection->clear_policy_hive(); });
        step("Clearing a leftover proxy", [&] {
            // Only a proxy setting that is Kiv's own is removed; a proxy the person uses for
            // something else is left alone.
            if (protection->kiv_proxy_set()) {
                protection->protection_off();
                log()->info("Cleared a leftover Kiv proxy so browsing stays available");
            }
        });
    };
    // Awaited before the listeners open and before cover(), so what is cleared here can only be
    // left from an earlier run, not something this run has turned on.
    co_await run_on_pool(pool_, std::move(clear_leftovers));
    quiet_step("Hardening the data folder", [&] { parts_.records->harden_data_folder(); });
    step("Setting the log levels", [&] { parts_.process->apply_log_levels(*config_); });
    quiet_step("Setting up the outside looks",
               [&] { parts_.sense->configure_outside_looks(*config_); });

    // Records: the database work goes to the pool.
    const PerformanceSettings performance = config_->settings.performance;
    // Kept when reading the setting throws, so the store still opens with a valid retention.
    int retention = DEFAULT_RETENTION_DAYS;
    try {
        auto read = [config = config_] { return start_retention_days(*config); };
        retention = co_await run_on_pool(pool_, std::move(read));
    } catch (const std::exception& e) {
        log()->warn("Reading the event retention failed: {}", e.what());
    }
    try {
        const StoreSettings settings{retention, performance.event_flush_seconds,
                                     performance.event_queue_max};
        auto connect = [records = parts_.records, settings] {
            return records->open_store(settings);
        };
        const bool open = co_await run_on_pool(pool_, std::move(connect));
        // Neither a false result nor an exception ends the start: Kiv goes on without recording
        // events.
        if (!open) log()->warn("Event store not opened; events are not recorded");
    } catch (const std::exception& e) {
        log()->warn("Opening the event store failed: {}", e.what());
    }
    step("Binding the learn log", [&] { parts_.records->bind_learn_log(); });
    step("Making the notifier", [&] { parts_.act->make_notifier(config_); });

    co_await open_listeners();
    if (failure_) co_return;

    // The moment ring is written on the pool, never on the loop that records its signs.
    step("Writing the moment ring on the pool", [&] {
        parts_.moment->write_ring_on([executor = pool_.get_executor()](std::function<void()> job) {
            asio::post(executor, std::move(job));
        });
    });
    step("Saving the quiet-site asks on the pool", [&] {
        parts_.act->quiet_site_work_on(
            [executor = pool_.get_executor()](std::function<void()> job) {
                asio::post(executor, std::move(job));
            });
    });
    // The moment engine's start settings read and write the state file: off the loop. Start
    // with Windows may wait on the system's tool for 30 s, so start-up does not wait for it.
    try {
        auto apply = [moment_parts = parts_.moment, config = config_, pool = pool_.get_executor()] {
            step("Loading the familiar hosts", [&] { moment_parts->sync_familiar_hosts(); });
            const Json state = persist::load_state();
            const Json* quiet = persist::member(state, persist::state::HOLD_QUIET_MODE);
            // Missing, null and "" all count as no choice, and only then is the configured default
            // applied. Any other stored value, even one that is not a string, is left as it is.
            const bool quiet_empty = quiet == nullptr || quiet->is_null() ||
                                     (quiet->is_string() && quiet->get<std::string>().empty());
            if (const auto& mode = config->settings.hold_quiet_mode_default; quiet_empty && mode) {
                step("Applying the default quiet mode",
                     [&] { moment_parts->set_quiet_mode(*mode); });
            }
            // Both flags have to be unset: once the first run is marked done, or start with
            // Windows is already on, start-up does not touch the setting again.
            if (!is_truthy(persist::member(state, persist::state::HOLD_FIRST_RUN_DONE)) &&
                !is_truthy(persist::member(state, persist::state::HOLD_START_WITH_WINDOWS))) {
                asio::post(pool, [moment_parts] {
                    step("Turning start with Windows on",
                         [&] { moment_parts->set_start_with_windows(true); });
                });
            }
        };
        co_await run_on_pool(pool_, std::move(apply));
    } catch (const std::exception& e) {
        log()->warn("Applying the moment settings failed: {}", e.what());
    }

    co_await ensure_dashboard();
    // Each round asks before it waits, so an API that is already up costs no delay. A failed bind
    // or a stop request ends the loop early, and after the last round start-up goes on regardless.
    for (int check = 0; check < DASHBOARD_CHECKS && !dashboard_bind_failed_; ++check) {
        bool up = false;
        quiet_step("Asking whether the API started", [&] { up = parts_.api->api_started(); });
        if (up) break;
        if (co_await waits_->wait(stop_event_, DASHBOARD_CHECK_GAP, "dashboard start")) break;
    }

    open_act_parts();
    if (ready != nullptr) ready->set();
    // Stopped while starting: browsers are never pointed at a Kiv that is going away.
    if (stop_event_.is_set()) co_return;

    co_await cover();
    defer_lists();

    step("Scheduling the sense loop", [&] { parts_.act->set_coverage(true); });
    // The dashboard's start binds the scan first, beside the device watch; it is skipped when
    // the API cannot be loaded, so the sense loop binds it again before its first tick.
    step("Binding the connection scan", [&] { parts_.sense->bind_connection_scan(flow_->sink()); });
    // Goes together with the spawn below, because stop() waits for sense_done_ only when this is
    // set. A start cut short above leaves it false, and stop() does not wait for a loop that never
    // ran.
    sense_started_ = true;
    asio::co_spawn(loop_, sense_loop(), asio::detached);

    log()->info("Kiv is running. Tray is the product. Press Ctrl+C or Quit Kiv to stop.");
}

awaitable<void> Engine::open_listeners() {
    step("Making the list manager", [&] { parts_.lists->make_blocklist(config_); });

    // Starts as the configured ports, so if choosing fails the listeners still try those.
    trackers::ChosenPorts ports{config_->settings.dns_port, config_->settings.proxy_port};
    step("Choosing the listen ports",
         [&] { ports = parts_.listeners->choose_ports(ports.dns_port, ports.proxy_port); });
    // The document is served and the record read: both hold the live ports.
    config_->document["dns_port"] = config_->settings.dns_port = ports.dns_port;
    config_->document["proxy_port"] = config_->settings.proxy_port = ports.proxy_port;

    const PerformanceSettings performance = config_->settings.performance;
    const std::vector<std::string> endpoints = config_->settings.upstream_doh_endpoints;
    step("Configuring the DNS-over-HTTPS client",
         [&] { parts_.listeners->configure_doh(trackers::doh::settings_from_config(*config_)); });

    std::shared_ptr<FlowParts> flow_parts;
    step("Making the event flow", [&] { flow_parts = parts_.process->flow_parts(); });
    // flow_ is used without a null test from here on, so a failed or empty result is replaced by
    // the idle parts and a flow is always made.
    if (!flow_parts) flow_parts = std::make_shared<IdleFlowParts>();
    FlowLimits limits;
    limits.pause_hold_seconds = performance.pause_hold_seconds;
    flow_ = std::make_shared<EventFlow>(std::move(flow_parts), loop_.get_executor(), &pool_, limits,
                                        waits_);

    ListenerSetup setup;
    setup.on_event = flow_->sink();
    // The callback does not own the flow. Once the flow is gone it answers at once with a default
    // PauseVerdict, not with an empty optional.
    setup.pause_check = [weak = std::weak_ptr<EventFlow>(flow_)](
                            const std::string& host,
                            const std::function<trackers::PauseDone()>& wait) {
        auto flow = weak.lock();
        return flow ? flow->pause_check(host, wait)
                    : std::optional<moment::PauseVerdict>(moment::PauseVerdict{});
    };
    setup.on_connection = [](const std::string&, const std::string&, double, long long, long long,
                             const std::string&, int) {};
    setup.doh_endpoints = endpoints;
    setup.dns_port = ports.dns_port;
    setup.proxy_port = ports.proxy_port;
    setup.listen_host = LOOPBACK;
    setup.cache_ttl_seconds = performance.dns_cache_ttl_seconds;
    setup.doh_timeout_seconds = performance.doh_timeout_seconds;
    // The setup carries plain pointers to the job hand-off, the trap queue and the relay pool, all
    // owned by the engine, so listeners must not use them after the engine's members go. That is
    // why run() stops the relays only after the loop's objects have been released.
    setup.workers = &listener_jobs_;
    setup.traps = &trap_queue_;
    relays_ = std::make_unique<trackers::RelayPool>(trackers::relay_threads(
        performance.proxy_relay_threads, std::thread::hardware_concurrency()));
    setup.relays = relays_.get();

    step("Making the proxy", [&] { parts_.listeners->make_proxy(loop_, setup); });
    // Has to follow the making of the proxy, whose tunnels are handed to the flow here.
    step("Binding the proxy to the flow",
         [&] { flow_->bind_proxy(parts_.listeners->proxy_tunnels()); });
    step("Binding the fire tails to the cloak memory", [&] { parts_.lists->bind_fire_tails(); });
    step("Making the DNS server", [&] { parts_.listeners->make_dns(loop_, setup); });

    // Only these two end the start.
    for (const bool dns : {true, false}) {
        // DNS goes first, and if it fails the proxy is not tried. An exception is turned into a
        // result with ok and os_error both false, so a thrown failure and a returned one leave by
        // the same listen_failed exit.
        trackers::ListenStart started;
        try {
            started = dns ? parts_.listeners->start_dns() : parts_.listeners->start_proxy();
        } catch (const std::exception& e) {
            started = {false, false, e.what()};
        }
        if (!started.ok) {
            failure_ = EngineExit{EngineExit::Kind::listen_failed, started.os_error, started.error};
            co_return;
        }
    }

    try {
        // The block page is optional: a failure is noted at info level and the start goes on.
        const Status sinkhole =
            parts_.listeners->start_block_page(config_->settings.dashboard_port);
        if (!sinkhole.ok())
            log()->info("Block page HTTP sinkhole not started: {}", sinkhole.detail);
    } catch (const std::exception& e) {
        log()->info("Block page HTTP sinkhole not started: {}", e.what());
    }

    LiveListen live{ports.dns_port, ports.proxy_port, {}, {}};
    step("Reading the live ports", [&] { live = parts_.listeners->live_listen(); });
    if (live.dns_addrs.empty()) live.dns_addrs = {LOOPBACK};
    if (live.proxy_addrs.empty()) live.proxy_addrs = {LOOPBACK};
    step("Writing the bind state", [&] { return parts_.listeners->write_bind_state(live); });
    try {
        // The rebuild walks the lists: off the loop, and done before browsers are pointed at it.
        auto rebuild = [lists = parts_.lists, port = live.proxy_port] {
            lists->rebuild_pac(LOOPBACK, port);
        };
        co_await run_on_pool(pool_, std::move(rebuild));
    } catch (const std::exception& e) {
        log()->warn("Rebuilding the PAC file failed: {}", e.what());
    }
    step("Telling browser protection the proxy port",
         [&] { parts_.protection->tell_protection_port(live.proxy_port); });
    step("Binding the health probes", [&] { parts_.act->bind_health_probes(); });

    watch_started_ = true;
    // The engine is a parameter and not a capture: this lambda is called at once and destroyed at
    // the end of the statement, while its coroutine lives on. A parameter is copied into the
    // coroutine's frame; a capture would be left dangling. The list jobs below do the same.
    asio::co_spawn(
        loop_,
        [](Engine* self) -> awaitable<void> {
            try {
                co_await self->parts_.act->watchdog(self->stop_event_, *self->waits_, self->pool_);
            } catch (const std::exception& e) {
                log()->warn("Watchdog ended: {}", e.what());
            }
            // Reached after a normal return and after a caught exception alike, because stop()
            // waits for this event without a time limit.
            self->watch_done_.set();
        }(this),
        asio::detached);

    log()->info("DNS on {}, proxy on {} (PAC on proxy port)", live.dns_port, live.proxy_port);
}

awaitable<void> Engine::ensure_dashboard() {
    // Once per process; a call while one is under way (the tray's open) does nothing either.
    if (dashboard_started_ || dashboard_starting_) co_return;
    dashboard_starting_ = true;
    co_await start_dashboard();
    // If the API could not be loaded, dashboard_started_ is still false, so with this flag cleared
    // the next open from the tray tries again.
    dashboard_starting_ = false;
}

awaitable<void> Engine::start_dashboard() {
    Status loaded;
    try {
        loaded = parts_.api->load_api();
    } catch (const std::exception& e) {
        loaded = Status::failure(ErrorCode::general_failure, e.what());
    }
    if (!loaded.ok()) {
        log()->warn("Dashboard unavailable: {}", loaded.detail);
        co_return;
    }
    step("Initialising the local API", [&] { parts_.api->init_api(config_); });
    try {
        auto seed = [sense_parts = parts_.sense] {
            const Json state = persist::load_state();
            if (!is_truthy(persist::member(state, persist::state::FIRE_DRILL_DONE))) return;
            const Json* pack = persist::member(state, persist::state::LAST_FIRE_DRILL_PACK);
            // A pack name that is missing, not a string or empty falls back to "gift". Nothing is
            // seeded unless the state says a fire drill was done.
            const bool named =
                pack != nullptr && pack->is_string() && !pack->get<std::string>().empty();
            sense_parts->seed_trap_memory(named ? pack->get<std::string>() : "gift");
        };
        co_await run_on_pool(pool_, std::move(seed));
    } catch (const std::exception& e) {
        log()->debug("Seeding the trap memory failed: {}", e.what());
    }
    step("Binding the device watch", [&] { parts_.tissue->bind_device_watch(flow_->sink()); });
    step("Binding the connection scan", [&] { parts_.sense->bind_connection_scan(flow_->sink()); });
    step("Giving the API its shut-down", [&] {
        // The engine holds the API through parts_, so a shared pointer stored in this callback
        // would keep the engine alive through its own part.
        parts_.api->set_api_shutdown([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->request_stop();
        });
    });
    const int port = config_->settings.dashboard_port;
    // Two results are kept apart: `serving` is false when the start threw, and `bound` is false
    // when it returned without the port. The lambda returns nothing, so step() reports only the
    // throw.
    bool bound = false;
    const bool serving = step("Starting the local API", [&] {
        bound = parts_.api->start_api_server(
            LOOPBACK, port, [](std::string error) { log()->warn("Dashboard stopped: {}", error); });
    });
    if (!serving) co_return;
    // Set before the bind is looked at, so a port that is taken is not tried again by a later
    // open, unlike an API that failed to load.
    dashboard_started_ = true;
    // A port that could not be bound was said through the failure callback.
    if (!bound) {
        dashboard_bind_failed_ = true;
        co_return;
    }
    log()->info("Kiv UI on http://{}:{}", LOOPBACK, port);
    quiet_step("Offering the dashboard link", [&] { parts_.api->offer_boot_link(); });
}

void Engine::open_act_parts() {
    const int port = config_->settings.dashboard_port;
    quiet_step("Starting the message pump", [&] { parts_.sense->start_message_pump(); });
    step("Starting the clipboard watcher", [&] { parts_.sense->start_clipboard_watcher(); });
    step("Starting the tray", [&] {
        auto weak = weak_from_this();
        // The callbacks hold weak pointers, and both calls they make hand their work to the loop,
        // so the tray may use them from its own thread and after the engine has gone.
        parts_.act->start_tray(
            port,
            [weak] {
                if (auto self = weak.lock()) self->open_dashboard();
            },
            [weak] {
                if (auto self = weak.lock()) self->request_stop();
            });
    });
    try {
        // open_dashboard() opens the main window only when this came back true; a throw leaves the
        // flag as it was.
        shell_available_ = parts_.act->start_shell(port);
    } catch (const std::exception& e) {
        log()->debug("desktop shell unavailable: {}", e.what());
    }
    quiet_step("Showing an unread note", [&] { parts_.act->toast_unread_note(); });
}

awaitable<void> Engine::cover() {
    if (!config_->settings.browser_protection_auto_enable) co_return;
    co_await waits_->wait(stop_event_, COVER_DELAY, "cover delay");
    try {
        auto enable = [protection = parts_.protection] { return protection->enable_protection(); };
        const Status on = co_await run_on_pool(pool_, std::move(enable));
        if (on.ok()) {
            log()->info("Kiv is water on this PC. Tracker fire hits Kiv. Browsing goes direct.");
            // The opt-outs follow only a successful switch-on and have a try of their own, so
            // their failure is logged at debug and not reported as protection that did not turn
            // on.
            try {
                auto opt_out = [protection = parts_.protection] {
                    protection->apply_ad_opt_outs();
                };
                co_await run_on_pool(pool_, std::move(opt_out));
            } catch (const std::exception& e) {
                log()->debug("Advertising opt-outs failed: {}", e.what());
            }
        } else {
            log()->warn("Could not auto-enable browser protection");
        }
    } catch (const std::exception& e) {
        log()->warn("Browser protection auto-enable failed: {}", e.what());
    }
}

// Starts two detached jobs on the loop, so start() does not wait for the lists. stop() does not
// wait for these coroutines either; one still running is dropped when the loop stops.
void Engine::defer_lists() {
    asio::co_spawn(
        loop_,
        [](Engine* self) -> awaitable<void> {
            Status ended;
            try {
                ended = co_await self->parts_.lists->list_job(self->pool_, self->stop_event_,
                                                              *self->waits_);
            } catch (const std::exception& e) {
                // An exception becomes a failed Status, so both ways of failing reach the one log
                // line below.
                ended = Status::failure(ErrorCode::general_failure, e.what());
            }
            if (!ended.ok()) log()->warn("Deferred list load failed: {}", ended.detail);
        }(this),
        asio::detached);
    asio::co_spawn(
        loop_,
        [](Engine* self) -> awaitable<void> {
            Status ended;
            try {
                ended = co_await self->parts_.lists->compile_job(self->stop_event_, *self->waits_);
            } catch (const std::exception& e) {
                ended = Status::failure(ErrorCode::general_failure, e.what());
            }
            if (!ended.ok()) log()->debug("compile schedule ended: {}", ended.detail);
        }(this),
        asio::detached);
}

// Runs the job on the pool and waits at most `seconds` for it, giving false when time runs out.
// The job is not cancelled then: it runs on, and the destructor's join waits for it. Nothing here
// catches what a job throws, so callers wrap theirs in step or quiet_step.
awaitable<bool> Engine::on_pool_within(std::function<void()> job, double seconds,
                                       const char* what) {
    // Shared with the job, which may finish after the wait has given up. The event is set by a job
    // posted back to the loop, not from the pool's thread.
    auto done = std::make_shared<LoopEvent>(loop_.get_executor());
    asio::post(pool_, [job = std::move(job), done, home = loop_.get_executor()] {
        job();
        asio::post(home, [done] { done->set(); });
    });
    co_return co_await waits_->wait(*done, seconds, what);
}

awaitable<void> Engine::stop() {
    log()->info("Stopping services...");
    stop_event_.set();
    // After a signal the queued events are written before anything else is taken down, so they are
    // on record even if the process is killed before the close at the end.
    if (stopped_by_signal_) {
        auto flush = [records = parts_.records] {
            quiet_step("Writing the queued events", [&] { records->flush_store(); });
        };
        if (!co_await on_pool_within(std::move(flush), STORE_CLOSE_SECONDS, "store flush"))
            log()->warn("Event store did not write its queue in time");
    }
    step("Stopping the block page", [&] { parts_.listeners->stop_block_page(); });
    step("Stopping the message pump", [&] { parts_.sense->stop_message_pump(); });
    step("Telling the watchdog to stop", [&] { parts_.act->tell_watchdog_stop(); });
    // This wait and the next have no time limit, so each is guarded by the flag set where its task
    // was spawned; the done event of a task that never started would not come. The health probes
    // are unbound only after both tasks have ended.
    if (watch_started_) co_await watch_done_.wait();
    sense_cancelled_ = true;
    if (sense_started_) co_await sense_done_.wait();
    step("Unscheduling the sense loop", [&] { parts_.act->set_coverage(false); });
    step("Unbinding the health probes", [&] { parts_.act->unbind_health_probes(); });
    // Done while the proxy and the DNS server still answer; they are stopped further down. In the
    // other order browsers would for a moment be pointed at ports where nobody listens.
    auto restore = [protection = parts_.protection] { core::restore_browsing(*protection, true); };
    co_await run_on_pool(pool_, std::move(restore));
    step("Stopping the tray", [&] { parts_.act->stop_tray(); });
    step("Stopping the desktop shell", [&] { parts_.act->stop_shell(); });
    step("Stopping the clipboard watcher", [&] { parts_.sense->stop_clipboard_watcher(); });
    step("Asking the local API to exit", [&] { parts_.api->stop_api_server(); });
    try {
        // The API was asked to exit just above; the join gets 1.5 s and runs on the pool, so the
        // loop stays free to serve other work meanwhile.
        auto join = [api = parts_.api] { api->join_api_server(API_JOIN_SECONDS); };
        co_await run_on_pool(pool_, std::move(join));
    } catch (const std::exception& e) {
        log()->warn("Waiting for the local API failed: {}", e.what());
    }
    step("Closing the DNS-over-HTTPS client", [&] { parts_.listeners->close_doh(); });
    // The proxy and the DNS server feed the flow, so they are stopped before it is closed below
    // and drained.
    step("Stopping the proxy", [&] { parts_.listeners->stop_proxy(); });
    step("Stopping the DNS server", [&] { parts_.listeners->stop_dns(); });
    step("Stopping the list refresh", [&] { parts_.lists->stop_lists(); });
    // An empty function replaces the pool poster given in start(), so neither writer hands new
    // work to the pool from here on.
    step("Writing the moment ring on the asking thread", [&] { parts_.moment->write_ring_on({}); });
    step("Saving the quiet-site asks on the asking thread",
         [&] { parts_.act->quiet_site_work_on({}); });
    // What the flow still holds is routed while the store is open; the join is off the loop.
    try {
        if (flow_) {
            // Named, not a temporary in the co_await: g++ 12 destroys such a temporary twice.
            auto close_flow = [flow = flow_] { flow->close(); };
            co_await run_on_pool(pool_, std::move(close_flow));
        }
    } catch (const std::exception& e) {
        log()->warn("Closing the event flow failed: {}", e.what());
    }

    // The notifier's delivery thread ends here, while the desktop's notice service and the data
    // folder are still there, not when the program's statics go.
    auto release = [act = parts_.act] {
        step("Releasing the notifier", [&] { act->release_notifier(); });
    };
    if (!co_await on_pool_within(std::move(release), NOTIFIER_RELEASE_SECONDS, "notifier release"))
        log()->warn("The notifier did not send its last notices in time");

    auto close = [records = parts_.records] {
        quiet_step("Closing the event store", [&] { records->close_store(); });
    };
    // The store closes after the flow and the notifier, which may still have events to hand on. A
    // close that overruns 0.8 s is only logged here and goes on in the pool.
    if (!co_await on_pool_within(std::move(close), STORE_CLOSE_SECONDS, "store close"))
        log()->warn("Event store did not close in time");

    // Released last, so a copy started during the shutdown is turned away as already running and
    // does not compete for the ports or the store.
    if (lock_taken_)
        step("Releasing the single-instance lock",
             [&] { parts_.process->release_instance_lock(); });
    log()->info("Kiv stopped. Normal browsing restored.");
}

}  // namespace kiv::core
