// Every writer and reader of DATA/runtime (pid files, the bind state, the proxy backup, named
// locks) replaces a link planted in place of the folder instead of following it, so nothing is
// written to nor read from where the link points.
#include <filesystem>
#include <functional>
#include <system_error>

#include <gtest/gtest.h>

#include "core/trackers/instance/listen_ports.h"
#include "core/trackers/protection/pid_files.h"
#include "core/trackers/protection/proxy_backup.h"
#include "platform/atomic_file.h"
#include "platform/named_lock.h"
#include "platform/program_folders.h"
#include "support/test_data.h"
#include "support/test_os.h"

namespace kiv::trackers {
namespace {
namespace fs = std::filesystem;

TEST(RuntimeFolderWriters, APlantedLinkIsNeverFollowed) {
    const struct {
        const char* name;
        std::function<void()> use;
    } users[] = {
        {"engine pid file",
         [] { EXPECT_TRUE(write_pid_file(engine_pid_file(), platform::this_process()).ok()); }},
        {"bind state", [] { EXPECT_TRUE(write_bind_state(5353, 8080).ok()); }},
        {"proxy backup read", [] { EXPECT_FALSE(load_proxy_backup().has_value()); }},
        {"proxy backup write", [] { EXPECT_TRUE(save_proxy_backup(ProxyBackup{}).ok()); }},
        {"named lock", [] { EXPECT_TRUE(platform::try_acquire("Local\\Kiv").ok()); }},
    };
    // Windows has named mutexes themselves, without lock files.
    const std::size_t count = test::linux_backend() ? std::size(users) : std::size(users) - 1;
    const fs::path runtime = platform::data_folder() / "runtime";
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(users[i].name);
        const fs::path target = test::scratch_dir() / ("elsewhere" + std::to_string(i));
        ASSERT_TRUE(make_private_dirs(target));
        // What a planted folder might offer a reader that follows the link.
        ASSERT_TRUE(write_file_atomic(target / "kiv_proxy_backup.json",
                                      R"({"enable": 1, "server": "203.0.113.9:8080"})")
                        .ok());
        std::error_code ec;
        fs::remove_all(runtime, ec);
        ASSERT_TRUE(make_private_dirs(platform::data_folder()));
        ASSERT_TRUE(test::make_symlink(target, runtime, true));

        users[i].use();

        EXPECT_FALSE(fs::is_symlink(runtime));
        EXPECT_TRUE(fs::is_directory(runtime));
        EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 1);
    }
}

}  // namespace
}  // namespace kiv::trackers
