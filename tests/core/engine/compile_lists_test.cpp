// The real `kiv --compile-lists` as a child process: the build it writes from the list files
// of a data folder, and the skip while another build holds the compile lock.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "core/trackers/hostset/kivset.h"
#include "core/trackers/instance/session_mutex.h"
#include "platform/atomic_file.h"
#include "support/child_process.h"
#include "support/test_data.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using test::Program;

void write(const fs::path& path, const std::string& text) {
    ASSERT_TRUE(make_private_dirs(path.parent_path()));
    ASSERT_TRUE(write_file_atomic(path, text).ok()) << path;
}

// Lists of each kind in DATA/blocklists, one host both listed and approved, a pending edit and
// a left-over save temporary two hours old.
void fill_data_folder(const fs::path& data) {
    write(data / "blocklists" / "crypto_miners.txt", "miner.example.com\n");
    write(data / "blocklists" / "privacy_shield.txt", "shield.example.net\n");
    write(data / "blocklists" / "custom_rules.txt",
          "# Custom block rules - managed via dashboard\ncustom.example.org\nboth.example.org\n");
    write(data / "blocklists" / "approved_sites.txt",
          "# Approved (allowed) sites - override blocklists\nboth.example.org\n");
    write(data / "kivset_edits.log", "+ edited.example.com\n");
    write(data / "compact.kivset.tmp.4242.00ff", "half");
    fs::last_write_time(data / "compact.kivset.tmp.4242.00ff",
                        fs::file_time_type::clock::now() - std::chrono::hours(2));
}

// Every file under the folder with its size and last change.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> tree_of(const fs::path& d) {
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> files;
    for (const auto& entry : fs::recursive_directory_iterator(d)) {
        if (!entry.is_regular_file()) continue;
        files[entry.path().string()] = {entry.file_size(), entry.last_write_time()};
    }
    return files;
}

TEST(CompileListsProgram, WritesTheCompactSetFromTheListFiles) {
    const fs::path data = test::data_dir() / "compile-writes";
    fill_data_folder(data);
    Program compile(KIV_BINARY, {"--compile-lists"},
                    {.environment = {{"KIV_DATA", data.string()}}});
    ASSERT_EQ(compile.exit_status(), 0) << compile.output();

    const auto written = trackers::load_bytes(data / "compact.kivset");
    ASSERT_TRUE(written);
    for (const char* host : {"miner.example.com", "shield.example.net", "custom.example.org"})
        EXPECT_TRUE(written->host_blocked(host)) << host;
    EXPECT_FALSE(written->host_blocked("both.example.org"));    // approved wins
    EXPECT_FALSE(written->host_blocked("edited.example.com"));  // a full build drops old edits
    const std::string wrote = "[INFO] kiv: Wrote " + (data / "compact.kivset").string() + " (" +
                              std::to_string(written->size()) + " hosts)\n";
    EXPECT_NE(compile.output().find(wrote), std::string::npos) << compile.output();

    EXPECT_EQ(read_file(data / "kivset_edits.log").value_or("missing"), "");
    EXPECT_FALSE(fs::exists(data / "compact.kivset.tmp.4242.00ff"));
    for (const auto& entry : fs::directory_iterator(data))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry;
}

TEST(CompileListsProgram, SkipsWithoutTouchingAFileWhileTheCompileLockIsHeld) {
    const fs::path data = test::data_dir();
    fill_data_folder(data);
    auto held = trackers::try_global(trackers::compile_name());
    ASSERT_TRUE(held);
    const auto before = tree_of(data);

    Program compile({"--Compile-Lists"});
    EXPECT_EQ(compile.exit_status(), 0);
    EXPECT_NE(compile.output().find("[INFO] kiv: compile-lists skipped \xE2\x80\x94 lock held\n"),
              std::string::npos)
        << compile.output();
    EXPECT_EQ(compile.output().find('\n'), compile.output().size() - 1);  // that one line only
    EXPECT_EQ(tree_of(data), before);
    EXPECT_FALSE(fs::exists(data / "compact.kivset"));
    trackers::release_global(held);
}

}  // namespace
}  // namespace kiv
