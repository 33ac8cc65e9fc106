/*
 * Turns events into short desktop notices and delivers them on a single background thread. The
 * notify methods pick the wording, a cooldown key and a category, then all pass through admit,
 * which applies the switches and the gate before queueing. The run loop takes notices off in order
 * and hands each to deliver, which tries the tray balloon first and the desktop notice second.
 * Callers and the loop share the queue, the counters and the stop flag under one mutex, and one
 * condition variable signals both new work and finished work.
 */
#include "core/act/notifier.h"

#include <array>
#include <cmath>

#include "common/hook.h"
#include "common/host_name.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/net/public_fetch.h"
#include "core/persist/app_state.h"
#include "core/voice/kiv_voice_notices.h"
#include "platform/thread_name.h"

namespace kiv::act {
namespace {

constexpr const char* LOGGER = "notifier";
auto log() { return kiv::log::get(LOGGER); }

constexpr double HIGH_SEVERITY_SECONDS = 12;
constexpr double MONEY_SECONDS = 15;
constexpr double NOTICE_SECONDS = 10;

// First labels of hosts that serve parts of pages, not pages.
constexpr std::array<std::string_view, 22> INFRASTRUCTURE_LABELS = {
    "js",     "s3",     "ws",      "ads",     "api",     "cdn",      "css",    "img",
    "tag",    "fonts",  "image",   "media",   "pixel",   "assets",   "beacon", "images",
    "ingest", "static", "collect", "metrics", "storage", "telemetry"};

std::string normal(std::string_view host) { return std::string(NormalHost(host).view()); }

// The person's switch in the state file; a state that cannot be read leaves the gate open.
bool notifications_on() {
    // A missing key counts as on through the default, and so does a value that is not a boolean. A
    // stored false is what turns notices off.
    return hook::attempt(
        {LOGGER, "notifications switch"},
        [] {
            const Json on = persist::get(persist::state::NOTIFICATIONS_ENABLED, true);
            return !on.is_boolean() || on.get<bool>();
        },
        true);
}

}  // namespace

bool worth_a_page_look(std::string_view host) {
    const NormalHost name(host);
    if (!name.has_dot() || net::is_practice_host(name.view())) return false;
    const std::string_view first = name.view().substr(0, name.view().find('.'));
    for (std::string_view label : INFRASTRUCTURE_LABELS) {
        if (first == label) return false;
    }
    return true;
}

DesktopNotifier::DesktopNotifier(const core::EngineConfig& config, NoticeChannels channels)
    : desktop_enabled_(config.settings.notifications_desktop), channels_(std::move(channels)) {
    // Started in the constructor body, when every member is built, because run uses the mutex, the
    // queue and the channels straight away.
    thread_ = std::thread([this] { run(); });
}

DesktopNotifier::~DesktopNotifier() { stop(); }

// Sets the flag under the lock so that the waiting loop cannot miss it, then joins. The join mutex
// lets two callers stop at once: the second finds the thread no longer joinable and returns. The
// delivery thread would be joining itself here.
void DesktopNotifier::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    std::lock_guard join(join_mutex_);
    if (thread_.joinable()) thread_.join();
}

bool DesktopNotifier::admit(Notice notice) {
    // The switches come before the gate, so a notice refused by a setting never reaches the gate's
    // cooldown.
    if (!desktop_enabled_ || !notifications_on()) return false;
    const flow::Toast& toast = notice.toast;
    const moment::ToastAnswer answer = gate_.admit({.category = toast.category,
                                                    .title = toast.title,
                                                    .message = toast.line,
                                                    .key = toast.key});
    if (answer != moment::ToastAnswer::send) return false;
    {
        std::lock_guard lock(mutex_);
        // Checked under the same lock that stop takes, so a notice is either queued before the
        // flag is set, and still delivered, or refused.
        if (stopping_) return false;
        if (queue_.size() >= NOTICE_QUEUE_MOST) {
            ++dropped_;
            return false;
        }
        // The count rises in the same locked step as the push, which keeps handed_ in line with
        // what the loop will deliver.
        queue_.push_back(std::move(notice));
        ++handed_;
    }
    changed_.notify_all();
    return true;
}

// The chain, on the delivery thread.
void DesktopNotifier::deliver(const Notice& notice) const {
    const flow::Toast& toast = notice.toast;
    bool shown = false;
    // A balloon that returns false or throws counts as not shown, and the desktop channel gets its
    // turn.
    if (channels_.tray_balloon &&
        hook::attempt(
            {LOGGER, "tray balloon"},
            [&] { return channels_.tray_balloon(toast.title, toast.line); }, false)) {
        log()->info("Tray balloon: {}. {}", toast.title, toast.line);
        shown = true;
    }
    if (!shown && channels_.desktop) {
        const platform::DesktopNotice desktop{
            .title = toast.title,
            .body = toast.line,
            .timeout_seconds = static_cast<int>(std::lround(toast.seconds))};
        // The fallback is a failed Status, so a channel that throws ends in the same error log as
        // one that reports failure.
        const Status status = hook::attempt(
            {LOGGER, "desktop notice"}, [&] { return channels_.desktop(desktop); },
            Status::failure(ErrorCode::general_failure));
        if (status.ok()) {
            log()->info("Windows notification popup: {}. {}", toast.title, toast.line);
            shown = true;
        } else {
            log()->error("Failed to send Windows notification popup: {}", status.text());
        }
    }
    if (!shown) {
        log()->warn("DESKTOP ALERT: {} - {}", toast.title, toast.line);
        // Leaving here keeps the tray from marking a stop that no channel showed.
        return;
    }
    if (!notice.mark_host.empty() && channels_.note_visible_stop) {
        hook::attempt({LOGGER, "tray visible-stop mark", notice.mark_host},
                      [&] { channels_.note_visible_stop(notice.mark_host, notice.mark_kind); });
    }
}

void DesktopNotifier::run() {
    platform::set_thread_name("kiv-notify");
    std::unique_lock lock(mutex_);
    for (;;) {
        // Stopping alone does not end the loop. With three notices queued at the stop, the wait
        // passes at once for each of them, and the fourth pass finds the queue empty and returns.
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and everything queued went out
        Notice notice = std::move(queue_.front());
        queue_.pop_front();
        // Released while the channels run, so callers can go on queueing during a slow popup.
        lock.unlock();
        deliver(notice);
        lock.lock();
        // Counts a notice that went through the chain whether or not a channel showed it, so
        // wait_delivered does not hang on a failed one.
        ++delivered_;
        changed_.notify_all();
    }
}

void DesktopNotifier::wait_delivered() {
    std::unique_lock lock(mutex_);
    // The target is fixed at entry: with 7 handed over and 5 delivered it waits for the count to
    // reach 7, and notices queued later do not prolong it.
    const std::uint64_t target = handed_;
    changed_.wait(lock, [&] { return delivered_ >= target; });
}

std::uint64_t DesktopNotifier::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

bool DesktopNotifier::show_toast(const flow::Toast& toast) { return admit({.toast = toast}); }

bool DesktopNotifier::notify_high_severity(std::string_view, std::string_view host,
                                           std::string_view category, const Json& details) {
    const std::string kind = to_lower_ascii(category);
    if (kind != "malware" && kind != "miner") return false;
    // Only a boolean true under "grew" selects the repeat wording; details that are no object, a
    // missing key or another type count as a first sighting.
    const Json* grew = details.is_object() && details.contains("grew") ? &details["grew"] : nullptr;
    const bool again = grew != nullptr && grew->is_boolean() && grew->get<bool>();
    const voice::ToastText text =
        kind == "miner" ? voice::notify_miner(host, again) : voice::notify_malware(host, again);
    // The kind is part of the key, so a miner and a malware notice for the same host have separate
    // keys.
    return admit({.toast = {.title = text.title,
                            .line = text.body,
                            .key = kind + ":" + std::string(host),
                            .category = kind,
                            .seconds = HIGH_SEVERITY_SECONDS},
                  .mark_host = std::string(host),
                  .mark_kind = kind});
}

bool DesktopNotifier::notify_visible_stop(std::string_view host, std::string_view category,
                                          const Json&) {
    const std::string name = normal(host);
    if (name.empty()) return false;
    const std::string kind = to_lower_ascii(category);
    // Trackers and ads are turned away here whatever the host.
    if (kind == "tracker" || kind == "ad" || kind == "ads") return false;
    // If the test itself throws, the fallback true lets the notice go on to admit.
    if (!hook::attempt(
            {LOGGER, "page-host test", name}, [&] { return worth_a_page_look(name); }, true))
        return false;
    const voice::ToastText text = voice::notify_visible_stop(name);
    // The gate sees the category "visible" for every kind of stop, while the tray mark keeps the
    // real kind.
    return admit({.toast = {.title = text.title,
                            .line = text.body,
                            .key = "visible:" + name,
                            .category = "visible",
                            .seconds = NOTICE_SECONDS},
                  .mark_host = name,
                  .mark_kind = kind});
}

bool DesktopNotifier::notify_money_pause(std::string_view domain, std::string_view headline,
                                         std::string_view plain) {
    // Without a domain the key is "money:manual", so all such pauses share one key.
    const voice::ToastText text = voice::notify_site(domain, headline, plain);
    return admit({.toast = {.title = text.title,
                            .line = text.body,
                            .key = "money:" + std::string(domain.empty() ? "manual" : domain),
                            .category = "money",
                            .seconds = MONEY_SECONDS}});
}

bool DesktopNotifier::notify_site_tip(std::string_view domain, std::string_view headline,
                                      std::string_view plain) {
    // Without a domain the headline stands in for it in the key, which keeps tips with different
    // headlines apart.
    const voice::ToastText text = voice::notify_site(domain, headline, plain);
    return admit({.toast = {.title = text.title,
                            .line = text.body,
                            .key = "site:" + std::string(domain.empty() ? headline : domain),
                            .category = "site",
                            .seconds = NOTICE_SECONDS}});
}

}  // namespace kiv::act
