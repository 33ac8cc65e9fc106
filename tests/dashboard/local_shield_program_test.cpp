// The real `kiv` program's local shield through its API: every layer on one page, Full PC DNS
// asked to come on leads to the port the program's DNS server is bound to (on the stand-in
// tools, where no adapter takes the setting, so it reports that it stays off), and turning
// every layer off answers. The mode's own port is a free loopback port, not 53.
#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "common/json.h"
#include "core/trackers/instance/listen_ports.h"
#include "platform/port_probe.h"
#include "support/kiv_program.h"
#include "support/offline_feeds.h"

namespace kiv {
namespace {

TEST(LocalShieldProgram, FullPcDnsLeadsToTheBoundPortAndEveryLayerGoesOff) {
    // Free for both UDP and TCP, as port 53 is answered on both.
    int listen_port = 0;
    for (int start = 40000; listen_port == 0; start += 7) {
        const int port =
            trackers::pick_free_port(start, platform::PortProtocol::udp, {"127.0.0.1"});
        if (platform::can_bind(platform::PortProtocol::tcp, "127.0.0.1", port)) listen_port = port;
    }
    std::optional<test::StartedKiv> started =
        test::start_kiv(std::string(test::OFFLINE_FEEDS_YAML) +
                        "  system_dns_listen_port: " + std::to_string(listen_port) + "\n");
    ASSERT_TRUE(started);
    test::ApiClient& client = *started->api;

    const Json shield = client.get("/api/local-shield").json();
    ASSERT_EQ(shield["ok"], true) << shield.dump();
    std::vector<std::string> keys;
    for (auto it = shield.begin(); it != shield.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"ok", "packaged", "browser", "doh", "system_dns",
                                              "lists", "dns", "freedom", "story"}));
    EXPECT_EQ(shield["system_dns"]["layers"].size(), 4u);

    const test::ApiAnswer on =
        client.post("/api/local-shield", R"({"enabled": true, "layer": "System_DNS"})");
    ASSERT_EQ(on.status, 200) << on.body;
    const Json after = on.json();
    EXPECT_EQ(after["ok"], false) << after.dump();  // the stand-in lists no adapter
    EXPECT_FALSE(after.value("message", "").empty());
    EXPECT_EQ(after["system_dns"]["listen_port"], started->dns_port) << after.dump();

    const test::ApiAnswer off =
        client.post("/api/local-shield", R"({"enabled": false, "layer": "all"})");
    ASSERT_EQ(off.status, 200) << off.body;
    EXPECT_EQ(off.json()["ok"], true) << off.body;
    EXPECT_FALSE(off.json().contains("message"));
    EXPECT_EQ(off.json()["browser"]["enabled"], false);

    const test::ApiAnswer other =
        client.post("/api/local-shield", R"({"enabled": true, "layer": "dns"})");
    EXPECT_EQ(other.json()["ok"], true);
    EXPECT_EQ(other.json()["browser"]["enabled"], false) << "another word changes nothing";

    started->program->signal(SIGTERM);
    EXPECT_EQ(started->program->exit_status(), 0) << started->program->output();
}

}  // namespace
}  // namespace kiv
