// The one sender of desktop notices for the whole system. Callers on any thread ask it through
// flow::Notifier: the person's settings, the toast contract of the notice's category and the
// cooldown per key are decided at once on the caller's thread (memory and the cached state file
// only), and an admitted notice goes to a bounded queue that one delivery thread ("kiv-notify")
// empties, trying the channels in order until one shows it. A full queue drops the notice and
// counts it, so no caller ever waits for the desktop; the cooldown map keeps at most 200 keys
// and its lock is never held while a channel runs. The notifier owns its thread: `stop` (or
// destroying it) delivers what was queued, then joins.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "common/result.h"
#include "core/flow/notifier.h"
#include "core/moment/alerts/toast_gate.h"
#include "core/settings/settings.h"
#include "platform/desktop_notice.h"

namespace kiv::act {

// The delivery chain, first success wins; a channel left empty is skipped. With none working
// the notice ends as the warning "DESKTOP ALERT: title - message".
struct NoticeChannels {
    // The tray icon's balloon (title, message); true when it showed one.
    std::function<bool(const std::string&, const std::string&)> tray_balloon;
    // The desktop's own notice.
    std::function<Status(const platform::DesktopNotice&)> desktop = platform::show_desktop_notice;
    // The tray's mark of the last visible stop (host, kind), after a visible-stop or attack
    // notice went out.
    std::function<void(const std::string&, const std::string&)> note_visible_stop;
};

// Notices waiting for the delivery thread at most.
inline constexpr std::size_t NOTICE_QUEUE_MOST = 64;

class DesktopNotifier final : public flow::Notifier {
public:
    explicit DesktopNotifier(const core::EngineConfig& config, NoticeChannels channels = {});
    ~DesktopNotifier() override;
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    bool show_toast(const flow::Toast& toast) override;
    bool notify_high_severity(std::string_view event_type, std::string_view host,
                              std::string_view category, const Json& details) override;
    bool notify_visible_stop(std::string_view host, std::string_view category,
                             const Json& details) override;
    bool notify_money_pause(std::string_view domain, std::string_view headline,
                            std::string_view plain) override;
    bool notify_site_tip(std::string_view domain, std::string_view headline,
                         std::string_view plain) override;

    // Delivers what was queued, then ends the delivery thread; every notice after it is
    // refused. The engine calls it at its stop, while the desktop's notice service is still
    // there, whoever still holds the notifier. Idempotent; not from the delivery thread.
    void stop();
    // Blocks until every notice handed over so far went through the chain.
    void wait_delivered();
    // Notices dropped because the queue was full.
    std::uint64_t dropped() const;

private:
    struct Notice {
        flow::Toast toast;
        std::string mark_host, mark_kind;  // the tray's visible-stop mark, when not empty
    };

    bool admit(Notice notice);
    void deliver(const Notice& notice) const;
    void run();

    bool desktop_enabled_ = true;  // notifications.desktop
    NoticeChannels channels_;
    moment::ToastGate gate_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Notice> queue_;     // guarded by mutex_
    std::uint64_t handed_ = 0;     // guarded by mutex_: notices queued so far
    std::uint64_t delivered_ = 0;  // guarded by mutex_: notices through the chain so far
    std::uint64_t dropped_ = 0;    // guarded by mutex_
    bool stopping_ = false;        // guarded by mutex_
    std::mutex join_mutex_;        // serialises stop's join
    std::thread thread_;
};

// Whether a host is worth a page look: it has a dot, is no practice host and its first label
// names no infrastructure ("cdn", "api", "static", ...).
bool worth_a_page_look(std::string_view host);

}  // namespace kiv::act
