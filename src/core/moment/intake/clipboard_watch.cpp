/*
 * Runs the thread that notices clipboard changes and drives the PC-clear tick. A pump report calls
 * wake(), which sets a flag under mutex_; run() then calls take_change(), which compares digests
 * and passes new text to hand_in(). Without a listener the same loop polls. lifecycle_mutex_ is
 * taken before mutex_, and slow work runs with mutex_ released. The engine functions at the end
 * share one pump and one watcher under engine_mutex.
 */
#include "core/moment/intake/clipboard_watch.h"

#include <chrono>

#include "common/clock.h"
#include "common/crypto.h"
#include "common/hook.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/moment/intake/access_moment.h"
#include "core/moment/intake/ingest.h"
#include "platform/thread_name.h"

namespace kiv::moment {

ClipboardWatch::ClipboardWatch(std::shared_ptr<platform::Clipboard> clipboard,
                               std::shared_ptr<platform::MessagePump> pump,
                               std::shared_ptr<moment::ClipboardIntake> intake,
                               std::function<void()> pc_tick, ClipboardTests tests)
    : clipboard_(std::move(clipboard)),
      pump_(std::move(pump)),
      intake_(std::move(intake)),
      pc_tick_(std::move(pc_tick)),
      tests_(std::move(tests)) {}

ClipboardWatch::~ClipboardWatch() { stop(); }

void ClipboardWatch::start() {
    // The pump calls its handler under its own lock and the handler takes mutex_, so the pump
    // is never called while mutex_ is held.
    std::lock_guard life(lifecycle_mutex_);
    if (thread_.joinable()) return;
    {
        // Resets what an earlier stop() left behind, so a stopped watcher can be started again.
        std::lock_guard lock(mutex_);
        stopping_ = false;
        woken_ = false;
    }
    // Installed before the pump starts, so that an early change report is not lost.
    pump_->set_clipboard_handler([this] { wake(); });
    const Status pump = pump_->start();
    if (!pump.ok()) {
        pump_->set_clipboard_handler({});
        kiv::log::get("clipboard_watch")
            ->info("clipboard listener not available ({}): polling every {} s", pump.detail,
                   POLL_EVERY);
    }
    {
        // Settled before the thread exists, since run() picks its way of waiting by this flag.
        std::lock_guard lock(mutex_);
        listening_ = pump.ok();
    }
    thread_ = std::thread([this] { run(); });
}

// Must not be called from the watcher's own thread, which cannot join itself. It also waits for a
// tick or intake already in progress.
void ClipboardWatch::stop() {
    std::lock_guard life(lifecycle_mutex_);
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        // Set under mutex_ so the loop cannot test the flag and then fall asleep past the notify.
        stopping_ = true;
    }
    changed_.notify_all();
    // The handler points at this watcher: clear it before the watcher can go away.
    pump_->set_clipboard_handler({});
    thread_.join();
    std::lock_guard lock(mutex_);
    listening_ = false;
}

bool ClipboardWatch::listening() const {
    std::lock_guard lock(mutex_);
    return listening_;
}

void ClipboardWatch::wake() {
    {
        std::lock_guard lock(mutex_);
        // A flag, not a count: several reports before the loop looks lead to one read.
        woken_ = true;
    }
    changed_.notify_all();
}

bool ClipboardWatch::take_change() {
    std::optional<std::string> text = clipboard_->read_text();
    if (!text) return false;
    const std::string digest = sha256_hex(*text);
    {
        // Covers only the compare and store. The digest is kept before the text is handed in, so a
        // text whose intake fails is not tried again on the next poll.
        std::lock_guard lock(digest_mutex_);
        if (digest == last_digest_) return false;
        last_digest_ = digest;
    }
    // The size only: a copied text may be a secret.
    kiv::log::get("clipboard_watch")->debug("the clipboard changed ({} bytes)", text->size());
    hand_in(*text);
    return true;
}

std::optional<moment::MoneyPause> ClipboardWatch::hand_in(std::string_view text) {
    std::optional<moment::MoneyPause> hold = intake_->take(text);
    // The intake may have put it in the tray already; it goes there once.
    if (hold) ingest::surface_once(*hold);
    return hold;
}

ClipboardLook ClipboardWatch::look_now(bool ingest) {
    std::optional<std::string> text = clipboard_->read_text();
    if (!text) return {};
    const std::string digest = sha256_hex(*text);
    const moment::ClipboardRisk risk = tests_.risky(*text);
    const std::optional<std::string> url = tests_.first_url(*text);
    ClipboardLook look{.seen = true,
                       .shape = risk.risky ? risk.shape : std::string(),
                       .host = url ? sense::link_host(*url) : std::string(),
                       .has_url = url.has_value()};
    // No comparison with last_digest_ here, so asking again hands the same text in again. Other
    // text leaves the digest alone, and the watcher can still take it.
    if (ingest && (risk.risky || url)) {
        look.hold = hand_in(*text);
        std::lock_guard lock(digest_mutex_);
        last_digest_ = digest;
    }
    return look;
}

void ClipboardWatch::run() {
    platform::set_thread_name("hold-clipboard");
    const auto gap = std::chrono::duration<double>(POLL_EVERY);
    const auto tick_gap = std::chrono::duration<double>(PC_CLEAR_EVERY);
    // Due at once, so the first tick comes before the first wait.
    double next_tick = kiv::now();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (pc_tick_ && kiv::now() >= next_tick) {
            // Released for the tick because wake() and stop() need mutex_; stopping_ is therefore
            // tested again after relocking.
            lock.unlock();
            hook::attempt({"clipboard_watch", "The PC-clear tick"}, pc_tick_);
            // Counted from the end of the tick, so slow ticks do not pile up: one ending at 10.0
            // makes the next due at 12.5.
            next_tick = kiv::now() + PC_CLEAR_EVERY;
            lock.lock();
            if (stopping_) break;
        }
        // Each wait starts afresh: a report 1 s after a tick is followed by a new 2.5 s wait, so
        // the next tick may come about 3.5 s after the last.
        if (listening_) {
            // A wait that ends without a change report is only the tick's turn.
            if (!changed_.wait_for(lock, tick_gap, [this] { return stopping_ || woken_; }))
                continue;
            if (stopping_) break;
            // Cleared before the read, so a change that arrives during it triggers another round.
            woken_ = false;
        }
        lock.unlock();
        take_change();
        lock.lock();
        // Only a stop cuts the poll wait short; a tick that falls due meanwhile runs on the next
        // round.
        if (!listening_) changed_.wait_for(lock, gap, [this] { return stopping_; });
    }
}

namespace {

std::mutex engine_mutex;
std::shared_ptr<platform::MessagePump> engine_pump;
std::shared_ptr<ClipboardWatch> engine_watch;

}  // namespace

void start_message_pump() {
    std::lock_guard lock(engine_mutex);
    if (engine_pump) return;
    engine_pump = platform::make_message_pump();
    const Status ready = engine_pump->start();
    if (!ready.ok())
        kiv::log::get("clipboard_watch")->info("message pump not started: {}", ready.detail);
}

void stop_message_pump() {
    std::lock_guard lock(engine_mutex);
    if (engine_pump) engine_pump->stop();
}

void start_clipboard_watcher() {
    std::lock_guard lock(engine_mutex);
    if (!engine_watch) {
        if (!engine_pump) engine_pump = platform::make_message_pump();
        engine_watch = std::make_unique<ClipboardWatch>(
            platform::open_desktop_clipboard(), engine_pump, moment::moment_clipboard_intake(),
            [] { (void)moment::pc_clear_tick(); });
    }
    engine_watch->start();
}

void stop_clipboard_watcher() {
    std::lock_guard lock(engine_mutex);
    // Dropping the last reference joins the thread while engine_mutex is held, so code on the
    // watcher's thread must not call these engine functions.
    engine_watch.reset();
}

ClipboardLook look_at_clipboard() {
    std::shared_ptr<ClipboardWatch> watch;
    {
        std::lock_guard lock(engine_mutex);
        // The copied pointer keeps the watcher alive through the look, even if it is stopped
        // meanwhile, and the look runs without engine_mutex.
        watch = engine_watch;
    }
    if (!watch) {
        // No watcher runs: one that never starts reads the clipboard once.
        watch = std::make_shared<ClipboardWatch>(platform::open_desktop_clipboard(),
                                                 platform::make_message_pump(),
                                                 moment::moment_clipboard_intake());
    }
    return watch->look_now(true);
}

}  // namespace kiv::moment
