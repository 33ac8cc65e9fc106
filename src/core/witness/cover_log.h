// The local cover log: every witness pack's WID and CLH, hash-chained in the order they were
// added, in DATA/witness_cover_log.json, so a pack can be looked up later by either code.
// Entries are never removed; only their network fields and a missing UUID ever change.
//
// One process-wide lock (not re-entrant) guards every read and read-change-write; the file is
// rewritten whole through a flushed temporary sibling and a rename, owner-only. Blocking file
// work: call from a worker or the dashboard's threads, never the engine loop.
//
// A log that exists but cannot be read or parsed finds nothing; before the next write it is
// moved aside as witness_cover_log.json.corrupt-<unix seconds>, with a WARNING line, and a new
// log is started, so no entry it held is ever written over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/witness/witness_reveal.h"

namespace kiv::witness {

// `network_status` words.
inline constexpr std::string_view COVER_LOCAL = "local";
inline constexpr std::string_view COVER_NETWORK = "network";
inline constexpr std::string_view COVER_COULD_NOT_INCLUDE = "could_not_include";

// prev_hash of the first entry.
inline constexpr std::string_view COVER_GENESIS =
    "0000000000000000000000000000000000000000000000000000000000000000";

// What the bank note hands in of a moment, kept so a lookup can show it without the pack.
struct CoverReveal {
    std::vector<RevealRow> codes;
    std::vector<std::string> desk_now;
    std::string triage;
    std::string host;
    std::string outcome;
    bool remote_live = false;

    // {codes, by_code, desk_now, triage, host, outcome, remote_live}
    Json to_json() const;
};

struct CoverLogEntry {
    std::int64_t log_index = 0;  // the number of entries before it
    std::string prev_hash;       // entry_hash of the entry before, or COVER_GENESIS
    std::string witness_id;
    std::string claim_hash;
    double included_at = 0.0;  // Unix seconds on this PC's clock
    std::string entry_hash;
    std::string rekor_uuid;  // empty until the public log holds the entry
    std::string network_status;
    std::optional<CoverReveal> reveal;  // stored as {} when none

    Json to_json() const;
};

// SHA-256 hex of "prev_hash|witness_id|claim_hash|included_at", the time with 6 decimals. The
// chain covers these four fields only; the network fields and the reveal may change later.
std::string cover_entry_hash(std::string_view prev_hash, std::string_view witness_id,
                             std::string_view claim_hash, double included_at);

struct CoverLogWrite {
    bool ok = false;
    std::optional<CoverLogEntry> entry;  // a copy; none when no entry was found
    bool deduped = false;                // the WID was logged already
    std::string error;
};

struct CoverAppend {
    std::string witness_id;
    std::string claim_hash;
    std::optional<CoverReveal> reveal;
    std::string rekor_uuid;                                 // 64 or 80 hex characters, or empty
    std::string network_status = std::string(COVER_LOCAL);  // empty counts as local
};

namespace witness_log {

// Adds the pack, or finds the entry of its exact WID (`deduped`), which then only takes a UUID
// when it has none. Errors: "Missing witness_id or claim_hash", a UUID that is not 64 or 80
// hex characters, a log that cannot be set aside or written.
CoverLogWrite append(const CoverAppend& pack);

// Records an include outcome on the first entry of this exact WID. An entry that has a UUID
// keeps it and its status: a later failure never clears it and another UUID never replaces
// it. An unknown or empty WID gives ok with no entry and writes nothing.
CoverLogWrite update_network(std::string_view witness_id, std::string_view rekor_uuid = {},
                             std::string_view network_status = COVER_COULD_NOT_INCLUDE);

// The first entry whose WID (or CLH), ignoring case, is the trimmed code.
std::optional<CoverLogEntry> find(std::string_view witness_id);
std::optional<CoverLogEntry> find_by_claim_hash(std::string_view claim_hash);

}  // namespace witness_log
}  // namespace kiv::witness
