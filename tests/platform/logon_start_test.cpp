// The Windows way of starting at log-on, on a private hive and the tool recorder, so both
// builds run it: the task tool's argument vectors, the task file (owner-only while the tool
// reads it, gone afterwards), the Run value as the fall-back, the earlier releases' values
// removed on every apply, and what counts as applied.
#include "platform/logon_start.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "platform/fault_injection.h"
#include "platform/logon_task_xml.h"
#include "platform/tool_recorder.h"
#include "support/test_data.h"
#include "support/test_os.h"

namespace kiv::platform {
namespace {
namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

constexpr std::string_view TOOL = R"(C:\Windows\System32\schtasks.exe)";
constexpr std::string_view COMMAND = R"("C:\Program Files\Kiv\kiv.exe")";
constexpr std::string_view OTHER_VALUE = "OtherApp";

// What the tool saw of the task file while it ran.
struct SeenFile {
    std::string path;
    std::optional<std::string> bytes;
    bool owner_only = false;
};

struct Case {
    const char* name;
    bool on;
    int tool_exit = 0;
    std::optional<ErrorCode> tool_fault;   // timeout: ran out of time; else did not start
    const char* registry_fault = nullptr;  // a registry call that fails once
    bool no_temp_folder = false;           // the task file cannot be written
    bool applied = true;
    bool run_value = false;  // "Kiv" holds the launch command afterwards
};

const Case CASES[] = {
    {.name = "on: the task is registered", .on = true},
    {.name = "on: the tool exits 1", .on = true, .tool_exit = 1, .run_value = true},
    {.name = "on: the tool runs out of time",
     .on = true,
     .tool_fault = ErrorCode::timeout,
     .run_value = true},
    {.name = "on: the tool does not start",
     .on = true,
     .tool_fault = ErrorCode::file_not_found,
     .run_value = true},
    {.name = "on: the task file cannot be written",
     .on = true,
     .no_temp_folder = true,
     .run_value = true},
    {.name = "on: the tool and the Run key both fail",
     .on = true,
     .tool_exit = 1,
     .registry_fault = "registry.set_value",
     .applied = false},
    {.name = "off: the task is deleted", .on = false},
    {.name = "off: there is no task", .on = false, .tool_exit = 1},
    {.name = "off: the tool runs out of time", .on = false, .tool_fault = ErrorCode::timeout},
    {.name = "off: the tool and the Run key both fail",
     .on = false,
     .tool_fault = ErrorCode::timeout,
     .registry_fault = "registry.delete_value",
     .applied = false},
};

void seed_run_key(Registry& hive) {
    ASSERT_TRUE(hive.create_key(RUN_KEY).ok());
    for (const std::string_view earlier : EARLIER_RUN_VALUES)
        ASSERT_TRUE(hive.set_value(RUN_KEY, earlier, RegValue::of_string("old")).ok());
    ASSERT_TRUE(
        hive.set_value(RUN_KEY, RUN_VALUE, RegValue::of_string("\"C:\\old\\kiv.exe\"")).ok());
    ASSERT_TRUE(hive.set_value(RUN_KEY, OTHER_VALUE, RegValue::of_string("other.exe")).ok());
}

fs::path from_utf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::vector<std::string> run_value_names(const Registry& hive) {
    std::vector<std::string> names;
    for (const NamedValue& value : hive.values(RUN_KEY).value) names.push_back(value.name);
    return names;
}

TEST(LogonStart, EachOutcomeOfTheTaskToolAndTheRunKey) {
    int index = 0;
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const fs::path root = test::scratch_dir() / ("case-" + std::to_string(index++));
        const fs::path temp = root / "temp";
        ASSERT_TRUE(fs::create_directories(root));
        if (!c.no_temp_folder) fs::create_directories(temp);
        Registry hive(root / "hive");
        seed_run_key(hive);

        std::vector<Argv> runs;
        SeenFile seen;
        tools::set_answer("schtasks", [&](const Argv& argv) {
            runs.push_back(argv);
            if (argv.size() > 5 && argv[1] == "/Create") {
                seen.path = argv[5];
                seen.bytes = read_file(from_utf8(argv[5]));
                seen.owner_only = test::owner_only(from_utf8(argv[5]));
            }
            return tools::ToolReply{c.tool_exit, c.tool_exit == 0 ? "SUCCESS\r\n" : "ERROR\r\n"};
        });
        if (c.tool_fault) faults::fail_once("process.run.schtasks", *c.tool_fault);
        if (c.registry_fault != nullptr) faults::fail_once(c.registry_fault, ErrorCode::cant_write);

        LogonStart way({std::string(TOOL), &hive, temp});
        const SessionStartResult result = way.apply(c.on, COMMAND);
        tools::set_answer("schtasks", nullptr);
        if (c.tool_fault) faults::clear("process.run.schtasks");
        if (c.registry_fault != nullptr) faults::clear(c.registry_fault);

        EXPECT_EQ(result.applied, c.applied) << result.error;
        // Off, any exit status of the tool counts: a task that is not there is removed.
        const bool task_failed = c.tool_fault || c.no_temp_folder || (c.on && c.tool_exit != 0);
        EXPECT_EQ(result.error.empty(), !task_failed && c.registry_fault == nullptr)
            << result.error;

        // The tool: started by its full path with the vector the task needs.
        const bool tool_ran = !c.no_temp_folder && c.tool_fault != ErrorCode::file_not_found;
        if (!tool_ran) {
            EXPECT_TRUE(runs.empty());
        } else if (c.on) {
            ASSERT_EQ(runs.size(), 1u);
            EXPECT_EQ(runs[0],
                      (Argv{std::string(TOOL), "/Create", "/TN", "Kiv", "/XML", seen.path, "/F"}));
            EXPECT_EQ(from_utf8(seen.path).parent_path(), temp);
            EXPECT_TRUE(seen.path.ends_with(".xml")) << seen.path;
            EXPECT_EQ(seen.bytes, logon_task_xml(COMMAND));
            EXPECT_TRUE(seen.owner_only);
        } else {
            EXPECT_EQ(runs,
                      (std::vector<Argv>{{std::string(TOOL), "/Delete", "/TN", "Kiv", "/F"}}));
        }
        // Nothing is left in the temporary folder, whatever the tool did.
        if (!c.no_temp_folder) {
            EXPECT_TRUE(fs::is_empty(temp));
        }

        const Result<RegValue> kiv = hive.get_value(RUN_KEY, RUN_VALUE);
        if (c.run_value) {
            EXPECT_EQ(kiv.value, RegValue::of_string(std::string(COMMAND)));
        } else if (c.registry_fault == nullptr) {
            EXPECT_EQ(kiv.status.code, ErrorCode::file_not_found);
        }
        // The earlier releases' values go on every apply the Run key takes; another program's
        // value stays. The safe-browse command goes even when the Run key step failed.
        std::vector<std::string> left = run_value_names(hive);
        EXPECT_NE(std::find(left.begin(), left.end(), OTHER_VALUE), left.end());
        EXPECT_EQ(std::find(left.begin(), left.end(), BROWSE_SAFE_RUN_VALUE), left.end());
        if (c.registry_fault == nullptr) {
            for (const std::string_view earlier : EARLIER_RUN_VALUES)
                EXPECT_EQ(std::find(left.begin(), left.end(), earlier), left.end()) << earlier;
        }
    }
}

TEST(LogonStart, AMissingRunKeyIsMadeForTheFallBack) {
    Registry hive(test::scratch_dir() / "hive");
    tools::set_answer("schtasks", [](const Argv&) { return tools::ToolReply{1, "ERROR\r\n"}; });
    LogonStart way({std::string(TOOL), &hive, test::scratch_dir()});
    const SessionStartResult result = way.apply(true, COMMAND);
    EXPECT_TRUE(result.applied);
    EXPECT_EQ(hive.get_value(RUN_KEY, RUN_VALUE).value, RegValue::of_string(std::string(COMMAND)));
}

}  // namespace
}  // namespace kiv::platform
