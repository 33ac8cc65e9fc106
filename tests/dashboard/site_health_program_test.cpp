// The real `kiv` program's site health through its API, kept off the internet: a name that is
// not a site is refused with the sentence the page shows, and a download portal is reported
// heavy from its name alone when its page cannot be read.
#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "common/json.h"
#include "support/kiv_program.h"

namespace kiv {
namespace {

TEST(SiteHealthProgram, ANonSiteIsRefusedAndAPortalIsHeavyFromItsName) {
    std::optional<test::StartedKiv> started = test::start_kiv();
    ASSERT_TRUE(started);
    test::ApiClient& client = *started->api;

    const test::ApiAnswer refused = client.get("/api/site-health?domain=intranet");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json()["detail"], "Enter a site like news.example.com");

    const test::ApiAnswer portal = client.get("/api/site-health?domain=https://WWW.Softonic.com/x");
    ASSERT_EQ(portal.status, 200) << portal.body;
    const Json report = portal.json();
    EXPECT_EQ(report["domain"], "softonic.com");
    EXPECT_EQ(report["probe"]["reachable"], false);
    EXPECT_EQ(report["compare"]["rough_site_mb"], 520);
    EXPECT_EQ(report["checks"][2]["status"], "warn") << report.dump();

    started->program->signal(SIGTERM);
    EXPECT_EQ(started->program->exit_status(), 0) << started->program->output();
}

}  // namespace
}  // namespace kiv
