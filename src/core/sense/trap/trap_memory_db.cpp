// The trap memory's file: its tables, the statements over them and the upgrades of older files.
#include "core/sense/trap/trap_memory_db.h"

#include <string>

#include "common/json.h"
#include "core/sense/trap/trap_memory.h"
#include "core/sense/trap/trap_shape.h"

namespace kiv::sense::trap_db {
namespace {

// IF NOT EXISTS leaves a table of an older file as it is, so a new column needs a step in
// `upgrade` as well as a line here. `shape_key` may be NULL: an old row whose look does not read,
// or holds no plain field, stays without one.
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
CREATE INDEX IF NOT EXISTS idx_trap_obs_at ON trap_obs (at);
CREATE INDEX IF NOT EXISTS idx_trap_shapes_at ON trap_shapes (at);
CREATE INDEX IF NOT EXISTS idx_trap_ip_at ON trap_ip (at);
)sql";

// `shared` is 1 once a seed, or an observation no longer stored, trained the shape: forgetting
// one host can then not tell that it alone trained it, so the shape stays.
constexpr const char* UPSERT_SHAPE = R"sql(
INSERT INTO trap_shapes (shape_key, fields, at, hits, shared) VALUES (?1, ?2, ?3, 1, ?4)
ON CONFLICT (shape_key) DO UPDATE SET hits = hits + 1, at = excluded.at,
    shared = MAX(shared, excluded.shared)
RETURNING hits
)sql";

// Keeps the newest ?1 shapes; rowid settles equal times. With 503 rows and ?1 = 500 the inner
// limit is 3, so the three oldest go. MAX(0, ...) matters: SQLite reads a negative LIMIT as no
// limit, so a table below its cap would otherwise be emptied.
constexpr const char* TRIM_SHAPES = R"sql(
DELETE FROM trap_shapes WHERE rowid IN (SELECT rowid FROM trap_shapes ORDER BY at, rowid
    LIMIT (SELECT MAX(0, COUNT(*) - ?1) FROM trap_shapes))
)sql";

// Must run before TRIM_OBS, with the same ?1: both choose rows by the same order and limit, so
// this marks the shapes of just the observations about to go. Once they are deleted nothing would
// tell that another host had trained the shape.
constexpr const char* MARK_TRIMMED_OBS = R"sql(
UPDATE trap_shapes SET shared = 1 WHERE shape_key IN (SELECT shape_key FROM trap_obs
    ORDER BY at, id LIMIT (SELECT MAX(0, COUNT(*) - ?1) FROM trap_obs))
)sql";

constexpr const char* TRIM_OBS = R"sql(
DELETE FROM trap_obs WHERE id IN (SELECT id FROM trap_obs ORDER BY at, id
    LIMIT (SELECT MAX(0, COUNT(*) - ?1) FROM trap_obs))
)sql";

// Touches one row at most, the newest match, and changes none when the host has no such
// observation.
constexpr const char* RENEW_OBS = R"sql(
UPDATE trap_obs SET at = ?1 WHERE id = (SELECT id FROM trap_obs
    WHERE host = ?2 AND decision = ?3 AND shape_key = ?4 ORDER BY at DESC, id DESC LIMIT 1)
)sql";

// One row for each pair of address and host; a repeat moves its time forward, which `ip_live`
// compares with its cut-off.
constexpr const char* UPSERT_IP = R"sql(
INSERT INTO trap_ip (ip, host, backed, at) VALUES (?1, ?2, 1, ?3)
ON CONFLICT (ip, host) DO UPDATE SET backed = 1, at = excluded.at
)sql";

constexpr const char* TRIM_IP = R"sql(
DELETE FROM trap_ip WHERE rowid IN (SELECT rowid FROM trap_ip ORDER BY at, rowid
    LIMIT (SELECT MAX(0, COUNT(*) - ?1) FROM trap_ip))
)sql";

// Must run before `drop_obs_of`, since it finds the host's shapes through the observations that
// one deletes. A shape seen on hosts a and b survives forgetting a, because b's row satisfies the
// inner SELECT; forgetting b next removes it, if `shared` is still 0.
constexpr const char* FORGET_LONE_SHAPES = R"sql(
DELETE FROM trap_shapes WHERE shared = 0
    AND shape_key IN (SELECT shape_key FROM trap_obs WHERE host = ?1)
    AND NOT EXISTS (SELECT 1 FROM trap_obs o
                    WHERE o.shape_key = trap_shapes.shape_key AND o.host <> ?1)
)sql";

bool has_column(SQLite::Database& db, const char* table, const char* column) {
    SQLite::Statement info(db, std::string("PRAGMA table_info(") + table + ")");
    while (info.executeStep())
        if (info.getColumn(1).getString() == column) return true;
    return false;
}

// Gives stored observations the key that `shape_key` computes today, so that they count as
// trainers of their shape. The walk over `rows` is not disturbed by the updates, which leave `id`
// alone. One transaction spares a commit for each row.
void key_old_observations(SQLite::Database& db) {
    SQLite::Transaction transaction(db);
    SQLite::Statement rows(db, "SELECT id, look FROM trap_obs");
    SQLite::Statement set(db, "UPDATE trap_obs SET shape_key = ?1 WHERE id = ?2");
    while (rows.executeStep()) {
        const auto look = parse_json(rows.getColumn(1).getString());
        const auto shape = look ? TrapShape::from_json(*look) : std::nullopt;
        if (!shape || shape->empty()) continue;
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        set.reset();
        set.bind(1, shape_key(*shape));
        set.bind(2, rows.getColumn(0).getInt64());
        set.exec();
    }
    transaction.commit();
}

// Older files: `envelope` was the name of `look`, and shapes carried no trainer marks.
void upgrade(SQLite::Database& db) {
    // The rename comes first because `key_old_observations` reads the column as `look`.
    if (has_column(db, "trap_obs", "envelope") && !has_column(db, "trap_obs", "look"))
        db.exec("ALTER TABLE trap_obs RENAME COLUMN envelope TO look;");
    if (!has_column(db, "trap_obs", "shape_key")) {
        db.exec("ALTER TABLE trap_obs ADD COLUMN shape_key TEXT;");
        key_old_observations(db);
    }
    // Comes after the keying above: the UPDATE takes a shape without a keyed observation as
    // shared. Its IS NOT NULL filter is needed, since a single NULL in the list would keep NOT IN
    // from being true for any shape, and none would be marked.
    if (!has_column(db, "trap_shapes", "shared")) {
        db.exec("ALTER TABLE trap_shapes ADD COLUMN shared INTEGER NOT NULL DEFAULT 0;");
        // Shapes no stored observation trained came from seeds or from trimmed ones.
        db.exec(
            "UPDATE trap_shapes SET shared = 1 WHERE shape_key NOT IN "
            "(SELECT shape_key FROM trap_obs WHERE shape_key IS NOT NULL);");
    }
}

// Returns a value only so that it can run inside the constructor's initializer list; a failure
// leaves as an exception, never as false.
bool ready_schema(SQLite::Database& db) {
    // The journal mode cannot change inside a transaction, so this stands ahead of all other work.
    // With the write-ahead log, NORMAL may lose the last commits on a power cut but keeps the file
    // consistent.
    db.exec("PRAGMA journal_mode=WAL;");
    db.exec("PRAGMA synchronous=NORMAL;");
    db.exec(SCHEMA);
    upgrade(db);
    db.exec(INDEXES);
    return true;
}

}  // namespace

// Members are built in the order the struct declares them, and preparing a statement fails when
// its table or column is missing, so `schema_ready` must stay between `db` and the statements.
// Destruction runs the other way, which finalizes each statement before the database closes.
Connection::Connection(const std::filesystem::path& path)
    : db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, BUSY_TIMEOUT_MS),
      schema_ready(ready_schema(db)),
      forgotten(db, "SELECT 1 FROM trap_forgot WHERE host = ?1"),
      shape_live(db, "SELECT 1 FROM trap_shapes WHERE shape_key = ?1 AND at >= ?2"),
      newest_shapes(db,
                    "SELECT shape_key, fields, at, hits FROM trap_shapes "
                    "WHERE at >= ?1 ORDER BY at DESC, rowid DESC LIMIT ?2"),
      count_shapes(db, "SELECT COUNT(*) FROM trap_shapes WHERE at >= ?1"),
      upsert_shape(db, UPSERT_SHAPE),
      trim_shapes(db, TRIM_SHAPES),
      renew_obs(db, RENEW_OBS),
      insert_obs(db,
                 "INSERT INTO trap_obs (at, host, decision, backed, look, "
                 "shape_key) VALUES (?1, ?2, ?3, 1, ?4, ?5)"),
      mark_trimmed_obs(db, MARK_TRIMMED_OBS),
      trim_obs(db, TRIM_OBS),
      upsert_ip(db, UPSERT_IP),
      trim_ip(db, TRIM_IP),
      ip_live(db, "SELECT 1 FROM trap_ip WHERE ip = ?1 AND host = ?2 AND at >= ?3"),
      forget_lone_shapes(db, FORGET_LONE_SHAPES),
      remember_forgot(db, "INSERT OR REPLACE INTO trap_forgot (host, at) VALUES (?1, ?2)"),
      drop_obs_of(db, "DELETE FROM trap_obs WHERE host = ?1"),
      drop_ip_of(db, "DELETE FROM trap_ip WHERE host = ?1") {}

}  // namespace kiv::sense::trap_db
