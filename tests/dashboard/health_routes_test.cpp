// The health answer over real HTTP from a caller without the token: which parts are bound, the
// listening probes the watchdog shares (a probe that fails counts as down), and the person's
// stored acknowledgement, field by field in the answer's order.
#include "dashboard/health_routes.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/persist/app_state.h"
#include "core/persist/event_store_support.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/protection/kiv_health.h"
#include "support/json_keys.h"
#include "support/running_api.h"

namespace kiv::dashboard {
namespace {

// One table of cases drives a single round trip: each case stores an acknowledgement, binds a pair
// of probes, starts an API over the chosen parts and reads the answer as a caller without
// credentials. The stored state and the bound probes live outside the API object, so they are set
// before the request and the probes are cleared at the end. This list is compared with the body's
// keys as a sequence, so a renamed, added, missing or moved field fails every case.
const std::vector<std::string> FIELDS = {"ok",
                                         "product",
                                         "engine",
                                         "event_store",
                                         "blocklist",
                                         "dns",
                                         "proxy",
                                         "browser_protection",
                                         "privacy_acknowledged",
                                         "quiet_mode",
                                         "pending_holds",
                                         "dns_listening",
                                         "proxy_listening",
                                         "watching",
                                         "lists_healthy",
                                         "refresh_failed"};

TEST(HealthRoutes, AnswersWithoutTheTokenFromWhatIsBoundAndTheSharedProbes) {
    // One store and one list manager serve the whole table; a case only decides whether its API
    // gets to share them.
    const std::shared_ptr<persist::EventStore> store(test::open_store(14));
    ASSERT_TRUE(store);
    const auto lists = std::make_shared<trackers::BlocklistManager>(Json::object());
    const trackers::ListeningProbe up = [] { return true; };
    // A lambda that only throws would deduce void, so the bool return type has to be written out.
    const trackers::ListeningProbe fails = []() -> bool { throw std::runtime_error("gone"); };

    struct Case {
        const char* name;
        bool bound;
        trackers::ListeningProbe dns;
        trackers::ListeningProbe proxy;
        Json acknowledged;  // as stored
        Json expected;      // the fields that differ between the cases
    };
    // Bound and listening are separate facts: the second case has a DNS probe answering true, yet
    // "dns" stays false because no DNS part is handed over. List health also turns on binding:
    // with no manager it reads healthy, while a manager built from an empty object reads unhealthy
    // with a failed refresh.
    const std::vector<Case> cases = {
        {"nothing bound",
         false,
         {},
         {},
         nullptr,
         {{"event_store", false},
          {"blocklist", false},
          {"dns", false},
          {"proxy", false},
          {"privacy_acknowledged", false},
          {"dns_listening", false},
          {"proxy_listening", false},
          {"lists_healthy", true},
          {"refresh_failed", false}}},
        {"bound, the proxy probe failing",
         true,
         up,
         fails,
         true,
         {{"event_store", true},
          {"blocklist", true},
          {"dns", false},
          {"proxy", false},
          {"privacy_acknowledged", true},
          {"dns_listening", true},
          {"proxy_listening", false},
          {"lists_healthy", false},
          {"refresh_failed", true}}},
        {"an acknowledgement that is not a boolean",
         false,
         up,
         up,
         "yes",
         {{"privacy_acknowledged", false}, {"dns_listening", true}, {"proxy_listening", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written before the request because the answer reads the stored value; the text "yes"
        // must come out as false, not as a truthy value.
        persist::save_state({{"privacy_notice_acknowledged", c.acknowledged}});
        trackers::bind_health(c.dns, c.proxy);
        ApiParts parts;
        // An unbound case leaves the parts empty, which is what turns event_store and blocklist
        // false.
        if (c.bound) {
            parts.store = store;
            parts.blocklist = lists;
        }
        test::RunningApi api({.parts = std::move(parts)});
        const test::ApiAnswer answer = api.client(false)->get("/api/health");
        ASSERT_EQ(answer.status, 200) << answer.body;
        const Json body = answer.json();
        EXPECT_EQ(test::keys_of(body), FIELDS);
        EXPECT_EQ(body["ok"], true);
        EXPECT_EQ(body["product"], "Kiv");
        EXPECT_EQ(body["engine"], "Kiv engine");
        EXPECT_EQ(body["quiet_mode"], "soft");
        EXPECT_EQ(body["pending_holds"], 0);
        // Not pointed at Kiv, so not watching whatever listens.
        EXPECT_EQ(body["watching"], false);
        EXPECT_TRUE(body["browser_protection"].contains("enabled"));
        // Only the keys a case lists are compared, so the third case checks three fields and
        // leaves the rest open.
        for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(body[key], value) << key;
    }
    // The probes outlive each API object, so they are emptied here to keep later tests in the
    // process from inheriting them.
    trackers::bind_health({}, {});
    store->close().get();
}

}  // namespace
}  // namespace kiv::dashboard
