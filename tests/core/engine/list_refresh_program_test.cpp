// The real `kiv` program whose block-list feeds sit on a loopback port where nothing listens,
// as on a PC with no internet: asked to refresh its lists, it says so in words, once.
#include <csignal>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/persist/secret_box.h"
#include "platform/port_probe.h"
#include "support/api_client.h"
#include "support/kiv_program.h"
#include "support/port_holder.h"
#include "support/test_tls.h"

namespace kiv {
namespace {

int occurrences(const std::string& text, const std::string& piece) {
    int n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// Every built-in feed of both kinds on the dead port, and a gate that lets the name through.
std::string settings_yaml(int dashboard_port, int dead_port) {
    const std::string base =
        "https://" + std::string(test::TEST_TLS_NAME) + ":" + std::to_string(dead_port) + "/";
    std::string yaml = "dashboard_port: " + std::to_string(dashboard_port) + "\nblocklists:\n";
    for (const char* key : {"unified_hosts", "easylist", "easyprivacy", "dns_pro", "dns_pro_mini",
                            "adguard_dns", "disconnect", "gambling", "windowsspyblocker"})
        yaml += "  " + std::string(key) + ": " + base + key + "\n";
    yaml += "threat_feeds:\n";
    for (const char* key : {"urlhaus", "feodo_tracker", "dns_tif", "phishing_army", "cert_pl"})
        yaml += "  " + std::string(key) + ": " + base + key + "\n";
    const std::string name(test::TEST_TLS_NAME);
    yaml += "testing:\n  feed_gate:\n    hosts: [" + name +
            "]\n    addresses: [127.0.0.1]\n    resolve: {" + name + ": 127.0.0.1}\n";
    return yaml;
}

TEST(ListRefreshProgram, ARefreshWithNoInternetAnswersTheFailureInWords) {
    test::PortHolder dead("127.0.0.1", 0, {.tcp = true, .listen = false});
    ASSERT_TRUE(dead.ok());
    const int port = platform::system_port(platform::PortProtocol::tcp);
    ASSERT_GT(port, 0);
    const std::filesystem::path program =
        test::program_with_settings(settings_yaml(port, dead.port()));
    ASSERT_FALSE(program.empty());
    test::Program kiv(program, {});
    ASSERT_TRUE(kiv.read_until("Open Kiv in a browser")) << kiv.output();

    test::ApiClient api(port);
    api.set_header("X-Kiv-Token", persist::read_api_token().value_or(""));
    api.set_header("Origin", "http://127.0.0.1:" + std::to_string(port));  // the dashboard's
    const test::ApiAnswer refreshed = api.post("/api/blocklists/refresh");
    ASSERT_EQ(refreshed.status, 200) << refreshed.body;
    const Json reply = refreshed.json();
    EXPECT_EQ(reply.value("ok", false), true);
    EXPECT_EQ(reply.value("refreshed", -1), 0);
    EXPECT_GT(reply.value("failed", 0), 0);
    EXPECT_EQ(reply.value("offline", false), true);
    EXPECT_EQ(reply.value("line", "").rfind("No internet: ", 0), 0u) << refreshed.body;
    EXPECT_EQ(reply["stats"].value("tracker_ok", true), false) << refreshed.body;
    const test::ApiAnswer status = api.get("/api/blocklists/status");
    EXPECT_EQ(status.json().value("offline", false), true) << status.body;
    // The built-in hosts block, but no tracker list ever loaded.
    const test::ApiAnswer stats = api.get("/api/stats");
    EXPECT_EQ(stats.json()["blocklist"].value("tracker_ok", true), false) << stats.body;

    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
    EXPECT_GT(occurrences(kiv.output(), "Failed to download urlhaus.txt: ConnectionError"), 0)
        << kiv.output();
    EXPECT_EQ(occurrences(kiv.output(), "No internet: none of the block lists"), 1) << kiv.output();
}

}  // namespace
}  // namespace kiv
