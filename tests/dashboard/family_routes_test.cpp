// The family routes over real HTTP with the API token and the real state file: the card, its
// settings with null fields left alone, the codeword that only the current one changes, and
// bodies of the wrong shape refused before anything is saved.
#include "dashboard/family_routes.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/moment/hold/family_card.h"
#include "core/persist/app_state.h"
#include "core/persist/family_secrets.h"
#include "core/persist/loopback.h"
#include "support/log_capture.h"
#include "support/running_api.h"

namespace kiv::test {
namespace {

// Returns the raw text of the state file, which the tests search for words that must not be stored
// in the clear. The tests post over HTTP, then compare three views: the answer, the stored value
// read through persist, and this text. A missing file reads as empty and so contains nothing,
// which is why a search means something only after a save has been answered with 200. Each refusal
// is followed by a look at what was stored before, to show that it is unchanged.
std::string state_file_text() {
    std::ifstream in(persist::state_path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The client is made from the running server in its initializer, so api_ must stay declared before
// client_. The reverse order of destruction then drops the client first.
class FamilyRoutes : public testing::Test {
protected:
    ApiAnswer post(const std::string& target, const Json& body) {
        return client_->post(target, body.dump());
    }

    RunningApi api_;
    std::unique_ptr<ApiClient> client_ = api_.client(true);
};

TEST_F(FamilyRoutes, SettingsAreSavedWithNullFieldsLeftAlone) {
    const Json card = client_->get("/api/family").json();
    EXPECT_EQ(card["ok"], true);
    EXPECT_EQ(card["codeword_set"], false);
    EXPECT_EQ(card["contacts"], Json::array());

    // The explicit Json::array keeps the single contact a list of one row, as nested braces alone
    // could be taken for an object.
    const ApiAnswer saved = post(
        "/api/family", {{"contacts", Json::array({{{"name", "Ana"}, {"phone", "+1 555 0100"}}})},
                        {"rule", "Call before paying"},
                        {"help_mode", "message_paid"},
                        {"message_fee_usd", 500}});
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(saved.json()["ok"], true);
    // A fee of 500 is pulled down to 100 and saved, not refused. Only a value of the wrong type,
    // such as "lots" below, gets a 422.
    EXPECT_EQ(saved.json()["message_fee_usd"], 100) << "held to 0..100";
    EXPECT_EQ(saved.json()["contacts"][0]["name"], "Ana");
    EXPECT_EQ(state_file_text().find("555 0100"), std::string::npos) << "sealed at rest";

    // Null means keep for these fields, so the values of the earlier save must come back. The
    // codeword route differs: there a null asks for the codeword to be cleared.
    const ApiAnswer nulls = post("/api/family", {{"contacts", nullptr},
                                                 {"rule", nullptr},
                                                 {"help_mode", nullptr},
                                                 {"message_fee_usd", nullptr},
                                                 {"codeword", nullptr}});
    ASSERT_EQ(nulls.status, 200) << nulls.body;
    EXPECT_EQ(nulls.json()["rule"], "Call before paying");
    EXPECT_EQ(nulls.json()["help_mode"], "message_paid");
    EXPECT_EQ(nulls.json()["contacts"].size(), 1u);

    const struct {
        const char* name;
        Json body;
    } wrong[] = {
        {"contacts not a list", {{"contacts", "Ana"}}},
        {"too many contact rows", {{"contacts", Json::array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})}}},
        {"fee not a whole number", {{"message_fee_usd", "lots"}}},
        {"rule not text", {{"rule", 5}}},
        {"codeword past its bound", {{"codeword", std::string(257, 'c')}}},
        {"no object", Json::array()},
    };
    for (const auto& c : wrong) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(post("/api/family", c.body).status, 422);
    }
    // The rule is still the first one after all the refused bodies, including the one that sent
    // the number 5 for it.
    EXPECT_EQ(client_->get("/api/family").json()["rule"], "Call before paying");
    EXPECT_EQ(persist::guard_for("/api/family/codeword").rate_limit, 40u);
}

TEST_F(FamilyRoutes, TheCodewordChangesOnlyWithTheCurrentOneAndIsNeverLogged) {
    const std::string first = "Blue Heron 42";
    // The capture starts before the first codeword is posted, so it spans setting, refusing,
    // changing and clearing.
    LogCapture logs;
    const ApiAnswer set = post("/api/family/codeword", {{"codeword", first}});
    ASSERT_EQ(set.status, 200) << set.body;
    EXPECT_EQ(set.json()["codeword_set"], true);
    EXPECT_EQ(state_file_text().find(first), std::string::npos) << "sealed at rest";

    // The first codeword needed no current one, but from now on each change does, on either route.
    // "Blue" is the start of "Blue Heron 42" and is refused, so a partial match is not enough.
    // Clearing is held to the same rule as changing.
    const struct {
        const char* name;
        const char* target;
        Json body;
    } refused[] = {
        {"no current codeword", "/api/family/codeword", {{"codeword", "Red Fox"}}},
        {"a wrong one", "/api/family", {{"codeword", "Red Fox"}, {"current_codeword", "Blue"}}},
        {"clearing with a null codeword", "/api/family/codeword", {{"codeword", nullptr}}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const ApiAnswer answer = post(c.target, c.body);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.json(), (Json{{"detail", std::string(moment::CODEWORD_MISMATCH_LINE)}}));
        // Checked after each case, so the next one starts from the same stored codeword.
        EXPECT_EQ(persist::family_codeword().word, first);
    }

    ASSERT_EQ(post("/api/family", {{"codeword", "Red Fox"}, {"current_codeword", first}}).status,
              200);
    EXPECT_EQ(persist::family_codeword().word, "Red Fox");
    const ApiAnswer cleared =
        post("/api/family/codeword", {{"codeword", nullptr}, {"current_codeword", "Red Fox"}});
    ASSERT_EQ(cleared.status, 200) << cleared.body;
    EXPECT_EQ(cleared.json()["codeword_set"], false) << "a null codeword clears it";
    // Both words were sent as the new and as the current codeword, so neither field may reach the
    // log.
    EXPECT_FALSE(logs.contains(first));
    EXPECT_FALSE(logs.contains("Red Fox"));
}

}  // namespace
}  // namespace kiv::test
