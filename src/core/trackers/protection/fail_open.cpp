#include "core/trackers/protection/fail_open.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "common/logging.h"
#include "common/text.h"
#include "core/trackers/protection/browser_protection.h"
#include "core/trackers/protection/pid_files.h"
#include "core/trackers/protection/proxy_watch.h"
#include "platform/stop_signals.h"

namespace kiv::trackers {
namespace {

auto log() { return kiv::log::get("browser_protection"); }

// Runs at a clean exit of a process that installed the hooks; the folders it names were made
// before it was registered, so they are still there.
void restore_at_exit() {
    try {
        default_protection_calls().ensure_browsing_safe();
    } catch (const std::exception& e) {
        log()->debug("exit restore failed: {}", e.what());
    }
    remove_pid_file_of(engine_pid_file(), platform::this_process());
}

// Log-off, shut-down or Ctrl+C in a guard process: restore at once, then end.
void guard_stop_signals(const ProtectionCalls& calls) {
    platform::handle_stop_signals([calls](int) {
        try {
            calls.disable({.urgent = true});
        } catch (const std::exception& e) {
            log()->debug("urgent restore failed: {}", e.what());
        }
        std::_Exit(0);
    });
}

std::optional<int> whole_number(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

int run_watch_word(const std::vector<std::string>& args, const std::string& word,
                   const ProtectionCalls& calls) {
    calls.configure_defaults();
    if (word == "guardian" && args.size() >= 5) {
        const auto proxy_port = whole_number(args[3]);
        const auto dashboard_port = whole_number(args[4]);
        if (!proxy_port || !dashboard_port) return 1;
        browser_protection::configure(args[2], *proxy_port, *dashboard_port);
    }
    guard_stop_signals(calls);
    WatchOptions options;
    options.calls = calls;
    return run_watch(options);
}

}  // namespace

void install_exit_hooks() {
    (void)write_pid_file(engine_pid_file(), platform::this_process());
    static std::once_flag exit_hook;
    std::call_once(exit_hook, [] {
        // An exit handler runs after every static made later than its registration is gone:
        // asking once first makes the settings' readers (the hive, the proxy options) exist
        // before it.
        default_protection_calls().is_hold_proxy_active();
        std::atexit(restore_at_exit);
    });
    start_watch();
}

int run_protection_word(const std::vector<std::string>& args, const ProtectionCalls& calls) {
    const std::string word = args.empty() ? std::string() : to_lower_ascii(args.front());
    if (word == "clear-stale" || word == "clear_stale" || word == "safe") {
        calls.configure_defaults();
        std::puts(calls.clear_stale_if_orphaned() ? "cleared" : "ok");
        return 0;
    }
    if (word == "off") {
        calls.configure_defaults();
        std::puts(calls.disable({}) ? "ok" : "fail");
        return 0;
    }
    if (word == "watch" || word == "guardian") return run_watch_word(args, word, calls);
    if (word == "safe-browse" || word == "safebrowse" || word == "--safe-browse") {
        guard_stop_signals(calls);
        SentinelOptions options;
        options.calls = calls;
        return run_sentinel(options);
    }
    std::puts("usage: kiv clear-stale|watch|safe-browse|off");
    return 2;
}

int run_safe_browse() { return run_protection_word({"safe-browse"}); }

}  // namespace kiv::trackers
