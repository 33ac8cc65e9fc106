// The sensor status from its two sources: a consent-store tree written into a private hive (uses
// in progress, recent and known ones, limits, the global setting, locks and the headline,
// location's running apps), and the programs holding a stand-in camera or microphone node open;
// with neither, four unread records.
#include "core/tissue/sensor_read.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/tissue/sensor_records.h"
#include "support/child_process.h"
#include "support/child_role.h"
#include "support/test_data.h"
#include "support/test_os.h"

namespace kiv::tissue {
namespace {
namespace fs = std::filesystem;

constexpr std::int64_t UNIX_START = 1766345678;

// Goes the opposite way to the read: seconds since 1970 are shifted to the 1601 start and scaled
// to 100-nanosecond ticks, 10 million to the second.
std::int64_t filetime(std::int64_t unix_seconds) {
    return (unix_seconds + 11644473600LL) * 10000000LL;
}

// Writes the tree that read_status walks: one key for each capability, with the apps' keys below
// it. The sources it hands out point at its own registry, so the store must outlive them.
class ConsentStore {
public:
    ConsentStore() : registry_(test::scratch_dir() / "hive") {}

    const platform::Registry& registry() const { return registry_; }

    // Sets the access for a whole capability. A test that adds entries without calling this gets a
    // capability key with no Value.
    void global(std::string_view capability, std::string access) {
        const std::string key = key_of(capability);
        ASSERT_TRUE(registry_.create_key(key).ok());
        ASSERT_TRUE(
            registry_.set_value(key, "Value", platform::RegValue::of_string(std::move(access)))
                .ok());
    }
    // `stop` 0 is a use going on; none leaves the value out.
    void entry(std::string_view capability, std::string_view id, std::optional<std::int64_t> start,
               std::optional<std::int64_t> stop, bool desktop = false) {
        // Desktop programs sit one level deeper, under NonPackaged, while store apps come directly
        // below the capability.
        const std::string key =
            key_of(capability) + (desktop ? "\\NonPackaged\\" : "\\") + std::string(id);
        ASSERT_TRUE(registry_.create_key(key).ok());
        if (start) set(key, "LastUsedTimeStart", filetime(*start));
        // Zero is written as it is. Converted, it would become 116444736000000000, a real stop
        // time in 1970, and the use would read as ended.
        if (stop) set(key, "LastUsedTimeStop", *stop == 0 ? 0 : filetime(*stop));
    }

    // The running set is copied into the callback, so a temporary set can be passed in.
    StatusSources sources(std::set<std::string> running = {}) const {
        return {.registry = &registry_, .running = [running] { return running; }};
    }

private:
    void set(const std::string& key, std::string_view name, std::int64_t value) {
        ASSERT_TRUE(registry_
                        .set_value(key, name,
                                   platform::RegValue::of_qword(static_cast<std::uint64_t>(value)))
                        .ok());
    }
    static std::string key_of(std::string_view capability) {
        return std::string(CAPABILITY_ROOT) + "\\" + std::string(capability);
    }
    platform::Registry registry_;
};

// The result points into the vector passed in and is good only while that vector is unchanged.
// Null means that no row has the id.
const SensorUseRow* find_row(const std::vector<SensorUseRow>& rows, std::string_view id) {
    for (const SensorUseRow& row : rows)
        if (row.id == id) return &row;
    return nullptr;
}

TEST(SensorRead, ConsentStoreEntriesBecomeInUseRecentAndKnownRows) {
    ConsentStore store;
    store.global("webcam", "Allow");
    // The four entries cover a use still going on, an ended one, a start without a stop, and no
    // times at all. The last makes no row, which leaves three known ones.
    store.entry("webcam", "C:#Program Files#Zoom#bin#Zoom.exe", UNIX_START, 0, true);
    store.entry("webcam", "Microsoft.WindowsCamera_8wekyb3d8bbwe", UNIX_START - 100,
                UNIX_START - 50);
    store.entry("webcam", "Contoso.Scanner_abc", UNIX_START - 10, std::nullopt);
    store.entry("webcam", "Contoso.Ghost_abc", std::nullopt, std::nullopt);

    const DeviceStatus status = read_status(store.sources());
    ASSERT_TRUE(status.ok);
    const CapabilityRecord& camera = status.camera;
    EXPECT_TRUE(camera.supported);
    EXPECT_EQ(camera.global_access, "Allow");
    ASSERT_EQ(camera.in_use.size(), 1u);
    const SensorUseRow& zoom = camera.in_use[0];
    EXPECT_EQ(zoom.name, "Zoom");
    EXPECT_EQ(zoom.kind, "desktop");
    EXPECT_EQ(zoom.actor, "app");
    // The start is back in Unix seconds, so the shift to 1601 made when writing has been undone.
    EXPECT_DOUBLE_EQ(*zoom.started_at, UNIX_START);
    EXPECT_FALSE(zoom.stopped_at.has_value());
    EXPECT_EQ(zoom.plain, "Zoom is using your camera right now.");

    // Recent: the later start first; a start alone is recent with no stop.
    ASSERT_EQ(camera.recent.size(), 2u);
    // Scanner started 10 seconds before the base time and Windows Camera 100 before it, so Scanner
    // leads although it was written later.
    EXPECT_EQ(camera.recent[0].name, "Scanner");
    EXPECT_FALSE(camera.recent[0].stopped_at.has_value());
    EXPECT_EQ(camera.recent[1].name, "Windows Camera");
    EXPECT_EQ(camera.recent[1].kind, "store");
    EXPECT_DOUBLE_EQ(*camera.recent[1].stopped_at, UNIX_START - 50);
    EXPECT_EQ(camera.recent[1].plain, "Windows Camera used your camera recently.");
    EXPECT_EQ(camera.known.size(), 3u);
    EXPECT_EQ(find_row(camera.known, "Contoso.Ghost_abc"), nullptr) << "no times, no row";

    ASSERT_EQ(status.in_use.size(), 1u);
    EXPECT_EQ(status.in_use[0].capability, "webcam");
    EXPECT_EQ(status.in_use[0].label, "camera");
    EXPECT_EQ(status.headline, "Heads-up: something is using your camera (Zoom).");

    // A capability the store has no key for is unread; one without Value counts as allowed.
    EXPECT_FALSE(status.microphone.supported);
    EXPECT_EQ(status.microphone.global_access, "unknown");
    EXPECT_EQ(status.microphone.note, "No Windows privacy record found for microphone yet.");
}

TEST(SensorRead, RecentAndKnownListsAreBoundedWithUsesFirst) {
    ConsentStore store;
    // The ids run from App100 to App159, each starting one second after the last. The first two
    // are in use but have the oldest starts, so they can lead the known list only if use counts
    // before time.
    for (int i = 0; i < 60; ++i)
        store.entry("microphone", "App" + std::to_string(100 + i) + ".exe", UNIX_START + i,
                    i < 2 ? std::optional<std::int64_t>(0) : UNIX_START + i + 1, true);
    const CapabilityRecord mic = read_status(store.sources()).microphone;
    // Creating the apps' keys also created the microphone key above them, with no Value in it, and
    // that reads as Allow.
    EXPECT_EQ(mic.global_access, "Allow");
    EXPECT_EQ(mic.in_use.size(), 2u);
    // 58 uses have ended and 60 are known in all, so both lists have to be cut to their limits.
    EXPECT_EQ(mic.recent.size(), RECENT_LIMIT);
    ASSERT_EQ(mic.known.size(), KNOWN_LIMIT);
    EXPECT_TRUE(mic.known[0].in_use);
    EXPECT_TRUE(mic.known[1].in_use);
    EXPECT_EQ(mic.known[2].id, "App159.exe") << "then the latest start";
}

TEST(SensorRead, LocksAndHeadlineFollowTheGlobalSettingsAndUses) {
    {
        ConsentStore store;
        store.global("graphicsCaptureProgrammatic", "Deny");
        const DeviceStatus status = read_status(store.sources());
        // A screen lock is reported but doesn't change the headline; the camera lock in the next
        // block does.
        EXPECT_TRUE(status.locks.screen_locked);
        EXPECT_FALSE(status.locks.camera_locked);
        EXPECT_EQ(status.headline,
                  "Nothing needs you. No camera, mic, screen, or location use is showing.");
    }
    {
        ConsentStore store;
        // The lower-case spelling must lock just as "Deny" does.
        store.global("webcam", "deny");
        const DeviceStatus status = read_status(store.sources());
        EXPECT_TRUE(status.locks.camera_locked);
        EXPECT_EQ(status.headline,
                  "Extra lock is on. Camera, mic, or location access is restricted on this "
                  "Windows account.");
    }
    {
        ConsentStore store;
        store.entry("webcam", "C:#a#Zoom.exe", UNIX_START, 0, true);
        store.entry("webcam", "C:#a#Teams.exe", UNIX_START, 0, true);
        store.entry("microphone", "C:#a#Zoom.exe", UNIX_START, 0, true);
        const DeviceStatus status = read_status(store.sources());
        // Three uses come from two programs. The headline gives each label and each program once,
        // with Teams ahead of Zoom although it was written second.
        EXPECT_EQ(status.in_use.size(), 3u);
        EXPECT_EQ(status.headline,
                  "Heads-up: something is using your camera, microphone (Teams, Zoom).");
    }
}

TEST(SensorRead, LocationAppsThatRunKnowWhereThePersonIs) {
    ConsentStore store;
    store.entry("location", "C:#Apps#Tracker.exe", UNIX_START - 100, UNIX_START - 50, true);
    store.entry("location", "C:#Apps#Idle.exe", UNIX_START - 100, UNIX_START - 50, true);
    {
        // By their times both uses have ended, but a location app that is still running counts as
        // in use. The running name is in lower case and still matches Tracker.exe, while Idle.exe
        // is not running and stays out.
        const DeviceStatus status = read_status(store.sources({"tracker.exe"}));
        ASSERT_EQ(status.location.in_use.size(), 1u);
        const SensorUseRow& tracker = status.location.in_use[0];
        EXPECT_TRUE(tracker.knows_location);
        EXPECT_DOUBLE_EQ(*tracker.stopped_at, UNIX_START - 50) << "its times stay as read";
        EXPECT_EQ(tracker.plain,
                  "Tracker is open and has used your location on this PC. It can know where you "
                  "are.");
        EXPECT_TRUE(probe_live(store.sources({"tracker.exe"})));
    }
    // With nothing running, the same two entries are merely recent, and the probe gives the same
    // answer as the read.
    const DeviceStatus quiet = read_status(store.sources());
    EXPECT_TRUE(quiet.location.in_use.empty());
    EXPECT_EQ(quiet.location.recent.size(), 2u);
    EXPECT_FALSE(probe_live(store.sources()));
}

TEST(SensorRead, TheProbeStopsAtAnyUseGoingOn) {
    ConsentStore store;
    store.entry("webcam", "Contoso.Old_abc", UNIX_START - 100, UNIX_START - 50);
    EXPECT_FALSE(probe_live(store.sources()));
    // The ended camera use must not set off the probe. The live one is placed under screen
    // capture, so the probe has to look further than the camera to find it.
    store.entry("graphicsCaptureProgrammatic", "C:#a#Recorder.exe", UNIX_START, 0, true);
    EXPECT_TRUE(probe_live(store.sources()));
}

TEST(SensorRead, WithNoSourceEveryRecordIsUnread) {
    // Having no source is not a failure: ok stays true, and each record carries a note that
    // differs from the one for a missing capability key.
    const DeviceStatus status = read_status({});
    EXPECT_TRUE(status.ok);
    for (const CapabilityRecord* record :
         {&status.camera, &status.microphone, &status.screen, &status.location}) {
        SCOPED_TRACE(record->capability);
        EXPECT_FALSE(record->supported);
        EXPECT_EQ(record->global_access, "unknown");
        EXPECT_EQ(record->note, "Device watch is available on Windows.");
    }
    EXPECT_TRUE(status.in_use.empty());
    EXPECT_EQ(status.headline,
              "Nothing needs you. No camera, mic, screen, or location use is showing.");
    EXPECT_FALSE(probe_live({}));
}

// Opens every file it is given, says "up" and holds them until killed.
const test::ChildRole hold_role("sensor_read.hold", [](const std::vector<std::string>& files) {
    // The files are left open on purpose, since the open handles are what the parent looks for. If
    // one can't be opened, the child ends before it says "up" and the parent's wait for that word
    // fails.
    for (const std::string& file : files)
        if (std::fopen(file.c_str(), "rb") == nullptr) return 1;
    test::tell_test("up");
    test::hold_until_killed();
});

// Gives this test program another file name, because the row's name is taken from the path of the
// running program. A hard link is tried first, and a copy is made where linking fails.
fs::path holder_named(const std::string& name) {
    const fs::path program = test::scratch_dir() / name;
    std::error_code ec;
    fs::create_hard_link(test::this_program(), program, ec);
    if (ec) fs::copy_file(test::this_program(), program);
    return program;
}

TEST(SensorRead, AProgramHoldingACaptureNodeIsAUseGoingOn) {
    if (!platform::capture_holders_supported())
        GTEST_SKIP() << "this system keeps a consent store instead";
    const fs::path devices = test::scratch_dir() / "dev";
    fs::create_directories(devices / "snd");
    // The child opens all four files, but only two count: video0 and the sound node whose name
    // ends in c for capture. The one ending in p is for playback, and "videos" only begins like a
    // camera node.
    const std::vector<fs::path> nodes = {devices / "video0", devices / "snd" / "pcmC0D0c",
                                         devices / "snd" / "pcmC0D0p", devices / "videos"};
    std::vector<std::string> args;
    for (const fs::path& node : nodes) {
        std::ofstream(node) << "";
        args.push_back(node.string());
    }
    // The folder is searched again on each call, so the same sources can be asked before, during
    // and after the child's life.
    const StatusSources sources{.capture_supported = true, .capture_holders = [devices] {
                                    return platform::capture_holders(devices);
                                }};
    // The files exist by now but no program has them open, and a node that merely exists is not a
    // use.
    EXPECT_FALSE(probe_live(sources));
    {
        // The inner block sets how long the child lives: leaving it ends the program and closes
        // its files, which the checks after the block rely on.
        test::Program holder(holder_named("kiv-meeting-app"),
                             test::child_role_args("sensor_read.hold", args));
        // Without this wait the search could run before the child has opened its files.
        ASSERT_TRUE(holder.read_until("up")) << holder.output();

        const std::vector<platform::CaptureHolder> held = platform::capture_holders(devices);
        // One process gives two holders here, one for each node it has open.
        ASSERT_EQ(held.size(), 2u) << "the playback node and a look-alike name are not held";
        EXPECT_EQ(held[0].pid, static_cast<std::uint32_t>(holder.pid()));
        EXPECT_TRUE(held[0].exe_path.ends_with("kiv-meeting-app")) << held[0].exe_path;

        EXPECT_TRUE(probe_live(sources));
        const DeviceStatus status = read_status(sources);
        ASSERT_EQ(status.in_use.size(), 2u);
        EXPECT_EQ(status.in_use[0].label, "camera");
        EXPECT_EQ(status.in_use[0].name, "kiv-meeting-app");
        EXPECT_EQ(status.in_use[0].kind, "desktop");
        EXPECT_EQ(status.in_use[0].plain, "kiv-meeting-app is using your camera right now.");
        EXPECT_EQ(status.in_use[1].label, "microphone");
        // Both rows belong to one program, so the headline lists two sensors but gives its name
        // once.
        EXPECT_EQ(status.headline,
                  "Heads-up: something is using your camera, microphone (kiv-meeting-app).");
        // Open device nodes tell nothing about screen or location use, so these two records stay
        // unread.
        EXPECT_FALSE(status.screen.supported);
        EXPECT_FALSE(status.location.supported);
    }
    EXPECT_TRUE(platform::capture_holders(devices).empty()) << "the ended holder holds nothing";
    EXPECT_FALSE(probe_live(sources));
}

}  // namespace
}  // namespace kiv::tissue
