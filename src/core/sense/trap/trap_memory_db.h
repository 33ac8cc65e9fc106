// The trap memory's database connection: the file opened with its schema brought up to date and
// every statement the operations use, prepared once. Only the trap memory uses it, under its lock.
#pragma once

#include <filesystem>

#include <SQLiteCpp/SQLiteCpp.h>

namespace kiv::sense::trap_db {

struct Connection {
    // Opens (or creates) the file, sets the write-ahead log, creates and upgrades the tables.
    // Throws SQLite::Exception; the trap memory turns that into a status.
    explicit Connection(const std::filesystem::path& path);

    SQLite::Database db;
    bool schema_ready;  // before the statements, which need the tables
    SQLite::Statement forgotten;
    SQLite::Statement shape_live;
    SQLite::Statement newest_shapes;
    SQLite::Statement count_shapes;
    SQLite::Statement upsert_shape;
    SQLite::Statement trim_shapes;
    SQLite::Statement renew_obs;
    SQLite::Statement insert_obs;
    SQLite::Statement mark_trimmed_obs;
    SQLite::Statement trim_obs;
    SQLite::Statement upsert_ip;
    SQLite::Statement trim_ip;
    SQLite::Statement ip_live;
    SQLite::Statement forget_lone_shapes;
    SQLite::Statement remember_forgot;
    SQLite::Statement drop_obs_of;
    SQLite::Statement drop_ip_of;
};

// A statement ready for new bindings, reset again when the use ends so that no read stays open.
class Use {
public:
    explicit Use(SQLite::Statement& statement) : statement_(statement) {
        statement_.tryReset();
        statement_.clearBindings();
    }
    ~Use() { statement_.tryReset(); }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    SQLite::Statement* operator->() { return &statement_; }

private:
    SQLite::Statement& statement_;
};

}  // namespace kiv::sense::trap_db
