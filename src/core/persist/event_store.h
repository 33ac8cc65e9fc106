// EventStore: the history of everything the guard did in DATA/events.db, each row a link of the
// sealed chain (log_seal.h). A flood becomes a bounded number of rows that still add up: a row
// whose details hold COUNT_KEY stands for that many events, and readers sum those counts.
// - The first of each distinct event in a repeat window is stored at once; its repeats in the
//   window are counted, and when the window ends (or on flush and close) one row, the same event
//   with its count, stands for them.
// - New rows beyond the rate cap, rows a full queue dropped and rows a failed flush could not keep
//   are counted per category and stored as one SUMMARY_TYPE row per category when the window
//   ends; readers that list hosts or events leave summary rows out, category totals add them.
// Threads: `offer` and `log_event` may be called from any thread and only queue. All SQLite work
// and all signing run on the store's own writer thread; every other operation posts a job there
// and gives a std::future (never wait on one from the engine loop; `.get()` is the blocking form
// for the dashboard's threads and tests). Jobs run one at a time in the order they were posted.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/hook.h"
#include "common/json.h"
#include "core/persist/log_seal.h"

namespace SQLite {
class Database;
}

namespace kiv::persist {

inline constexpr std::size_t FLUSH_AT_ROWS = 64;
inline constexpr double ROTATE_EVERY_SECONDS = 21600.0;
// Long enough that a page's burst of one tracker becomes two rows, short enough that a count
// lands beside the block it belongs to in the activity list.
inline constexpr double REPEAT_WINDOW_SECONDS = 10.0;
// Far above what a person browsing causes, far below what the writer can sign and store, so a
// flood costs a few hundred rows a second at most.
inline constexpr int MAX_ROWS_PER_SECOND = 250;
inline constexpr std::string_view COUNT_KEY = "count";  // reserved in details for the store
inline constexpr std::string_view SUMMARY_TYPE = "events_not_stored";
inline constexpr int MAX_PAGE_ROWS = 1000;  // a page of rows read for a reader never holds more
// The rows kept whatever the retention: at the capped rate a day could store 21.6 M rows, so past
// this many the oldest are rotated out (and recorded in the head) down to nine tenths of it.
inline constexpr std::int64_t MAX_STORED_ROWS = 1'000'000;
// A change the person made themselves (a rule removed, a site allowed, a block page's button).
// Like a "user_block" row it is a line of the history, never something Kiv stopped, so today's
// counts leave it out.
inline constexpr std::string_view PERSON_CHANGE_TYPE = "user_change";

struct EventRow {
    std::int64_t id = 0;
    double timestamp = 0;
    std::string type, domain, category, client_ip;
    Json details = Json::object();
    bool sealed = false;  // the row carries a signature
    // Chain fields; given (and written by to_json) only by export_events.
    bool with_seal = false;
    std::int64_t seq = 0;
    std::string prev_hash, event_hash, sig;

    Json to_json() const;
};

struct TodayStats {
    int trackers = 0, malware = 0, miners = 0, anomalies = 0, custom = 0;
    Json to_json() const;
};

struct TrackerHost {
    std::string domain;
    int count = 0, today = 0, past = 0;
};

struct TrackerSnapshot {
    int today_hits = 0, past_hits = 0, today_hosts = 0, past_hosts = 0;
    std::vector<TrackerHost> hosts;  // at most 12
    Json to_json() const;
};

// What the store holds since a time, as the while-away summary counts it, each row standing for
// its count: DNS and proxy blocks of malware and miners (`unsafe`), the other DNS and proxy
// blocks (`trackers`), money events and pauses (`money`), and the host of the most blocks that
// are not malware or miners (among equals, the one blocked last), lower case.
struct AwayTally {
    std::int64_t unsafe = 0, trackers = 0, money = 0;
    std::string top_host;
};

struct TopDomain {
    std::string domain, category;
    int count = 0;
    Json to_json() const;
};

struct TopDomainsByCategory {
    std::vector<TopDomain> tracker, malware, custom;
    Json to_json() const;
};

struct ChartPoint {
    std::int64_t timestamp = 0;  // start of a Unix-aligned hour
    std::string category;
    int count = 0;
    Json to_json() const;
};

// Exported rows with the judgement of every one of them (not a sample).
struct EventExport {
    std::vector<EventRow> rows;
    SealStatus seal;
};

struct ClearResult {
    int deleted = 0;
    bool refused = false;  // the chain read broken, so nothing was cleared or re-sealed
    // The events the deleted rows stood for: their counts added up, as the day's counts add them.
    std::int64_t events = 0;
};

struct RecentQuery {
    int limit = 50;
    int offset = 0;
    std::optional<double> since;
    std::optional<double> until;
};

// A search through the stored rows: the fuzzy `matches` of search_fuzzy.h over one text of the
// row's type, domain, category, its details' soft_what, soft_why and line, and the whole details.
struct EventSearch {
    std::string needle;           // empty matches every row
    int limit = 50;               // matches given, at most MAX_PAGE_ROWS
    int offset = 0;               // matches passed over before the first one given
    std::optional<double> since;  // inclusive
    std::optional<double> until;  // inclusive
};

class EventStore {
public:
    // `max_rows_per_second`: new rows a second before the rest is only counted. `max_rows`: the
    // row budget of the table.
    explicit EventStore(int retention_days = 30, double flush_interval = 1.0,
                        std::size_t max_queue = 2000, int max_rows_per_second = MAX_ROWS_PER_SECOND,
                        std::int64_t max_rows = MAX_STORED_ROWS);
    ~EventStore();  // closes when still open
    EventStore(const EventStore&) = delete;
    EventStore& operator=(const EventStore&) = delete;

    // Opens and prepares the database, loads the chain, rotates once, starts the timers.
    std::future<bool> connect();
    // Stops the timers, flushes, checkpoints and closes. Later jobs give their empty results.
    std::future<void> close();

    // Queues the event as a row, or counts it as a repeat or beyond the rate cap (see the top);
    // a full queue drops its oldest row and counts it. Never touches the database.
    void offer(std::string_view type, std::string_view domain, std::string_view category,
               std::string_view client_ip = {}, const Json& details = Json());
    // Drops the row before connect; else offers it and, once FLUSH_AT_ROWS wait, posts a flush.
    void log_event(std::string_view type, std::string_view domain, std::string_view category,
                   std::string_view client_ip = {}, const Json& details = Json());

    // Counts events of `category` that never reached the store, for the next summary row. Any
    // thread; never touches the database.
    void count_unstored(std::string_view category, std::int64_t events);

    // Ends the repeat window and writes everything queued and counted.
    std::future<void> flush();
    // Deletes the rows past the retention, and the oldest beyond the row budget; gives the
    // number of rows deleted. The head records the newest link deleted, so the shorter log still
    // reads sealed while rows missing in any other way read broken.
    std::future<int> rotate_events();
    // Writes the rows queued so far and leaves the repeat window open, so a reader sees the
    // first of each event at once while its repeats are still counted into one row.
    std::future<void> write_queued();

    void set_retention_days(int days);  // read at the next rotation
    int retention_days() const;
    std::size_t queued() const;
    std::uint64_t dropped() const;  // rows a full queue dropped since construction

    std::future<TodayStats> get_stats_today();
    std::future<std::vector<EventRow>> get_recent_activities(RecentQuery query = {});
    // The stored row with that id, summary rows left out; none when there is no such row (rows
    // still queued count only once flushed).
    std::future<std::optional<EventRow>> get_event(std::int64_t id);
    // The window's matching rows, newest first. Reads the window a chunk of rows a step, so
    // flushes go on between the steps of a search through a large store.
    std::future<std::vector<EventRow>> search_activities(EventSearch search);
    std::future<std::vector<EventRow>> get_anomaly_flags(int limit = 50);
    std::future<std::vector<TopDomain>> get_top_blocked_domains(
        int limit = 5, std::optional<double> since_timestamp = std::nullopt);
    std::future<TopDomainsByCategory> get_top_domains_by_category(
        int limit_per_category = 5, std::optional<double> since_timestamp = std::nullopt);
    std::future<std::vector<ChartPoint>> get_activity_chart_data(int hours = 24);
    std::future<AwayTally> count_away(double since);
    std::future<TrackerSnapshot> tracker_snapshot(int past_days = 7);
    std::future<EventExport> export_events(int limit = 5000);
    // The newest `sample` rows judged, or the whole log's verdict when the last
    // `check_whole_chain` found worse (broken, or unsigned rows below the sample) or the
    // database could not be opened at all.
    std::future<SealStatus> seal_status(int sample = 80);
    // Judges every stored row and the head, not a sample, keeps the verdict for
    // `last_full_check` and logs a warning when it reads broken. Runs on the writer in steps of
    // a chunk of rows, so flushes go on between them.
    std::future<SealStatus> check_whole_chain();
    // The verdict of the last `check_whole_chain`; none before one has finished. Any thread.
    std::optional<SealStatus> last_full_check() const;

    // Flushes, verifies the whole chain and, only when it holds, deletes the tracker and ad
    // blocks and re-seals what remains from a new genesis.
    std::future<ClearResult> clear_tracker_events();
    // Flushes, deletes every row and starts a new chain; gives the number deleted.
    std::future<int> purge_all_events();

private:
    struct PendingRow {
        double timestamp = 0;
        std::string type, domain, category, client_ip, details_text;
        // 0 for one event stored as offered; else the number of events the row stands for,
        // written into its details under COUNT_KEY when it is sealed.
        std::int64_t count = 0;
    };
    struct Unstored {
        std::int64_t count = 0;
        double timestamp = 0;  // of the newest event counted
    };
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const {
            return std::hash<std::string_view>{}(key);
        }
    };
    struct Chain {
        std::int64_t last_seq = 0;
        std::string tail;  // hash of the newest link; the genesis for an empty chain
        std::string genesis;
        HeadBase base;             // the newest link retired from the front
        bool head_trusted = true;  // false once the head was found missing or not matching
    };

    bool post(std::function<void()> job);
    std::future<void> post_flush(bool end_window_now);
    template <class T>
    std::future<T> submit(std::function<T()> work, T empty);
    void writer_loop();

    // queue_mu_ held.
    void push_bounded(PendingRow row);
    void drop_oldest(std::deque<PendingRow>& rows);  // counted, for the next summary rows
    void tally_unstored(std::string_view category, std::int64_t events, double at);
    // Queues the window's count and summary rows: into `batch` when the writer is about to
    // store it, else into the bounded queue.
    void end_window(double at, std::deque<PendingRow>* batch);

    // Writer thread only.
    bool do_connect();
    void do_close();
    void do_flush(bool end_window_now = false);
    int do_rotate();
    // Records the row `last_id` as the base in the head, then deletes it and every older row.
    int retire_through(std::int64_t last_id);
    int keep_row_budget();
    void prepare_schema();
    bool add_missing_seal_columns();
    void load_chain();
    int backfill_legacy();
    void write_head();
    void start_new_chain();
    void protect_db_files();
    // Calls `visit` with every row whose id is above `after_id`, in id order, read in chunks so
    // that `visit` may update rows; stops when `visit` gives false.
    void scan_rows(std::int64_t after_id, const std::function<bool(const ChainRow&)>& visit);
    std::optional<std::int64_t> first_signed_id();
    bool lagging_rows_verify(const Json& head);
    // The oldest row past the chain's base is the link right after it.
    bool front_follows_base();
    void reseal_all(Chain& next);
    SealStatus do_seal_status(int sample);
    // Every row above `after_id` and the head, through one ChainJudge; when no row lies at or
    // below `after_id` the whole table is judged from the head's base.
    SealStatus judge_rows_after(std::int64_t after_id);
    // The judge of every row from `from_id` on: from the head's base when that is the oldest row
    // (or the table is empty) and the head verifies.
    ChainJudge judge_from(std::int64_t from_id, const Json& head);
    void keep_full_check(std::optional<SealStatus> verdict);
    struct ChainPass;
    void continue_full_check(const std::shared_ptr<ChainPass>& pass);
    struct SearchPass;
    void continue_search(const std::shared_ptr<SearchPass>& pass);
    EventExport do_export(int limit);
    ClearResult do_clear();
    int do_purge();

    const double flush_interval_;
    const std::size_t max_queue_;
    const int max_rows_per_second_;
    const std::int64_t max_rows_;
    std::atomic<int> retention_days_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> flush_posted_{false};  // a size-triggered flush is waiting on the writer

    // Everything offered and not yet taken by the writer; queue_mu_ guards all of it.
    mutable std::mutex queue_mu_;
    std::deque<PendingRow> queue_;
    std::uint64_t dropped_ = 0;
    double window_end_ = 0;  // the first offer or flush from here on starts the next window
    // The window's first of each event, with the count and the time of its repeats. One entry per
    // row admitted in the window, so at most max_rows_per_second_ per second of it.
    std::unordered_map<std::string, PendingRow, KeyHash, std::equal_to<>> repeats_;
    std::string key_;  // scratch for the repeat key, kept to reuse its buffer
    double second_end_ = 0;
    int rows_this_second_ = 0;
    std::map<std::string, Unstored, std::less<>> unstored_;  // by category

    std::mutex jobs_mu_;
    std::condition_variable jobs_cv_;
    std::deque<std::function<void()>> jobs_;
    bool accepting_ = false;
    bool stopping_ = false;
    std::thread writer_;

    // Owned by the writer thread.
    std::unique_ptr<SQLite::Database> db_;
    std::filesystem::path db_path_;
    Chain chain_;
    std::int64_t stored_rows_ = 0;
    bool timers_on_ = false;

    mutable std::mutex full_check_mu_;
    std::optional<SealStatus> full_check_;  // guarded by full_check_mu_
};

template <class T>
std::future<T> EventStore::submit(std::function<T()> work, T empty) {
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> result = promise->get_future();
    // Each job catches what it expects and logs it; anything else gives the empty result.
    const bool posted = post([promise, work = std::move(work), empty]() mutable {
        promise->set_value(hook::attempt({"event_store", "A store job"}, work, std::move(empty)));
    });
    if (!posted) promise->set_value(std::move(empty));
    return result;
}

}  // namespace kiv::persist
