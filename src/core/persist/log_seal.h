// The formats of the sealed event chain: the canonical bytes of a row, its hash and signature,
// the signed head file log_head.json, and the judgement of a run of stored rows. Pure apart from
// the head file and the installation key; any thread (the event store calls it from its writer).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ed25519.h"
#include "common/json.h"

namespace kiv::persist {

inline constexpr int VERSION = 1;
// Heads from this version on also sign the newest link retired from the front of the chain.
inline constexpr int HEAD_VERSION = 2;
inline constexpr std::string_view HEAD_NAME = "log_head.json";
inline constexpr std::string_view HEAD_PREFIX = "kiv-log-head-v1";
inline constexpr std::string_view HEAD_PREFIX_V2 = "kiv-log-head-v2";

// Compact sorted JSON of {category, details, domain, ip, prev, ts, type}, non-ASCII escaped.
// `details` that is not an object counts as an empty object.
std::string canonical(double timestamp, std::string_view type, std::string_view domain,
                      std::string_view category, std::string_view client_ip, const Json& details,
                      std::string_view prev_hash);

std::string digest(std::string_view bytes);  // lower-case SHA-256 hex
std::string new_genesis();

struct EventSeal {
    std::string prev;
    std::string hash;
    std::string sig;  // empty when signing failed ("Could not seal log line: ..." is logged)
    std::string pub;
};
EventSeal seal_event(double timestamp, std::string_view type, std::string_view domain,
                     std::string_view category, std::string_view client_ip, const Json& details,
                     std::string_view prev_hash);

// Seals rows one after another with the installation key opened once and one signing context
// reused, as the store's writer does for every row it stores. One thread at a time.
class RowSealer {
public:
    RowSealer();
    EventSeal seal(double timestamp, std::string_view type, std::string_view domain,
                   std::string_view category, std::string_view client_ip, const Json& details,
                   std::string_view prev_hash);

private:
    std::optional<Ed25519SigningRun> run_;  // empty without an installation key
    std::string public_text_;
    std::string error_;
};

// Checks the hash and the signature; the key is `public_key`, else the installation's own.
bool verify_event(double timestamp, std::string_view type, std::string_view domain,
                  std::string_view category, std::string_view client_ip, const Json& details,
                  std::string_view prev_hash, std::string_view event_hash, std::string_view sig,
                  std::optional<std::string_view> public_key = std::nullopt);

// Where the stored chain must begin: the newest link that rotation or the size budget deleted
// (seq 0 and the genesis while none was), so rows missing from the front read broken.
struct HeadBase {
    std::int64_t seq = 0;
    std::string hash;

    bool operator==(const HeadBase&) const = default;
};

struct LogHead {
    int v = HEAD_VERSION;
    std::int64_t seq = 0;
    std::string hash;
    std::string genesis;
    HeadBase base;
    std::string pub;  // empty when signing failed
    std::string sig;

    Json to_json() const;
};

// "kiv-log-head-v1|seq|hash|genesis", the message of heads written before the base was signed.
std::string head_message(std::int64_t seq, std::string_view hash, std::string_view genesis);
// "kiv-log-head-v2|seq|hash|genesis|base_seq|base_hash".
std::string head_message(std::int64_t seq, std::string_view hash, std::string_view genesis,
                         const HeadBase& base);

std::filesystem::path head_path();

// Signs and writes the head through a temporary file and a rename, owner-only. Failures are
// logged; the head is given back either way. A base without a hash starts at the genesis.
LogHead save_head(std::int64_t seq, std::string_view hash, std::string_view genesis,
                  HeadBase base = {});
LogHead reset_head(std::optional<std::string> genesis = std::nullopt);

// The head file's object; an empty object when it is missing, unreadable or not an object.
Json load_head();

// True only when the head is signed by this installation's own key (never by the key the head
// itself names). Without an argument the head file is read.
bool verify_head(const std::optional<Json>& head = std::nullopt);

// True when the head signs its base; an older head names none.
bool head_signs_base(const Json& head);
// The head's base; {0, genesis} for an older head.
HeadBase head_base(const Json& head);

// Owner-only access for each path that exists; errors are ignored.
void protect_files(const std::vector<std::filesystem::path>& paths);

// The judgement of the log: `empty`, `sealed`, `unsigned` or `broken`, with its wording.
struct SealStatus {
    bool ok = true;
    std::string status = "empty";
    int checked = 0;  // rows looked at, up to and including the first bad one
    bool this_install = true;
    std::string line;
    std::string limit;
    // When broken: the seq of the first row that fails, or, when every row holds but the head
    // does not name the newest, the first seq the head no longer vouches for (0: not known).
    // The JSON form gives it as `from_seq` when known, and the line names it.
    std::int64_t first_bad_seq = 0;

    Json to_json() const;
};
SealStatus seal_status_of(std::string_view status, int checked, bool this_install = true);
// `broken`, with the first seq that no longer holds (0: not known).
SealStatus seal_broken_from(std::int64_t first_bad_seq, int checked);
// `broken` for a log whose database could not be opened or read.
SealStatus seal_unreadable();

// One stored row with its chain fields, as the judgement reads it.
struct ChainRow {
    std::int64_t id = 0;
    double timestamp = 0;
    std::string type, domain, category, client_ip, details_text;
    std::int64_t seq = 0;
    std::string prev_hash, event_hash, sig;
};

// Judges consecutive stored rows fed oldest first:
// - every row needs a hash that matches its bytes, and its prev_hash must equal the hash of the
//   row before it (the first row's prev is compared only with `expect_prev`, so rows rotated
//   away before it never count);
// - a row without a signature is allowed only when it is older than `first_signed_id`, the
//   oldest signed row of the whole table (rows written before this PC could sign), and makes the
//   result `unsigned`; any other missing or bad signature is `broken`;
// - at the end, a head signed by this installation must name the newest row, and once signed
//   rows exist the head must be signed by this installation.
// Judging the whole table from the head's base also demands that the oldest row is the link
// right after the base (rows at or below it are retired ones a crash left behind, and are passed
// over), and that an empty table leaves nothing between the base and the head.
class ChainJudge {
public:
    explicit ChainJudge(std::optional<std::int64_t> first_signed_id,
                        std::optional<std::string> expect_prev = std::nullopt);
    ChainJudge(std::optional<std::int64_t> first_signed_id, const HeadBase& whole_from);

    // False once the rows read broken; feeding more rows then changes nothing.
    bool add(const ChainRow& row);
    // The verdict over the rows alone, and with the head.
    SealStatus rows_verdict() const;
    SealStatus verdict(const Json& head) const;

private:
    std::optional<std::int64_t> first_signed_id_;
    std::optional<HeadBase> base_;
    std::optional<std::string> previous_;
    std::string key_;
    bool broken_ = false;
    bool saw_unsigned_ = false;
    int checked_ = 0;
    std::int64_t broken_seq_ = 0;
    std::optional<ChainRow> newest_;
};

}  // namespace kiv::persist
