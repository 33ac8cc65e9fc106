// The start-with-Windows switch: the choice is stored before the system is asked, the message
// follows what the system's way answered, and with the Windows way itself (on a private hive
// and the tool recorder) a failing task tool falls back to the Run value holding the running
// program's quoted path.
#include "core/moment/hold/start_with_windows.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/persist/app_state.h"
#include "platform/fault_injection.h"
#include "platform/launch_command.h"
#include "platform/logon_start.h"
#include "platform/tool_recorder.h"
#include "support/test_data.h"
#include "support/test_os.h"

namespace kiv::moment {
namespace {
namespace fs = std::filesystem;
using platform::SessionStartResult;

// Serves both as the default command of a case and as the text the recording way expects, so a
// command that was changed on its way to the system shows up as a mismatch in apply.
constexpr std::string_view COMMAND = "\"/opt/kiv/kiv\"";

// Answers as told, and notes the stored choice each time it is asked.
class RecordingWay : public platform::SessionStart {
public:
    // Starts as applied with an empty second field. The cases overwrite just the applied flag, so
    // a refusal here is a plain "not applied" and not an exception.
    SessionStartResult answer{true, {}};
    bool throws = false;
    std::vector<bool> asked;
    // Holds what the state file said at the moment of the call, which is how the order "store,
    // then ask" is proved. A check made after the call could not tell a save before it from a save
    // after it.
    std::vector<Json> stored_when_asked;

    // Both records are taken before the possible throw, so the case where the way throws can still
    // check that it was asked once and that the choice was already stored.
    SessionStartResult apply(bool on, std::string_view command) override {
        asked.push_back(on);
        EXPECT_EQ(command, COMMAND);
        stored_when_asked.push_back(persist::get(persist::state::HOLD_START_WITH_WINDOWS));
        if (throws) throw std::runtime_error("the system's way broke");
        return answer;
    }
};

TEST(StartWithWindows, TheChoiceIsStoredFirstAndTheMessageFollowsTheSystem) {
    // The defaults describe the good path: a valid command and a system that applies the choice. A
    // case names just what differs from that, beside its switch position and expected message.
    struct Case {
        const char* name;
        bool on;
        bool applied = true;
        bool throws = false;
        std::string_view command = COMMAND;
        std::string_view message;
    };
    const Case cases[] = {
        {.name = "on, applied", .on = true, .message = START_ADDED},
        {.name = "off, applied", .on = false, .message = START_REMOVED},
        {.name = "on, not applied", .on = true, .applied = false, .message = START_NOT_APPLIED},
        {.name = "off, not applied", .on = false, .applied = false, .message = START_NOT_APPLIED},
        {.name = "the way throws", .on = true, .throws = true, .message = START_APPLY_FAILED},
        {.name = "no launch command", .on = false, .command = "", .message = START_APPLY_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The opposite of the wanted choice is stored first. For a case with on = true the file
        // holds false beforehand, so the later read of true can come only from the call under
        // test.
        persist::save_state({{"hold_start_with_windows", !c.on}});
        // A new way for each case keeps its records empty at the start, so one expected entry
        // means one call in this case.
        RecordingWay way;
        way.answer.applied = c.applied;
        way.throws = c.throws;
        const StartWithWindowsAnswer answer = apply_start_with_windows(c.on, way, c.command);
        // The answer stays ok in these cases because the choice was saved, while applied tells
        // what the system did. The case without a command has c.applied = true by default and
        // still expects false, because an empty command leaves nothing to apply.
        EXPECT_EQ(answer.to_json(), (Json{{"ok", true},
                                          {"start_with_windows", c.on},
                                          {"applied", c.applied && !c.throws && !c.command.empty()},
                                          {"message", c.message}}));
        // The stored choice stands even when the system refused or threw: there is no rolling back
        // to the old value.
        EXPECT_EQ(persist::get(persist::state::HOLD_START_WITH_WINDOWS), c.on);
        // An empty command ends the work before the system is asked, but after the save, as the
        // check above shows.
        if (c.command.empty()) {
            EXPECT_TRUE(way.asked.empty());
        } else {
            EXPECT_EQ(way.asked, std::vector<bool>{c.on});
            EXPECT_EQ(way.stored_when_asked, std::vector<Json>{c.on});
        }
    }
}

TEST(StartWithWindows, AChoiceThatCannotBeSavedIsNotApplied) {
    // A file where the data folder goes: every save fails.
    fs::remove_all(test::data_dir());
    // The temporary stream creates the file and closes it at the end of this statement, so the
    // file is in place before the choice is saved.
    std::ofstream(test::data_dir()) << "in the way";
    RecordingWay way;
    const StartWithWindowsAnswer answer = apply_start_with_windows(false, way, COMMAND);
    EXPECT_FALSE(answer.ok);
    EXPECT_FALSE(answer.applied);
    EXPECT_EQ(answer.message, START_NOT_SAVED);
    // A failed save stops the work before the system's way is reached. Otherwise the system could
    // start the program at logon while the state file says nothing about it.
    EXPECT_TRUE(way.asked.empty());
}

TEST(StartWithWindows, TheLaunchCommandIsTheRunningProgramQuoted) {
    const std::string command = launch_command();
    ASSERT_TRUE(command.starts_with('"') && command.ends_with('"')) << command;
    const platform::LaunchParts parts = platform::split_launch_command(command);
    // The bytes go through a u8string so that the path is built from UTF-8. A plain std::string
    // would be read in the local code page on Windows, and a folder with other letters in its name
    // would not be found.
    const fs::path program(std::u8string(parts.program.begin(), parts.program.end()));
    EXPECT_TRUE(program.is_absolute()) << command;
    // This compares the files themselves, not the spelling of their paths, so a link or another
    // way of writing the same path still counts as equal. Both files must exist for it to hold.
    EXPECT_TRUE(fs::equivalent(program, test::this_program())) << command;
    EXPECT_EQ(parts.arguments, "");
}

// The Part's own cases, with the Windows way on a hive of the test's own.
TEST(StartWithWindows, TheWindowsWayFallsBackToTheRunValueWithTheQuotedProgram) {
    struct Case {
        const char* name;
        bool on;
        int tool_exit;
        bool registry_fails = false;
        bool applied = true;
        bool run_value = false;
        std::string_view message;
    };
    // In the last case the tool exits 1 while turning off, yet the answer is applied and
    // START_REMOVED: a task that was not there is no failure. When turning on, the same exit code
    // leads to the Run value instead.
    const Case cases[] = {
        {.name = "on, the task is registered", .on = true, .tool_exit = 0, .message = START_ADDED},
        {.name = "on, the tool exits 1",
         .on = true,
         .tool_exit = 1,
         .run_value = true,
         .message = START_ADDED},
        {.name = "on, the tool and the Run key fail",
         .on = true,
         .tool_exit = 1,
         .registry_fails = true,
         .applied = false,
         .message = START_NOT_APPLIED},
        {.name = "off, no task", .on = false, .tool_exit = 1, .message = START_REMOVED},
    };
    const std::string command = launch_command();
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The index gives each case a hive path of its own. Without it the Run value written by
        // the second case would still be found by the last two, which expect none.
        platform::Registry hive(test::scratch_dir() / ("hive-" + std::to_string(index++)));
        platform::LogonStart way(
            {R"(C:\Windows\System32\schtasks.exe)", &hive, test::scratch_dir()});
        platform::tools::set_answer("schtasks", [&](const std::vector<std::string>&) {
            return platform::tools::ToolReply{c.tool_exit, {}};
        });
        // Armed after the hive and the way are built, so the failure is left for the write of the
        // Run value. This is the one case in which neither route works.
        if (c.registry_fails)
            platform::faults::fail_once("registry.set_value", ErrorCode::cant_write);
        const StartWithWindowsAnswer answer = apply_start_with_windows(c.on, way, command);
        // Clears the fault even if no write used it up, so it cannot reach into the next case.
        platform::faults::clear("registry.set_value");
        EXPECT_TRUE(answer.ok);
        EXPECT_EQ(answer.applied, c.applied);
        EXPECT_EQ(answer.message, c.message);
        const Result<platform::RegValue> run =
            hive.get_value(platform::RUN_KEY, platform::RUN_VALUE);
        EXPECT_EQ(run.ok(), c.run_value);
        if (c.run_value) {
            // The whole command is compared, quotes included. Without the quotes a program path
            // with a space in it could be split at the space when Windows runs the value.
            EXPECT_EQ(run.value, platform::RegValue::of_string(command));
        }
    }
}

}  // namespace
}  // namespace kiv::moment
