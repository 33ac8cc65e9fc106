// The trap memory: this PC's own memory of attack shapes in DATA/trap_memory.db, which the trap
// and the pattern watch teach and the quick look asks. Nothing of it leaves the PC.
// Threads: any thread, but never the engine loop: every call but `memory_host` works on the
// database and may wait up to the busy time-out. One connection, opened at the first call and
// owned by this module, serves every call in turn under one lock.
// Failures of the database are values: a Status, or a Result whose status says what failed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "core/sense/trap/trap.h"
#include "core/sense/trap/trap_shape.h"

namespace kiv::sense {

inline constexpr std::size_t TRAP_MAX_OBS = 2000;
inline constexpr std::size_t TRAP_MAX_SHAPES = 500;
inline constexpr std::size_t TRAP_MAX_IP_ROWS = 800;
inline constexpr double TRAP_SHAPE_TTL_SECONDS = 2592000.0;  // 30 days
inline constexpr int TRAP_SHAPE_SCAN = 80;                   // newest shapes a subset recall reads
inline constexpr int BUSY_TIMEOUT_MS = 3000;

struct TrainResult {
    bool trained = false;
    bool new_shape = false;
    // Set when trained.
    std::string shape_key;
    int hits = 0;
    std::string host;  // in the memory's normal form
    TrapShape fields;

    Json to_json() const;
};

struct WatchedShape {
    std::string shape_key;
    TrapShape fields;  // empty when the stored text does not read
    double at = 0;
    int hits = 0;
};

struct ShapesWatched {
    int shapes_known = 0;              // shapes that count for recall
    std::vector<WatchedShape> recent;  // newest first
    bool local_only = true;

    Json to_json() const;
};

// What a resolved hold teaches: its domain and the details the memory reads of it.
struct HoldLesson {
    std::string domain;
    std::optional<TrapResult> trap;  // the trap result kept on the hold, when it came from one
    std::string trap_ip;             // the site address noted when the hold was made
    bool fire_drill = false;         // a practice hold
    std::string fire_drill_pack;     // its pack word; "gift" when empty
};

// Trimmed, lower case, without trailing dots or one leading "www.".
std::string memory_host(std::string_view host);

// Whether the person said the host is fine; false for an empty host.
Result<bool> is_forgotten(std::string_view host);

// Forgets the host: it is never trained again, its observations and address rows go, and so do
// the shapes that only this host trained (a shape another host or a seed trained stays).
Status forget_host(std::string_view host);

// A shape of the last 30 days with this probe's key, or one of the 80 newest whose every field
// the probe holds with an equal value, at least two of them core fields.
Result<bool> recall_shape(const TrapShape& probe);

// Whether this host was trained on this address in the last 30 days. Other hosts on the same
// address do not count: content networks and shared hosting put unrelated sites on one address.
Result<bool> recall_ip(std::string_view host, std::string_view ip);

// Learns one backed observation of `shape` on `host` ("check" or "starve"; "walk" and unbacked
// ones are refused, as are forgotten hosts and empty shapes). A repeat of the host's newest
// identical observation only renews it.
Result<TrainResult> train(std::string_view host, const TrapShape& shape, std::string_view decision,
                          bool backed, std::string_view ip = {});

// The shapes of the last 30 days: their count and the newest `limit` (0 means 8; 1..24).
Result<ShapesWatched> shapes_watching(int limit = 8);

// Seeds the shape of a practice pack ("gift", "link" or "download"; "gift" when empty). Another
// pack seeds nothing.
Status seed_fire_drill(std::string_view pack);

// Teaches from a hold the person resolved with "keep_secured", "accept", "trust_site" or
// "this_was_me": "keep_secured" trains a trap-sourced hold's domain (or seeds a practice hold's
// pack) and tells the pattern watch; "trust_site" and "this_was_me" forget the domain.
Status train_from_hold(const HoldLesson& hold, std::string_view decision);

// Erases every row, checkpoints and compacts, so nothing erased lingers in the write-ahead log
// or in free pages. When that fails the database and its -wal and -shm files are deleted. The
// clone seeds come back only at the next process start. Never fails.
void purge_all();

}  // namespace kiv::sense
