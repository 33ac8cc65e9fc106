// The quiet-site routes through a route table over the real state file and a real list manager:
// the open asks come newest first with the first as `item`, Continue and Block answer for the
// registrable name, and the routes refuse what the table says.
#include "dashboard/quiet_site_routes.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/act/quiet_site_ask.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/verdict/comfort.h"
#include "dashboard/api_parts.h"
#include "support/fake_clock.h"

namespace kiv::dashboard {
namespace {

struct Answer {
    int status = 0;
    Json body;
};

// Gives each test its own route table and list manager. The routes reach the manager through
// bind_parts, while the fixture keeps a second pointer to the same object so tests can see what a
// request changed.
class QuietSiteRoutes : public testing::Test {
protected:
    void SetUp() override {
        add_quiet_site_routes(table_);
        lists_ = std::make_shared<trackers::BlocklistManager>(Json::object());
        bind_parts({.blocklist = lists_});
    }
    // Unbinds the manager so that the next test does not start with this one's lists.
    void TearDown() override { bind_parts({}); }

    Answer send(const std::string& method, const std::string& path,
                const std::string& body = {}) const {
        const RouteTable::Match match = table_.find(method, path);
        EXPECT_EQ(match.found, RouteTable::Found::route) << path;
        // A fatal assertion cannot be used in a function that returns a value, so a missing route
        // returns status 0 and the caller's own checks fail instead of a null handler being
        // called.
        if (match.found != RouteTable::Found::route) return {};
        ApiRequest request;
        request.method = method;
        request.path = path;
        request.with_token = true;
        request.body = body;
        const ApiReply reply = (*match.handler)(request);
        // A reply that is not JSON becomes a null value here.
        return {reply.status, parse_json(reply.body).value_or(Json())};
    }

    test::FakeClock clock_;
    RouteTable table_;
    std::shared_ptr<trackers::BlocklistManager> lists_;
};

TEST_F(QuietSiteRoutes, PendingListsTheOpenAsksNewestFirst) {
    const Answer none = send("GET", "/api/quiet-site/pending");
    EXPECT_EQ(none.status, 200);
    EXPECT_EQ(none.body, Json({{"ok", true}, {"items", Json::array()}, {"item", nullptr}}));

    ASSERT_EQ(act::consider_quiet_site("bakery-town.com", "tracker").choice, "ask");
    // Puts the two asks at different times; without the gap, newest first would have nothing to
    // sort by.
    clock_.advance(3);
    ASSERT_EQ(act::consider_quiet_site("www.florist-lane.co.uk", "ads").choice, "ask");
    const Answer two = send("GET", "/api/quiet-site/pending");
    ASSERT_EQ(two.body["items"].size(), 2u);
    EXPECT_EQ(two.body["items"][0]["domain"], "florist-lane.co.uk");
    EXPECT_EQ(two.body["items"][0]["category"], "ads");
    EXPECT_EQ(two.body["item"], two.body["items"][0]);
    EXPECT_EQ(two.body["items"][1]["id"], "quiet-site:bakery-town.com");
}

TEST_F(QuietSiteRoutes, ContinueAndBlockAnswerForTheRegistrableName) {
    ASSERT_EQ(act::consider_quiet_site("bakery-town.com", "tracker").choice, "ask");
    const Answer go =
        send("POST", "/api/quiet-site/continue", R"({"domain": " WWW.Bakery-Town.com. "})");
    EXPECT_EQ(go.status, 200);
    EXPECT_EQ(go.body["domain"], "bakery-town.com");
    EXPECT_EQ(go.body["decision"], "continue");
    // The approval made for the registrable name also covers a subdomain that was never asked
    // about.
    EXPECT_TRUE(lists_->is_approved("shop.bakery-town.com"));
    EXPECT_TRUE(trackers::is_never_starved("bakery-town.com"));
    EXPECT_TRUE(send("GET", "/api/quiet-site/pending").body["items"].empty());

    // No ask is open for this name, so Block also works as a first answer, and the later visit
    // gets "block" instead of a new ask.
    const Answer stop =
        send("POST", "/api/quiet-site/block", R"({"domain": "florist-lane.co.uk"})");
    EXPECT_EQ(stop.status, 200);
    EXPECT_EQ(stop.body["line"], "Kiv will keep starving florist-lane.co.uk.");
    EXPECT_EQ(act::consider_quiet_site("florist-lane.co.uk", "ad").choice, "block");
}

TEST_F(QuietSiteRoutes, RefusalsFollowTheTable) {
    const struct {
        const char* path;
        const char* body;
        int status;
    } cases[] = {
        {"/api/quiet-site/continue", R"({"domain": "   "})", 400},
        {"/api/quiet-site/block", R"({"domain": "   "})", 400},
        {"/api/quiet-site/continue", R"({"domain": "co.uk"})", 400},
        {"/api/quiet-site/continue", R"({"domain": ""})", 422},
        {"/api/quiet-site/block", R"({})", 422},
        {"/api/quiet-site/block", "not json", 422},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        const Answer answer = send("POST", c.path, c.body);
        EXPECT_EQ(answer.status, c.status);
        if (c.status == 400) {
            EXPECT_EQ(answer.body["detail"], "Need a site name");
        }
    }
    // A refused request must leave no approval behind.
    EXPECT_TRUE(lists_->get_approved_sites().empty());
}

}  // namespace
}  // namespace kiv::dashboard
