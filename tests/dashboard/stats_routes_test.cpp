// The stats, events, alerts, chart and explainer routes through a route table, with a real event
// store on the test's own SQLite file and a real list manager.
#include "dashboard/stats_routes.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json_writer.h"
#include "core/persist/event_store_support.h"
#include "core/persist/plain_language.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "dashboard/api_parts.h"
#include "support/fake_clock.h"
#include "support/fake_model_tool.h"
#include "support/json_keys.h"

namespace kiv::dashboard {
namespace {

using test::NOON;
using Rows = std::vector<int>;

// These tests run the route handlers in the test's own thread, without a server: call looks a path
// up in the route table and invokes what it finds. Events go in through offer, which moves the
// fake clock to the event's time, and reach the SQLite file by a flush or by a route's own read.
// Handlers take the store, the blocklist manager and the settings from the latest bind, so a test
// can bind again midway and keep the same table. Tests that seed a past stretch set the clock back
// to NOON before they read, because windows and today's counts follow the clock.
constexpr double MIDNIGHT = NOON - 43200.0;
constexpr int SEEDED_ROWS = 10000;
// Row 10000 falls exactly on NOON and row 1 is 99990 seconds earlier, about 27.8 hours, so the
// seed covers more than one day.
constexpr double SEED_START = NOON - SEEDED_ROWS * 10.0;  // row i at SEED_START + 10 i
// Rows of the seeded store whose wording holds the rare word: two far beyond the newest 400.
const std::vector<int> RARE_ROWS = {3, 4, 9995};

bool is_rare(int row) {
    return std::find(RARE_ROWS.begin(), RARE_ROWS.end(), row) != RARE_ROWS.end();
}

// The row number is the only run of digits in the name, which lets event_rows read it back from an
// answer.
std::string host_of(int row) { return "host" + std::to_string(row) + ".example"; }

// Each test gets a fresh fixture. The clock member is built at NOON before SetUp opens the store,
// so the store starts on fake time.
class StatsRoutes : public ::testing::Test {
protected:
    void SetUp() override {
        // UTC makes the local day begin at MIDNIGHT, which the tests of today's counts rely on.
        test::use_utc();
        store_ = std::shared_ptr<persist::EventStore>(test::open_store(3650, 20000));
        // A fatal failure here ends SetUp and skips the test body, but TearDown still runs.
        ASSERT_TRUE(store_);
        blocklist_ = std::make_shared<trackers::BlocklistManager>(Json::object());
        bind(Json::object());
        add_stats_routes(table_);
    }
    void TearDown() override {
        // The pointer is null when SetUp stopped at its assertion. Waiting on the future lets the
        // close finish before the fixture goes away.
        if (store_) store_->close().get();
    }

    // The parts start out empty on every call, so a collaborator left out is absent for the
    // handlers even if an earlier bind supplied it. The routes need not be added again.
    void bind(Json config, bool with_store = true, bool with_blocklist = true) {
        ApiParts parts;
        parts.config = std::make_shared<const core::EngineConfig>(std::move(config));
        if (with_store) parts.store = store_;
        if (with_blocklist) parts.blocklist = blocklist_;
        bind_parts(std::move(parts));
    }

    // Offers the event at `at` and leaves the clock there.
    void offer(double at, const char* type, const std::string& domain, const char* category,
               const Json& details = Json()) {
        // The store's offer takes no time argument, so the clock must be set first for the row to
        // carry the intended time.
        clock_.set(at);
        store_->offer(type, domain, category, "", details);
    }

    // SEEDED_ROWS tracker blocks through the store's own path, ten seconds apart.
    void seed_store() {
        for (int row = 1; row <= SEEDED_ROWS; ++row) {
            offer(SEED_START + 10.0 * row, "dns_block", host_of(row), "tracker",
                  is_rare(row) ? Json{{"line", "A RareWidget helper"}} : Json());
            // Flushing every 2000 rows keeps the queue from growing to the whole seed. Since 10000
            // is a multiple of 2000, the flush after the loop matters only if SEEDED_ROWS becomes
            // a number that is not.
            if (row % 2000 == 0) store_->flush().get();
        }
        store_->flush().get();
        clock_.set(NOON);
    }

    // A fatal assertion cannot be used in a function that returns a value, so a missing route is
    // recorded as a failure and an empty reply is returned before the handler pointer is followed.
    ApiReply call(const std::string& method, const std::string& path,
                  std::vector<std::pair<std::string, std::string>> query = {}) {
        const RouteTable::Match match = table_.find(method, path);
        EXPECT_EQ(match.found, RouteTable::Found::route) << path;
        if (match.found != RouteTable::Found::route) return {};
        ApiRequest request;
        request.method = method;
        request.path = path;
        request.query = std::move(query);
        return (*match.handler)(request);
    }

    // For paths that should answer 200; a test expecting another status uses call. A body that
    // does not parse becomes a null Json.
    Json get(const std::string& path, std::vector<std::pair<std::string, std::string>> query = {}) {
        const ApiReply reply = call("GET", path, std::move(query));
        EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
        return parse_json(reply.body).value_or(Json());
    }

    // The ids of the answer's events, in their order.
    std::vector<int> event_rows(std::vector<std::pair<std::string, std::string>> query) {
        std::vector<int> rows;
        const Json answer = get("/api/events", std::move(query));
        for (const Json& event : answer["events"]) {
            const std::string domain = event["domain"];
            // For host9995.example the first digit is at index 4, and stoi reads from there up to
            // the dot, giving 9995. A domain without a digit would make substr throw, so this
            // helper suits only numbered hosts.
            const std::size_t digits = domain.find_first_of("0123456789");
            rows.push_back(std::stoi(domain.substr(digits)));
        }
        return rows;
    }

    test::FakeClock clock_{NOON};
    std::shared_ptr<persist::EventStore> store_;
    std::shared_ptr<trackers::BlocklistManager> blocklist_;
    RouteTable table_;
};

TEST_F(StatsRoutes, EventsSearchFindsOldMatchesAndPagesOverTheMatches) {
    seed_store();
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> query;
        Rows rows;
    };
    // Row 10 lies between the rare rows 4 and 9995, so a window ending there keeps rows 4 and 3.
    // The same bound given as the start, with 0 as the end, must be turned round to give those
    // same rows.
    const std::string at_row_10 = std::to_string(SEED_START + 100.0);
    // Matches come newest first, whatever the needle's case or outer spaces. Limit and offset
    // count matches, not stored rows: of the three matches, offset 2 leaves only row 3.
    const Case cases[] = {
        {"every match, old ones too", {{"q", "  RareWidget "}}, {9995, 4, 3}},
        {"a misspelt word", {{"q", "rarewidgit"}}, {9995, 4, 3}},
        {"the first page of matches", {{"q", "rarewidget"}, {"limit", "2"}}, {9995, 4}},
        {"the next page of matches", {{"q", "rarewidget"}, {"limit", "2"}, {"offset", "2"}}, {3}},
        {"matches in a window", {{"q", "rarewidget"}, {"until", at_row_10}}, {4, 3}},
        {"a window the wrong way round",
         {{"q", "rarewidget"}, {"since", at_row_10}, {"until", "0"}},
         {4, 3}},
        {"a needle nothing matches", {{"q", "zzqqxxvv"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(event_rows(c.query), c.rows);
    }

    const Json answer = get("/api/events", {{"q", "rarewidget"}, {"since", "1e12"}});
    EXPECT_EQ(answer["events"].size(), 0u);  // a far future start is a day ahead at most
    // The answer reports the window that was used, not the one asked for: 1e12 comes back as one
    // day after the clock's NOON. An end that was not given stays null.
    EXPECT_EQ(answer["since"], NOON + 86400.0);
    EXPECT_TRUE(answer["until"].is_null());
    EXPECT_EQ(test::keys_of(answer),
              (std::vector<std::string>{"events", "seal", "q", "since", "until"}));
    EXPECT_EQ(answer["seal"]["status"], "sealed");

    // The echoed needle is in lower case and cut to 120 characters, so 200 capitals come back as
    // 120 small letters.
    const std::string long_needle(200, 'R');
    EXPECT_EQ(get("/api/events", {{"q", long_needle}})["q"], std::string(120, 'r'));
}

TEST_F(StatsRoutes, EventsWindowAndPagingWithoutSearch) {
    seed_store();
    Rows newest;
    // Without a limit the answer holds the newest 50 rows, here 10000 down to 9951.
    for (int row = SEEDED_ROWS; row > SEEDED_ROWS - 50; --row) newest.push_back(row);
    EXPECT_EQ(event_rows({}), newest);

    Rows page;
    // Offset 100 skips rows 10000 to 9901, so the page runs from 9900 down to 9801.
    for (int row = SEEDED_ROWS - 100; row > SEEDED_ROWS - 200; --row) page.push_back(row);
    EXPECT_EQ(event_rows({{"limit", "100"}, {"offset", "100"}}), page);

    // A window without search text reads at least 400 rows, whatever the limit.
    const std::string since = std::to_string(SEED_START + 10.0 * 9000);
    // The window from row 9000 holds 1001 rows. The limit of 10 is raised to 400, and the newest
    // are kept: 10000 down to 9601.
    const Rows windowed = event_rows({{"limit", "10"}, {"since", since}});
    ASSERT_EQ(windowed.size(), 400u);
    EXPECT_EQ(windowed.front(), SEEDED_ROWS);
    EXPECT_EQ(windowed.back(), SEEDED_ROWS - 399);

    const std::string until = std::to_string(SEED_START + 10.0 * 20);
    // The start is row 20 and the end is row 18, the wrong way round. The bounds are swapped and
    // both ends belong to the window, so three rows come back.
    EXPECT_EQ(event_rows({{"since", until}, {"until", std::to_string(SEED_START + 10.0 * 18)}}),
              (Rows{20, 19, 18}));
}

TEST_F(StatsRoutes, HostileNumbersAreClampedToTheirRanges) {
    // 1200 different hosts are more than the cap of 1000, so a clamped limit shows as exactly 1000
    // rows, for single events as well as for sites.
    for (int row = 1; row <= 1200; ++row)
        offer(NOON - 3600.0 + row, "dns_block", host_of(row), "tracker");
    offer(NOON - 10.0, "anomaly_flag", "odd.example", "anomaly");
    store_->flush().get();
    clock_.set(NOON);

    struct Case {
        const char* path;
        std::vector<std::pair<std::string, std::string>> query;
        const char* list;
        std::size_t rows;
    };
    // A negative limit becomes 0 and a negative offset counts as 0, while an offset past the end
    // gives an empty list. The flags list stays at 1 under the largest 64-bit limit because only
    // one anomaly is stored.
    const Case cases[] = {
        {"/api/events", {{"limit", "-1"}}, "events", 0},
        {"/api/events", {{"limit", "99999999999"}}, "events", 1000},
        {"/api/events", {{"limit", "5"}, {"offset", "-100"}}, "events", 5},
        {"/api/events", {{"offset", "999999999999"}}, "events", 0},
        {"/api/events", {{"q", "host"}, {"limit", "-7"}}, "events", 0},
        {"/api/events", {{"q", "host"}, {"limit", "5000"}}, "events", 1000},
        {"/api/flags", {{"limit", "-1"}}, "flags", 0},
        {"/api/flags", {{"limit", "9223372036854775807"}}, "flags", 1},
        {"/api/top-domains", {{"limit", "-3"}}, "domains", 0},
        {"/api/top-domains", {{"limit", "1000000"}}, "domains", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.query.front().first + "=" +
                     c.query.front().second);
        EXPECT_EQ(get(c.path, c.query)[c.list].size(), c.rows);
    }

    struct Hours {
        const char* asked;
        int used;
    };
    // Zero hours means the default of 24, negative values rise to 1, and the top is 744, which is
    // 31 days. The lowest 64-bit integer has to be clamped without overflowing.
    for (const Hours& h : {Hours{"0", 24}, Hours{"1000", 744}, Hours{"-5", 1}, Hours{"3", 3},
                           Hours{"-9223372036854775808", 1}}) {
        SCOPED_TRACE(h.asked);
        EXPECT_EQ(get("/api/chart-data", {{"hours", h.asked}})["hours"], h.used);
    }
    EXPECT_EQ(get("/api/chart-data")["hours"], 24);
    // Clamping is for whole numbers only: text, or a fraction such as 1.5, is refused with 422.
    EXPECT_EQ(call("GET", "/api/events", {{"limit", "ten"}}).status, 422);
    EXPECT_EQ(call("GET", "/api/chart-data", {{"hours", "1.5"}}).status, 422);
}

TEST_F(StatsRoutes, TodaysCountsKeepTheirOrderAndCountMinersAsMalware) {
    // One minute before midnight belongs to the day before, so this row must not appear in any
    // count below.
    offer(MIDNIGHT - 60.0, "dns_block", "yesterday.example", "tracker");
    offer(MIDNIGHT + 60.0, "dns_block", "t1.example", "tracker");
    offer(MIDNIGHT + 61.0, "proxy_block", "ads.example", "ad");
    for (int i = 0; i < 3; ++i)
        offer(MIDNIGHT + 100.0 + i, "dns_block", "mine" + std::to_string(i) + ".example", "miner");
    for (int i = 0; i < 2; ++i)
        offer(MIDNIGHT + 200.0 + i, "dns_block", "bad" + std::to_string(i) + ".example", "malware");
    offer(MIDNIGHT + 300.0, "anomaly_flag", "odd.example", "anomaly");
    offer(MIDNIGHT + 301.0, "dns_block", "mine.example", "custom");
    store_->flush().get();
    clock_.set(NOON);

    const Json stats = get("/api/stats");
    // The keys are compared as a vector, so their order in the answer is checked along with their
    // names.
    EXPECT_EQ(test::keys_of(stats),
              (std::vector<std::string>{"quiet_clears", "trackers_blocked", "malware_blocked",
                                        "miners_blocked", "malware_quiet", "anomalies_flagged",
                                        "custom_blocked", "avg_dns_latency", "dns_queries_total",
                                        "dns_queries_blocked", "blocklist", "protects"}));
    // The two are t1.example and ads.example: trackers and ads share this count, whether blocked
    // by DNS or by the proxy.
    EXPECT_EQ(stats["quiet_clears"], 2);
    EXPECT_EQ(stats["trackers_blocked"], 0);
    // Three miner rows and two malware rows add up to 5.
    EXPECT_EQ(stats["malware_quiet"], 5);
    EXPECT_EQ(stats["anomalies_flagged"], 1);
    EXPECT_EQ(stats["custom_blocked"], 1);
    EXPECT_TRUE(stats["avg_dns_latency"].is_number_float());  // no DNS server: 0.0
    EXPECT_EQ(stats["avg_dns_latency"], 0.0);
    EXPECT_EQ(stats["dns_queries_total"], 0);
    EXPECT_EQ(stats["blocklist"], blocklist_->get_stats().to_json());
    // The comparison is on the written text, so key order and spacing must match as well as the
    // values.
    EXPECT_EQ(
        write_json(stats["protects"], REPLY_JSON),
        R"({"outbound_trackers": true, "outbound_malware_c2": true, )"
        R"("outbound_cryptominers": true, "desktop_alerts": ["malware", "miner", "anomaly"]})");
}

// Each stored row moves at most one of today's counts, by one; the person's own lines move none,
// though their category names one.
TEST_F(StatsRoutes, EachKindOfRowMovesOneCountOnceOrNone) {
    const char* const COUNTS[] = {"quiet_clears", "malware_quiet", "anomalies_flagged",
                                  "custom_blocked"};
    const struct {
        const char* type;
        const char* category;
        const char* moves;  // nullptr: no count moves
    } cases[] = {
        {"dns_block", "tracker", "quiet_clears"},
        {"proxy_block", "ad", "quiet_clears"},
        {"dns_block", "malware", "malware_quiet"},
        {"proxy_block", "miner", "malware_quiet"},
        {"anomaly_flag", "anomaly", "anomalies_flagged"},
        {"dns_block", "custom", "custom_blocked"},
        {"proxy_block", "custom", "custom_blocked"},
        {"user_block", "custom", nullptr},  // a rule added is not a block
        {"user_change", "user", nullptr},
        {"user_change", "custom", nullptr},
        {"quiet_clear", "tracker", "quiet_clears"},  // stands for the tracker rows it cleared
        {"kiv_learn", "learn", nullptr},
        {"dns_allow", "browse", nullptr},
    };
    // The first offer moves the clock from noon back to just after midnight. Thirteen cases a
    // minute apart end at MIDNIGHT + 780, still within the same day.
    double at = MIDNIGHT + 60.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.category);
        // Rows from earlier cases stay in the store, so a case is judged by the difference between
        // two reads, not by the totals.
        const Json before = get("/api/stats");
        offer(at, c.type, "one.example", c.category);
        at += 60.0;  // past the repeat window, so each case is a row of its own
        // No flush is asked for: this read has to bring in the event still waiting in the queue.
        const Json after = get("/api/stats");
        for (const char* name : COUNTS) {
            SCOPED_TRACE(name);
            const int moved = after[name].get<int>() - before[name].get<int>();
            // The null check must come first, because building a string_view from a null pointer
            // is undefined behaviour.
            EXPECT_EQ(moved, c.moves != nullptr && std::string_view(c.moves) == name ? 1 : 0);
        }
        for (const char* zero : {"trackers_blocked", "malware_blocked", "miners_blocked"})
            EXPECT_EQ(after[zero], 0) << zero;
    }
}

// The store's timers are an hour apart here, so only the read itself can have written the row.
TEST_F(StatsRoutes, ABlockOfAMomentAgoIsReadAtOnceAndItsRepeatsStillCountAsOneRow) {
    offer(NOON, "dns_block", "just-now.example", "tracker");
    // The event is still in the queue at this point, which proves that the read below is what
    // writes it.
    ASSERT_EQ(store_->queued(), 1u);
    const Json events = get("/api/events", {{"limit", "5"}});
    ASSERT_EQ(events["events"].size(), 1u) << events.dump();
    EXPECT_EQ(events["events"][0]["domain"], "just-now.example");
    EXPECT_EQ(get("/api/stats")["quiet_clears"], 1);

    // The read left the repeat window open: the repeats become one count row, not a row each.
    for (int i = 0; i < 3; ++i) offer(NOON + 1.0 + i, "dns_block", "just-now.example", "tracker");
    // The three repeats are held back while the repeat window is open, so the read still shows one
    // row.
    EXPECT_EQ(get("/api/events")["events"].size(), 1u);
    store_->flush().get();
    EXPECT_EQ(get("/api/events")["events"].size(), 2u);
    // The second row stands for three repeats, so the count is 1 + 3 = 4 although only two rows
    // are stored.
    EXPECT_EQ(get("/api/stats")["quiet_clears"], 4);
}

TEST_F(StatsRoutes, ChartAndTopSitesReadTheSeededStore) {
    // Rounding down gives the start of the clock's current hour, and one hour less gives the last
    // full one. The offers below fall within 200 seconds of it, so they share a single hourly
    // bucket.
    const double hour = std::floor(NOON / 3600.0) * 3600.0 - 3600.0;  // the hour before noon
    for (int i = 0; i < 4; ++i) offer(hour + 10.0 * i, "dns_block", "top.example", "tracker");
    for (int i = 0; i < 2; ++i) offer(hour + 100.0 + i, "proxy_block", "bad.example", "malware");
    offer(hour + 200.0, "dns_block", "mine.example", "custom");
    offer(NOON - 30 * 3600.0, "dns_block", "old.example", "tracker");  // beyond both windows
    store_->flush().get();
    clock_.set(NOON);

    const Json chart = get("/api/chart-data", {{"hours", "2"}});
    EXPECT_EQ(chart["hours"], 2);
    // Points are summed per category, so the check does not depend on their order or on how many
    // points a category is split into.
    std::map<std::string, int> counts;
    for (const Json& point : chart["data"]) {
        EXPECT_EQ(point["timestamp"], static_cast<std::int64_t>(hour));
        counts[point["category"]] += point["count"].get<int>();
    }
    EXPECT_EQ(counts, (std::map<std::string, int>{{"custom", 1}, {"malware", 2}, {"tracker", 4}}));

    // With a limit of 2, mine.example and its single block drop off the end of the list.
    const Json top = get("/api/top-domains", {{"limit", "2"}});
    EXPECT_EQ(write_json(top, REPLY_JSON),
              R"({"domains": [{"domain": "top.example", "category": "tracker", "count": 4}, )"
              R"({"domain": "bad.example", "category": "malware", "count": 2}], )"
              R"("source": "user_activity", "window": "last_24h"})");
    const Json by_category = get("/api/top-domains", {{"by_category", "true"}})["by_category"];
    EXPECT_EQ(by_category["custom"][0]["domain"], "mine.example");
    // Only top.example is left: old.example was blocked 30 hours ago, outside the 24 hours this
    // route covers.
    EXPECT_EQ(by_category["tracker"].size(), 1u);
}

TEST_F(StatsRoutes, EventRowsCarryTheirWordingAndAggregateByHost) {
    offer(NOON - 50.0, "dns_block", "a.example", "tracker");
    offer(NOON - 40.0, "dns_block", "b.example", "tracker",
          Json{{"soft_what", "A quiet helper"}, {"soft_line", "Kiv kept b quiet."}});
    offer(NOON - 30.0, "proxy_block", "a.example", "tracker");
    offer(NOON - 20.0, "dns_block", "a.example", "tracker", Json{{"n", 2}});
    store_->flush().get();
    clock_.set(NOON);

    const Json plain = get("/api/events");
    // Events come newest first, so the row from 40 seconds ago is third, after the two a.example
    // rows from 20 and 30 seconds ago.
    const Json& soft = plain["events"][2];
    ASSERT_EQ(soft["domain"], "b.example");
    const voice::ActivityTip computed = persist::event_tip("dns_block", "b.example", "tracker");
    // Wording stored with the event wins: soft_line becomes the description and soft_what the
    // tip's first part. The reason was not stored, so it is still the computed one.
    EXPECT_EQ(soft["description"], "Kiv kept b quiet.");
    EXPECT_EQ(soft["tip"], (Json{{"what", "A quiet helper"}, {"why", computed.why}}));
    const Json& first = plain["events"][0];
    // Without stored wording the description is made from the event's fields, and the details must
    // be passed on for the text to agree.
    EXPECT_EQ(first["description"],
              persist::translate_event("dns_block", "a.example", "tracker", Json{{"n", 2}}));
    EXPECT_EQ(test::keys_of(first),
              (std::vector<std::string>{"id", "timestamp", "type", "domain", "category",
                                        "client_ip", "details", "sealed", "description", "tip"}));

    const Json grouped = get("/api/events", {{"aggregate", "true"}});
    EXPECT_EQ(test::keys_of(grouped),
              (std::vector<std::string>{"events", "raw_events", "seal", "q", "since", "until"}));
    ASSERT_EQ(grouped["events"].size(), 3u);  // a.example by DNS, by the proxy, and b.example
    EXPECT_EQ(grouped["events"][0]["domain"], "a.example");
    EXPECT_EQ(grouped["events"][0]["count"], 2);
    // Grouping adds to the answer without losing anything: the single rows remain available under
    // raw_events, the same as in the plain answer.
    EXPECT_EQ(grouped["raw_events"], plain["events"]);
}

TEST_F(StatsRoutes, MissingCollaboratorsAnswer503WhereTheRouteNeedsThem) {
    struct Case {
        const char* path;
        bool store, blocklist;
        int status;
        const char* detail;
    };
    // The stats route needs both the store and the blocklist manager, while the event routes need
    // the store alone. The last three paths answer even with neither. A null detail means that
    // only the status is checked.
    const Case cases[] = {
        {"/api/stats", true, false, 503, "Components not initialized"},
        {"/api/stats", false, true, 503, "Components not initialized"},
        {"/api/events", false, true, 503, "Event store not initialized"},
        {"/api/flags", false, true, 503, "Event store not initialized"},
        {"/api/chart-data", false, true, 503, "Event store not initialized"},
        {"/api/top-domains", false, true, 503, "Event store not initialized"},
        {"/api/events", true, false, 200, nullptr},
        {"/api/alerts", false, false, 200, nullptr},
        {"/api/performance", false, false, 200, nullptr},
        {"/api/explainer/status", false, false, 200, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.store ? " with" : " without") + " the store");
        // Binding again for each case changes what the handlers see at their next call.
        bind(Json::object(), c.store, c.blocklist);
        const ApiReply reply = call("GET", c.path);
        EXPECT_EQ(reply.status, c.status);
        if (c.detail) {
            EXPECT_EQ(reply.body, std::string(R"({"detail": ")") + c.detail + "\"}");
        }
    }
}

// The inbox lists the stored catch unread; the seen route marks it read and lists it again.
TEST_F(StatsRoutes, AlertsListTheStoredCatchesAndMarkThemSeen) {
    offer(NOON - 5.0, "dns_block", "bad.example", "malware");
    store_->flush().get();
    const struct {
        const char* method;
        const char* path;
        int unread;
    } cases[] = {{"GET", "/api/alerts", 1}, {"POST", "/api/alerts/seen", 0}};
    // The order of the two cases matters: the GET must find the catch unread before the POST marks
    // it. The POST answers with the inbox itself, so both replies are checked alike.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        const Json inbox = Json::parse(call(c.method, c.path).body);
        EXPECT_EQ(inbox["ok"], true);
        ASSERT_EQ(inbox["items"].size(), 1u) << inbox.dump();
        EXPECT_EQ(inbox["items"][0]["id"], "catch:unsafe:bad.example");
        EXPECT_EQ(inbox["unread"], c.unread);
    }
}

TEST_F(StatsRoutes, ExplainRoutesAnswerFromTheGuidesWithoutAModel) {
    // SetUp bound empty settings, so no model is configured: the explainer is on, but its model
    // part is not ready and has no tool path.
    const Json status = Json::parse(call("GET", "/api/explainer/status").body);
    EXPECT_EQ(status["ok"], true);
    EXPECT_EQ(status["mode"], "hybrid");
    EXPECT_EQ(status["ai_ready"], false);
    EXPECT_EQ(status["ai"]["model_name"], "Tiny-LLM Q8_0 (~14.5 MB)");
    EXPECT_EQ(status["ai"]["llama_cli"], nullptr);

    struct Case {
        std::vector<std::pair<std::string, std::string>> query;
        Json config;
        int status;
        const char* body;
    };
    // This makes 254 characters, one more than a DNS name may have in text form, and its first
    // label is also far over the limit of 63.
    const std::string too_long = std::string(250, 'a') + ".com";
    // A missing domain is a malformed request and gets 422, whereas one that is present but
    // unusable gets 400. A disabled explainer answers 503 even for a good name.
    const Case cases[] = {
        {{}, Json::object(), 422, nullptr},
        {{{"domain", "   "}}, Json::object(), 400, R"({"detail": "Invalid domain"})"},
        {{{"domain", "..."}}, Json::object(), 400, R"({"detail": "Invalid domain"})"},
        {{{"domain", too_long}}, Json::object(), 400, R"({"detail": "Invalid domain"})"},
        {{{"domain", "ads.example"}},
         Json{{"explainer", {{"enabled", false}}}},
         503,
         R"({"detail": "Explainer disabled"})"},
        {{{"domain", "Ads.Example."}, {"ai", "true"}}, Json::object(), 200, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.empty() ? "no domain" : c.query.front().second);
        // Each case brings its own settings, so the disabled explainer does not carry over. The
        // last case leaves empty settings bound, and the request after the loop depends on them.
        bind(c.config);
        const ApiReply reply = call("GET", "/api/explain", c.query);
        EXPECT_EQ(reply.status, c.status);
        if (c.body) {
            EXPECT_EQ(reply.body, c.body);
        }
    }

    const Json answer = Json::parse(call("GET", "/api/explain",
                                         {{"domain", " Stats.G.DoubleClick.net. "},
                                          {"category", "ads"},
                                          {"event_type", "proxy_block"},
                                          {"ai", "true"}})
                                        .body);
    // Outer spaces and the final dot are removed and the letters are made small before the name is
    // looked up and echoed.
    EXPECT_EQ(answer["domain"], "stats.g.doubleclick.net");
    EXPECT_EQ(answer["category"], "ads");
    EXPECT_EQ(answer["title"], "Advertising domain");
    EXPECT_EQ(answer["owner"], "Google advertising");
    EXPECT_EQ(answer["source"], "guide");
    // The model was asked for, but none is configured, so the guide's text serves as the summary
    // and the request still succeeds.
    EXPECT_EQ(answer["summary"], answer["guide_summary"]);
    EXPECT_EQ(answer["ai_available"], false);
}

TEST_F(StatsRoutes, ExplainAsksTheConfiguredModelOnlyWhenAllowed) {
    const auto fake = test::make_fake_model_tool(
        "route-model", "printf '%s' 'Google measured your ad clicks. Kiv stopped that here.'");
    const Json files = {{"tool_path", fake.tool.string()}, {"model_path", fake.model.string()}};
    struct Case {
        const char* ai;
        Json explainer;
        const char* source;
    };
    // The model answers only if the request asks for it and the settings do not forbid it. A
    // missing allow_ai counts as permission, as the first case shows.
    const Case cases[] = {
        {"true", Json::object(), "local_slm"},
        {"false", Json::object(), "guide"},
        {"true", Json{{"allow_ai", false}}, "guide"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ai) + " " + c.explainer.dump());
        bind(Json{{"local_model", files}, {"explainer", c.explainer}});
        const Json answer = Json::parse(
            call("GET", "/api/explain", {{"domain", "ad.doubleclick.net"}, {"ai", c.ai}}).body);
        EXPECT_EQ(answer["source"], c.source);
        // Availability tells whether a model could be run, not whether it was used, so it stays
        // true when the guide answers.
        EXPECT_EQ(answer["ai_available"], true);
    }
    // The loop's last settings, with allow_ai false, are still bound here, and the status reports
    // the model as ready all the same.
    const Json status = Json::parse(call("GET", "/api/explainer/status").body);
    EXPECT_EQ(status["ai_ready"], true);
    EXPECT_EQ(status["ai"]["llama_cli"], fake.tool.string());
    EXPECT_EQ(status["ai"]["model_size_mb"], 14.5);
}

TEST_F(StatsRoutes, PerformanceReadsItsSettingsWithDefaults) {
    struct Case {
        Json config;
        int status;
        const char* body;
    };
    // A number written as text is accepted, so "12" gives 12, but 2.5 is not a whole number and
    // falls back to 90. The explainer's settings are passed on as given: with only enabled set, no
    // allow_ai is filled in.
    const Case cases[] = {
        {Json::object(), 200,
         R"({"ok": true, "ui_poll_seconds": 30, "ui_poll_hidden_seconds": 90, )"
         R"("explainer": {"enabled": true, "allow_ai": true}})"},
        {Json{{"performance", {{"ui_poll_seconds", "12"}, {"ui_poll_hidden_seconds", 45}}},
              {"explainer", {{"enabled", false}}}},
         200,
         R"({"ok": true, "ui_poll_seconds": 12, "ui_poll_hidden_seconds": 45, )"
         R"("explainer": {"enabled": false}})"},
        // A mistyped setting gives its default rather than failing the route.
        {Json{{"performance", {{"ui_poll_seconds", "often"}, {"ui_poll_hidden_seconds", 2.5}}}},
         200,
         R"({"ok": true, "ui_poll_seconds": 30, "ui_poll_hidden_seconds": 90, )"
         R"("explainer": {"enabled": true, "allow_ai": true}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config.dump());
        bind(c.config);
        const ApiReply reply = call("GET", "/api/performance");
        EXPECT_EQ(reply.status, c.status);
        if (c.body) {
            EXPECT_EQ(reply.body, c.body);
        }
    }
}

}  // namespace
}  // namespace kiv::dashboard
