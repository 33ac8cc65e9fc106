// The PC-clear signals over a fake process table, fake rush signs and a real temporary
// Downloads folder, on the fake clock.
#include "core/sense/pc_clear.h"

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

// One call to record_signal. The callback receives string views, so the text is copied into
// strings that stay valid after the call; the defaulted comparison lets a test check the whole
// list at once.
struct Recorded {
    std::string kind, label, reason, rail;
    bool operator==(const Recorded&) const = default;
};

// The fake PC: what runs, what the moment shows, and what the score was told.
struct FakePc {
    Strings programs;
    bool rush = false;
    platform::SignerCheck signer;
    std::vector<Recorded> recorded;
    fs::path downloads = platform::data_folder() / "Downloads";

    // Removes files an earlier FakePc left on disk, which could otherwise be raised here. The
    // folder stays missing until land() creates it, so the process tests also run without a
    // Downloads folder.
    FakePc() { fs::remove_all(downloads); }

    // The callbacks capture this and read the fields at each call, so a test changes the PC by
    // assigning programs, rush or signer between ticks. The FakePc must outlive the PcClear built
    // from it and must not move; the tests declare it first for that reason.
    PcClearSources sources() {
        return {
            .program_names = [this] { return programs; },
            .landing_folders = [this] { return std::vector<fs::path>{downloads}; },
            .rush_signs = [this] { return rush; },
            .check_signer = [this](const fs::path&) { return signer; },
            .record_signal =
                [this](std::string_view kind, std::string_view label, std::string_view reason,
                       std::string_view rail) {
                    recorded.push_back({std::string(kind), std::string(label), std::string(reason),
                                        std::string(rail)});
                },
        };
    }

    // A file in Downloads last written `age` seconds before the clock's now.
    fs::path land(const std::string& name, double age) {
        fs::create_directories(downloads);
        const fs::path file = downloads / name;
        // The temporary stream is closed at the end of this statement, before the write time is
        // set. A stream still open could write later and put the real time back.
        std::ofstream(file) << "MZ";
        // The age counts back from the fake clock, since a real write time would have no relation
        // to the time the test runs at. The cast is needed because seconds held as a double do not
        // convert implicitly to the system clock's whole ticks.
        const auto at = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double>(kiv::now() - age)));
        fs::last_write_time(file, std::chrono::file_clock::from_sys(at));
        return file;
    }
};

// Flattens a raise to "reason:label" strings in the order of its signs. No raise gives an empty
// list, so one comparison checks both whether something was raised and what.
Strings reasons_of(const std::optional<AccessRaise>& raised) {
    Strings out;
    if (raised)
        for (const AccessSign& sign : raised->signs) out.push_back(sign.reason + ":" + sign.label);
    return out;
}

TEST(PcClearProcesses, RaisesARemoteToolOnceAndAgainAfterItClosesAndReopens) {
    test::FakeClock clock;
    FakePc pc;
    pc.programs = {"explorer.exe", "AnyDesk.exe"};
    PcClear clear(pc.sources());

    EXPECT_EQ(reasons_of(clear.tick()), (Strings{"remote_process:anydesk.exe"}));
    EXPECT_EQ(pc.recorded,
              (std::vector<Recorded>{{"remote", "anydesk.exe", "remote_process", "remote"}}));

    // 100 s is past the 90 s gap between raises, so the silence here comes from the tool still
    // running and not from the gap.
    clock.advance(100);
    EXPECT_FALSE(clear.tick()) << "still running: not fresh";

    pc.programs = {"explorer.exe"};
    clock.advance(100);
    // This tick is what lets PcClear see the list without the tool. If the tool closed and
    // reopened between two ticks, both would read it as running.
    EXPECT_FALSE(clear.tick());

    pc.programs = {"explorer.exe", "anydesk.exe"};
    clock.advance(100);
    EXPECT_EQ(reasons_of(clear.tick()), (Strings{"remote_process:anydesk.exe"}));
    EXPECT_EQ(pc.recorded.size(), 2u);
}

TEST(PcClearProcesses, TwoToolsTogetherRaiseTheAlphabeticallyFirstOnly) {
    test::FakeClock clock;
    FakePc pc;
    pc.programs = {"teamviewer.exe", "anydesk.exe"};
    PcClear clear(pc.sources());
    // teamviewer.exe comes first in the process list, so the result shows that name order decides
    // and not list order.
    EXPECT_EQ(reasons_of(clear.tick()), (Strings{"remote_process:anydesk.exe"}));
    clock.advance(100);
    EXPECT_FALSE(clear.tick()) << "the other was seen and is not raised while it runs";
}

TEST(PcClearProcesses, ASignInsideTheGapIsHeldAndRaisedWhenTheGapEnds) {
    test::FakeClock clock;
    FakePc pc;
    pc.programs = {"anydesk.exe"};
    PcClear clear(pc.sources());
    ASSERT_EQ(reasons_of(clear.tick()), (Strings{"remote_process:anydesk.exe"}));

    clock.advance(10);
    pc.programs = {"anydesk.exe", "rustdesk.exe"};
    EXPECT_FALSE(clear.tick()) << "inside the gap";
    clock.advance(10);
    pc.programs = {"anydesk.exe", "rustdesk.exe", "teamviewer.exe"};
    EXPECT_FALSE(clear.tick()) << "inside the gap";
    EXPECT_EQ(pc.recorded.size(), 1u) << "held signs are scored when they are raised";

    clock.advance(70);  // 90 s after the first raise
    // Signs held during the gap come out together in one raise, unlike two tools first seen in the
    // same tick outside a gap, where the second is dropped. The score then holds 1 + 2 = 3
    // entries.
    EXPECT_EQ(reasons_of(clear.tick()),
              (Strings{"remote_process:rustdesk.exe", "remote_process:teamviewer.exe"}));
    EXPECT_EQ(pc.recorded.size(), 3u);
    clock.advance(100);
    EXPECT_FALSE(clear.tick()) << "each held sign is raised once";
}

TEST(PcClearProcesses, BuiltInHelpAloneIsScoredButShownOnlyWithRushSigns) {
    test::FakeClock clock;
    FakePc pc;
    pc.programs = {"quickassist.exe"};
    PcClear clear(pc.sources());
    EXPECT_FALSE(clear.rush_live());
    const AccessSnapshot quiet = clear.access_snapshot();
    EXPECT_FALSE(quiet.remote_live);
    // The tool is listed although remote_live is false: the list says what is open, while the flag
    // and the line say whether it counts as someone being in control.
    EXPECT_EQ(quiet.remote_tools, (Strings{"quickassist.exe"}));
    EXPECT_EQ(quiet.line, "Nobody else is controlling this PC.");

    const std::optional<AccessRaise> raised = clear.tick();
    ASSERT_TRUE(raised);
    // A raise can exist and be scored without being meant for display, so a caller has to read
    // shown and not just test whether tick() returned something.
    EXPECT_FALSE(raised->shown);
    EXPECT_EQ(pc.recorded.size(), 1u);

    pc.rush = true;
    // No tick runs after the switch: rush_live() and access_snapshot() ask the sources again at
    // each call.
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

    EXPECT_FALSE(clear.tick()) << "no rush: an installer is not looked at";
    EXPECT_TRUE(clear.scan_now().downloads->empty());

    pc.rush = true;
    clock.advance(20);  // still within 180 s of the write, not marked while unlooked-at
    // Scanning does not use the file up: the tick that follows still raises it. At this point the
    // file is 60 + 20 = 80 s old.
    EXPECT_EQ(clear.scan_now().downloads, (Strings{"setup.exe"}));
    const std::optional<AccessRaise> raised = clear.tick();
    EXPECT_EQ(reasons_of(raised), (Strings{"rush_download:setup.exe"}));
    EXPECT_EQ(raised->signs.front().path, pc.downloads / "setup.exe");
    EXPECT_EQ(pc.recorded,
              (std::vector<Recorded>{{"download", "setup.exe", "rush_download", "download"}}));

    clock.advance(100);
    EXPECT_FALSE(clear.tick()) << "a file is raised once per run";
}

TEST(PcClearFolders, ARemoteToolFileCountsAtAnyTimeWhileFresh) {
    // {file name, age in seconds, raised}
    const std::vector<std::tuple<std::string, double, bool>> cases = {
        {"AnyDesk.exe", 60, true},
        {"AnyDesk.exe", 200, false},
        {"notes.txt", 10, false},
        {"setup.exe", 10, false},
    };
    // With the 180 s window, AnyDesk.exe counts at 60 s and no longer at 200 s. setup.exe is
    // fresh, but its name needs rush signs, which are off here.
    for (const auto& [name, age, raised] : cases) {
        SCOPED_TRACE(name + " written " + std::to_string(age) + " s ago");
        test::FakeClock clock;
        FakePc pc;
        pc.land(name, age);
        PcClear clear(pc.sources());
        // A download's label keeps the case of the file name, so AnyDesk.exe stays as written,
        // while a process label is lower-case.
        const Strings expected = raised ? Strings{"remote_download:" + name} : Strings{};
        EXPECT_EQ(reasons_of(clear.tick()), expected);
        clock.advance(100);
        EXPECT_FALSE(clear.tick()) << "an old file is marked considered and never raised";
    }
}

TEST(PcClearFolders, AnUnsignedDownloadLiftsTheMomentAndAnUnknownSignerDoesNot) {
    // {signer ran, trusted, unsigned download}
    const std::vector<std::tuple<bool, bool, bool>> cases = {
        {true, false, true}, {true, true, false}, {false, false, false}};
    for (const auto& [ok, trusted, lifted] : cases) {
        SCOPED_TRACE(std::to_string(ok) + std::to_string(trusted));
        test::FakeClock clock;
        FakePc pc;
        // mismatch is true only when the check ran and did not trust the signer, so the row where
        // it could not run holds nothing against the file. The tool's name raises the file in all
        // three rows; the signer changes only unsigned_download.
        pc.signer = {.ok = ok, .trusted = trusted, .mismatch = ok && !trusted};
        pc.land("rustdesk-setup.exe", 5);
        PcClear clear(pc.sources());
        const std::optional<AccessRaise> raised = clear.tick();
        ASSERT_TRUE(raised);
        EXPECT_EQ(raised->unsigned_download, lifted);
    }
}

TEST(PcClearSnapshot, NamesTheFirstToolAndTheFirstDownload) {
    test::FakeClock clock;
    FakePc pc;
    pc.programs = {"teamviewer_service.exe", "teamviewer.exe"};
    const PcClear clear(pc.sources());
    const AccessSnapshot snap = clear.access_snapshot();
    EXPECT_TRUE(snap.remote_live);
    // The tools are sorted by name and the line uses the first, with its label in place of the
    // file name.
    EXPECT_EQ(snap.remote_tools, (Strings{"teamviewer.exe", "teamviewer_service.exe"}));
    EXPECT_EQ(snap.line, "TeamViewer is open. Someone else can see this PC.");
    // Unset, not empty: access_snapshot() gives no download list, while scan_now() gives one even
    // when nothing landed.
    EXPECT_FALSE(snap.downloads);

    pc.programs = {};
    pc.land("getscreen_client.exe", 1);
    // With no program left, the line comes from the download. Its label is built from the file
    // name: getscreen_client.exe loses the extension and the underscore and becomes Getscreen
    // Client.
    EXPECT_EQ(clear.scan_now().line, "Getscreen Client just landed on this PC.");
}

}  // namespace
}  // namespace kiv::sense
