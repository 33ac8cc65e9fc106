// The route table's matching and the shared body-model refusals.
#include "dashboard/api_route.h"

#include <gtest/gtest.h>

#include "dashboard/body_model.h"

namespace kiv::dashboard {
namespace {

ApiReply named(std::string name) { return {200, "text/plain", std::move(name), {}}; }

// The pending path fits both GET patterns, so the one added first must win. A path that is known
// under another method gives wrong_method, and a path that fits no pattern gives none. A parameter
// covers one segment: "abc" fits {hold_id}, "a/b" does not.
TEST(RouteTable, FixedPathsAddedFirstWinAndOtherMethodsAnswer405) {
    RouteTable table;
    table.add("GET", "/api/check/pending", [](const ApiRequest&) { return named("pending"); });
    table.add("GET", "/api/check/{hold_id}", [](const ApiRequest&) { return named("one"); });
    table.add("POST", "/api/rules", [](const ApiRequest&) { return named("add"); });
    table.add("DELETE", "/api/rules/{domain}", [](const ApiRequest&) { return named("del"); });

    struct Case {
        const char* method;
        const char* path;
        RouteTable::Found found;
        const char* body;
    };
    const Case cases[] = {
        {"GET", "/api/check/pending", RouteTable::Found::route, "pending"},
        {"GET", "/api/check/abc", RouteTable::Found::route, "one"},
        {"POST", "/api/check/abc", RouteTable::Found::wrong_method, ""},
        {"GET", "/api/rules", RouteTable::Found::wrong_method, ""},
        {"DELETE", "/api/rules/example.com", RouteTable::Found::route, "del"},
        {"GET", "/api/nothing", RouteTable::Found::none, ""},
        {"GET", "/api/check/a/b", RouteTable::Found::none, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const RouteTable::Match match = table.find(c.method, c.path);
        ASSERT_EQ(match.found, c.found);
        if (match.found == RouteTable::Found::route) {
            EXPECT_EQ((*match.handler)({}).body, c.body);
        }
    }
    EXPECT_EQ(table.find("GET", "/api/check/h-1").params.at("hold_id"), "h-1");
}

// Each read that fails adds an entry and reading goes on, so the entries follow the order of the
// calls: domain, minutes, on, reason. The unread member "extra" is no failure, which keeps the
// count at 4.
TEST(BodyReader, RefusesWith422AndOneEntryPerFailingField) {
    BodyReader body(R"({"domain": "", "minutes": "x", "extra": 1, "on": "maybe"})");
    body.text("domain", {.min = 1, .max = 253});
    body.whole_or("minutes", 10);
    body.flag_or("on", false);
    body.text("reason");
    ASSERT_FALSE(body.ok());
    const ApiReply reply = body.refusal();
    EXPECT_EQ(reply.status, 422);
    const Json detail = parse_json(reply.body)->at("detail");
    ASSERT_EQ(detail.size(), 4u);
    EXPECT_EQ(detail[0]["loc"], Json::array({"body", "domain"}));
    EXPECT_EQ(detail[3]["msg"], "Field required");
}

// The limit counts characters, not bytes: "exämple.com" is 11 characters but 12 bytes in UTF-8,
// and still fits a maximum of 11. A null note counts as absent and gives the fallback.
TEST(BodyReader, ReadsFieldsWithinTheirLimitsAndFallsBackOnAbsentOnes) {
    BodyReader body(R"({"domain": "ex\u00e4mple.com", "minutes": 30, "on": true, "note": null})");
    EXPECT_EQ(body.text("domain", {.min = 1, .max = 11}), "ex\xc3\xa4mple.com");
    EXPECT_EQ(body.whole_or("minutes", 10, {.min = 1, .max = 60}), 30);
    EXPECT_TRUE(body.flag("on"));
    EXPECT_EQ(body.text_or("note", "none"), "none");
    EXPECT_TRUE(body.ok());

    for (const char* bad : {"", "[1]", "not json", "\"text\""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(BodyReader(bad).ok());
    }
    // The second argument lets an empty body pass, for routes whose body is optional.
    EXPECT_TRUE(BodyReader("", true).ok());
}

// A value is judged when it is read: "hours" holds "abc" from the start, yet the reader stays ok
// until whole_or asks for it as a number.
TEST(QueryReader, RefusesAValueOfTheWrongType) {
    ApiRequest request;
    request.query = {{"limit", "25"}, {"hours", "abc"}, {"ai", "true"}};
    QueryReader query(request);
    EXPECT_EQ(query.whole_or("limit", 100), 25);
    EXPECT_TRUE(query.flag_or("ai", false));
    EXPECT_EQ(query.whole_or("offset", 0), 0);
    EXPECT_TRUE(query.ok());
    query.whole_or("hours", 24);
    EXPECT_FALSE(query.ok());
    EXPECT_EQ(query.refusal().status, 422);
}

}  // namespace
}  // namespace kiv::dashboard
