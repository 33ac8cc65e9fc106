// The real `kiv` program starts itself at log-on through the XDG autostart entry: at its start
// a first run with the choice off turns it on, and the dashboard's switch removes the entry and
// writes it again, answering the switch's messages. The program's autostart folder is the
// test's own (XDG_CONFIG_HOME, which test_main sets). Every wait has a generous bound that only
// fails the test.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/moment/hold/start_with_windows.h"
#include "core/persist/app_state.h"
#include "core/persist/secret_box.h"
#include "platform/atomic_file.h"
#include "platform/autostart_entry.h"
#include "platform/launch_command.h"
#include "platform/port_probe.h"
#include "support/api_client.h"
#include "support/kiv_program.h"

namespace kiv {
namespace {
namespace fs = std::filesystem;

fs::path autostart_entry_path() {
    return fs::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" / "kiv.desktop";
}

// Waits (bounded) until the entry is there.
bool entry_appears() {
    for (int i = 0; i < 400; ++i) {
        if (fs::exists(autostart_entry_path())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(StartupProgram, TheFirstRunTurnsTheEntryOnAndTheSwitchRemovesAndWritesIt) {
    persist::save_state({{"hold_first_run_done", false}, {"hold_start_with_windows", false}});
    const int api_port = platform::system_port(platform::PortProtocol::tcp);
    ASSERT_GT(api_port, 0);
    const fs::path program = test::program_with_settings(
        "dashboard_port: " + std::to_string(api_port) +
        "\n"
        "block_page_port: 0\n"
        "upstream_doh: \"https://127.0.0.1:9/dns-query\"\n"
        "upstream_doh_fallbacks: [\"https://127.0.0.1:9/dns-query\"]\n");
    ASSERT_FALSE(program.empty());
    const std::string expected =
        platform::autostart_entry(platform::quoted_launch_command(fs::canonical(program).string()));

    test::Program kiv(program, {});
    ASSERT_TRUE(kiv.read_until("Kiv is running.")) << kiv.output();
    ASSERT_TRUE(entry_appears()) << kiv.output();
    EXPECT_EQ(read_file(autostart_entry_path()), expected);
    EXPECT_EQ(persist::get(persist::state::HOLD_START_WITH_WINDOWS), true);

    const std::optional<std::string> token = persist::read_api_token();
    ASSERT_TRUE(token);
    test::ApiClient page(api_port);
    page.set_header("X-Kiv-Token", *token);
    page.set_header("Origin", "http://127.0.0.1:" + std::to_string(api_port));

    struct Step {
        bool enabled;
        std::string_view message;
    };
    for (const Step step : {Step{false, moment::START_REMOVED}, Step{true, moment::START_ADDED}}) {
        SCOPED_TRACE(step.enabled ? "on" : "off");
        const test::ApiAnswer answer =
            page.post("/api/hold/start-with-windows",
                      step.enabled ? R"({"enabled":true})" : R"({"enabled":false})");
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.json(), (Json{{"ok", true},
                                       {"start_with_windows", step.enabled},
                                       {"applied", true},
                                       {"message", step.message}}));
        EXPECT_EQ(fs::exists(autostart_entry_path()), step.enabled);
        if (step.enabled) {
            EXPECT_EQ(read_file(autostart_entry_path()), expected);
        }
        EXPECT_EQ(persist::get(persist::state::HOLD_START_WITH_WINDOWS), step.enabled);
    }

    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
}

}  // namespace
}  // namespace kiv
