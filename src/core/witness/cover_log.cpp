/*
 * Keeps a hash-chained list of witness entries in one JSON file and looks entries up by either of
 * two codes. The functions that change the log take the process lock, read the whole document,
 * edit its JSON in memory and write it all back; the lookups take the same lock and only read. The
 * file helpers take no lock themselves, so they count on the caller to hold it. Entries handed out
 * are rebuilt from the stored JSON, so a caller gets a copy with the same content a later lookup
 * would give.
 */
#include "core/witness/cover_log.h"

#include <cmath>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "common/clock.h"
#include "common/crypto.h"
#include "common/json_writer.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/settings/folders.h"
#include "core/witness/transparency_log.h"
#include "platform/atomic_file.h"

namespace kiv::witness {
namespace fs = std::filesystem;
namespace {

auto logger() { return log::get("witness_log"); }

fs::path log_path() { return core::data_dir() / "witness_cover_log.json"; }

// Also stands in for a missing or damaged file, so readers can count on an "entries" array being
// there.
Json fresh_document() { return {{"v", 1}, {"entries", Json::array()}}; }

// Tolerant read: a missing key or a value that is not an array gives an empty list, and items that
// are not strings are skipped, so ["a", 3, "b"] yields "a" and "b".
std::vector<std::string> texts_of(const Json& object, std::string_view key) {
    std::vector<std::string> out;
    const Json* value = find_member(object, key);
    if (value == nullptr || !value->is_array()) return out;
    for (const Json& item : *value) {
        if (item.is_string()) out.push_back(item.get<std::string>());
    }
    return out;
}

// An empty object means no reveal, because that is how CoverLogEntry::to_json stores an absent
// one. A reveal whose fields are all blank still carries its seven keys, so it comes back as
// present.
std::optional<CoverReveal> reveal_of(const Json* stored) {
    if (stored == nullptr || !stored->is_object() || stored->empty()) return std::nullopt;
    CoverReveal reveal;
    // Rebuilt from the rows alone: "by_code" is derived from them on writing and is not read back.
    // A row without a code is dropped.
    if (const Json* codes = find_member(*stored, "codes"); codes != nullptr && codes->is_array()) {
        for (const Json& row : *codes) {
            const std::string code = string_member(row, "code");
            if (!code.empty()) reveal.codes.push_back({code, string_member(row, "means")});
        }
    }
    reveal.desk_now = texts_of(*stored, "desk_now");
    reveal.triage = string_member(*stored, "triage");
    reveal.host = string_member(*stored, "host");
    reveal.outcome = string_member(*stored, "outcome");
    reveal.remote_live = is_truthy(find_member(*stored, "remote_live"));
    return reveal;
}

CoverLogEntry entry_of(const Json& stored) {
    CoverLogEntry entry;
    // The type is checked before the read, so a field of the wrong type leaves the default 0 and
    // the rest of the entry can still be used.
    if (const Json* index = find_member(stored, "log_index"); index && index->is_number_integer())
        entry.log_index = index->get<std::int64_t>();
    entry.prev_hash = string_member(stored, "prev_hash");
    entry.witness_id = string_member(stored, "witness_id");
    entry.claim_hash = string_member(stored, "claim_hash");
    // Any number is accepted, integers too, since a whole second may stand in the file without a
    // fraction.
    if (const Json* at = find_member(stored, "included_at"); at && at->is_number())
        entry.included_at = at->get<double>();
    entry.entry_hash = string_member(stored, "entry_hash");
    entry.rekor_uuid = string_member(stored, "rekor_uuid");
    entry.network_status = string_member(stored, "network_status");
    entry.reveal = reveal_of(find_member(stored, "reveal"));
    return entry;
}

// The log as read: `document` is what to change and write; `damaged` when a file is there that
// cannot be read as a log (`document` is then a fresh one).
struct ReadLog {
    Json document;
    bool damaged = false;
};

ReadLog read_log() {
    const fs::path path = log_path();
    std::error_code ec;
    // A missing file is the normal first run, not damage. symlink_status does not follow links, so
    // a link whose target is gone counts as present; it then fails to read and is reported as
    // damaged instead of passing for "no log yet".
    if (!fs::exists(fs::symlink_status(path, ec))) return {fresh_document(), false};
    const std::optional<std::string> text = read_file(path);
    std::optional<Json> document = text ? parse_json(*text) : std::nullopt;
    if (!document || !document->is_object()) return {fresh_document(), true};
    // Entries that are not a list would be lost by the next write: the file counts as damaged.
    const Json* entries = find_member(*document, "entries");
    // A missing or null list is repaired in place, which keeps the document's other members and
    // lets callers use "entries" without checking.
    if (entries == nullptr || entries->is_null()) {
        (*document)["entries"] = Json::array();
    } else if (!entries->is_array()) {
        return {fresh_document(), true};
    }
    return {std::move(*document), false};
}

// Moves a damaged log out of the way under a name no earlier one took.
Status set_aside() {
    const fs::path path = log_path();
    const std::string stem =
        path.string() + ".corrupt-" + std::to_string(static_cast<std::int64_t>(std::floor(now())));
    fs::path target = stem;
    std::error_code ec;
    // A rename can replace an existing file without notice, so a free name is looked for first.
    // With now() at 1000.7 the tries end in ".corrupt-1000", ".corrupt-1000-1", ".corrupt-1000-2"
    // and so on.
    for (int n = 1; fs::exists(fs::symlink_status(target, ec)); ++n)
        target = stem + "-" + std::to_string(n);
    fs::rename(path, target, ec);
    // The failure has to reach the caller and stop its change: a write after this would replace
    // the only copy of the unreadable log.
    if (ec) {
        logger()->error("Cover log unreadable and could not be set aside: {}", ec.message());
        return Status::failure(ErrorCode::cant_write,
                               "Could not set aside the unreadable cover log: " + ec.message());
    }
    logger()->warn("Cover log unreadable; kept as {} and started anew", target.string());
    return {};
}

// The log to change: a damaged file is set aside first.
Result<Json> read_for_change() {
    // The move happens on reading, before the caller knows whether it will write. An
    // update_network that then finds no entry has still moved the damaged file, and no new log
    // exists until a later write.
    ReadLog read = read_log();
    if (read.damaged) {
        if (Status aside = set_aside(); !aside.ok()) return {std::move(aside), {}};
    }
    return {{}, std::move(read.document)};
}

// Returns an empty string on success, else the text for CoverLogWrite::error. The folder is made
// first because it may not exist before the first entry.
std::string write_log(const Json& document) {
    const fs::path path = log_path();
    if (!make_private_dirs(path.parent_path())) return "Could not create the data folder";
    const Status written = write_file_atomic(path, write_json(document, STATE_FILE_JSON));
    return written.ok() ? std::string() : "Could not write the cover log: " + written.detail;
}

// Compares exactly, case included, unlike first_matching. The pointer leads into `entries` itself,
// so edits through it change the document to be written; adding an entry may invalidate it.
Json* first_with_witness_id(Json& entries, std::string_view witness_id) {
    for (Json& stored : entries) {
        if (stored.is_object() && string_member(stored, "witness_id") == witness_id) return &stored;
    }
    return nullptr;
}

std::optional<CoverLogEntry> first_matching(std::string_view key, std::string_view code) {
    const std::string wanted = to_lower_ascii(trim(code));
    // Without this, a blank code would match an entry whose stored code is blank.
    if (wanted.empty()) return std::nullopt;
    // The `damaged` flag is left unused here: a lookup sees an empty list and leaves the file
    // where it is.
    const ReadLog read = read_log();
    for (const Json& stored : read.document.at("entries")) {
        if (stored.is_object() && to_lower_ascii(string_member(stored, key)) == wanted)
            return entry_of(stored);
    }
    return std::nullopt;
}

CoverLogWrite failed(std::string error) {
    CoverLogWrite out;
    out.error = std::move(error);
    return out;
}

CoverLogWrite written(const Json& stored, bool deduped) {
    return {true, entry_of(stored), deduped, {}};
}

constexpr std::string_view BAD_UUID = "Rekor UUID must be 64 or 80 hex characters";

// Created on first use, with initialization that the language makes thread-safe, so it does not
// depend on the start-up order of other globals.
std::mutex& log_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

Json CoverReveal::to_json() const {
    Json rows = Json::array();
    // When a code occurs twice, the last meaning wins in this map, while `rows` keeps both in
    // order.
    Json by_code = Json::object();
    for (const RevealRow& row : codes) {
        rows.push_back(row.to_json());
        by_code[row.code] = row.means;
    }
    return {
        {"codes", std::move(rows)},
        {"by_code", std::move(by_code)},
        {"desk_now", desk_now},
        {"triage", triage},
        {"host", host},
        {"outcome", outcome},
        {"remote_live", remote_live},
    };
}

// The keys must stay the same as those entry_of reads, or the field is lost on the next load.
Json CoverLogEntry::to_json() const {
    return {
        {"log_index", log_index},
        {"prev_hash", prev_hash},
        {"witness_id", witness_id},
        {"claim_hash", claim_hash},
        {"included_at", included_at},
        {"entry_hash", entry_hash},
        {"rekor_uuid", rekor_uuid},
        {"network_status", network_status},
        {"reveal", reveal ? reveal->to_json() : Json::object()},
    };
}

// The fixed six decimals give one spelling per time (12.5 becomes "12.500000"), so the hash can be
// worked out again. Changing the order, separator or precision would break the match with hashes
// already stored.
std::string cover_entry_hash(std::string_view prev_hash, std::string_view witness_id,
                             std::string_view claim_hash, double included_at) {
    return sha256_hex(
        fmt::format("{}|{}|{}|{:.6f}", prev_hash, witness_id, claim_hash, included_at));
}

namespace witness_log {

CoverLogWrite append(const CoverAppend& pack) {
    const std::string witness_id = trim(pack.witness_id);
    const std::string claim_hash = trim(pack.claim_hash);
    // Input is checked before the lock is taken, so a bad call neither waits nor touches the file.
    if (witness_id.empty() || claim_hash.empty()) return failed("Missing witness_id or claim_hash");
    const std::string uuid = to_lower_ascii(trim(pack.rekor_uuid));
    if (!uuid.empty() && !is_rekor_uuid(uuid)) return failed(std::string(BAD_UUID));
    const std::string status =
        trim(pack.network_status).empty() ? std::string(COVER_LOCAL) : trim(pack.network_status);

    std::lock_guard lock(log_mutex());
    Result<Json> read = read_for_change();
    if (!read.ok()) return failed(read.status.detail);
    Json& entries = read.value["entries"];

    // A repeated WID adds nothing: the stored claim hash and reveal stay, even if the pack brings
    // others. Only the network fields may be filled in, and the entry hash does not cover them, so
    // the chain still holds.
    if (Json* logged = first_with_witness_id(entries, witness_id)) {
        if (!uuid.empty() && string_member(*logged, "rekor_uuid").empty()) {
            (*logged)["rekor_uuid"] = uuid;
            (*logged)["network_status"] = status;
            if (std::string error = write_log(read.value); !error.empty())
                return failed(std::move(error));
        }
        return written(*logged, true);
    }

    CoverLogEntry entry;
    // Taken before the entry is added: the first one gets 0, and with three stored the next gets
    // 3.
    entry.log_index = static_cast<std::int64_t>(entries.size());
    const std::string last_hash =
        entries.empty() ? std::string() : string_member(entries.back(), "entry_hash");
    entry.prev_hash = last_hash.empty() ? std::string(COVER_GENESIS) : last_hash;
    entry.witness_id = witness_id;
    entry.claim_hash = claim_hash;
    // The clock is read once and kept, because the hash and the stored field must use the same
    // time.
    entry.included_at = now();
    entry.entry_hash =
        cover_entry_hash(entry.prev_hash, entry.witness_id, entry.claim_hash, entry.included_at);
    entry.rekor_uuid = uuid;
    entry.network_status = status;
    entry.reveal = pack.reveal;
    // Only the copy in memory grows here. If the write fails, the caller gets the error and this
    // copy is dropped.
    entries.push_back(entry.to_json());
    if (std::string error = write_log(read.value); !error.empty()) return failed(std::move(error));
    return written(entries.back(), false);
}

CoverLogWrite update_network(std::string_view witness_id, std::string_view rekor_uuid,
                             std::string_view network_status) {
    const std::string id = trim(witness_id);
    if (id.empty()) return {true, std::nullopt, false, {}};
    const std::string uuid = to_lower_ascii(trim(rekor_uuid));
    // An empty UUID passes: that is how a failed inclusion is recorded.
    if (!uuid.empty() && !is_rekor_uuid(uuid)) return failed(std::string(BAD_UUID));

    std::lock_guard lock(log_mutex());
    Result<Json> read = read_for_change();
    if (!read.ok()) return failed(read.status.detail);
    Json* logged = first_with_witness_id(read.value["entries"], id);
    if (logged == nullptr) return {true, std::nullopt, false, {}};
    // The first inclusion is the proof: it is neither cleared by a failure nor replaced.
    if (!string_member(*logged, "rekor_uuid").empty()) return written(*logged, false);
    (*logged)["rekor_uuid"] = uuid;
    (*logged)["network_status"] =
        trim(network_status).empty() ? std::string(COVER_COULD_NOT_INCLUDE) : trim(network_status);
    if (std::string error = write_log(read.value); !error.empty()) return failed(std::move(error));
    return written(*logged, false);
}

std::optional<CoverLogEntry> find(std::string_view witness_id) {
    std::lock_guard lock(log_mutex());
    return first_matching("witness_id", witness_id);
}

std::optional<CoverLogEntry> find_by_claim_hash(std::string_view claim_hash) {
    std::lock_guard lock(log_mutex());
    return first_matching("claim_hash", claim_hash);
}

}  // namespace witness_log
}  // namespace kiv::witness
