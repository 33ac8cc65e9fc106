// The trap memory's operations on its one owned connection (all but the hold lessons).
#include "core/sense/trap/trap_memory.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <system_error>

#include "common/clock.h"
#include "common/guarded.h"
#include "common/host_name.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/persist/learn_log.h"
#include "core/persist/log_seal.h"
#include "core/sense/trap/trap_memory_db.h"
#include "core/settings/folders.h"
#include "platform/atomic_file.h"

namespace kiv::sense {
namespace {

namespace fs = std::filesystem;

using trap_db::Connection;
using trap_db::Use;

// Stores what the trap has learned in a SQLite database: observations, shapes, addresses and
// forgotten hosts. One connection, opened at first use, is shared by all threads behind a lock;
// the operations reach it through with_memory, except the purge, which takes the lock itself so
// that it can fall back on deleting the files. Training writes an observation, its shape and its
// address together, and the recall calls read them back while they are younger than the shape
// lifetime. Forgetting a host removes its rows and also bars it from later training.
auto logger() { return log::get("trap_memory"); }

// The forgotten hosts go too, so after a purge a host that was barred can be trained again.
constexpr const char* PURGE = R"sql(
DELETE FROM trap_obs; DELETE FROM trap_shapes; DELETE FROM trap_ip; DELETE FROM trap_forgot;
)sql";

// Seeded at the first connection of every process, so they stay in the window while Kiv runs.
const std::array<TrapShape, 2> CLONE_SHAPES = {
    TrapShape{.ask = "pay", .why_place = "clone"},
    TrapShape{.how = "clipboard", .why_place = "clone"},
};

struct FireDrillShape {
    const char* pack;
    TrapShape shape;
};
const std::array<FireDrillShape, 3> FIRE_DRILL_SHAPES = {{
    {"gift", TrapShape{.how = "clipboard", .ask = "pay"}},
    {"link", TrapShape{.audience = "brand", .why_place = "lookalike"}},
    {"download", TrapShape{.how = "process", .ask = "program"}},
}};

struct Memory {
    std::unique_ptr<Connection> connection;
    bool clones_seeded = false;  // once per process
};
// A function-local static is built at the first call, and C++ makes that safe when several threads
// arrive at once.
Guarded<Memory>& memory() {
    static Guarded<Memory> instance;
    return instance;
}

fs::path db_path() { return core::data_dir() / "trap_memory.db"; }

// In write-ahead mode SQLite keeps recent rows in the "-wal" file before they reach the main one,
// so the side files need the same protection as the database.
void protect_db_files() {
    const std::string base = db_path().string();
    persist::protect_files({base, base + "-wal", base + "-shm"});
}

// Only asks whether a first row comes back; the caller must have bound every parameter before.
bool exists(Use& query) { return query->executeStep(); }

// Deletes the oldest rows down to `cap`.
void trim_to(SQLite::Statement& statement, std::size_t cap) {
    Use use(statement);
    use->bind(1, static_cast<int64_t>(cap));
    use->exec();
}

// The fourth value, 1, marks a seed, where store_shape passes 0 for a trained shape. The upsert
// gives back a row, so it is stepped: exec() throws on a statement that returns one. Callers hold
// the transaction and trim afterwards.
void seed_shape(Connection& c, const TrapShape& shape, double at) {
    const std::string key = shape_key(shape);
    if (key.empty()) return;
    Use upsert(c.upsert_shape);
    upsert->bind(1, key);
    upsert->bind(2, shape.json_text());
    upsert->bind(3, at);
    upsert->bind(4, 1);
    upsert->executeStep();
}

// Opens the connection when there is none; the memory's lock is held.
Connection& open(Memory& m) {
    if (m.connection) return *m.connection;
    // The folder has to exist before SQLite can create the file in it, and the files can be
    // protected only once the connection has made them.
    make_private_dirs(core::data_dir());
    m.connection = std::make_unique<Connection>(db_path());
    protect_db_files();
    if (!m.clones_seeded) {
        m.clones_seeded = true;
        // IMMEDIATE takes SQLite's write lock at the start, so a busy database shows up here and
        // not halfway through the seeds.
        SQLite::Transaction transaction(m.connection->db, SQLite::TransactionBehavior::IMMEDIATE);
        for (const TrapShape& shape : CLONE_SHAPES) seed_shape(*m.connection, shape, now());
        trim_to(m.connection->trim_shapes, TRAP_MAX_SHAPES);
        transaction.commit();
    }
    return *m.connection;
}

// Runs `work` on the connection under the lock; a database failure becomes the status.
template <class T, class Work>
Result<T> with_memory(std::string_view what, Work&& work) {
    // The lock is held until `work` returns, so the connection's shared statements serve one
    // caller at a time. That is why `work` uses helpers that take the connection, such as
    // forgotten_in, and not the public calls that would lock again. If `work` throws, its
    // uncommitted transaction rolls back as it unwinds, and the caller gets a failure with an
    // empty value.
    auto m = memory().lock();
    try {
        Connection& c = open(*m);
        return {Status::success(), work(c)};
    } catch (const std::exception& e) {
        logger()->debug("{} failed: {}", what, e.what());
        return {Status::failure(ErrorCode::general_failure, std::string(what) + ": " + e.what()),
                T{}};
    }
}

bool forgotten_in(Connection& c, const std::string& host) {
    Use query(c.forgotten);
    query->bind(1, host);
    return exists(query);
}

// Inserts the observation, or renews the host's newest identical one, so repeats of one look
// cost no rows.
void store_observation(Connection& c, const std::string& host, std::string_view decision,
                       const std::string& key, const std::string& look, double at) {
    Use renew(c.renew_obs);
    renew->bind(1, at);
    renew->bind(2, host);
    renew->bind(3, std::string(decision));
    renew->bind(4, key);
    // exec() gives the number of rows changed. The first sighting of a host, decision and key
    // renews 0 rows and is inserted; the same sighting again renews 1 and adds nothing.
    if (renew->exec() == 0) {
        Use insert(c.insert_obs);
        insert->bind(1, at);
        insert->bind(2, host);
        insert->bind(3, std::string(decision));
        insert->bind(4, look);
        insert->bind(5, key);
        insert->exec();
    }
    // Both statements take the same cap, and this one has to run first, while the rows the next
    // one deletes are still there.
    trim_to(c.mark_trimmed_obs, TRAP_MAX_OBS);
    trim_to(c.trim_obs, TRAP_MAX_OBS);
}

// The caller passes the time in, so that the check and the write that follows it share one
// instant. With `at` 1000 and a lifetime of 100, the cut-off would be 900.
bool shape_live(Connection& c, const std::string& key, double at) {
    Use live(c.shape_live);
    live->bind(1, key);
    live->bind(2, at - TRAP_SHAPE_TTL_SECONDS);
    return exists(live);
}

// Inserts the trained shape or bumps it; gives its hits.
int store_shape(Connection& c, const std::string& key, const std::string& look, double at) {
    // The hits are read from the row the upsert returns, inside a scope that lets go of that
    // statement before the trim changes the same table.
    int hits = 0;
    {
        Use upsert(c.upsert_shape);
        upsert->bind(1, key);
        upsert->bind(2, look);
        upsert->bind(3, at);
        upsert->bind(4, 0);
        if (upsert->executeStep()) hits = upsert->getColumn(0).getInt();
    }
    trim_to(c.trim_shapes, TRAP_MAX_SHAPES);
    return hits;
}

void store_address(Connection& c, const std::string& ip, const std::string& host, double at) {
    Use upsert(c.upsert_ip);
    upsert->bind(1, ip);
    upsert->bind(2, host);
    upsert->bind(3, at);
    upsert->exec();
    trim_to(c.trim_ip, TRAP_MAX_IP_ROWS);
}

// Gives none for text that is not JSON or that from_json rejects, so one unreadable row does not
// fail a whole scan.
std::optional<TrapShape> stored_shape(const std::string& text) {
    const auto value = parse_json(text);
    return value ? TrapShape::from_json(*value) : std::nullopt;
}

}  // namespace

Json TrainResult::to_json() const {
    Json out = {{"trained", trained}, {"new_shape", new_shape}};
    // An untrained result shows just its two flags, since the other fields were never filled.
    if (!trained) return out;
    out["shape_key"] = shape_key;
    out["hits"] = hits;
    out["host"] = host;
    out["fields"] = fields.to_json();
    return out;
}

// `shapes_known` counts all live shapes, while `recent` stops at the asked limit, so the count may
// be the larger.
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
    if (host.empty()) return {Status::success(), false};
    return with_memory<bool>("is_forgotten", [&](Connection& c) { return forgotten_in(c, host); });
}

Status forget_host(std::string_view raw_host) {
    const std::string host = memory_host(raw_host);
    if (host.empty()) return Status::success();
    return with_memory<bool>("forget_host",
                             [&](Connection& c) {
                                 SQLite::Transaction transaction(
                                     c.db, SQLite::TransactionBehavior::IMMEDIATE);
                                 // A shape row is stored without a host; the observations are what
                                 // tie the two together. This step therefore has to run before the
                                 // loop below drops the host's observations.
                                 Use lone(c.forget_lone_shapes);
                                 lone->bind(1, host);
                                 lone->exec();
                                 // This row is what makes train turn the host away from now on. It
                                 // shares the transaction with the deletes, so a failure cannot
                                 // leave the host half forgotten.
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

Result<bool> recall_shape(const TrapShape& raw_probe) {
    const TrapShape probe = raw_probe.plain();
    const std::string key = shape_key(probe);
    if (key.empty()) return {Status::success(), false};
    return with_memory<bool>("recall_shape", [&](Connection& c) {
        const double at = now();
        // An exact key match is enough by itself, even for a shape with a single field; the
        // two-field minimum below applies to partial matches only.
        if (shape_live(c, key, at)) return true;
        // Otherwise the newest live shapes are tried, at most TRAP_SHAPE_SCAN of them. A stored
        // clipboard and clone shape can so match a probe that also asks to pay, although their
        // keys differ.
        Use newest(c.newest_shapes);
        newest->bind(1, at - TRAP_SHAPE_TTL_SECONDS);
        newest->bind(2, TRAP_SHAPE_SCAN);
        while (newest->executeStep()) {
            const auto stored = stored_shape(newest->getColumn(1).getString());
            // Every stored field is in the probe with an equal value, two or more of them
            // core fields (a shape with fewer would match far too much).
            if (stored && core_field_count(*stored) >= 2 && is_within(*stored, probe)) return true;
        }
        return false;
    });
}

// Without a host or an address the answer is a successful false. Address rows age by the same
// lifetime as shapes.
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

Result<TrainResult> train(std::string_view raw_host, const TrapShape& raw_shape,
                          std::string_view decision, bool backed, std::string_view raw_ip) {
    // Only a backed decision other than "walk" teaches anything. Being turned away is a success
    // with `trained` false, so callers can tell it from a database failure.
    if (!backed || decision == "walk") return {Status::success(), TrainResult{}};
    const std::string host = memory_host(raw_host);
    const TrapShape shape = raw_shape.plain();
    if (host.empty() || shape.empty()) return {Status::success(), TrainResult{}};
    const std::string key = shape_key(shape);
    const std::string look = shape.json_text();
    const std::string ip = trim(raw_ip);

    Result<TrainResult> result = with_memory<TrainResult>("train", [&](Connection& c) {
        // Checked under the same lock as the writes, so a forget_host on another thread cannot
        // slip in between and have its host stored again.
        if (forgotten_in(c, host)) return TrainResult{};
        const double at = now();
        SQLite::Transaction transaction(c.db, SQLite::TransactionBehavior::IMMEDIATE);
        store_observation(c, host, decision, key, look, at);
        // Must be read before store_shape, which stamps the key with `at`: afterwards the shape
        // would look live and never new. A shape whose lifetime has run out counts as new again.
        const bool fresh = !shape_live(c, key, at);
        const int hits = store_shape(c, key, look, at);
        if (!ip.empty()) store_address(c, ip, host, at);
        transaction.commit();
        return TrainResult{.trained = true,
                           .new_shape = fresh,
                           .shape_key = key,
                           .hits = hits,
                           .host = host,
                           .fields = shape};
    });
    // The lock is already released here, so writing the learn log does not hold up other users of
    // the memory.
    if (result.ok() && result.value.new_shape)
        persist::note("rush_shape", host, {{"shape", utf8_prefix(key, 80)}});
    return result;
}

Result<ShapesWatched> shapes_watching(int limit) {
    // 0 means the default of 8; other values are held to 1 through 24, so -5 gives 1 and 100 gives
    // 24.
    const int count = limit == 0 ? 8 : std::clamp(limit, 1, 24);
    return with_memory<ShapesWatched>("shapes_watching", [&](Connection& c) {
        const double since = now() - TRAP_SHAPE_TTL_SECONDS;
        ShapesWatched watched;
        {
            Use known(c.count_shapes);
            known->bind(1, since);
            if (known->executeStep()) watched.shapes_known = known->getColumn(0).getInt();
        }
        Use newest(c.newest_shapes);
        newest->bind(1, since);
        newest->bind(2, count);
        while (newest->executeStep()) {
            const auto fields = stored_shape(newest->getColumn(1).getString());
            // A row whose stored fields cannot be read stays in the list with an empty shape,
            // keeping its key, time and hits visible.
            watched.recent.push_back({.shape_key = newest->getColumn(0).getString(),
                                      .fields = fields.value_or(TrapShape{}),
                                      .at = newest->getColumn(2).getDouble(),
                                      .hits = newest->getColumn(3).getInt()});
        }
        return watched;
    });
}

Status seed_fire_drill(std::string_view raw_pack) {
    std::string pack = to_lower_ascii(trim(raw_pack));
    // An empty pack means "gift", and " Link " finds "link". An unknown pack writes nothing and
    // still counts as success.
    if (pack.empty()) pack = "gift";
    const auto drill = std::find_if(FIRE_DRILL_SHAPES.begin(), FIRE_DRILL_SHAPES.end(),
                                    [&](const FireDrillShape& row) { return pack == row.pack; });
    if (drill == FIRE_DRILL_SHAPES.end()) return Status::success();
    return with_memory<bool>("seed_fire_drill",
                             [&](Connection& c) {
                                 SQLite::Transaction transaction(
                                     c.db, SQLite::TransactionBehavior::IMMEDIATE);
                                 seed_shape(c, drill->shape, now());
                                 trim_to(c.trim_shapes, TRAP_MAX_SHAPES);
                                 transaction.commit();
                                 return true;
                             })
        .status;
}

void purge_all() {
    auto m = memory().lock();
    try {
        Connection& c = open(*m);
        {
            // The inner scope ends the transaction before the VACUUM, which SQLite refuses to run
            // inside one.
            SQLite::Transaction transaction(c.db, SQLite::TransactionBehavior::IMMEDIATE);
            c.db.exec(PURGE);
            transaction.commit();
        }
        // Erased rows may still sit in free pages and in the write-ahead log.
        c.db.exec("VACUUM;");
        // Comes after the VACUUM, whose rewritten pages also pass through the log in write-ahead
        // mode; TRUNCATE then copies them into the main file and cuts the log to zero bytes.
        c.db.exec("PRAGMA wal_checkpoint(TRUNCATE);");
        return;
    } catch (const std::exception& e) {
        logger()->warn("Could not clear the trap memory, deleting its files: {}", e.what());
    }
    // Close the connection before deleting: Windows does not normally remove a file that is open,
    // and the next call must open a new database, not go on with the old handle. The lock is still
    // held, so no thread can reopen the files midway.
    m->connection.reset();
    const std::string base = db_path().string();
    for (const std::string& path : {base, base + "-wal", base + "-shm"}) {
        // With an error code, remove() does not throw, so a missing "-wal" file does not keep the
        // rest from being deleted.
        std::error_code ignored;
        fs::remove(path, ignored);
    }
}

}  // namespace kiv::sense
