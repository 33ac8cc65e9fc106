// The PC-clear signs over a fake process table, fake rush signs and a real temporary Downloads
// folder, on the fake clock.
#include "core/sense/pc/pc_clear.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <tuple>

#include "platform/program_folders.h"
#include "support/fake_clock.h"

namespace kiv::sense {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The fake PC: what runs, what lands and whether the moment shows rush signs.
struct FakePc {
    Strings programs;
    bool rush = false;
    // Raised by the program_names callback, which lets the snapshot tests tell a kept answer from
    // a new read.
    int process_reads = 0;
    fs::path downloads = platform::data_folder() / "Downloads";

    // The folder path is the same for each FakePc, so files landed by an earlier test or loop
    // round must go before this one starts.
    FakePc() { fs::remove_all(downloads); }

    // The callbacks hold a pointer to this object and read its fields when called. A test can
    // therefore change programs or rush between ticks, but the FakePc must stay in place and
    // outlive the PcClear made from its sources.
    PcClearSources sources() {
        return {
            .program_names =
                [this] {
                    ++process_reads;
                    return programs;
                },
            .landing_folders = [this] { return std::vector<fs::path>{downloads}; },
            .rush_signs = [this] { return rush; },
        };
    }

    // A file in Downloads last written `age` seconds before the clock's now.
    fs::path land(const std::string& name, double age) {
        fs::create_directories(downloads);
        const fs::path file = downloads / name;
        // The unnamed stream is closed at the end of this statement. That has to come before
        // last_write_time, or the late flush would replace the age set below.
        std::ofstream(file) << "MZ";
        const auto at = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double>(kiv::now() - age)));
        // File times use a clock with its own epoch, so the system time is converted first. With
        // age 60 the file appears written 60 seconds before the fake now.
        fs::last_write_time(file, std::chrono::file_clock::from_sys(at));
        return file;
    }
};

Strings reasons_of(const std::vector<AccessSign>& raised) {
    Strings out;
    for (const AccessSign& sign : raised) out.push_back(sign.reason + ":" + sign.label);
    return out;
}

TEST(PcClearProcesses, RaisesARemoteToolOnceAndAgainAfterItClosesAndReopens) {
    test::FakeClock clock;
    FakePc pc;
    pc.programs = {"explorer.exe", "AnyDesk.exe"};
    PcClear clear(pc.sources());

    EXPECT_EQ(reasons_of(clear.tick()), (Strings{"remote_process:anydesk.exe"}));

    // 100 seconds is longer than the gap between raises, so the empty result comes from the tool
    // being known already and not from the gap.
    clock.advance(100);
    EXPECT_TRUE(clear.tick().empty()) << "still running: not fresh";

    pc.programs = {"explorer.exe"};
    clock.advance(100);
    // This tick has to see the process list without the tool; that is what makes its return count
    // as fresh.
    EXPECT_TRUE(clear.tick().empty());

    pc.programs = {"explorer.exe", "anydesk.exe"};
    clock.advance(100);
    EXPECT_EQ(reasons_of(clear.tick()), (Strings{"remote_process:anydesk.exe"}));
}

TEST(PcClearProcesses, TwoToolsTogetherRaiseTheAlphabeticallyFirstOnly) {
    test::FakeClock clock;
    FakePc pc;
    pc.programs = {"teamviewer.exe", "anydesk.exe"};
    PcClear clear(pc.sources());
    // The expected tool is listed second in programs, so the choice follows the name and not the
    // order of the process list.
    EXPECT_EQ(reasons_of(clear.tick()), (Strings{"remote_process:anydesk.exe"}));
    clock.advance(100);
    EXPECT_TRUE(clear.tick().empty()) << "the other was seen and is not raised while it runs";
}

TEST(PcClearProcesses, ASignInsideTheGapIsHeldAndRaisedWhenTheGapEnds) {
    test::FakeClock clock;
    FakePc pc;
    pc.programs = {"anydesk.exe"};
    PcClear clear(pc.sources());
    ASSERT_EQ(reasons_of(clear.tick()), (Strings{"remote_process:anydesk.exe"}));

    clock.advance(10);
    pc.programs = {"anydesk.exe", "rustdesk.exe"};
    EXPECT_TRUE(clear.tick().empty()) << "inside the gap";
    clock.advance(10);
    pc.programs = {"anydesk.exe", "rustdesk.exe", "teamviewer.exe"};
    EXPECT_TRUE(clear.tick().empty()) << "inside the gap";

    clock.advance(70);  // 90 s after the first raise
    // At 10 + 10 + 70 = 90 seconds the gap is over, and both held signs come out in one tick. This
    // differs from two tools first seen together outside the gap, where one alone is raised.
    EXPECT_EQ(reasons_of(clear.tick()),
              (Strings{"remote_process:rustdesk.exe", "remote_process:teamviewer.exe"}));
    clock.advance(100);
    EXPECT_TRUE(clear.tick().empty()) << "each held sign is raised once";
}

TEST(PcClearProcesses, BuiltInHelpAloneIsRaisedButLiveOnlyWithRushSigns) {
    test::FakeClock clock;
    FakePc pc;
    pc.programs = {"quickassist.exe"};
    PcClear clear(pc.sources());
    EXPECT_FALSE(clear.rush_live());
    const AccessSnapshot quiet = clear.access_snapshot();
    EXPECT_FALSE(quiet.remote_live);
    EXPECT_EQ(quiet.remote_tools, (Strings{"quickassist.exe"}));
    EXPECT_EQ(quiet.line, "Nobody else is controlling this PC.");

    // The tick raises the built-in tool without rush signs, although the snapshot just taken does
    // not call it live.
    EXPECT_EQ(reasons_of(clear.tick()), (Strings{"remote_process:quickassist.exe"}));

    pc.rush = true;
    // Rush signs are asked for anew on each call, so the same PcClear changes its answer with no
    // tick in between.
    EXPECT_TRUE(clear.rush_live());
    EXPECT_EQ(clear.access_snapshot().line, "Quick Assist is open. Someone else can see this PC.");
}

TEST(PcClearProcesses, LinuxNamesWithoutExeAreNotRemoteTools) {
    FakePc pc;
    pc.programs = {"anydesk", "teamviewerd", "bash"};
    const PcClear clear(pc.sources());
    EXPECT_FALSE(clear.rush_live());
    EXPECT_TRUE(clear.access_snapshot().remote_tools.empty());
}

TEST(PcClearFolders, AFreshInstallerCountsOnlyWithRushSigns) {
    test::FakeClock clock;
    FakePc pc;
    pc.land("setup.exe", 60);
    PcClear clear(pc.sources());

    EXPECT_TRUE(clear.tick().empty()) << "no rush: an installer is not looked at";
    EXPECT_TRUE(clear.scan_now().downloads->empty());

    pc.rush = true;
    clock.advance(20);  // still within 180 s of the write, not marked while unlooked-at
    // The file is 80 seconds old here. The earlier tick without rush must not have used it up, or
    // this scan and the raise below would find nothing.
    EXPECT_EQ(clear.scan_now().downloads, (Strings{"setup.exe"}));
    const std::vector<AccessSign> raised = clear.tick();
    EXPECT_EQ(reasons_of(raised), (Strings{"rush_download:setup.exe"}));
    // The label holds just the file name, while path leads to the file itself.
    EXPECT_EQ(raised.front().path, pc.downloads / "setup.exe");

    clock.advance(100);
    EXPECT_TRUE(clear.tick().empty()) << "a file is raised once per run";
}

TEST(PcClearFolders, ARemoteToolFileCountsAtAnyTimeWhileFresh) {
    // {file name, age in seconds, raised}
    const std::vector<std::tuple<std::string, double, bool>> cases = {
        {"AnyDesk.exe", 60, true},
        {"AnyDesk.exe", 200, false},
        {"notes.txt", 10, false},
        {"setup.exe", 10, false},
    };
    for (const auto& [name, age, raised] : cases) {
        SCOPED_TRACE(name + " written " + std::to_string(age) + " s ago");
        // Clock and FakePc are made again for each row, which also empties the folder of the
        // previous row's file.
        test::FakeClock clock;
        FakePc pc;
        pc.land(name, age);
        PcClear clear(pc.sources());
        const Strings expected = raised ? Strings{"remote_download:" + name} : Strings{};
        EXPECT_EQ(reasons_of(clear.tick()), expected);
        // The 60 second file is now 160 seconds old and still fresh, so for that row the empty
        // tick shows that a raised file is not raised twice.
        clock.advance(100);
        EXPECT_TRUE(clear.tick().empty()) << "an old file is marked considered and never raised";
    }
}

TEST(PcClearSnapshot, NamesTheFirstToolAndTheFirstDownload) {
    test::FakeClock clock;
    FakePc pc;
    pc.programs = {"teamviewer_service.exe", "teamviewer.exe"};
    const PcClear clear(pc.sources());
    const AccessSnapshot snap = clear.access_snapshot();
    EXPECT_TRUE(snap.remote_live);
    // Sorted by name, not in list order: the dot sorts before the underscore, so teamviewer.exe
    // comes first and gives the line its tool.
    EXPECT_EQ(snap.remote_tools, (Strings{"teamviewer.exe", "teamviewer_service.exe"}));
    EXPECT_EQ(snap.line, "TeamViewer is open. Someone else can see this PC.");
    // access_snapshot leaves downloads unset, while scan_now fills it, if only with an empty list.
    // Unset means the folder was not looked at.
    EXPECT_FALSE(snap.downloads);

    pc.programs = {};
    pc.land("getscreen_client.exe", 1);
    // With no tool running, the line names the download. The label is made from the file name: the
    // ending goes, the underscore turns into a space and each word gets a capital.
    EXPECT_EQ(clear.scan_now().line, "Getscreen Client just landed on this PC.");
}

TEST(PcClearSnapshot, ReadsTheProcessListOnce) {
    test::FakeClock clock;
    FakePc pc;
    pc.programs = {"anydesk.exe"};
    EXPECT_TRUE(PcClear(pc.sources()).access_snapshot().remote_live);
    // One read has to serve both the tool list and the live flag, so the two cannot come from
    // different moments.
    EXPECT_EQ(pc.process_reads, 1);
}

TEST(PcClearSnapshot, KeptForASecondThenReadAgain) {
    test::FakeClock clock;
    FakePc pc;
    KeptAccessSnapshot kept{PcClear(pc.sources())};
    EXPECT_FALSE(kept.get().remote_live);
    pc.programs = {"anydesk.exe"};
    // Stops 0.01 seconds short of the keeping time; the step further down completes it, and a
    // snapshot that has reached its full age is read again.
    clock.advance(ACCESS_KEEP_SECONDS - 0.01);
    EXPECT_FALSE(kept.get().remote_live) << "the kept snapshot answers within the second";
    EXPECT_EQ(pc.process_reads, 1);
    clock.advance(0.01);
    EXPECT_TRUE(kept.get().remote_live);
    EXPECT_EQ(pc.process_reads, 2);
    // A clock set back reads again rather than keeping a snapshot from the future.
    clock.advance(-5);
    pc.programs = {};
    // The kept snapshot said live, so false can only come from a new read.
    EXPECT_FALSE(kept.get().remote_live);
    EXPECT_EQ(pc.process_reads, 3);
}

}  // namespace
}  // namespace kiv::sense
