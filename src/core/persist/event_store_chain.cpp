// EventStore: the sealed chain inside the database: schema and migration, loading the chain at
// connect, the seal judgement, the check of the whole log, the export with its check, and the two
// deletions that restart or re-seal the chain. Writer thread only.
#include <algorithm>

#include <SQLiteCpp/SQLiteCpp.h>

#include "common/logging.h"
#include "core/persist/event_store.h"
#include "core/persist/event_store_rows.h"

namespace kiv::persist {
namespace {

auto logger() { return log::get("event_store"); }

constexpr const char* CHAIN_COLUMNS =
    "id, timestamp, type, domain, category, client_ip, COALESCE(details, ''), COALESCE(seq, 0), "
    "COALESCE(prev_hash, ''), COALESCE(event_hash, ''), COALESCE(sig, '')";
constexpr int SCAN_CHUNK = 1000;

// Verdicts from better to worse.
int seal_rank(std::string_view status) {
    if (status == "broken") return 3;
    if (status == "unsigned") return 2;
    return status == "sealed" ? 1 : 0;
}

ChainRow read_chain_row(SQLite::Statement& query) {
    ChainRow row;
    row.id = query.getColumn(0).getInt64();
    row.timestamp = query.getColumn(1).getDouble();
    row.type = query.getColumn(2).getString();
    row.domain = query.getColumn(3).getString();
    row.category = query.getColumn(4).getString();
    row.client_ip = query.getColumn(5).getString();
    row.details_text = query.getColumn(6).getString();
    row.seq = query.getColumn(7).getInt64();
    row.prev_hash = query.getColumn(8).getString();
    row.event_hash = query.getColumn(9).getString();
    row.sig = query.getColumn(10).getString();
    return row;
}

}  // namespace

Json parsed_details(const std::string& text) {
    auto details = parse_json(text);
    return details && details->is_object() ? *details : Json::object();
}

EventRow read_row(SQLite::Statement& query) {
    EventRow row;
    row.id = query.getColumn(0).getInt64();
    row.timestamp = query.getColumn(1).getDouble();
    row.type = query.getColumn(2).getString();
    row.domain = query.getColumn(3).getString();
    row.category = query.getColumn(4).getString();
    row.client_ip = query.getColumn(5).getString();
    row.details = parsed_details(query.getColumn(6).getString());
    row.sealed = !query.getColumn(7).getString().empty();
    return row;
}

void EventStore::prepare_schema() {
    SQLite::Transaction transaction(*db_);
    db_->exec(
        "CREATE TABLE IF NOT EXISTS events ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp REAL NOT NULL, type TEXT NOT NULL, "
        "domain TEXT NOT NULL, category TEXT NOT NULL, client_ip TEXT NOT NULL, details TEXT, "
        "seq INTEGER, prev_hash TEXT, event_hash TEXT, sig TEXT)");
    db_->exec("CREATE INDEX IF NOT EXISTS idx_timestamp ON events(timestamp)");
    db_->exec("CREATE INDEX IF NOT EXISTS idx_type ON events(type)");
    db_->exec("CREATE INDEX IF NOT EXISTS idx_category ON events(category)");
    // A table from before sealing gets its seal columns and its rows sealed in the same
    // transaction, so migration happens exactly once: a failed try leaves the table as it was.
    const bool migrating = add_missing_seal_columns();
    load_chain();
    const int backfilled = migrating ? backfill_legacy() : 0;
    transaction.commit();
    if (backfilled > 0) write_head();
}

bool EventStore::add_missing_seal_columns() {
    std::vector<std::string> names;
    SQLite::Statement columns(*db_, "PRAGMA table_info(events)");
    while (columns.executeStep()) names.push_back(columns.getColumn(1).getString());
    columns.reset();
    bool added = false;
    static constexpr std::pair<const char*, const char*> SEAL_COLUMNS[] = {
        {"seq", "INTEGER"}, {"prev_hash", "TEXT"}, {"event_hash", "TEXT"}, {"sig", "TEXT"}};
    for (const auto& [name, type] : SEAL_COLUMNS) {
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        db_->exec(std::string("ALTER TABLE events ADD COLUMN ") + name + " " + type);
        added = true;
    }
    return added;
}

void EventStore::load_chain() {
    const Json head = load_head();
    const bool head_ok = verify_head(head);
    chain_ = Chain{};
    if (head_ok) chain_.base = head_base(head);

    SQLite::Statement newest(
        *db_,
        "SELECT COALESCE(seq, 0), event_hash FROM events "
        "WHERE event_hash IS NOT NULL AND event_hash != '' ORDER BY id DESC LIMIT 1");
    if (newest.executeStep()) {
        chain_.last_seq = newest.getColumn(0).getInt64();
        chain_.tail = newest.getColumn(1).getString();
        newest.reset();
        chain_.genesis = string_member(head, "genesis");
        if (chain_.genesis.empty()) chain_.genesis = new_genesis();
        if (!head_ok || !head_signs_base(head)) {
            // A head from before the base was signed (or none to trust): the rows rotated away
            // until now were not recorded, so the chain is taken to begin where its oldest row
            // does.
            SQLite::Statement oldest(
                *db_,
                "SELECT COALESCE(seq, 0), COALESCE(prev_hash, '') FROM events ORDER BY id "
                "LIMIT 1");
            if (oldest.executeStep()) {
                chain_.base = {oldest.getColumn(0).getInt64() - 1, oldest.getColumn(1).getString()};
            }
        }
        const bool matches = head_ok && integer_member(head, "seq", -1) == chain_.last_seq &&
                             string_member(head, "hash") == chain_.tail;
        if (matches) {
            if (!front_follows_base()) {
                // Rows are missing from the front: the head stays as it is, so no later write or
                // rotation makes the shorter log read whole.
                chain_.head_trusted = false;
            } else if (!head_signs_base(head)) {
                write_head();
            }
            return;
        }
        if (!first_signed_id()) {
            // Nothing is signed yet, so there is nothing a new head could cover up; but a signed
            // head naming another link means signed rows were emptied out.
            chain_.head_trusted = !head_ok;
            if (chain_.head_trusted) write_head();
            return;
        }
        if (head_ok && integer_member(head, "seq", -1) < chain_.last_seq &&
            lagging_rows_verify(head) && front_follows_base()) {
            // The process ended between a commit and its head write; the rows themselves verify.
            logger()->debug("Log head caught up with the stored rows");
            write_head();
            return;
        }
        // A missing, foreign or mismatched head stays as it is: the log reads broken, and no head
        // written now may make it read sealed again.
        chain_.head_trusted = false;
        return;
    }
    newest.reset();
    if (head_ok) {
        chain_.last_seq = integer_member(head, "seq", -1);
        chain_.tail = string_member(head, "hash");
        chain_.genesis = string_member(head, "genesis");
        // The head vouches for links past its base that are not stored: the log was emptied.
        if (chain_.last_seq > chain_.base.seq) chain_.head_trusted = false;
        return;
    }
    start_new_chain();
}

bool EventStore::front_follows_base() {
    SQLite::Statement oldest(
        *db_,
        "SELECT COALESCE(seq, 0), COALESCE(prev_hash, '') FROM events WHERE seq > ? "
        "ORDER BY id LIMIT 1");
    oldest.bind(1, chain_.base.seq);
    if (!oldest.executeStep()) return true;
    return oldest.getColumn(0).getInt64() == chain_.base.seq + 1 &&
           oldest.getColumn(1).getString() == chain_.base.hash;
}

bool EventStore::lagging_rows_verify(const Json& head) {
    const std::int64_t seq = integer_member(head, "seq", -1);
    const std::string hash = string_member(head, "hash");
    std::int64_t after_id = 0;
    if (!(seq == 0 && hash == string_member(head, "genesis"))) {
        SQLite::Statement find(
            *db_,
            "SELECT id FROM events WHERE event_hash = ? AND seq = ? ORDER BY id DESC LIMIT 1");
        find.bind(1, hash);
        find.bind(2, seq);
        if (!find.executeStep()) return false;
        after_id = find.getColumn(0).getInt64();
    }
    ChainJudge judge(first_signed_id(), hash);
    scan_rows(after_id, [&](const ChainRow& row) { return judge.add(row); });
    const SealStatus verdict = judge.rows_verdict();
    return verdict.status == "sealed";
}

int EventStore::backfill_legacy() {
    SQLite::Statement update(
        *db_, "UPDATE events SET seq = ?, prev_hash = ?, event_hash = ?, sig = ? WHERE id = ?");
    int sealed = 0;
    scan_rows(0, [&](const ChainRow& row) {
        if (!row.event_hash.empty()) return true;
        const EventSeal seal =
            seal_event(row.timestamp, row.type, row.domain, row.category, row.client_ip,
                       parsed_details(row.details_text), chain_.tail);
        update.bind(1, ++chain_.last_seq);
        update.bind(2, seal.prev);
        update.bind(3, seal.hash);
        update.bind(4, seal.sig);
        update.bind(5, row.id);
        update.exec();
        update.reset();
        chain_.tail = seal.hash;
        ++sealed;
        return true;
    });
    return sealed;
}

void EventStore::write_head() {
    if (chain_.head_trusted && !chain_.genesis.empty())
        save_head(chain_.last_seq, chain_.tail, chain_.genesis, chain_.base);
}

void EventStore::start_new_chain() {
    chain_ = Chain{};
    chain_.genesis = new_genesis();
    chain_.tail = chain_.genesis;
    chain_.base = {0, chain_.genesis};
    reset_head(chain_.genesis);
}

void EventStore::scan_rows(std::int64_t after_id,
                           const std::function<bool(const ChainRow&)>& visit) {
    std::int64_t last = after_id;
    while (true) {
        std::vector<ChainRow> chunk;
        {
            SQLite::Statement query(*db_, std::string("SELECT ") + CHAIN_COLUMNS +
                                              " FROM events WHERE id > ? ORDER BY id LIMIT ?");
            query.bind(1, last);
            query.bind(2, SCAN_CHUNK);
            while (query.executeStep()) chunk.push_back(read_chain_row(query));
        }
        for (const ChainRow& row : chunk) {
            if (!visit(row)) return;
        }
        if (chunk.size() < static_cast<std::size_t>(SCAN_CHUNK)) return;
        last = chunk.back().id;
    }
}

std::optional<std::int64_t> EventStore::first_signed_id() {
    SQLite::Statement query(*db_, "SELECT MIN(id) FROM events WHERE sig IS NOT NULL AND sig != ''");
    if (!query.executeStep() || query.getColumn(0).isNull()) return std::nullopt;
    return query.getColumn(0).getInt64();
}

void EventStore::reseal_all(Chain& next) {
    next = Chain{};
    next.genesis = new_genesis();
    next.tail = next.genesis;
    next.base = {0, next.genesis};
    SQLite::Statement update(
        *db_, "UPDATE events SET seq = ?, prev_hash = ?, event_hash = ?, sig = ? WHERE id = ?");
    scan_rows(0, [&](const ChainRow& row) {
        const EventSeal seal =
            seal_event(row.timestamp, row.type, row.domain, row.category, row.client_ip,
                       parsed_details(row.details_text), next.tail);
        update.bind(1, ++next.last_seq);
        update.bind(2, seal.prev);
        update.bind(3, seal.hash);
        update.bind(4, seal.sig);
        update.bind(5, row.id);
        update.exec();
        update.reset();
        next.tail = seal.hash;
        return true;
    });
}

std::future<SealStatus> EventStore::seal_status(int sample) {
    const int size = sample == 0 ? 80 : std::clamp(sample, 1, 500);
    return submit<SealStatus>([this, size] { return do_seal_status(size); },
                              seal_status_of("empty", 0));
}

SealStatus EventStore::do_seal_status(int sample) {
    const std::optional<SealStatus> whole = last_full_check();
    if (!db_) return whole && !whole->ok ? *whole : seal_status_of("empty", 0);
    SealStatus verdict;
    try {
        std::vector<ChainRow> rows;
        SQLite::Statement query(
            *db_, std::string("SELECT ") + CHAIN_COLUMNS + " FROM events ORDER BY id DESC LIMIT ?");
        query.bind(1, sample);
        while (query.executeStep()) rows.push_back(read_chain_row(query));
        query.reset();
        std::reverse(rows.begin(), rows.end());
        // This runs on the writer, between flushes, so rows and head always belong together.
        const Json head = load_head();
        ChainJudge judge = judge_from(rows.empty() ? 0 : rows.front().id, head);
        for (const ChainRow& row : rows) {
            if (!judge.add(row)) break;
        }
        verdict = judge.verdict(head);
    } catch (const std::exception& e) {
        logger()->error("Failed to read seal status: {}", e.what());
        return seal_unreadable();
    }
    // The sample sees only the newest rows: what the whole log's check found worse stays shown,
    // and a broken whole log names the first link that broke.
    if (whole && (!whole->ok || seal_rank(whole->status) > seal_rank(verdict.status)))
        return *whole;
    return verdict;
}

ChainJudge EventStore::judge_from(std::int64_t from_id, const Json& head) {
    SQLite::Statement older(*db_, "SELECT EXISTS(SELECT 1 FROM events WHERE id < ?)");
    older.bind(1, from_id);
    const bool from_oldest = !older.executeStep() || older.getColumn(0).getInt() == 0;
    older.reset();
    if (from_oldest && verify_head(head)) return ChainJudge(first_signed_id(), head_base(head));
    return ChainJudge(first_signed_id());
}

SealStatus EventStore::judge_rows_after(std::int64_t after_id) {
    const Json head = load_head();
    ChainJudge judge = judge_from(after_id + 1, head);
    scan_rows(after_id, [&](const ChainRow& row) { return judge.add(row); });
    return judge.verdict(head);
}

void EventStore::keep_full_check(std::optional<SealStatus> verdict) {
    std::lock_guard lock(full_check_mu_);
    full_check_ = std::move(verdict);
}

struct EventStore::ChainPass {
    std::promise<SealStatus> promise;
    std::optional<ChainJudge> judge;
    std::int64_t after_id = 0;  // the newest row judged so far
};

std::future<SealStatus> EventStore::check_whole_chain() {
    auto pass = std::make_shared<ChainPass>();
    std::future<SealStatus> result = pass->promise.get_future();
    if (!post([this, pass] { continue_full_check(pass); }))
        pass->promise.set_value(seal_status_of("empty", 0));
    return result;
}

std::optional<SealStatus> EventStore::last_full_check() const {
    std::lock_guard lock(full_check_mu_);
    return full_check_;
}

void EventStore::continue_full_check(const std::shared_ptr<ChainPass>& pass) {
    if (!db_) {
        const std::optional<SealStatus> kept = last_full_check();
        return pass->promise.set_value(kept && !kept->ok ? *kept : seal_status_of("empty", 0));
    }
    std::optional<SealStatus> verdict;
    try {
        if (!pass->judge) pass->judge.emplace(judge_from(0, load_head()));
        bool more = false;
        int seen = 0;
        scan_rows(pass->after_id, [&](const ChainRow& row) {
            if (!pass->judge->add(row)) return false;
            pass->after_id = row.id;
            more = ++seen == SCAN_CHUNK;
            return !more;
        });
        if (!more) {
            verdict = pass->judge->verdict(load_head());
            // Between steps other jobs may change the rows (a clear re-seals them, a rotation
            // deletes some), so a broken verdict counts only once one uninterrupted step agrees.
            if (!verdict->ok) verdict = judge_rows_after(0);
        }
    } catch (const std::exception& e) {
        logger()->error("Failed to check the event log: {}", e.what());
        keep_full_check(seal_unreadable());
        return pass->promise.set_value(seal_unreadable());
    }
    if (!verdict) {
        // One chunk a step: the flushes posted meanwhile run before the next one.
        if (!post([this, pass] { continue_full_check(pass); }))
            pass->promise.set_value(seal_status_of("empty", 0));
        return;
    }
    if (verdict->ok) {
        logger()->info("Event log checked: {} ({} rows)", verdict->status, verdict->checked);
    } else {
        logger()->warn("Event log reads broken from seq {} ({} rows checked)",
                       verdict->first_bad_seq, verdict->checked);
    }
    keep_full_check(verdict);
    pass->promise.set_value(*verdict);
}

std::future<EventExport> EventStore::export_events(int limit) {
    const int size = limit == 0 ? 5000 : std::clamp(limit, 1, 5000);
    return submit<EventExport>([this, size] { return do_export(size); },
                               EventExport{{}, seal_status_of("empty", 0)});
}

EventExport EventStore::do_export(int limit) {
    EventExport out{{}, seal_status_of("empty", 0)};
    if (!db_) return out;
    try {
        SQLite::Statement query(
            *db_,
            "SELECT id, timestamp, type, domain, category, client_ip, details, "
            "COALESCE(sig, ''), COALESCE(seq, 0), COALESCE(prev_hash, ''), "
            "COALESCE(event_hash, '') FROM events ORDER BY timestamp DESC LIMIT ?");
        query.bind(1, limit);
        std::int64_t oldest_id = 0;
        while (query.executeStep()) {
            EventRow row = read_row(query);
            row.sig = query.getColumn(7).getString();
            row.with_seal = true;
            row.seq = query.getColumn(8).getInt64();
            row.prev_hash = query.getColumn(9).getString();
            row.event_hash = query.getColumn(10).getString();
            oldest_id = out.rows.empty() ? row.id : std::min(oldest_id, row.id);
            out.rows.push_back(std::move(row));
        }
        query.reset();
        if (out.rows.empty()) return out;
        // Every exported row is checked, with every link between them, not a sample.
        out.seal = judge_rows_after(oldest_id - 1);
    } catch (const std::exception& e) {
        logger()->error("Failed to export events: {}", e.what());
        return EventExport{{}, seal_status_of("empty", 0)};
    }
    return out;
}

std::future<ClearResult> EventStore::clear_tracker_events() {
    return submit<ClearResult>([this] { return do_clear(); }, ClearResult{});
}

ClearResult EventStore::do_clear() {
    if (!db_) return {};
    do_flush(true);
    try {
        if (!judge_rows_after(0).ok) {
            // Re-sealing now would launder whatever changed the log; the caller shows it instead.
            logger()->warn("Did not clear tracker events: the event log reads broken");
            return {0, true};
        }
        SQLite::Transaction transaction(*db_);
        // Summary rows of these categories stand for tracker and ad blocks too.
        const std::string trail =
            "FROM events WHERE type IN ('dns_block', 'proxy_block', ?) "
            "AND category IN ('tracker', 'ad')";
        SQLite::Statement counted(*db_, "SELECT COALESCE(SUM(" + EVENTS_OF_ROW + "), 0) " + trail);
        counted.bind(1, std::string(SUMMARY_TYPE));
        const std::int64_t events = counted.executeStep() ? counted.getColumn(0).getInt64() : 0;
        SQLite::Statement remove(*db_, "DELETE " + trail);
        remove.bind(1, std::string(SUMMARY_TYPE));
        const int deleted = remove.exec();
        Chain next;
        reseal_all(next);
        transaction.commit();
        chain_ = next;
        stored_rows_ -= deleted;
        keep_full_check(std::nullopt);  // the whole log was judged and re-sealed just now
        if (chain_.last_seq == 0) {
            reset_head(chain_.genesis);
        } else {
            write_head();
        }
        protect_db_files();
        return {deleted, false, events};
    } catch (const std::exception& e) {
        logger()->error("Failed to clear tracker events: {}", e.what());
        return {};
    }
}

std::future<int> EventStore::purge_all_events() {
    return submit<int>([this] { return do_purge(); }, 0);
}

int EventStore::do_purge() {
    if (!db_) return 0;
    do_flush(true);
    try {
        const int deleted = db_->exec("DELETE FROM events");
        db_->exec("PRAGMA wal_checkpoint(PASSIVE);");
        start_new_chain();
        stored_rows_ = 0;
        keep_full_check(std::nullopt);  // a new chain: what the last check found is gone
        protect_db_files();
        return deleted;
    } catch (const std::exception& e) {
        logger()->error("Failed to purge events: {}", e.what());
        return 0;
    }
}

}  // namespace kiv::persist
