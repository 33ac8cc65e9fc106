// The time-limited allowances through a route table: a block page's "Continue" window and a Kiv
// Check's "Go on" on the real state file, listed with their time left under the fake clock and
// ended before their time, each end a line in a real event store.
#include "dashboard/allowance_routes.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/persist/event_store.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/verdict/comfort.h"
#include "core/trackers/verdict/session_allow.h"
#include "dashboard/api_parts.h"
#include "support/fake_clock.h"

namespace kiv::dashboard {
namespace {

// A reply cut down to what the tests compare. The default status 0 is no HTTP status, so a send
// that found no route fails any status check after it.
struct Answer {
    int status = 0;
    Json body;
};

class AllowanceRoutes : public testing::Test {
protected:
    // The routes go into this fixture's own table, while their handlers reach the store and the
    // lists through the bound parts. The wait on connect comes before the binding, so a handler is
    // given a store that is already open.
    void SetUp() override {
        add_allowance_routes(table_);
        store_ = std::make_shared<persist::EventStore>(14, 3600.0);
        ASSERT_TRUE(store_->connect().get());
        lists_ = std::make_shared<trackers::BlocklistManager>(Json::object());
        bind_parts({.store = store_, .blocklist = lists_});
    }
    // Unbinds first and closes second, so the bound parts do not refer to a closed store. The
    // bindings live outside the fixture and would otherwise still be there for the next test.
    void TearDown() override {
        bind_parts({});
        store_->close().get();
    }

    // Calls the handler straight from the table, with no server and no guard in between, which is
    // why with_token is set by hand. A null body is sent as an empty text, and a reply that is not
    // JSON comes back as null, so a comparison with real content fails instead of throwing in the
    // parser.
    Answer send(const std::string& method, const Json& body = nullptr) const {
        const RouteTable::Match match = table_.find(method, "/api/allowances");
        EXPECT_EQ(match.found, RouteTable::Found::route);
        if (match.found != RouteTable::Found::route) return {};
        ApiRequest request;
        request.method = method;
        request.path = "/api/allowances";
        request.with_token = true;
        if (!body.is_null()) request.body = body.dump();
        const ApiReply reply = (*match.handler)(request);
        return {reply.status, parse_json(reply.body).value_or(Json())};
    }
    Json listed() const { return send("GET").body["allowances"]; }

    // Declared first, so it is built before the other members and destroyed after them: the fake
    // time covers their whole life.
    test::FakeClock clock_;
    RouteTable table_;
    std::shared_ptr<persist::EventStore> store_;
    std::shared_ptr<trackers::BlocklistManager> lists_;
};

TEST_F(AllowanceRoutes, BothKindsAreListedWithTheirTimeLeftAndNeverBlockIsNot) {
    EXPECT_EQ(listed(), Json::array());
    ASSERT_TRUE(lists_->add_custom_rule("go.example").ok);
    trackers::ease_host("go.example", 30, "blocked-continue");
    ASSERT_TRUE(trackers::session_allow::grant("shop.example"));
    trackers::never_starve_host("keep.example");  // listed among the allowed sites instead
    clock_.advance(90);

    const double t = clock_.now();
    // The 30 minutes are 1800 s, and 1800 - 90 leaves 1710. The grant's 28710 is 28800 - 90, so it
    // runs for eight hours. The comparison covers the order of the entries as well as their
    // values.
    EXPECT_EQ(listed(), Json::parse(R"([
        {"domain": "go.example", "kind": "continue", "until": )" +
                                    std::to_string(t + 1710) + R"(, "seconds_left": 1710},
        {"domain": "shop.example", "kind": "go_on", "until": )" +
                                    std::to_string(t + 28710) + R"(, "seconds_left": 28710}
    ])"));

    // Ended by time: gone from the list without anyone ending it.
    clock_.advance(1710);
    // 90 + 1710 is exactly 1800 s, so an allowance with nothing left must already be off the list,
    // not one second later. The other one still has 27000 s.
    const Json left = listed();
    ASSERT_EQ(left.size(), 1u) << left.dump();
    EXPECT_EQ(left[0]["domain"], "shop.example");
}

TEST_F(AllowanceRoutes, AnEndedAllowanceBlocksAgainAndIsALine) {
    ASSERT_TRUE(lists_->add_custom_rule("go.example").ok);
    trackers::ease_host("go.example", 30, "blocked-continue");
    ASSERT_TRUE(trackers::session_allow::grant("shop.example"));
    // Shows that the allowance really outweighs the custom rule, so the block at the end of the
    // test can be put down to ending it.
    ASSERT_EQ(lists_->is_blocked("go.example"), trackers::BlockVerdict::pass());

    const struct {
        const char* domain;
        const char* line;
    } ends[] = {
        {"Go.Example.", "You ended the time-limited allowance for go.example."},
        {"www.shop.example", "You ended the time-limited allowance for www.shop.example."},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.domain);
        clock_.advance(1);
        const Answer answer = send("DELETE", {{"domain", end.domain}});
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.body["ok"], true);
        // On the second pass the first end's row is stored too, so a limit of 1 must give the
        // newest row or the line will not match.
        const auto rows = store_->get_recent_activities({.limit = 1}).get();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].type, persist::PERSON_CHANGE_TYPE);
        EXPECT_EQ(string_member(rows[0].details, "action"), "allowance_ended");
        EXPECT_EQ(string_member(rows[0].details, "soft_line"), end.line);
    }
    EXPECT_EQ(listed(), Json::array());
    EXPECT_EQ(lists_->is_blocked("go.example"), trackers::BlockVerdict::block("custom"));
    EXPECT_FALSE(trackers::session_allow::is_allowed("shop.example"));
}

TEST_F(AllowanceRoutes, EndRefusalsChangeNothingAndWriteNoLine) {
    ASSERT_TRUE(trackers::session_allow::grant("shop.example"));
    // A null detail leaves the refusal's text unchecked. Blank text gets 400 while empty or absent
    // text gets 422, and 254 characters is one more than a DNS name may have.
    const struct {
        Json body;
        int status;
        const char* detail;
    } cases[] = {
        {{{"domain", "other.example"}}, 404, "Allowance not found"},
        {{{"domain", "   "}}, 400, "Invalid domain"},
        {{{"domain", ""}}, 422, nullptr},
        {Json::object(), 422, nullptr},
        {{{"domain", std::string(254, 'a')}}, 422, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.dump());
        const Answer answer = send("DELETE", c.body);
        EXPECT_EQ(answer.status, c.status);
        if (c.detail != nullptr) {
            EXPECT_EQ(answer.body["detail"], c.detail);
        }
    }
    // The grant made at the start survives every refusal, and the empty store shows that neither
    // the grant nor a refusal wrote a row.
    EXPECT_TRUE(trackers::session_allow::is_allowed("shop.example"));
    EXPECT_TRUE(store_->get_recent_activities().get().empty());
}

}  // namespace
}  // namespace kiv::dashboard
