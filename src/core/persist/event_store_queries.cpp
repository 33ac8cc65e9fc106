// EventStore: the read queries of the dashboard, the hold feed and the tracker card, and the JSON
// forms of their records. Writer thread only (through submit); every value is a bound parameter.
#include <algorithm>
#include <ctime>
#include <limits>
#include <map>

#include <SQLiteCpp/SQLiteCpp.h>

#include "common/clock.h"
#include "common/logging.h"
#include "core/persist/event_store.h"
#include "core/persist/event_store_rows.h"
#include "core/persist/search_fuzzy.h"
#include "platform/local_time.h"

namespace kiv::persist {
namespace {

auto logger() { return log::get("event_store"); }

// Lists of events leave summary rows out: they stand for no one event and no host.
const std::string NOT_SUMMARY = "type != '" + std::string(SUMMARY_TYPE) + "'";
// The person's own lines: a rule added or another change is history, not something Kiv stopped.
const std::string NOT_OWN_LINE =
    "type NOT IN ('user_block', '" + std::string(PERSON_CHANGE_TYPE) + "')";

// Order is a contract with read_row, which takes these columns by position, so a column added or
// moved here has to be matched there. COALESCE turns a NULL signature into the empty text that
// stands for none.
constexpr const char* ROW_COLUMNS =
    "id, timestamp, type, domain, category, client_ip, details, COALESCE(sig, '')";

// 00:00 of the local day that holds `t`.
double local_midnight(double t) {
    std::tm parts = platform::local_time(static_cast<std::time_t>(t));
    parts.tm_hour = 0;
    parts.tm_min = 0;
    parts.tm_sec = 0;
    // -1 makes mktime work out for itself whether summer time holds at midnight. The flag copied
    // from `t` can be wrong on the day the clocks change: with `t` at 15:00 in summer time and
    // midnight still in winter time, keeping it would give 23:00 of the day before.
    parts.tm_isdst = -1;
    return static_cast<double>(std::mktime(&parts));
}

// Steps a statement whose parameters are already bound and keeps the order of the SQL. An
// exception from a step goes to the caller's catch block, and the rows read up to then are lost
// with it.
std::vector<EventRow> read_rows(SQLite::Statement& query) {
    std::vector<EventRow> rows;
    while (query.executeStep()) rows.push_back(read_row(query));
    return rows;
}

// Rows a search step reads: enough that a search of a large store takes few steps, few enough
// that a flush posted meanwhile waits only a moment.
constexpr int SEARCH_CHUNK = 500;

// Joins the searchable parts of a row into one text, with a space between them so that the end of
// one field and the start of the next do not run together as a word. An empty needle accepts the
// row before any of that work is done.
bool row_matches(const EventRow& row, std::string_view needle) {
    if (needle.empty()) return true;
    std::string text = row.type + ' ' + row.domain + ' ' + row.category;
    // These members are also inside the dump below, but there they are JSON text with escapes: a
    // quoted word "hi" appears as \"hi\". Adding the plain values lets a needle match them as they
    // are written.
    for (std::string_view key : {"soft_what", "soft_why", "line"}) {
        text += ' ';
        text += string_member(row.details, key);
    }
    text += ' ';
    // The dump brings in the remaining details and also their key names, so both are part of the
    // searched text.
    text += row.details.dump();
    return matches(text, needle, row.category);
}

// Start of the window for the top-domain queries. An absent or zero `since` means the last 86400
// seconds, which is 24 hours; another value is used as given. It is called inside the queued job,
// so the default window is measured from when the query runs and not from when it was asked for.
double block_window_start(std::optional<double> since) {
    return since && *since != 0 ? *since : now() - 86400.0;
}

}  // namespace

Json EventRow::to_json() const {
    Json out{{"id", id},           {"timestamp", timestamp}, {"type", type},
             {"domain", domain},   {"category", category},   {"client_ip", client_ip},
             {"details", details}, {"sealed", sealed}};
    // The chain fields are given only for rows read with their seal; for others the keys are left
    // out altogether instead of being sent with default values. `sealed` is present either way.
    if (with_seal) {
        out["seq"] = seq;
        out["prev_hash"] = prev_hash;
        out["event_hash"] = event_hash;
        out["sig"] = sig;
    }
    return out;
}

Json TodayStats::to_json() const {
    return Json{{"trackers", trackers},
                {"malware", malware},
                {"miners", miners},
                {"anomalies", anomalies},
                {"custom", custom}};
}

Json TrackerSnapshot::to_json() const {
    Json list = Json::array();
    for (const auto& host : hosts) {
        list.push_back(Json{{"domain", host.domain},
                            {"count", host.count},
                            {"today", host.today},
                            {"past", host.past}});
    }
    return Json{{"today_hits", today_hits},
                {"past_hits", past_hits},
                {"today_hosts", today_hosts},
                {"past_hosts", past_hosts},
                {"hosts", list}};
}

Json TopDomain::to_json() const {
    return Json{{"domain", domain}, {"category", category}, {"count", count}};
}

Json TopDomainsByCategory::to_json() const {
    const auto list = [](const std::vector<TopDomain>& rows) {
        Json out = Json::array();
        for (const auto& row : rows) out.push_back(row.to_json());
        return out;
    };
    return Json{{"tracker", list(tracker)}, {"malware", list(malware)}, {"custom", list(custom)}};
}

Json ChartPoint::to_json() const {
    return Json{{"timestamp", timestamp}, {"category", category}, {"count", count}};
}

// Lets SQL total the events by category, then folds those totals into the counters. Summary rows
// are not filtered out, because a row with a count in its details adds that many events instead of
// one. The person's own lines are left out.
std::future<TodayStats> EventStore::get_stats_today() {
    return submit<TodayStats>(
        [this]() -> TodayStats {
            TodayStats stats;
            if (!db_) return stats;
            try {
                SQLite::Statement query(*db_, "SELECT category, SUM(" + EVENTS_OF_ROW +
                                                  ") FROM events WHERE timestamp >= ? AND " +
                                                  NOT_OWN_LINE + " GROUP BY category");
                // Midnight is worked out when the job runs, so a request queued just before
                // midnight and run just after it counts the new day.
                query.bind(1, local_midnight(now()));
                while (query.executeStep()) {
                    const std::string category = query.getColumn(0).getString();
                    const int count = query.getColumn(1).getInt();
                    if (category == "tracker" || category == "ad") stats.trackers += count;
                    if (category == "malware") stats.malware += count;
                    // A miner counts twice, under its own heading and as malware, so the counters
                    // must not be added up to a total. With 3 malware and 2 miner events,
                    // `malware` is 5 and `miners` is 2.
                    if (category == "miner") {
                        stats.miners += count;
                        stats.malware += count;
                    }
                    if (category == "anomaly") stats.anomalies += count;
                    if (category == "custom") stats.custom += count;
                }
            } catch (const std::exception& e) {
                logger()->error("Failed to get stats: {}", e.what());
                // A fresh value instead of `stats`, which may hold the totals of just some
                // categories when a step throws.
                return TodayStats{};
            }
            return stats;
        },
        TodayStats{});
}

std::future<std::vector<EventRow>> EventStore::get_recent_activities(RecentQuery request) {
    // The lower bound matters as much as the upper one: SQLite reads a negative LIMIT as no limit,
    // so a limit of -1 passed through would return the whole table.
    request.limit = std::clamp(request.limit, 0, MAX_PAGE_ROWS);
    request.offset = std::max(0, request.offset);
    return submit<std::vector<EventRow>>(
        [this, request]() -> std::vector<EventRow> {
            if (!db_) return {};
            try {
                // Absent bounds are bound as NULL and leave their side open.
                SQLite::Statement query(*db_, std::string("SELECT ") + ROW_COLUMNS +
                                                  " FROM events WHERE " + NOT_SUMMARY +
                                                  " AND (?1 IS NULL OR timestamp >= ?1) "
                                                  "AND (?2 IS NULL OR timestamp <= ?2) "
                                                  "ORDER BY timestamp DESC LIMIT ?3 OFFSET ?4");
                // ?1 stands twice in the SQL, once in the NULL test and once in the comparison,
                // and this one bind fills both. The same holds for ?2.
                if (request.since)
                    query.bind(1, *request.since);
                else
                    query.bind(1);
                if (request.until)
                    query.bind(2, *request.until);
                else
                    query.bind(2);
                query.bind(3, request.limit);
                // The offset counts rows that passed the filters, newest first: a limit of 50 with
                // an offset of 100 gives the 101st to the 150th.
                query.bind(4, request.offset);
                return read_rows(query);
            } catch (const std::exception& e) {
                logger()->error("Failed to get recent activities: {}", e.what());
                return {};
            }
        },
        {});
}

// An empty result covers an unknown id, the id of a summary row, a store that is not open and a
// failed query; of these, the failed query is the one that is logged here.
std::future<std::optional<EventRow>> EventStore::get_event(std::int64_t id) {
    return submit<std::optional<EventRow>>(
        [this, id]() -> std::optional<EventRow> {
            if (!db_) return std::nullopt;
            try {
                SQLite::Statement query(*db_, std::string("SELECT ") + ROW_COLUMNS +
                                                  " FROM events WHERE id = ? AND " + NOT_SUMMARY);
                query.bind(1, static_cast<std::int64_t>(id));
                if (!query.executeStep()) return std::nullopt;
                return read_row(query);
            } catch (const std::exception& e) {
                logger()->error("Failed to get event {}: {}", id, e.what());
                return std::nullopt;
            }
        },
        std::nullopt);
}

// All that one search carries from step to step, since each step is a separate job on the writer
// thread. `found` holds just the matches after the offset, and the promise is fulfilled once, by
// the step that ends the search.
struct EventStore::SearchPass {
    EventSearch search;
    std::promise<std::vector<EventRow>> promise;
    std::vector<EventRow> found;
    int passed = 0;  // matches passed over for the offset so far
    // The oldest row read so far; the next step reads the rows below it.
    std::optional<double> last_timestamp;
    // Starts at the largest id so that the first step, where ?2 is still the `until` bound, also
    // takes rows stamped exactly at that bound.
    std::int64_t last_id = std::numeric_limits<std::int64_t>::max();
};

// Starts a search that runs as a chain of short jobs instead of one long one. That is why it makes
// its own promise and does not use submit, whose job returns its result in a single run.
std::future<std::vector<EventRow>> EventStore::search_activities(EventSearch search) {
    search.limit = std::clamp(search.limit, 0, MAX_PAGE_ROWS);
    search.offset = std::max(0, search.offset);
    // Shared between the posted steps, because the pass has to outlive this call and a promise
    // cannot be copied.
    auto pass = std::make_shared<SearchPass>();
    pass->search = std::move(search);
    std::future<std::vector<EventRow>> result = pass->promise.get_future();
    // A limit of 0 has to be answered here. continue_search compares the number found with the
    // limit after adding a match, so with 0 it would go past the test and return matches. A
    // refused post is answered here too, or the caller would wait on a step that does not come.
    if (pass->search.limit == 0 || !post([this, pass] { continue_search(pass); }))
        pass->promise.set_value({});
    return result;
}

// Runs one step: reads up to SEARCH_CHUNK rows, adds the matches to `pass`, then either posts the
// next step or fulfils the promise. Each path must do exactly one of the two. Setting a promise
// twice throws, and doing neither leaves the caller without a result.
void EventStore::continue_search(const std::shared_ptr<SearchPass>& pass) {
    if (!db_) return pass->promise.set_value({});
    const EventSearch& search = pass->search;
    bool more = false;
    try {
        // Newest first by (timestamp, id), each step below the last row read. The bounds are
        // plain ranges, so each step starts in the timestamp index where the last one ended.
        SQLite::Statement query(*db_, std::string("SELECT ") + ROW_COLUMNS + " FROM events WHERE " +
                                          NOT_SUMMARY +
                                          " AND timestamp >= ?1 AND timestamp <= ?2 "
                                          "AND (timestamp < ?2 OR id < ?3) "
                                          "ORDER BY timestamp DESC, id DESC LIMIT ?4");
        // The largest finite double stands for an absent bound, which lets the SQL keep plain
        // comparisons with no NULL test.
        constexpr double OPEN = std::numeric_limits<double>::max();
        query.bind(1, search.since.value_or(-OPEN));
        // Once a row has been read its timestamp takes the place of `until`. It cannot be later
        // than `until`, so that bound still holds.
        query.bind(2, pass->last_timestamp.value_or(search.until.value_or(OPEN)));
        // The id breaks ties between equal timestamps. After a step that ends on time 10 and id 7,
        // a row at time 10 with id 5 passes by its id, and a row at time 9 with id 8 passes by its
        // time. Nothing is skipped or read twice.
        query.bind(3, pass->last_id);
        query.bind(4, SEARCH_CHUNK);
        int read = 0;
        while (query.executeStep()) {
            EventRow row = read_row(query);
            ++read;
            // The position is noted before the match test, so rows that do not match are also left
            // behind. Otherwise a chunk without matches would be read again and again.
            pass->last_timestamp = row.timestamp;
            pass->last_id = row.id;
            if (!row_matches(row, search.needle)) continue;
            // The offset counts matches, not rows read, and `passed` lives in the pass so that the
            // count goes on over several steps.
            if (pass->passed < search.offset) {
                ++pass->passed;
                continue;
            }
            pass->found.push_back(std::move(row));
            if (pass->found.size() == static_cast<std::size_t>(search.limit)) break;
        }
        // A full chunk means there may be more rows; a short one means the range is used up. With
        // 1200 rows and few matches, the steps read 500, 500 and 200, and the third ends the
        // search.
        more = read == SEARCH_CHUNK && pass->found.size() < static_cast<std::size_t>(search.limit);
    } catch (const std::exception& e) {
        logger()->error("Failed to search activities: {}", e.what());
        return pass->promise.set_value({});
    }
    // One chunk a step: the flushes posted meanwhile run before the next one.
    if (more && post([this, pass] { continue_search(pass); })) return;
    // Reached when the page is full, when the rows have run out, or when the next step could not
    // be posted. In the last case the caller gets the matches found so far.
    pass->promise.set_value(std::move(pass->found));
}

std::future<std::vector<EventRow>> EventStore::get_anomaly_flags(int limit) {
    limit = std::clamp(limit, 0, MAX_PAGE_ROWS);
    return submit<std::vector<EventRow>>(
        [this, limit]() -> std::vector<EventRow> {
            if (!db_) return {};
            try {
                // The brackets around the OR are needed: AND binds tighter, so without them a
                // summary row of category 'anomaly' would get past the summary filter.
                SQLite::Statement query(
                    *db_, std::string("SELECT ") + ROW_COLUMNS + " FROM events WHERE " +
                              NOT_SUMMARY +
                              " AND (type = 'anomaly_flag' OR category = 'anomaly') "
                              "ORDER BY timestamp DESC LIMIT ?");
                query.bind(1, limit);
                return read_rows(query);
            } catch (const std::exception& e) {
                logger()->error("Failed to get anomaly flags: {}", e.what());
                return {};
            }
        },
        {});
}

std::future<std::vector<TopDomain>> EventStore::get_top_blocked_domains(
    int limit, std::optional<double> since) {
    limit = std::clamp(limit, 0, MAX_PAGE_ROWS);
    return submit<std::vector<TopDomain>>(
        [this, limit, since]() -> std::vector<TopDomain> {
            if (!db_) return {};
            try {
                // Hosts are ranked by events, not by rows: one row with a count of 40 comes before
                // a host with three single rows.
                SQLite::Statement query(
                    *db_, "SELECT domain, category, SUM(" + EVENTS_OF_ROW +
                              ") AS hits FROM events "
                              "WHERE timestamp >= ? AND type IN ('dns_block', 'proxy_block') "
                              "AND category IN ('tracker', 'ad', 'malware', 'miner', 'custom') "
                              "GROUP BY domain, category ORDER BY hits DESC LIMIT ?");
                query.bind(1, block_window_start(since));
                query.bind(2, limit);
                std::vector<TopDomain> out;
                while (query.executeStep()) {
                    std::string category = query.getColumn(1).getString();
                    if (category == "ad") category = "tracker";
                    out.push_back(
                        {query.getColumn(0).getString(), category, query.getColumn(2).getInt()});
                }
                return out;
            } catch (const std::exception& e) {
                logger()->error("Failed to get top domains: {}", e.what());
                return {};
            }
        },
        {});
}

std::future<TopDomainsByCategory> EventStore::get_top_domains_by_category(
    int limit_per_category, std::optional<double> since) {
    const int limit = std::clamp(limit_per_category, 0, MAX_PAGE_ROWS);
    return submit<TopDomainsByCategory>(
        [this, limit, since]() -> TopDomainsByCategory {
            TopDomainsByCategory out;
            if (!db_) return out;
            try {
                // Prepared once and run three times, once for each bucket, so the limit applies to
                // each bucket on its own. Two category places let one statement serve both a pair
                // of categories and a single one.
                SQLite::Statement query(
                    *db_, "SELECT domain, SUM(" + EVENTS_OF_ROW +
                              ") AS hits FROM events "
                              "WHERE timestamp >= ? AND type IN ('dns_block', 'proxy_block') "
                              "AND category IN (?, ?) GROUP BY domain ORDER BY hits DESC LIMIT ?");
                const auto bucket = [&](std::vector<TopDomain>& rows, const char* name,
                                        const char* first, const char* second) {
                    // A statement that has been stepped must be reset before its parameters can be
                    // bound again. All four are then bound anew, so nothing carries over from the
                    // bucket before.
                    query.reset();
                    query.bind(1, block_window_start(since));
                    query.bind(2, first);
                    query.bind(3, second);
                    query.bind(4, limit);
                    while (query.executeStep()) {
                        rows.push_back(
                            {query.getColumn(0).getString(), name, query.getColumn(1).getInt()});
                    }
                };
                // Grouping is by domain alone, so a host with 4 tracker hits and 3 ad hits becomes
                // one entry with 7. The single-category calls below name their category twice,
                // which does not count a row twice.
                bucket(out.tracker, "tracker", "tracker", "ad");
                bucket(out.malware, "malware", "malware", "malware");
                bucket(out.custom, "custom", "custom", "custom");
            } catch (const std::exception& e) {
                logger()->error("Failed to get top domains by category: {}", e.what());
                return TopDomainsByCategory{};
            }
            return out;
        },
        TopDomainsByCategory{});
}

// Sums events into one-hour buckets for each category. A bucket is named by its start: a timestamp
// of 7300 gives 7300 / 3600 = 2 after the cast, and so 7200. An hour without events has no point,
// so a chart has to fill such gaps itself.
std::future<std::vector<ChartPoint>> EventStore::get_activity_chart_data(int hours) {
    hours = std::clamp(hours, 1, 24 * 366);
    return submit<std::vector<ChartPoint>>(
        [this, hours]() -> std::vector<ChartPoint> {
            if (!db_) return {};
            try {
                SQLite::Statement query(
                    *db_,
                    "SELECT CAST(timestamp / 3600 AS INTEGER) * 3600 AS bucket, category, SUM(" +
                        EVENTS_OF_ROW +
                        ") FROM events WHERE timestamp >= ? "
                        "GROUP BY bucket, category ORDER BY bucket ASC");
                // The window rarely starts on a full hour, so the oldest bucket usually holds only
                // part of its hour, and 24 hours can touch 25 buckets.
                query.bind(1, now() - hours * 3600.0);
                std::vector<ChartPoint> out;
                while (query.executeStep()) {
                    out.push_back({query.getColumn(0).getInt64(), query.getColumn(1).getString(),
                                   query.getColumn(2).getInt()});
                }
                return out;
            } catch (const std::exception& e) {
                logger()->error("Failed to get chart data: {}", e.what());
                return {};
            }
        },
        {});
}

std::future<TrackerSnapshot> EventStore::tracker_snapshot(int past_days) {
    past_days = std::clamp(past_days, 1, 366);
    return submit<TrackerSnapshot>(
        [this, past_days]() -> TrackerSnapshot {
            TrackerSnapshot out;
            if (!db_) return out;
            try {
                // Read once, so that the split between today and the past and the start of the
                // window rest on the same midnight.
                const double midnight = local_midnight(now());
                SQLite::Statement query(
                    *db_, "SELECT domain, SUM(" + EVENTS_OF_ROW +
                              ") AS total, "
                              "SUM(CASE WHEN timestamp >= ? THEN " +
                              EVENTS_OF_ROW +
                              " ELSE 0 END) FROM events "
                              "WHERE timestamp >= ? AND type IN ('dns_block', 'proxy_block') "
                              "AND category IN ('tracker', 'ad') GROUP BY domain "
                              "ORDER BY total DESC LIMIT 12");
                // Parameters are numbered in the order they stand in the SQL: the first is the one
                // in the CASE that picks out today, the second is the start of the whole window.
                // Swapping them would count nearly everything as today.
                query.bind(1, midnight);
                query.bind(2, midnight - past_days * 86400.0);
                while (query.executeStep()) {
                    TrackerHost host;
                    host.domain = query.getColumn(0).getString();
                    host.count = query.getColumn(1).getInt();
                    host.today = query.getColumn(2).getInt();
                    // Both sums come from the same rows and the part for today is included in the
                    // total, so the difference is what came before midnight. A host with 5 hits, 2
                    // of them today, has 3 past hits and counts in both host tallies.
                    host.past = host.count - host.today;
                    out.today_hits += host.today;
                    out.past_hits += host.past;
                    if (host.today > 0) ++out.today_hosts;
                    if (host.past > 0) ++out.past_hosts;
                    out.hosts.push_back(std::move(host));
                }
            } catch (const std::exception& e) {
                logger()->error("Failed to snapshot trackers: {}", e.what());
                return TrackerSnapshot{};
            }
            return out;
        },
        TrackerSnapshot{});
}

std::future<AwayTally> EventStore::count_away(double since) {
    return submit<AwayTally>(
        [this, since]() -> AwayTally {
            if (!db_) return {};
            // These fragments are shared by the two statements below, so that the top host is
            // picked from the same kind of events that `trackers` counts.
            const std::string blocks = "type IN ('dns_block', 'proxy_block')";
            const std::string unsafe = "category IN ('malware', 'miner')";
            try {
                // One pass over the rows gives all three counts. SUM over no rows is NULL, which
                // the outer COALESCE turns into 0.
                SQLite::Statement counts(
                    *db_, "SELECT COALESCE(SUM(CASE WHEN " + blocks + " AND " + unsafe + " THEN " +
                              EVENTS_OF_ROW +
                              " ELSE 0 END), 0), "
                              "COALESCE(SUM(CASE WHEN " +
                              blocks + " AND NOT " + unsafe + " THEN " + EVENTS_OF_ROW +
                              " ELSE 0 END), 0), "
                              "COALESCE(SUM(CASE WHEN category = 'money' OR type = 'hold_pause' "
                              "THEN " +
                              EVENTS_OF_ROW +
                              " ELSE 0 END), 0) "
                              "FROM events WHERE timestamp >= ?");
                counts.bind(1, since);
                AwayTally out;
                if (counts.executeStep()) {
                    out.unsafe = counts.getColumn(0).getInt64();
                    out.trackers = counts.getColumn(1).getInt64();
                    out.money = counts.getColumn(2).getInt64();
                }
                // Lowercasing joins spellings of one host: 2 hits for Ads.example and 3 for
                // ads.example make 5. On equal hits the host seen last wins. Rows with an empty
                // domain are left out here, though they still count in `trackers`.
                SQLite::Statement top(*db_, "SELECT lower(domain) AS host, SUM(" + EVENTS_OF_ROW +
                                                ") AS hits, MAX(timestamp) AS last FROM events "
                                                "WHERE timestamp >= ? AND " +
                                                blocks + " AND NOT " + unsafe +
                                                " AND domain != '' GROUP BY host "
                                                "ORDER BY hits DESC, last DESC LIMIT 1");
                top.bind(1, since);
                if (top.executeStep()) out.top_host = top.getColumn(0).getString();
                return out;
            } catch (const std::exception& e) {
                logger()->error("Failed to count the while-away events: {}", e.what());
                return {};
            }
        },
        {});
}

}  // namespace kiv::persist
