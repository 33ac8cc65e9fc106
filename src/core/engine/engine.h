// The Engine: owns the settings and the engine loop, starts every part of Kiv in one fixed
// order, keeps the sense loop going, and stops everything in a fixed order, restoring normal
// browsing on the way. run() occupies the calling thread until the engine has stopped;
// request_stop, restore_browsing and open_dashboard are safe from any thread. Made through
// create/load as a shared_ptr, because the API thread and the signal handlers hold on to it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/asio.h"
#include "common/loop_event.h"
#include "core/engine/dns_trap.h"
#include "core/engine/engine_parts.h"
#include "core/engine/event_flow.h"
#include "core/settings/settings.h"
#include "core/trackers/proxy/relay_pool.h"

namespace kiv::core {

// Set once the engine listens and its Act parts are open (or at once for a second copy).
// Any thread.
class ReadySignal {
public:
    void set();
    bool is_set() const;
    // Waits at most `seconds` on the real clock; true when set.
    bool wait_for(double seconds) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool set_ = false;
};

// How a run ended.
struct EngineExit {
    enum class Kind {
        stopped,          // a normal stop
        already_running,  // another copy holds the single-instance lock; nothing was started
        listen_failed,    // the DNS server or the proxy could not listen; no stop order ran
        failed,           // start or stop ended on an unexpected failure
    };
    Kind kind = Kind::stopped;
    bool os_error = false;  // listen_failed by an operating-system error (a port in use)
    std::string error;
};

struct EngineOptions {
    std::optional<EngineParts> parts;  // none: the real parts
    std::shared_ptr<Waits> waits;      // none: real timers
    int worker_threads = 4;
};

// The restore call over browser protection: urgent, protection off at once; not urgent, only
// while the system proxy still points at Kiv; then the Full PC DNS mode off. Never fails.
void restore_browsing(ProtectionParts& parts, bool urgent);

// The listeners' hooks (the cloak memory) waiting or running on the pool at once.
inline constexpr std::size_t LISTENER_JOBS_MAX = 256;
// Answered DNS names waiting for the trap, and the pool jobs that run it at once (the rest of
// the pool stays free for the other work).
inline constexpr std::size_t TRAP_QUEUE_MAX = 128;
inline constexpr std::size_t TRAP_DRAINERS = 2;

class Engine : public std::enable_shared_from_this<Engine> {
public:
    static std::shared_ptr<Engine> create(EngineConfig config, EngineOptions options = {});

    struct Load {
        std::shared_ptr<Engine> engine;  // none when the named settings file could not be read
        std::string error;
    };
    // An engine over load_config (the named file, else the settings file of config_path()).
    static Load load(const std::optional<std::filesystem::path>& path = std::nullopt,
                     EngineOptions options = {});

    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Starts, waits for the stop, stops; gives how it ended. Runs the engine loop on the calling
    // thread. A second call gives `stopped` at once.
    EngineExit run(ReadySignal* ready = nullptr);

    // Restores browsing at once, tells the watchdog to stop, and posts the stop onto the loop
    // (nothing more before the start has begun). Any thread.
    void request_stop();

    // Urgent: browser protection off at once. Not urgent: only while the system proxy still
    // points at Kiv. Then the Full PC DNS mode off. Any thread; never fails.
    void restore_browsing(bool urgent);

    // The tray's "open": on the loop, starts the API if needed, then opens the shell's main
    // window when the shell is available. Any thread.
    void open_dashboard();

    // The settings, with the live DNS and proxy ports once the listeners started. Written only
    // during start, before any other thread is given it.
    const EngineConfig& config() const { return *config_; }

    // True once the start found another copy running; set before the ready signal. Any thread.
    bool second_copy() const { return second_copy_.load(); }

    // True unless the probe answers false: no probe, a probe that says it listens and a probe
    // that fails all count as listening.
    static bool listening(const std::function<bool()>& probe);

private:
    Engine(EngineConfig config, EngineOptions options);

    awaitable<void> main_task(ReadySignal* ready);
    awaitable<void> start(ReadySignal* ready);
    awaitable<void> stop();
    awaitable<void> open_listeners();
    awaitable<void> ensure_dashboard();
    awaitable<void> start_dashboard();
    void open_act_parts();
    awaitable<void> cover();
    void defer_lists();
    awaitable<void> sense_loop();
    void on_signal(int number);
    // Runs `job` (which must not throw) on the pool and waits for it at most `seconds`; one that
    // outruns its budget finishes on the pool by itself. False when the budget ran out.
    awaitable<bool> on_pool_within(std::function<void()> job, double seconds, const char* what);

    std::shared_ptr<EngineConfig> config_;
    EngineParts parts_;  // the groups are shared with the work the engine posts to its pool
    std::shared_ptr<Waits> waits_;

    // The proxy's tunnel relays, made with the listeners and stopped once the loop has ended.
    // Declared first, so it outlives the loop's leftover handlers that hold its sockets.
    std::unique_ptr<trackers::RelayPool> relays_;
    // Destroyed in reverse: the pool is joined before the loop goes.
    asio::io_context loop_;
    asio::thread_pool pool_;
    BoundedHandOff listener_jobs_{pool_.get_executor(), LISTENER_JOBS_MAX};
    TrapQueue trap_queue_{pool_.get_executor(), TRAP_QUEUE_MAX, TRAP_DRAINERS};
    LoopEvent stop_event_{loop_.get_executor()};

    std::shared_ptr<EventFlow> flow_;
    std::optional<EngineExit> failure_;  // set when start ended the run early

    // Tasks on the loop, each with the event its end sets.
    LoopEvent watch_done_{loop_.get_executor()};
    LoopEvent sense_done_{loop_.get_executor()};
    bool watch_started_ = false;
    bool sense_started_ = false;
    bool sense_cancelled_ = false;

    bool dashboard_started_ = false;
    bool dashboard_starting_ = false;
    bool dashboard_bind_failed_ = false;  // the port was taken: no wait for the API to come up
    bool lock_taken_ = false;
    // A stop signal (here also log-off and shut-down) asked for the stop: the queued events are
    // written first, while the platform still gives the process time.
    bool stopped_by_signal_ = false;
    bool shell_available_ = false;

    std::atomic<bool> ran_{false};
    std::atomic<bool> second_copy_{false};
    std::mutex loop_mutex_;   // guards loop_open_ against posts from other threads
    bool loop_open_ = false;  // the start has begun and the loop still runs
};

}  // namespace kiv::core
