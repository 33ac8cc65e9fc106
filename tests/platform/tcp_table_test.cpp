/*
 * Checks the listing of established TCP connections and the process that owns each one. One test
 * builds a small /proc-like tree, where a row's socket inode leads to a pid through the links in
 * that pid's fd folder, and compares the parsed rows with fixed values. Another opens a real
 * loopback connection and looks for it in the system's own table. The last passes a folder that
 * does not exist and expects a failure with no rows.
 */
#include "platform/tcp_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <boost/asio/ip/tcp.hpp>

#include "platform/process_identity.h"
#include "support/loopback_client.h"
#include "support/test_data.h"
#include "support/test_os.h"

namespace kiv::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* HEADER =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
    "timeout inode\n";

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A process folder with its name and the given socket inodes among other open files.
void process(const fs::path& root, int pid, const std::string& name,
             const std::vector<std::string>& links) {
    const fs::path folder = root / std::to_string(pid);
    // The newline is part of the fixture; the expected names have none, so the reader has to strip
    // it.
    write(folder / "comm", name + "\n");
    fs::create_directories(folder / "fd");
    // The link targets, such as socket:[111], name no real file. A symlink may dangle, and only
    // its text matters here.
    for (std::size_t i = 0; i < links.size(); ++i)
        fs::create_symlink(links[i], folder / "fd" / std::to_string(i));
}

TEST(TcpTable, ReadsEstablishedRowsAndTheirOwnersFromAFixtureTree) {
    if (!test::linux_backend()) GTEST_SKIP() << "the fixture tree is laid out as Linux's /proc";
    const fs::path root = test::scratch_dir() / "proc";
    write(root / "net/tcp",
          std::string(HEADER) +
              // 192.0.2.7:443 established, owned by pid 10
              "   0: 0100007F:A000 070200C0:01BB 01 00000000:00000000 00:00000000 00000000  1000 "
              "       0 111 1 0000000000000000 20 4 30 10 -1\n"
              // listening: skipped
              "   1: 00000000:0050 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 "
              "       0 112 1 0000000000000000 20 4 30 10 -1\n"
              // established, no owner we can see
              "   2: 0100007F:A001 080200C0:0050 01 00000000:00000000 00:00000000 00000000  1000 "
              "       0 113 1 0000000000000000 20 4 30 10 -1\n"
              "   3: garbage line\n");
    // [2001:db8::7]:8443 established, owned by pid 20
    write(root / "net/tcp6",
          std::string(HEADER) +
              "   0: 00000000000000000000000001000000:A002 B80D0120000000000000000007000000:20FB "
              "01 00000000:00000000 00:00000000 00000000  1000        0 221 1 0000000000000000 "
              "20 4 30 10 -1\n");
    // Inode 999 is in no table row and /dev/null is no socket, so the match on 111 has to be found
    // past both.
    process(root, 10, "browser", {"/dev/null", "socket:[999]", "socket:[111]"});
    process(root, 20, "miner", {"socket:[221]", "pipe:[5]"});
    // A folder whose name is not a number must be passed over in the search for owners.
    write(root / "self/comm", "not a pid folder\n");

    const auto table = established_tcp(root.string());
    ASSERT_TRUE(table.ok()) << table.status.text();
    ASSERT_EQ(table.value.size(), 3u);
    const struct {
        const char* ip;
        int port, pid;
        const char* name;
    } expected[] = {{"192.0.2.7", 443, 10, "browser"},
                    {"192.0.2.8", 80, 0, ""},
                    {"2001:db8::7", 8443, 20, "miner"}};
    // Rows come in file order, the IPv4 table before the IPv6 one. The listening row and the
    // garbage line are dropped without failing the call, and inode 113, which no process holds,
    // gives pid 0 and an empty name.
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table.value[i].remote_ip, expected[i].ip);
        EXPECT_EQ(table.value[i].remote_port, expected[i].port);
        EXPECT_EQ(table.value[i].pid, expected[i].pid);
        EXPECT_EQ(table.value[i].process_name, expected[i].name);
    }
}

TEST(TcpTable, ASystemTableHoldsThisProcesssLoopbackConnection) {
    boost::asio::io_context io;
    // Port 0 lets the system pick a free port, which is read back on the next line.
    boost::asio::ip::tcp::acceptor listener(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const int port = listener.local_endpoint().port();
    boost::asio::ip::tcp::socket client = test::connect_loopback(io, port);
    // Both sockets stay open until the end of the test, so the connection is still established
    // when the table is read.
    const boost::asio::ip::tcp::socket server = listener.accept();

    const auto table = established_tcp();
    ASSERT_TRUE(table.ok()) << table.status.text();
    // The connection has two rows, one for each end. Only the client's has the listener's port as
    // its remote port; the accepted socket's row shows the client's own port there.
    const auto ours = std::find_if(table.value.begin(), table.value.end(), [&](const auto& row) {
        return row.remote_ip == "127.0.0.1" && row.remote_port == port;
    });
    ASSERT_NE(ours, table.value.end()) << "the client's connection to the listener is listed";
    EXPECT_EQ(ours->pid, this_process().pid);
    // Linux keeps the first 15 bytes of a process's name.
    const std::string name = test::this_program().filename().string();
    EXPECT_EQ(ours->process_name, test::linux_backend() ? name.substr(0, 15) : name);
}

TEST(TcpTable, AMissingTableIsAFailure) {
    if (!test::linux_backend()) GTEST_SKIP() << "only Linux reads the table from a folder";
    const auto table = established_tcp((test::scratch_dir() / "no-proc").string());
    EXPECT_FALSE(table.ok());
    EXPECT_TRUE(table.value.empty());
}

}  // namespace
}  // namespace kiv::platform
