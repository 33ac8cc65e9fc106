/*
 * Connects the engine's notices, health probes, watchdog, tray and shell to the act and trackers
 * modules, mostly by plain forwarding. make_notifier publishes the notifier both in the shared
 * objects and as the flow default, and release_notifier withdraws it from both. The health probes
 * and the coverage check hold their objects weakly, while the watchdog's callbacks own the DNS
 * server and the proxy. All three look at the shared objects at the moment they are called, so an
 * object made later is not picked up until the next call.
 */
#include "core/engine/engine_wiring_objects.h"

#include "core/act/alerts.h"
#include "core/act/desktop_shell.h"
#include "core/act/kiv_watch.h"
#include "core/act/notifier.h"
#include "core/act/quiet_site_ask.h"
#include "core/act/tray_app.h"
#include "core/flow/notifier.h"
#include "core/trackers/dns/dns_resolver.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/protection/kiv_health.h"

namespace kiv::core {
namespace {

class DefaultActParts final : public ActParts {
public:
    explicit DefaultActParts(Objects objects) : objects_(std::move(objects)) {}

    void make_notifier(std::shared_ptr<const EngineConfig> config) override {
        objects_->config = config;
        // The tray's balloon first (on Linux the icon has none, so the desktop's notice takes it).
        desktop_notifier_ = std::make_shared<act::DesktopNotifier>(
            *config, act::NoticeChannels{
                         .tray_balloon = act::notify_balloon,
                         .note_visible_stop = [](const std::string& host, const std::string&) {
                             act::note_visible_stop(host);
                         }});
        // The same notifier is kept twice: the shared field has the base type the flow takes, and
        // desktop_notifier_ keeps the concrete type through which release_notifier calls stop().
        objects_->notifier = desktop_notifier_;
        flow::set_default(objects_->notifier);
    }
    void release_notifier() override {
        // The default is cleared first, so code that asks for it from here on no longer gets this
        // notifier; then it is stopped, and the two references held here are dropped.
        flow::set_default(nullptr);
        // The flow and the device watch may still hold it: stopped, it refuses what they send.
        if (desktop_notifier_) desktop_notifier_->stop();
        desktop_notifier_.reset();
        objects_->notifier.reset();
    }
    void quiet_site_work_on(std::function<void(std::function<void()>)> post) override {
        act::use_quiet_site_executor(std::move(post));
    }

    void bind_health_probes() override {
        trackers::ListeningProbe dns;
        trackers::ListeningProbe proxy;
        // A server that was never made leaves its probe empty, which is also what
        // unbind_health_probes passes for both.
        if (objects_->dns)
            dns = [weak = std::weak_ptr<trackers::DNSResolver>(objects_->dns)] {
                auto live = weak.lock();
                // An expired server answers true, so one that was released does not read as one
                // that stopped listening.
                return !live || live->listening();
            };
        if (objects_->proxy)
            proxy = [weak = std::weak_ptr<trackers::ProxyServer>(objects_->proxy)] {
                auto live = weak.lock();
                return !live || live->listening();
            };
        trackers::bind_health(std::move(dns), std::move(proxy));
    }
    void unbind_health_probes() override { trackers::bind_health({}, {}); }

    awaitable<void> watchdog(LoopEvent& stop, Waits& waits, asio::thread_pool& pool) override {
        act::WatchedService dns;
        act::WatchedService proxy;
        // Here d is a reference to the shared field, but each lambda captures a copy of the
        // shared_ptr, so the server lives at least as long as these callbacks.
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
        // stop, waits and pool are borrowed across the suspension, so the caller must keep them
        // alive until this coroutine has ended.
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
        // Cleared before the tray stops, so a quit that arrives during the stop finds no action to
        // run.
        act::set_on_quit({});
        act::stop_tray();
    }
    bool start_shell(int dashboard_port) override {
        return act::start_shell(dashboard_port, act::tray_api_headers);
    }
    void open_shell_main() override { act::open_shell_main(); }
    void stop_shell() override { act::stop_shell(); }
    void toast_unread_note() override { act::toast_unread_notes(); }
    void set_coverage(bool scheduled) override {
        std::function<bool()> lists_healthy;
        // Without a schedule or a list manager the callback stays empty. Once bound, it answers
        // false for an expired manager, the opposite of the listening probes above.
        if (scheduled && objects_->blocklist)
            lists_healthy = [weak =
                                 std::weak_ptr<trackers::BlocklistManager>(objects_->blocklist)] {
                const auto lists = weak.lock();
                return lists && lists->lists_healthy();
            };
        trackers::set_coverage_flags(std::move(lists_healthy), scheduled, scheduled);
    }

private:
    Objects objects_;
    std::shared_ptr<act::DesktopNotifier> desktop_notifier_;
};

}  // namespace

std::shared_ptr<ActParts> wired_act_parts(Objects objects) {
    return std::make_shared<DefaultActParts>(std::move(objects));
}

}  // namespace kiv::core
