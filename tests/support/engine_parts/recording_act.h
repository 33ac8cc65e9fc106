// The Act parts, recorded: whether the shell is available is set; the tray's open and quit
// actions are kept. The coverage call is recorded as "set_coverage:on" or "set_coverage:off",
// the quiet-site executor as "quiet_site_work_on:pool" or "quiet_site_work_on:caller".
#pragma once

#include "core/engine/engine_parts.h"
#include "support/engine_parts/call_log.h"

namespace kiv::test {

class RecordingAct : public core::ActParts, Recorder {
public:
    using Recorder::Recorder;

    bool shell = false;
    std::function<void()> tray_open, tray_quit;

    void make_notifier(std::shared_ptr<const core::EngineConfig>) override { hit("make_notifier"); }
    void release_notifier() override { hit("release_notifier"); }
    void quiet_site_work_on(std::function<void(std::function<void()>)> post) override {
        hit(post ? "quiet_site_work_on:pool" : "quiet_site_work_on:caller");
    }
    void bind_health_probes() override { hit("bind_health_probes"); }
    void unbind_health_probes() override { hit("unbind_health_probes"); }
    awaitable<void> watchdog(LoopEvent&, Waits&, asio::thread_pool&) override {
        hit("watchdog");
        co_return;
    }
    void tell_watchdog_stop() override { hit("tell_watchdog_stop"); }
    void start_tray(int, std::function<void()> open, std::function<void()> quit) override {
        tray_open = std::move(open);
        tray_quit = std::move(quit);
        hit("start_tray");
    }
    void stop_tray() override { hit("stop_tray"); }
    bool start_shell(int) override {
        hit("start_shell");
        return shell;
    }
    void open_shell_main() override { hit("open_shell_main"); }
    void stop_shell() override { hit("stop_shell"); }
    void toast_unread_note() override { hit("toast_unread_note"); }
    void set_coverage(bool scheduled) override {
        hit(scheduled ? "set_coverage:on" : "set_coverage:off");
    }
};

}  // namespace kiv::test
