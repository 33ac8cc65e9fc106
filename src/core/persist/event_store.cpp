// EventStore: lifecycle, the write queue, the writer thread and its timers, flush and rotation.
#include "core/persist/event_store.h"

#include <algorithm>
#include <chrono>

#include <SQLiteCpp/SQLiteCpp.h>

#include "common/clock.h"
#include "common/json_writer.h"
#include "common/logging.h"
#include "core/persist/event_store_rows.h"
#include "core/settings/folders.h"
#include "platform/atomic_file.h"

namespace kiv::persist {
namespace {

auto logger() { return log::get("event_store"); }

using SteadyClock = std::chrono::steady_clock;

}  // namespace

EventStore::EventStore(int retention_days, double flush_interval, std::size_t max_queue,
                       int max_rows_per_second, std::int64_t max_rows)
    : flush_interval_(std::max(0.01, flush_interval)),
      max_queue_(std::max<std::size_t>(1, max_queue)),
      max_rows_per_second_(std::max(1, max_rows_per_second)),
      max_rows_(std::max<std::int64_t>(1, max_rows)),
      retention_days_(std::max(1, retention_days)) {}

EventStore::~EventStore() {
    close();
    if (writer_.joinable()) writer_.join();
}

bool EventStore::post(std::function<void()> job) {
    {
        std::lock_guard lock(jobs_mu_);
        if (!accepting_) return false;
        jobs_.push_back(std::move(job));
    }
    jobs_cv_.notify_one();
    return true;
}

void EventStore::writer_loop() {
    const auto flush_every = std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::duration<double>(flush_interval_));
    const auto rotate_every = std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::duration<double>(ROTATE_EVERY_SECONDS));
    SteadyClock::time_point next_flush{};
    SteadyClock::time_point next_rotate{};
    bool timers_started = false;

    std::unique_lock lock(jobs_mu_);
    while (true) {
        if (!jobs_.empty()) {
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
            continue;
        }
        if (stopping_) break;
        if (!timers_on_) {
            timers_started = false;
            jobs_cv_.wait(lock);
            continue;
        }
        if (!timers_started) {
            timers_started = true;
            next_flush = SteadyClock::now() + flush_every;
            next_rotate = SteadyClock::now() + rotate_every;
        }
        jobs_cv_.wait_until(lock, std::min(next_flush, next_rotate));
        if (!jobs_.empty() || stopping_) continue;
        const auto at = SteadyClock::now();
        lock.unlock();
        if (at >= next_flush) {
            do_flush();
            next_flush = SteadyClock::now() + flush_every;
        }
        if (at >= next_rotate) {
            do_rotate();
            next_rotate = SteadyClock::now() + rotate_every;
        }
        lock.lock();
    }
}

std::future<bool> EventStore::connect() {
    auto promise = std::make_shared<std::promise<bool>>();
    std::future<bool> result = promise->get_future();
    {
        std::lock_guard lock(jobs_mu_);
        if (accepting_ || stopping_) {
            promise->set_value(false);
            return result;
        }
        accepting_ = true;
        jobs_.push_back([this, promise] {
            const bool ok = do_connect();
            connected_ = ok;
            promise->set_value(ok);
        });
        writer_ = std::thread(&EventStore::writer_loop, this);
    }
    jobs_cv_.notify_one();
    return result;
}

std::future<void> EventStore::close() {
    connected_ = false;
    auto promise = std::make_shared<std::promise<void>>();
    std::future<void> result = promise->get_future();
    {
        std::lock_guard lock(jobs_mu_);
        if (!accepting_) {
            promise->set_value();
            return result;
        }
        jobs_.push_back([this, promise] {
            do_close();
            promise->set_value();
        });
        accepting_ = false;
        stopping_ = true;
    }
    jobs_cv_.notify_one();
    return result;
}

void EventStore::offer(std::string_view type, std::string_view domain, std::string_view category,
                       std::string_view client_ip, const Json& details) {
    const double at = now();
    const std::string_view ip = client_ip.empty() ? std::string_view("local") : client_ip;
    std::string details_text =
        write_json(details.is_null() ? Json::object() : details, DETAILS_JSON);

    std::lock_guard lock(queue_mu_);
    if (at >= window_end_) end_window(at, nullptr);
    // Every field but the time, each after its length so no two events share a key: a repeat is
    // the same event again, so counting it loses nothing.
    key_.clear();
    for (std::string_view part : {type, domain, category, ip, std::string_view(details_text)}) {
        const auto size = static_cast<std::uint32_t>(part.size());
        key_.append(reinterpret_cast<const char*>(&size), sizeof size);
        key_ += part;
    }
    if (auto repeat = repeats_.find(std::string_view(key_)); repeat != repeats_.end()) {
        repeat->second.count += 1;
        repeat->second.timestamp = at;
        return;
    }
    if (at >= second_end_) {
        second_end_ = at + 1.0;
        rows_this_second_ = 0;
    }
    if (rows_this_second_ >= max_rows_per_second_) {
        tally_unstored(category, 1, at);
        return;
    }
    ++rows_this_second_;
    PendingRow first{at,
                     std::string(type),
                     std::string(domain),
                     std::string(category),
                     std::string(ip),
                     std::move(details_text)};
    repeats_.emplace(key_, first);
    push_bounded(std::move(first));
}

void EventStore::count_unstored(std::string_view category, std::int64_t events) {
    const double at = now();
    std::lock_guard lock(queue_mu_);
    tally_unstored(category, events, at);
}

void EventStore::push_bounded(PendingRow row) {
    while (queue_.size() >= max_queue_) drop_oldest(queue_);
    queue_.push_back(std::move(row));
}

void EventStore::drop_oldest(std::deque<PendingRow>& rows) {
    const PendingRow& oldest = rows.front();
    tally_unstored(oldest.category, std::max<std::int64_t>(1, oldest.count), oldest.timestamp);
    rows.pop_front();
    ++dropped_;
}

void EventStore::tally_unstored(std::string_view category, std::int64_t events, double at) {
    auto entry = unstored_.find(category);
    if (entry == unstored_.end()) entry = unstored_.emplace(category, Unstored{}).first;
    entry->second.count += events;
    entry->second.timestamp = std::max(entry->second.timestamp, at);
}

void EventStore::end_window(double at, std::deque<PendingRow>* batch) {
    window_end_ = at + REPEAT_WINDOW_SECONDS;
    const auto add = [&](PendingRow row) {
        if (batch != nullptr) {
            batch->push_back(std::move(row));
        } else {
            push_bounded(std::move(row));
        }
    };
    for (auto& [key, first] : repeats_) {
        if (first.count > 0) add(std::move(first));
    }
    repeats_.clear();
    // Taken whole first: a bounded push may drop rows into the next window's counts meanwhile.
    std::map<std::string, Unstored, std::less<>> unstored;
    unstored.swap(unstored_);
    for (auto& [category, counted] : unstored) {
        add(PendingRow{counted.timestamp, std::string(SUMMARY_TYPE), std::string(), category,
                       "local", "{}", counted.count});
    }
}

void EventStore::log_event(std::string_view type, std::string_view domain,
                           std::string_view category, std::string_view client_ip,
                           const Json& details) {
    if (!connected_) return;
    offer(type, domain, category, client_ip, details);
    if (queued() >= FLUSH_AT_ROWS && !flush_posted_.exchange(true)) {
        if (!post([this] { do_flush(); })) flush_posted_ = false;
    }
}

std::future<void> EventStore::flush() { return post_flush(true); }

std::future<void> EventStore::write_queued() { return post_flush(false); }

std::future<void> EventStore::post_flush(bool end_window_now) {
    auto promise = std::make_shared<std::promise<void>>();
    std::future<void> result = promise->get_future();
    if (!post([this, promise, end_window_now] {
            do_flush(end_window_now);
            promise->set_value();
        })) {
        promise->set_value();
    }
    return result;
}

std::future<int> EventStore::rotate_events() {
    return submit<int>([this] { return do_rotate(); }, 0);
}

void EventStore::set_retention_days(int days) { retention_days_ = std::max(1, days); }

int EventStore::retention_days() const { return retention_days_; }

std::size_t EventStore::queued() const {
    std::lock_guard lock(queue_mu_);
    return queue_.size();
}

std::uint64_t EventStore::dropped() const {
    std::lock_guard lock(queue_mu_);
    return dropped_;
}

bool EventStore::do_connect() {
    try {
        const auto folder = core::data_dir();
        make_private_dirs(folder);
        db_path_ = folder / "events.db";
        db_ = std::make_unique<SQLite::Database>(db_path_.string(),
                                                 SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        protect_db_files();
        db_->exec("PRAGMA journal_mode=WAL;");
        db_->exec("PRAGMA synchronous=NORMAL;");
        db_->exec("PRAGMA busy_timeout=3000;");
        db_->exec("PRAGMA temp_store=MEMORY;");
        db_->exec("PRAGMA cache_size=-8000;");
        prepare_schema();
        stored_rows_ = db_->execAndGet("SELECT COUNT(*) FROM events").getInt64();
        protect_db_files();
    } catch (const std::exception& e) {
        logger()->error("Could not open event store: {}", e.what());
        db_.reset();
        // A damaged file is no empty log: the seal says it could not be read.
        keep_full_check(seal_unreadable());
        return false;
    }
    logger()->info("Connected to event store at {}", db_path_.string());
    do_rotate();
    timers_on_ = true;
    return true;
}

void EventStore::do_close() {
    timers_on_ = false;
    do_flush(true);
    if (db_) {
        try {
            db_->exec("PRAGMA wal_checkpoint(TRUNCATE);");
        } catch (const std::exception&) {
        }
        db_.reset();
        logger()->info("Event store connection closed");
    }
}

void EventStore::do_flush(bool end_window_now) {
    flush_posted_ = false;
    if (!db_) return;
    std::deque<PendingRow> batch;
    {
        std::lock_guard lock(queue_mu_);
        batch.swap(queue_);
        const double at = now();
        if (end_window_now || at >= window_end_) end_window(at, &batch);
    }
    if (batch.empty()) return;

    Chain next = chain_;
    try {
        RowSealer sealer;
        std::vector<EventSeal> seals;
        seals.reserve(batch.size());
        for (PendingRow& row : batch) {
            Json details = parsed_details(row.details_text);
            if (row.count > 0) {
                details[std::string(COUNT_KEY)] = row.count;
                row.details_text = write_json(details, DETAILS_JSON);
            }
            seals.push_back(sealer.seal(row.timestamp, row.type, row.domain, row.category,
                                        row.client_ip, details, next.tail));
            next.last_seq += 1;
            next.tail = seals.back().hash;
        }
        // One transaction: either every row of the batch is stored or none is (the
        // transaction rolls back when it is left without its commit).
        SQLite::Transaction transaction(*db_);
        SQLite::Statement insert(
            *db_,
            "INSERT INTO events (timestamp, type, domain, category, client_ip, details, seq, "
            "prev_hash, event_hash, sig) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        std::int64_t seq = chain_.last_seq;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const PendingRow& row = batch[i];
            insert.bind(1, row.timestamp);
            insert.bind(2, row.type);
            insert.bind(3, row.domain);
            insert.bind(4, row.category);
            insert.bind(5, row.client_ip);
            insert.bind(6, row.details_text);
            insert.bind(7, static_cast<std::int64_t>(++seq));
            insert.bind(8, seals[i].prev);
            insert.bind(9, seals[i].hash);
            insert.bind(10, seals[i].sig);
            insert.exec();
            insert.reset();
        }
        transaction.commit();
    } catch (const std::exception& e) {
        logger()->error("Failed to flush events: {}", e.what());
        // Nothing was committed: the batch goes back in front of what was queued meanwhile,
        // and the chain has not moved, so the next try seals it with the same numbers.
        std::lock_guard lock(queue_mu_);
        batch.insert(batch.end(), std::make_move_iterator(queue_.begin()),
                     std::make_move_iterator(queue_.end()));
        while (batch.size() > max_queue_) drop_oldest(batch);
        queue_.swap(batch);
        return;
    }
    // Committed: from here on the rows are stored and are never queued again.
    chain_ = next;
    stored_rows_ += static_cast<std::int64_t>(batch.size());
    write_head();
    protect_db_files();
    keep_row_budget();
}

int EventStore::do_rotate() {
    if (!db_) return 0;
    const int days = retention_days_;
    int removed = 0;
    try {
        // The chain is cut only at its front: a row stored later than an old one but stamped
        // earlier (a repeat count, a clock set back) goes with it, so no gap opens in the middle.
        SQLite::Statement newest_old(*db_, "SELECT MAX(id) FROM events WHERE timestamp < ?");
        newest_old.bind(1, now() - days * 86400.0);
        if (newest_old.executeStep() && !newest_old.getColumn(0).isNull()) {
            const std::int64_t last_id = newest_old.getColumn(0).getInt64();
            newest_old.reset();
            removed = retire_through(last_id);
        }
        if (removed > 0) {
            db_->exec("PRAGMA wal_checkpoint(PASSIVE);");
            logger()->info("Rotated {} events older than {} days", removed, days);
        }
    } catch (const std::exception& e) {
        logger()->error("Failed to rotate events: {}", e.what());
    }
    return removed + keep_row_budget();
}

int EventStore::keep_row_budget() {
    if (!db_ || stored_rows_ <= max_rows_) return 0;
    // Down to nine tenths, so the next rotation waits for many flushes rather than the next one.
    const std::int64_t keep = max_rows_ - max_rows_ / 10;
    try {
        SQLite::Statement last(*db_, "SELECT id FROM events ORDER BY id LIMIT 1 OFFSET ?");
        last.bind(1, stored_rows_ - keep - 1);
        if (!last.executeStep()) {
            // Fewer rows than counted (deleted behind the store's back): count them again.
            last.reset();
            stored_rows_ = db_->execAndGet("SELECT COUNT(*) FROM events").getInt64();
            return 0;
        }
        const std::int64_t last_id = last.getColumn(0).getInt64();
        last.reset();
        const int removed = retire_through(last_id);
        db_->exec("PRAGMA wal_checkpoint(PASSIVE);");
        logger()->info("Rotated {} events beyond the budget of {} rows", removed, max_rows_);
        return removed;
    } catch (const std::exception& e) {
        logger()->error("Failed to rotate events: {}", e.what());
        return 0;
    }
}

int EventStore::retire_through(std::int64_t last_id) {
    SQLite::Statement link(*db_,
                           "SELECT COALESCE(seq, 0), COALESCE(event_hash, '') FROM events "
                           "WHERE id = ?");
    link.bind(1, last_id);
    if (link.executeStep()) {
        HeadBase base{link.getColumn(0).getInt64(), link.getColumn(1).getString()};
        link.reset();
        if (!base.hash.empty() && base.seq > chain_.base.seq) {
            // The head moves first: a crash before the delete leaves retired rows the judge
            // passes over, never a front cut the head does not know of.
            chain_.base = std::move(base);
            write_head();
        }
    }
    SQLite::Statement remove(*db_, "DELETE FROM events WHERE id <= ?");
    remove.bind(1, last_id);
    const int removed = remove.exec();
    stored_rows_ = std::max<std::int64_t>(0, stored_rows_ - removed);
    return removed;
}

void EventStore::protect_db_files() {
    const std::string base = db_path_.string();
    protect_files({db_path_, base + "-wal", base + "-shm", head_path()});
}

}  // namespace kiv::persist
