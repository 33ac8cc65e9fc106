#include "platform/tool_recorder.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/fault_injection.h"
#include "support/test_data.h"
#include "support/test_os.h"

namespace kiv::platform {
namespace {
namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

TEST(ToolRecorder, WindowsToolsAreRecordedAndAnsweredNotRun) {
    const Argv create = {"schtasks", "/Create", "/TN", "Kiv", "/XML", "C:\\Users\\a b\\task.xml",
                         "/F"};
    const RunResult created = run(create);
    EXPECT_TRUE(created.started);
    EXPECT_EQ(created.exit_code, 0);
    EXPECT_EQ(created.output,
              "SUCCESS: The scheduled task \"Kiv\" has successfully been created or updated.\r\n");

    // A tool is known by its file name without regard to case, folder or .exe: this form, the full
    // netsh path and PowerShell below all count.
    const Argv removal = {"SCHTASKS.EXE", "/Delete", "/TN", "Kiv", "/F"};
    EXPECT_EQ(run(removal).output,
              "SUCCESS: The scheduled task \"Kiv\" was successfully deleted.\r\n");
    const Argv netsh = {"C:\\Windows\\System32\\netsh.exe", "interface", "portproxy", "show",
                        "all"};
    EXPECT_EQ(run(netsh).exit_code, 0);
    // Really run, this command would exit with 9; the 0 expected below shows that it was not.
    const Argv powershell = {"PowerShell", "-NoProfile", "-Command", "exit 9"};
    EXPECT_EQ(run(powershell).exit_code, 0);

    // Vectors are recorded in call order exactly as given, with the original spelling of the
    // program name.
    EXPECT_EQ(tools::recorded_runs(), (std::vector<Argv>{create, removal, netsh, powershell}));
    // The whole name has to match: a longer name, another ending or a bare "exe" is not a Windows
    // tool.
    for (const char* other : {"schtasks2", "icacls.exe.bak", "/usr/bin/echo", "exe"}) {
        EXPECT_FALSE(tools::windows_tool(other)) << other;
    }
}

TEST(ToolRecorder, TestsCanSetAnAnswerAndInjectFailures) {
    // The reply depends on the arguments: three of them give exit code 1, two give 0.
    tools::set_answer("netsh", [](const Argv& argv) {
        return tools::ToolReply{argv.size() > 2 ? 1 : 0,
                                "Admin  State    Type   Interface Name\r\n"};
    });
    EXPECT_EQ(run({"netsh", "interface", "show"}).exit_code, 1);
    EXPECT_EQ(run({"netsh", "x"}).output, "Admin  State    Type   Interface Name\r\n");
    // A null answer brings back the default reply, with exit code 0.
    tools::set_answer("netsh", nullptr);
    EXPECT_EQ(run({"netsh", "interface", "show"}).exit_code, 0);

    // Each fault is used up by one run, and its code decides the outcome: file_not_found means not
    // started, timeout means started but stuck.
    faults::fail_once("process.run.schtasks", ErrorCode::file_not_found);
    const RunResult missing = run({"schtasks", "/Query"});
    EXPECT_FALSE(missing.started);
    faults::fail_once("process.run.schtasks", ErrorCode::timeout);
    const RunResult stuck = run({"schtasks", "/Create"});
    EXPECT_TRUE(stuck.timed_out);
    // A tool that never started leaves no record; one that ran out of time does.
    const auto runs = tools::recorded_runs();
    // Three netsh runs and the schtasks run that timed out make 4.
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs.back(), (Argv{"schtasks", "/Create"}));
}

TEST(ToolRecorder, IcaclsGrantMakesThePathOwnerOnly) {
    const fs::path file = test::scratch_dir() / "events.db";
    std::ofstream(file) << "x";
    // Starting from 0664 means the owner-only result has to come from the grant.
    fs::permissions(file, fs::perms(0664));
    const RunResult granted =
        run({"icacls", file.string(), "/inheritance:r", "/grant:r", "PC\\me:(F)"});
    EXPECT_EQ(granted.exit_code, 0);
    EXPECT_TRUE(test::owner_only(file));
}

}  // namespace
}  // namespace kiv::platform
