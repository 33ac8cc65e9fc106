// Each producer's facts become the same details object the event store wrote before they were
// typed: the keys in the producer's order, and the row text in events.db byte for byte, since the
// seal chain hashes the stored rows.
#include "core/flow/flow_event.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json_writer.h"
#include "core/engine/flow_wiring.h"
#include "core/persist/event_store_support.h"

namespace kiv::flow {
namespace {

// One set of facts with its two expected spellings. The reply writer keeps the producer's key
// order, while the stored row has its keys sorted: a cloaked block is written as query_type,
// cloaked_as, hide but stored as cloaked_as, hide, query_type.
struct Case {
    const char* kind;
    std::string event_type;
    FlowDetails details;
    std::string ordered;  // the object in the producer's key order
    std::string stored;   // the details column of its row
};

// This text goes into the facts and, unescaped, into the expected JSON. A double quote or
// backslash added here would have to be escaped in the expected strings.
const std::string PX_WHY =
    "Px tried to open a tracking address (px.example) from this page. Kiv blocked that name "
    "lookup so the tracker couldn't load or send data from this PC.";
const std::string SHOP_WHY =
    "A tracker was using the name metrics.shop.example to hide. Kiv blocked the lookup so it "
    "couldn't load or phone home from this PC.";

// Optional parts appear both present and absent. A missing cloak, wording, url or port leaves its
// keys out, but a missing reason in a hold or a pause is written as null. Setting bare gives
// "block_page": false, and a pause adds "paused": true while the event type stays PROXY_BLOCK. No
// details at all become null in a reply but an empty object in the row.
std::vector<Case> cases() {
    return {
        {"dns block", DNS_BLOCK, DnsFacts{.query_type = 1}, R"({"query_type": 1})",
         R"({"query_type": 1})"},
        {"dns block, cloaked", DNS_BLOCK,
         DnsFacts{.query_type = 1, .cloak = DnsCloak{"t.tracker.example", "cname_hide"}},
         R"({"query_type": 1, "cloaked_as": "t.tracker.example", "hide": "cname_hide"})",
         R"({"cloaked_as": "t.tracker.example", "hide": "cname_hide", "query_type": 1})"},
        {"dns block, worded", DNS_BLOCK,
         DnsFacts{.query_type = 28, .words = SoftWords{"Stopped Px.", PX_WHY, "Stopped Px."}},
         R"({"query_type": 28, "soft_what": "Stopped Px.", "soft_why": ")" + PX_WHY +
             R"(", "soft_line": "Stopped Px."})",
         R"({"query_type": 28, "soft_line": "Stopped Px.", "soft_what": "Stopped Px.", )"
         R"("soft_why": ")" +
             PX_WHY + R"("})"},
        {"dns block, cloaked and worded", DNS_BLOCK,
         DnsFacts{.query_type = 1,
                  .cloak = DnsCloak{"px.example", "cname_hide"},
                  .words = SoftWords{"Stopped a tracker hiding as Shop.", SHOP_WHY,
                                     "Stopped a tracker hiding as Shop."}},
         R"({"query_type": 1, "cloaked_as": "px.example", "hide": "cname_hide", )"
         R"("soft_what": "Stopped a tracker hiding as Shop.", "soft_why": ")" +
             SHOP_WHY + R"(", "soft_line": "Stopped a tracker hiding as Shop."})",
         R"({"cloaked_as": "px.example", "hide": "cname_hide", "query_type": 1, )"
         R"("soft_line": "Stopped a tracker hiding as Shop.", )"
         R"("soft_what": "Stopped a tracker hiding as Shop.", "soft_why": ")" +
             SHOP_WHY + R"("})"},
        {"dns allow", DNS_ALLOW,
         DnsFacts{.query_type = 1,
                  .words = SoftWords{"Kiv let shop.example load.", "It didn't look like a tracker.",
                                     "Kiv let shop.example load."}},
         R"({"query_type": 1, "soft_what": "Kiv let shop.example load.", )"
         R"("soft_why": "It didn't look like a tracker.", "soft_line": "Kiv let shop.example load."})",
         R"({"query_type": 1, "soft_line": "Kiv let shop.example load.", )"
         R"("soft_what": "Kiv let shop.example load.", "soft_why": "It didn't look like a tracker."})"},
        {"hold pause", HOLD_PAUSE, HoldPauseFacts{.query_type = 1, .reason = "rush"},
         R"({"query_type": 1, "reason": "rush"})", R"({"query_type": 1, "reason": "rush"})"},
        {"hold pause, no reason", HOLD_PAUSE, HoldPauseFacts{.query_type = 65},
         R"({"query_type": 65, "reason": null})", R"({"query_type": 65, "reason": null})"},
        {"proxy block, plain", PROXY_BLOCK,
         ProxyFacts{.method = "GET", .url = "http://evil.example/p/a"},
         R"({"method": "GET", "url": "http://evil.example/p/a"})",
         R"({"method": "GET", "url": "http://evil.example/p/a"})"},
        {"proxy block, tunnel", PROXY_BLOCK,
         ProxyFacts{.method = "CONNECT", .port = 443, .bare = true},
         R"({"method": "CONNECT", "port": 443, "block_page": false})",
         R"({"block_page": false, "method": "CONNECT", "port": 443})"},
        {"proxy pause, plain", PROXY_BLOCK,
         ProxyFacts{
             .method = "GET", .url = "http://rushed.example/", .pause = ProxyPause{"money_rush"}},
         R"({"method": "GET", "url": "http://rushed.example/", "reason": "money_rush", "paused": true})",
         R"({"method": "GET", "paused": true, "reason": "money_rush", "url": "http://rushed.example/"})"},
        {"proxy pause, tunnel, no reason", PROXY_BLOCK,
         ProxyFacts{.method = "CONNECT", .port = 33891, .pause = ProxyPause{}},
         R"({"method": "CONNECT", "port": 33891, "reason": null, "paused": true})",
         R"({"method": "CONNECT", "paused": true, "port": 33891, "reason": null})"},
        {"connection scan", PROXY_BLOCK, ScanFinding{"miner.exe"},
         R"({"source": "feeder_map", "process": "miner.exe"})",
         R"({"process": "miner.exe", "source": "feeder_map"})"},
        {"none", DEVICE_USE, std::monostate{}, "null", "{}"},
    };
}

// Reads the column with a query of its own instead of asking the store, so the comparison is with
// the text in the table. A missing row gives "(no row)", which equals none of the expected texts,
// so a lost event shows up as a plain mismatch under its case name.
std::string stored_details(const std::string& domain) {
    SQLite::Database db = test::raw_db();
    SQLite::Statement query(db, "SELECT details FROM events WHERE domain = ?");
    query.bind(1, domain);
    return query.executeStep() ? query.getColumn(0).getString() : std::string("(no row)");
}

TEST(FlowEvent, EachKindKeepsTheDetailsTheStoreWrote) {
    auto store = std::make_shared<persist::EventStore>(14, 3600.0, 2000);
    ASSERT_TRUE(store->connect().get());
    // Events enter through the flow parts, as a producer's would, so the step from typed details
    // to a row is tested too. Storing needs just the event store; the other two parts can be null.
    core::DefaultFlowParts parts(nullptr, store, nullptr);
    const std::vector<Case> all = cases();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Case& c = all[i];
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(write_json(to_json(c.details), REPLY_JSON), c.ordered);
        // The index makes a separate domain for each case, k0.example, k1.example and so on. Many
        // cases share an event type, so the domain is what finds the right row again.
        parts.store_event({c.event_type, "k" + std::to_string(i) + ".example", "tracker",
                           "127.0.0.1", c.details});
    }
    // The rows are read in a second loop because they have to be written first. Waiting on the
    // flush makes sure of that; a read straight after store_event could come too early.
    store->flush().get();
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].kind);
        EXPECT_EQ(stored_details("k" + std::to_string(i) + ".example"), all[i].stored);
    }
    // Waits for the close to finish before the store and the parts that share it go out of scope.
    store->close().get();
}

}  // namespace
}  // namespace kiv::flow
