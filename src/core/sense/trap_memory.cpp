// The trap memory's database: one owned connection with its prepared statements, the schema and
// its upgrades, and every operation but the hold lessons.
#include "core/sense/trap_memory.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include <SQLiteCpp/SQLiteCpp.h>

#include "common/clock.h"
#include "common/host_name.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/persist/learn_log.h"
#include "core/persist/log_seal.h"
#include "core/settings/folders.h"
#include "platform/atomic_file.h"

namespace kiv::sense {
namespace {

namespace fs = std::filesystem;

auto logger() { return log::get("trap_memory"); }

// These statements leave an existing table's columns as they are, so a file made under an older
// layout gets its new columns from upgrade(). trap_obs.shape_key may be null: an old observation
// whose look yields no shape stays unkeyed.
constexpr const char* SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS trap_obs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    at REAL NOT NULL,
    host TEXT NOT NULL,
    decision TEXT NOT NULL,
    backed INTEGER NOT NULL,
    look TEXT NOT NULL,
    shape_key TEXT
);
CREATE TABLE IF NOT EXISTS trap_shapes (
    shape_key TEXT PRIMARY KEY,
    fields TEXT NOT NULL,
    at REAL NOT NULL,
    hits INTEGER NOT NULL DEFAULT 1,
    shared INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS trap_ip (
    ip TEXT NOT NULL,
    host TEXT NOT NULL,
    backed INTEGER NOT NULL DEFAULT 0,
    at REAL NOT NULL,
    PRIMARY KEY (ip, host)
);
CREATE TABLE IF NOT EXISTS trap_forgot (
    host TEXT PRIMARY KEY,
    at REAL NOT NULL
);
)sql";

// After the upgrades, which may add the columns these index.
constexpr const char* INDEXES = R"sql(
CREATE INDEX IF NOT EXISTS idx_trap_obs_host ON trap_obs (host);
CREATE INDEX IF NOT EXISTS idx_trap_obs_shape ON trap_obs (shape_key);
)sql";

// `shared` is 1 once a seed, or an observation no longer stored, trained the shape: forgetting
// one host can then not tell that it alone trained it, so the shape stays.
constexpr const char* UPSERT_SHAPE = R"sql(
INSERT INTO trap_shapes (shape_key, fields, at, hits, shared) VALUES (?1, ?2, ?3, 1, ?4)
ON CONFLICT (shape_key) DO UPDATE SET hits = hits + 1, at = excluded.at,
    shared = MAX(shared, excluded.shared)
RETURNING hits
)sql";

// Drops the oldest rows above the cap ?1. With a cap of 500, 503 rows give MAX(0, 3) and three go;
// 400 rows give MAX(0, -100), so none go. Without the MAX the limit would be negative, which
// SQLite takes as no limit, and the table would be emptied.
constexpr const char* TRIM_SHAPES = R"sql(
DELETE FROM trap_shapes WHERE rowid IN (SELECT rowid FROM trap_shapes ORDER BY at, rowid
    LIMIT (SELECT MAX(0, COUNT(*) - ?1) FROM trap_shapes))
)sql";

// Chooses the same rows as TRIM_OBS, by the same order and count, and marks their shapes before
// those rows go. Change the two together, or a shape could lose its observation without the mark
// and later be deleted as one host's own.
constexpr const char* MARK_TRIMMED_OBS = R"sql(
UPDATE trap_shapes SET shared = 1 WHERE shape_key IN (SELECT shape_key FROM trap_obs
    ORDER BY at, id LIMIT (SELECT MAX(0, COUNT(*) - ?1) FROM trap_obs))
)sql";

// Ties on the time fall to the lower id, so the choice of rows is fixed and agrees with
// MARK_TRIMMED_OBS.
constexpr const char* TRIM_OBS = R"sql(
DELETE FROM trap_obs WHERE id IN (SELECT id FROM trap_obs ORDER BY at, id
    LIMIT (SELECT MAX(0, COUNT(*) - ?1) FROM trap_obs))
)sql";

// Moves the newest matching observation to the present instead of storing a duplicate. With no
// match the subquery is null, no row changes, and train() takes the zero count as its cue to
// insert.
constexpr const char* RENEW_OBS = R"sql(
UPDATE trap_obs SET at = ?1 WHERE id = (SELECT id FROM trap_obs
    WHERE host = ?2 AND decision = ?3 AND shape_key = ?4 ORDER BY at DESC, id DESC LIMIT 1)
)sql";

// An address and host pair keeps one row, and seeing it again renews its time, which puts off both
// its expiry and its trimming.
constexpr const char* UPSERT_IP = R"sql(
INSERT INTO trap_ip (ip, host, backed, at) VALUES (?1, ?2, 1, ?3)
ON CONFLICT (ip, host) DO UPDATE SET backed = 1, at = excluded.at
)sql";

constexpr const char* TRIM_IP = R"sql(
DELETE FROM trap_ip WHERE rowid IN (SELECT rowid FROM trap_ip ORDER BY at, rowid
    LIMIT (SELECT MAX(0, COUNT(*) - ?1) FROM trap_ip))
)sql";

// Deletes a shape that this host trained and no other host did. If two hosts have observations
// under one key, forgetting the first leaves the shape, and forgetting the second then removes it,
// unless it was marked shared.
constexpr const char* FORGET_LONE_SHAPES = R"sql(
DELETE FROM trap_shapes WHERE shared = 0
    AND shape_key IN (SELECT shape_key FROM trap_obs WHERE host = ?1)
    AND NOT EXISTS (SELECT 1 FROM trap_obs o
                    WHERE o.shape_key = trap_shapes.shape_key AND o.host <> ?1)
)sql";

// Clears the forgotten hosts too, so a host forgotten earlier can be trained again afterwards.
constexpr const char* PURGE = R"sql(
DELETE FROM trap_obs; DELETE FROM trap_shapes; DELETE FROM trap_ip; DELETE FROM trap_forgot;
)sql";

// Seeded at the first connection of every process, so they stay in the window while Kiv runs.
const std::array<TrapShape, 2> CLONE_SHAPES = {
    TrapShape{.ask = "pay", .why_place = "clone"},
    TrapShape{.how = "clipboard", .why_place = "clone"},
};

// One practice pack: seed_fire_drill() compares `pack` with the trimmed, lower-case name it was
// given, so names here must be lower case.
struct FireDrillShape {
    const char* pack;
    TrapShape shape;
};
// Two fields a row is the least subset_of() accepts from a stored shape. With one field less, a
// seed would be recalled by its exact key alone.
const std::array<FireDrillShape, 3> FIRE_DRILL_SHAPES = {{
    {"gift", TrapShape{.how = "clipboard", .ask = "pay"}},
    {"link", TrapShape{.audience = "brand", .why_place = "lookalike"}},
    {"download", TrapShape{.how = "process", .ask = "program"}},
}};

bool has_column(SQLite::Database& db, const char* table, const char* column) {
    SQLite::Statement info(db, std::string("PRAGMA table_info(") + table + ")");
    while (info.executeStep())
        if (info.getColumn(1).getString() == column) return true;
    return false;
}

// Gives observations stored before the key column their key, worked out from the saved look. A
// look that does not parse, or gives an empty shape, keeps its null key and so matches no shape.
// One transaction spares a commit for each row.
void key_old_observations(SQLite::Database& db) {
    SQLite::Transaction transaction(db);
    SQLite::Statement rows(db, "SELECT id, look FROM trap_obs");
    SQLite::Statement set(db, "UPDATE trap_obs SET shape_key = ?1 WHERE id = ?2");
    while (rows.executeStep()) {
        const auto look = parse_json(rows.getColumn(1).getString());
        const auto shape = look ? TrapShape::from_json(*look) : std::nullopt;
        if (!shape || shape->empty()) continue;
        // A statement that has run must be reset before SQLite accepts new bindings.
        set.reset();
        set.bind(1, shape_key(*shape));
        set.bind(2, rows.getColumn(0).getInt64());
        set.exec();
    }
    transaction.commit();
}

// Older files: `envelope` was the name of `look`, and shapes carried no trainer marks.
void upgrade(SQLite::Database& db) {
    // Comes before the key step, because key_old_observations() reads the column under its new
    // name. A file just created by SCHEMA already has `look` and skips this.
    if (has_column(db, "trap_obs", "envelope") && !has_column(db, "trap_obs", "look"))
        db.exec("ALTER TABLE trap_obs RENAME COLUMN envelope TO look;");
    if (!has_column(db, "trap_obs", "shape_key")) {
        db.exec("ALTER TABLE trap_obs ADD COLUMN shape_key TEXT;");
        key_old_observations(db);
    }
    // Comes after the keys are filled in: the update below looks for shapes without a stored
    // observation, and with the keys still null it would mark all of them shared.
    if (!has_column(db, "trap_shapes", "shared")) {
        db.exec("ALTER TABLE trap_shapes ADD COLUMN shared INTEGER NOT NULL DEFAULT 0;");
        // Shapes no stored observation trained came from seeds or from trimmed ones.
        db.exec(
            "UPDATE trap_shapes SET shared = 1 WHERE shape_key NOT IN "
            "(SELECT shape_key FROM trap_obs WHERE shape_key IS NOT NULL);");
    }
}

// Brings a new or old file to the current layout, in the order tables, upgrades, indexes. The
// result is true whenever it returns, since a failure throws; it exists so that a member
// initializer can call it.
bool ready_schema(SQLite::Database& db) {
    db.exec("PRAGMA journal_mode=WAL;");
    // With the write-ahead log, this level may lose the latest commits in a power cut but does not
    // corrupt the file, and it saves a sync at each commit.
    db.exec("PRAGMA synchronous=NORMAL;");
    db.exec(SCHEMA);
    upgrade(db);
    db.exec(INDEXES);
    return true;
}

// The database with every statement the operations use, prepared once the schema is ready.
struct Connection {
    // The timeout makes a statement wait for a lock held by another connection before it fails as
    // busy.
    explicit Connection(const fs::path& path)
        : db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, BUSY_TIMEOUT_MS) {}

    // Stays the first member: members are built in order of declaration and destroyed in reverse,
    // so the statements below are finalized before the database closes.
    SQLite::Database db;
    bool schema_ready = ready_schema(db);  // before the statements, which need the tables
    SQLite::Statement forgotten{db, "SELECT 1 FROM trap_forgot WHERE host = ?1"};
    // A shape past its lifetime keeps its row but does not count as live; ?2 is the oldest time
    // still accepted.
    SQLite::Statement shape_live{db, "SELECT 1 FROM trap_shapes WHERE shape_key = ?1 AND at >= ?2"};
    SQLite::Statement newest_shapes{db,
                                    "SELECT shape_key, fields, at, hits FROM trap_shapes "
                                    "WHERE at >= ?1 ORDER BY at DESC, rowid DESC LIMIT ?2"};
    SQLite::Statement count_shapes{db, "SELECT COUNT(*) FROM trap_shapes WHERE at >= ?1"};
    // Returns the count after the change, 1 for a new row. On a conflict the stored `fields` stay
    // as first written.
    SQLite::Statement upsert_shape{db, UPSERT_SHAPE};
    SQLite::Statement trim_shapes{db, TRIM_SHAPES};
    SQLite::Statement renew_obs{db, RENEW_OBS};
    SQLite::Statement insert_obs{db,
                                 "INSERT INTO trap_obs (at, host, decision, backed, look, "
                                 "shape_key) VALUES (?1, ?2, ?3, 1, ?4, ?5)"};
    // Run this just before trim_obs, with the same cap.
    SQLite::Statement mark_trimmed_obs{db, MARK_TRIMMED_OBS};
    SQLite::Statement trim_obs{db, TRIM_OBS};
    SQLite::Statement upsert_ip{db, UPSERT_IP};
    SQLite::Statement trim_ip{db, TRIM_IP};
    SQLite::Statement ip_live{db, "SELECT 1 FROM trap_ip WHERE ip = ?1 AND host = ?2 AND at >= ?3"};
    SQLite::Statement forget_lone_shapes{db, FORGET_LONE_SHAPES};
    SQLite::Statement remember_forgot{
        db, "INSERT OR REPLACE INTO trap_forgot (host, at) VALUES (?1, ?2)"};
    SQLite::Statement drop_obs_of{db, "DELETE FROM trap_obs WHERE host = ?1"};
    SQLite::Statement drop_ip_of{db, "DELETE FROM trap_ip WHERE host = ?1"};
};

// A statement ready for new bindings, reset again when the use ends so that no read stays open.
class Use {
public:
    explicit Use(SQLite::Statement& statement) : statement_(statement) {
        // tryReset() does not throw on an error left by an earlier failed run. Clearing the
        // bindings as well means a parameter that is not set reads as null, not as the last
        // caller's value.
        statement_.tryReset();
        statement_.clearBindings();
    }
    // Also runs while an exception unwinds, so it must not throw. Resetting ends the read or write
    // that a half-stepped statement still holds, which could otherwise block a commit.
    ~Use() { statement_.tryReset(); }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    SQLite::Statement* operator->() { return &statement_; }

private:
    SQLite::Statement& statement_;
};

// The process's single store. The mutex covers the whole of an operation, as the prepared
// statements are shared and carry bindings and a row position between calls.
struct Memory {
    std::mutex mutex;
    std::unique_ptr<Connection> connection;  // guarded by mutex
    bool clones_seeded = false;              // guarded by mutex; once per process
};
Memory& memory() {
    static Memory instance;
    return instance;
}

fs::path db_path() { return core::data_dir() / "trap_memory.db"; }

// In WAL mode SQLite keeps recent changes in a log file and its index in another, both beside the
// database, so protecting the main file alone would leave stored rows out.
void protect_db_files() {
    const std::string base = db_path().string();
    persist::protect_files({base, base + "-wal", base + "-shm"});
}

// Trains a shape without an observation and returns its new hit count, or 0 for a shape without a
// key. The caller holds the lock and owns the transaction.
int seed_shape(Connection& c, const TrapShape& shape, double at) {
    const std::string key = shape_key(shape);
    if (key.empty()) return 0;
    Use upsert(c.upsert_shape);
    upsert->bind(1, key);
    upsert->bind(2, shape.json_text());
    upsert->bind(3, at);
    // Marks the shape shared, so that forget_host() does not delete a seed because one host also
    // trained it.
    upsert->bind(4, 1);
    const int hits = upsert->executeStep() ? upsert->getColumn(0).getInt() : 0;
    Use trim(c.trim_shapes);
    trim->bind(1, static_cast<int64_t>(TRAP_MAX_SHAPES));
    trim->exec();
    return hits;
}

// Opens the connection when there is none; `mutex` is held.
Connection& open(Memory& m) {
    // The first call in a process pays for opening, upgrading and seeding; later ones get the same
    // connection back until purge_all() drops it.
    if (m.connection) return *m.connection;
    // SQLite creates a missing database file but not a missing folder.
    make_private_dirs(core::data_dir());
    // If the constructor throws, the pointer stays empty and the next operation tries to open
    // again.
    m.connection = std::make_unique<Connection>(db_path());
    protect_db_files();
    if (!m.clones_seeded) {
        // The flag outlives the connection, so a reopening after purge_all() deleted the files
        // does not bring these seeds back in the same process.
        m.clones_seeded = true;
        SQLite::Transaction transaction(m.connection->db, SQLite::TransactionBehavior::IMMEDIATE);
        for (const TrapShape& shape : CLONE_SHAPES) seed_shape(*m.connection, shape, now());
        transaction.commit();
    }
    return *m.connection;
}

// Runs `work` on the connection under the lock; a database failure becomes the status.
template <class T, class Work>
Result<T> with_memory(std::string_view what, Work&& work) {
    Memory& m = memory();
    // Held until `work` returns. The mutex is not recursive, so `work` must use helpers that take
    // the connection and must not call a public operation of this namespace.
    std::lock_guard lock(m.mutex);
    try {
        Connection& c = open(m);
        return {Status::success(), work(c)};
    } catch (const std::exception& e) {
        logger()->debug("{} failed: {}", what, e.what());
        // The value beside a failure is a default one: a failed recall reads as false, so a caller
        // that must tell "no" from "could not look" has to check the status.
        return {Status::failure(ErrorCode::general_failure, std::string(what) + ": " + e.what()),
                T{}};
    }
}

bool exists(Use& query) { return query->executeStep(); }

// Takes the open connection so that train() can ask while it holds the lock, where is_forgotten()
// would lock a second time.
bool forgotten_in(Connection& c, const std::string& host) {
    Use query(c.forgotten);
    query->bind(1, host);
    return exists(query);
}

// Every stored field is in the probe with an equal value, two or more of them core fields.
bool subset_of(const TrapShape& stored, const TrapShape& probe) {
    const Json have = stored.to_json();
    const Json want = probe.to_json();
    int core = 0;
    for (const auto& [name, value] : have.items()) {
        const Json* other = find_member(want, name);
        // The test runs one way: extra fields in the probe do no harm. A stored how=clipboard,
        // ask=pay matches a probe that adds audience=brand, while a probe without `ask`, or with
        // another value for it, does not match.
        if (other == nullptr || *other != value) return false;
        static constexpr std::array<std::string_view, 6> CORE_FIELDS = {
            "ask", "how", "hide", "audience", "why_link", "why_place"};
        // A field outside this list must still be equal but does not count towards the two, so a
        // stored shape with a single core field matches no probe here.
        if (std::find(CORE_FIELDS.begin(), CORE_FIELDS.end(), name) != CORE_FIELDS.end()) ++core;
    }
    return core >= 2;
}

std::optional<TrapShape> stored_shape(const std::string& text) {
    const auto value = parse_json(text);
    return value ? TrapShape::from_json(*value) : std::nullopt;
}

}  // namespace

// An untrained result gives just the two flags, as the remaining members then hold no values from
// a training.
Json TrainResult::to_json() const {
    Json out = {{"trained", trained}, {"new_shape", new_shape}};
    if (!trained) return out;
    out["shape_key"] = shape_key;
    out["hits"] = hits;
    out["host"] = host;
    out["fields"] = fields.to_json();
    return out;
}

Json ShapesWatched::to_json() const {
    Json rows = Json::array();
    for (const WatchedShape& shape : recent)
        rows.push_back({{"shape_key", shape.shape_key},
                        {"fields", shape.fields.to_json()},
                        {"at", shape.at},
                        {"hits", shape.hits}});
    return {{"shapes_known", shapes_known}, {"recent", std::move(rows)}, {"local_only", true}};
}

std::string memory_host(std::string_view host) {
    return std::string(strip_www(normalize_host(host)));
}

Result<bool> is_forgotten(std::string_view raw_host) {
    const std::string host = memory_host(raw_host);
    // A host that normalizes to nothing is answered without opening the database.
    if (host.empty()) return {Status::success(), false};
    return with_memory<bool>("is_forgotten", [&](Connection& c) { return forgotten_in(c, host); });
}

// Erases what one host left and bars it from training again. The steps share a transaction, so a
// failure part way leaves the host as it was.
Status forget_host(std::string_view raw_host) {
    const std::string host = memory_host(raw_host);
    if (host.empty()) return Status::success();
    return with_memory<bool>("forget_host",
                             [&](Connection& c) {
                                 // IMMEDIATE takes the write lock at the start, where the busy
                                 // timeout applies. A transaction that first read and then turned
                                 // to writing could be refused at once.
                                 SQLite::Transaction transaction(
                                     c.db, SQLite::TransactionBehavior::IMMEDIATE);
                                 // Must run before the loop below, because it finds the shapes
                                 // through this host's observations, which the loop deletes.
                                 Use lone(c.forget_lone_shapes);
                                 lone->bind(1, host);
                                 lone->exec();
                                 // This mark is what train() checks. Forgetting a host again
                                 // replaces the row with a newer time.
                                 Use remember(c.remember_forgot);
                                 remember->bind(1, host);
                                 remember->bind(2, now());
                                 remember->exec();
                                 for (SQLite::Statement* drop : {&c.drop_obs_of, &c.drop_ip_of}) {
                                     Use use(*drop);
                                     use->bind(1, host);
                                     use->exec();
                                 }
                                 transaction.commit();
                                 return true;
                             })
        .status;
}

// Looks for the exact key first, then for a stored shape contained in the probe. A miss on the key
// is common for a probe with one extra field, and the second search catches it.
Result<bool> recall_shape(const TrapShape& raw_probe) {
    // train() applies the same plain() before it makes a key, so the two sides compare like with
    // like.
    const TrapShape probe = raw_probe.plain();
    const std::string key = shape_key(probe);
    if (key.empty()) return {Status::success(), false};
    return with_memory<bool>("recall_shape", [&](Connection& c) {
        const double since = now() - TRAP_SHAPE_TTL_SECONDS;
        {
            Use exact(c.shape_live);
            exact->bind(1, key);
            exact->bind(2, since);
            if (exists(exact)) return true;
        }
        // Covers the newest live shapes up to TRAP_SHAPE_SCAN, which bounds the time the lock is
        // held. An older shape can still be found by its exact key.
        Use newest(c.newest_shapes);
        newest->bind(1, since);
        newest->bind(2, TRAP_SHAPE_SCAN);
        while (newest->executeStep()) {
            const auto stored = stored_shape(newest->getColumn(1).getString());
            if (stored && !stored->empty() && subset_of(*stored, probe)) return true;
        }
        return false;
    });
}

// The address and the host must match in the same row: an address stored for one host says nothing
// about another. The address is compared as trimmed text, so two spellings of it are different.
Result<bool> recall_ip(std::string_view raw_host, std::string_view raw_ip) {
    const std::string host = memory_host(raw_host);
    const std::string ip = trim(raw_ip);
    if (host.empty() || ip.empty()) return {Status::success(), false};
    return with_memory<bool>("recall_ip", [&](Connection& c) {
        Use query(c.ip_live);
        query->bind(1, ip);
        query->bind(2, host);
        query->bind(3, now() - TRAP_SHAPE_TTL_SECONDS);
        return exists(query);
    });
}

// Stores one backed decision: observation, shape and, when given, address. Input that teaches
// nothing, such as an unbacked decision, "walk", an empty host or shape, or a forgotten host, is a
// success with `trained` false.
Result<TrainResult> train(std::string_view raw_host, const TrapShape& raw_shape,
                          std::string_view decision, bool backed, std::string_view raw_ip) {
    if (!backed || decision == "walk") return {Status::success(), TrainResult{}};
    const std::string host = memory_host(raw_host);
    const TrapShape shape = raw_shape.plain();
    if (host.empty() || shape.empty()) return {Status::success(), TrainResult{}};
    const std::string key = shape_key(shape);
    const std::string look = shape.json_text();
    const std::string ip = trim(raw_ip);

    Result<TrainResult> result = with_memory<TrainResult>("train", [&](Connection& c) {
        if (forgotten_in(c, host)) return TrainResult{};
        // One time serves all the rows of this training and the lifetime check, so they cannot
        // disagree.
        const double at = now();
        // Rolls back unless commit() is reached, so an exception cannot leave an observation
        // without its shape.
        SQLite::Transaction transaction(c.db, SQLite::TransactionBehavior::IMMEDIATE);
        {
            Use renew(c.renew_obs);
            renew->bind(1, at);
            renew->bind(2, host);
            renew->bind(3, std::string(decision));
            renew->bind(4, key);
            // Zero changed rows means this host, decision and shape were not stored together yet.
            // A repeat thus renews its row and does not fill the table.
            if (renew->exec() == 0) {
                Use insert(c.insert_obs);
                insert->bind(1, at);
                insert->bind(2, host);
                insert->bind(3, std::string(decision));
                insert->bind(4, look);
                insert->bind(5, key);
                insert->exec();
            }
            // The order matters: once the trim has run, the table is at its cap and the mark would
            // find no surplus row to work on.
            for (SQLite::Statement* step : {&c.mark_trimmed_obs, &c.trim_obs}) {
                Use use(*step);
                use->bind(1, static_cast<int64_t>(TRAP_MAX_OBS));
                use->exec();
            }
        }
        // Must be read before the upsert, which renews the shape's time and would make it look
        // live. A shape that has expired counts as new again although its row goes on counting:
        // with 3 hits stored, the result is new_shape true and hits 4.
        bool fresh = false;
        {
            Use live(c.shape_live);
            live->bind(1, key);
            live->bind(2, at - TRAP_SHAPE_TTL_SECONDS);
            fresh = !exists(live);
        }
        int hits = 0;
        {
            Use upsert(c.upsert_shape);
            upsert->bind(1, key);
            upsert->bind(2, look);
            upsert->bind(3, at);
            // Zero does not clear an earlier mark, as the upsert keeps the larger of the two
            // values.
            upsert->bind(4, 0);
            // The returned row leaves the statement in mid-step; the end of this block resets it,
            // so that no write is pending at the commit.
            hits = upsert->executeStep() ? upsert->getColumn(0).getInt() : 0;
        }
        {
            Use trim(c.trim_shapes);
            trim->bind(1, static_cast<int64_t>(TRAP_MAX_SHAPES));
            trim->exec();
        }
        if (!ip.empty()) {
            Use upsert(c.upsert_ip);
            upsert->bind(1, ip);
            upsert->bind(2, host);
            upsert->bind(3, at);
            upsert->exec();
            Use trim(c.trim_ip);
            trim->bind(1, static_cast<int64_t>(TRAP_MAX_IP_ROWS));
            trim->exec();
        }
        transaction.commit();
        return TrainResult{.trained = true,
                           .new_shape = fresh,
                           .shape_key = key,
                           .hits = hits,
                           .host = host,
                           .fields = shape};
    });
    // Written after the lock is released, so the log does not hold up other operations. A shape
    // that was already live adds no entry, and a long key is cut to its first part.
    if (result.ok() && result.value.new_shape)
        persist::note("rush_shape", host, {{"shape", utf8_prefix(key, 80)}});
    return result;
}

Result<ShapesWatched> shapes_watching(int limit) {
    // Zero asks for the usual 8; other values are held to 1 through 24, so -5 gives 1 and 100
    // gives 24.
    const int count = limit == 0 ? 8 : std::clamp(limit, 1, 24);
    return with_memory<ShapesWatched>("shapes_watching", [&](Connection& c) {
        const double since = now() - TRAP_SHAPE_TTL_SECONDS;
        ShapesWatched watched;
        {
            // Counts all live shapes, not just the listed ones, so shapes_known can be larger than
            // the length of `recent`.
            Use known(c.count_shapes);
            known->bind(1, since);
            if (known->executeStep()) watched.shapes_known = known->getColumn(0).getInt();
        }
        Use newest(c.newest_shapes);
        newest->bind(1, since);
        newest->bind(2, count);
        while (newest->executeStep()) {
            const auto fields = stored_shape(newest->getColumn(1).getString());
            // A row whose fields do not parse is still listed, with an empty shape, so its key and
            // hits remain visible.
            watched.recent.push_back({.shape_key = newest->getColumn(0).getString(),
                                      .fields = fields.value_or(TrapShape{}),
                                      .at = newest->getColumn(2).getDouble(),
                                      .hits = newest->getColumn(3).getInt()});
        }
        return watched;
    });
}

// An empty name means the "gift" pack. An unknown one seeds nothing and still returns success, so
// the status does not tell whether a pack was found.
Status seed_fire_drill(std::string_view raw_pack) {
    std::string pack = to_lower_ascii(trim(raw_pack));
    if (pack.empty()) pack = "gift";
    const auto drill = std::find_if(FIRE_DRILL_SHAPES.begin(), FIRE_DRILL_SHAPES.end(),
                                    [&](const FireDrillShape& row) { return pack == row.pack; });
    if (drill == FIRE_DRILL_SHAPES.end()) return Status::success();
    return with_memory<int>("seed_fire_drill",
                            [&](Connection& c) {
                                SQLite::Transaction transaction(
                                    c.db, SQLite::TransactionBehavior::IMMEDIATE);
                                const int hits = seed_shape(c, drill->shape, now());
                                transaction.commit();
                                return hits;
                            })
        .status;
}

// Empties the memory by deleting rows, or by deleting the files when that fails, for example on a
// damaged database. The lock is held across both ways, so no operation can reopen the files in
// between.
void purge_all() {
    Memory& m = memory();
    std::lock_guard lock(m.mutex);
    try {
        Connection& c = open(m);
        {
            // The block ends the transaction before the next step, since SQLite refuses VACUUM
            // inside one.
            SQLite::Transaction transaction(c.db, SQLite::TransactionBehavior::IMMEDIATE);
            c.db.exec(PURGE);
            transaction.commit();
        }
        // Erased rows may still sit in free pages and in the write-ahead log.
        c.db.exec("VACUUM;");
        // In WAL mode the VACUUM itself writes through the log, so this comes after it: it moves
        // the log into the database and cuts the log file to zero length.
        c.db.exec("PRAGMA wal_checkpoint(TRUNCATE);");
        return;
    } catch (const std::exception& e) {
        logger()->warn("Could not clear the trap memory, deleting its files: {}", e.what());
    }
    // Closes the database before its files are removed, since Windows does not delete a file that
    // is open in the usual way. The next operation opens a new one.
    m.connection.reset();
    const std::string base = db_path().string();
    for (const std::string& path : {base, base + "-wal", base + "-shm"}) {
        // With an error code, a missing side file does not throw and the loop goes on to the next
        // path.
        std::error_code ignored;
        fs::remove(path, ignored);
    }
}

}  // namespace kiv::sense
