/*
 * Chains rows by hashing each row's canonical JSON, which contains the hash of the row before it,
 * and by signing those same bytes. A separately signed head file records where the chain ends and
 * which link it starts after. When writing, rows are sealed one by one and save_head records the
 * newest; when reading, a ChainJudge takes the stored rows in order and its verdict weighs them
 * against the head. A failed signature is logged and leaves empty fields instead of stopping the
 * write, so what an unsigned row means is decided by the judge.
 */
#include "core/persist/log_seal.h"

#include <algorithm>
#include <atomic>
#include <system_error>

#include "common/base64.h"
#include "common/clock.h"
#include "common/crypto.h"
#include "common/json_writer.h"
#include "common/logging.h"
#include "core/persist/data_folder.h"
#include "core/persist/witness_key.h"
#include "core/settings/folders.h"
#include "core/voice/kiv_voice.h"
#include "platform/atomic_file.h"

namespace kiv::persist {
namespace fs = std::filesystem;
namespace {

auto logger() { return log::get("log_seal"); }

// Takes JSON integers only: 3.0 or "3" counts as absent, just like a missing key.
std::optional<std::int64_t> int_member(const Json& object, std::string_view key) {
    const Json* value = find_member(object, key);
    if (value == nullptr) return std::nullopt;
    if (value->is_number_integer()) return value->get<std::int64_t>();
    return std::nullopt;
}

}  // namespace

// The result is both hashed and signed, so a change to the keys, their order or the number format
// would make rows already stored fail their check.
std::string canonical(double timestamp, std::string_view type, std::string_view domain,
                      std::string_view category, std::string_view client_ip, const Json& details,
                      std::string_view prev_hash) {
    Json message = Json::object();
    message["category"] = std::string(category);
    message["details"] = details.is_object() ? details : Json::object();
    message["domain"] = std::string(domain);
    message["ip"] = std::string(client_ip);
    message["prev"] = std::string(prev_hash);
    message["ts"] = timestamp;  // always a double, so a whole second is written with ".0"
    message["type"] = std::string(type);
    return canonical_json(message);
}

std::string digest(std::string_view bytes) { return sha256_hex(bytes); }

// The result takes the place of a previous hash at the start of a chain: reset_head stores it as
// the hash of seq 0, and the first row is expected to link to it.
std::string new_genesis() {
    std::string id = persist::install_id();
    if (id.empty()) id = "kiv";
    std::string nonce;
    if (auto random = secure_random(16)) {
        nonce = hex_encode(*random);
    } else {
        // A genesis names a chain; it is not a secret. Without a random source it still must
        // differ from the last one.
        static std::atomic<unsigned> counter{0};
        // The counter keeps two calls at the same clock reading apart. The cut to 32 characters
        // gives the same length as 16 random bytes in hex.
        nonce = sha256_hex(format_double(now()) + "|" + std::to_string(++counter)).substr(0, 32);
    }
    return digest("kiv-log-v1|" + id + "|" + nonce);
}

// Opens the installation key for this single row; for a run of rows, keep one RowSealer instead.
EventSeal seal_event(double timestamp, std::string_view type, std::string_view domain,
                     std::string_view category, std::string_view client_ip, const Json& details,
                     std::string_view prev_hash) {
    return RowSealer().seal(timestamp, type, domain, category, client_ip, details, prev_hash);
}

RowSealer::RowSealer() {
    Result<persist::InstallSigner> opened = persist::install_signer();
    if (opened.ok()) {
        run_.emplace(*opened.value.signer);
        public_text_ = std::move(opened.value.public_text);
    } else {
        // Kept rather than reported here, because each later seal call logs it as the reason its
        // row has no signature.
        error_ = std::move(opened.status.detail);
    }
}

EventSeal RowSealer::seal(double timestamp, std::string_view type, std::string_view domain,
                          std::string_view category, std::string_view client_ip,
                          const Json& details, std::string_view prev_hash) {
    const std::string message =
        canonical(timestamp, type, domain, category, client_ip, details, prev_hash);
    // The link and the hash are set before signing is tried, so a row that could not be signed
    // still takes its place in the chain.
    EventSeal seal{std::string(prev_hash), digest(message), {}, {}};
    const std::optional<std::string> sig = run_ ? run_->sign(message) : std::nullopt;
    if (sig) {
        seal.sig = base64url_encode(*sig, false);
        seal.pub = public_text_;
    } else {
        logger()->warn("Could not seal log line: {}", run_ ? "signing failed" : error_);
    }
    return seal;
}

bool verify_event(double timestamp, std::string_view type, std::string_view domain,
                  std::string_view category, std::string_view client_ip, const Json& details,
                  std::string_view prev_hash, std::string_view event_hash, std::string_view sig,
                  std::optional<std::string_view> public_key) {
    if (sig.empty() || event_hash.empty()) return false;
    const std::string message =
        canonical(timestamp, type, domain, category, client_ip, details, prev_hash);
    // The signature covers the message and not the stored hash. Without this comparison a row with
    // a genuine signature and a wrong event_hash would pass.
    if (digest(message) != event_hash) return false;
    std::string key;
    // An empty key counts as none given and falls back to the installation's own.
    if (public_key && !public_key->empty()) {
        key = std::string(*public_key);
    } else if (auto own = persist::public_key()) {
        key = *own;
    }
    if (key.empty()) return false;
    return persist::verify(message, sig, key);
}

Json LogHead::to_json() const {
    return Json{{"v", v},
                {"seq", seq},
                {"hash", hash},
                {"genesis", genesis},
                {"base_seq", base.seq},
                {"base_hash", base.hash},
                {"pub", pub},
                {"sig", sig}};
}

std::string head_message(std::int64_t seq, std::string_view hash, std::string_view genesis) {
    std::string out(HEAD_PREFIX);
    out += '|';
    out += std::to_string(seq);
    out += '|';
    out += hash;
    out += '|';
    out += genesis;
    return out;
}

// For seq 12, hash aa, genesis bb and base 5 with hash cc this gives
// "kiv-log-head-v2|12|aa|bb|5|cc". The differing prefix keeps a signature over one form from being
// valid for the other.
std::string head_message(std::int64_t seq, std::string_view hash, std::string_view genesis,
                         const HeadBase& base) {
    std::string out(HEAD_PREFIX_V2);
    for (const std::string& part : {std::to_string(seq), std::string(hash), std::string(genesis),
                                    std::to_string(base.seq), base.hash}) {
        out += '|';
        out += part;
    }
    return out;
}

fs::path head_path() { return core::data_dir() / std::string(HEAD_NAME); }

LogHead save_head(std::int64_t seq, std::string_view hash, std::string_view genesis,
                  HeadBase base) {
    LogHead head;
    head.seq = seq;
    head.hash = std::string(hash);
    head.genesis = std::string(genesis);
    // Settled before signing, since the signed message includes the base. With seq 0 as the base,
    // the first row expected is seq 1.
    if (base.hash.empty()) base = HeadBase{0, std::string(genesis)};
    head.base = std::move(base);
    const Result<persist::Signature> signature =
        persist::sign(head_message(seq, hash, genesis, head.base));
    if (signature.ok()) {
        head.pub = signature.value.public_text;
        head.sig = signature.value.sig;
    } else {
        logger()->warn("Could not seal log head: {}", signature.status.detail);
    }
    const fs::path path = head_path();
    make_private_dirs(path.parent_path());
    // Written even when signing failed; verify_head then refuses the head because its sig is
    // empty.
    const Status written = write_file_atomic(path, write_json(head.to_json(), STATE_FILE_JSON));
    if (!written.ok()) {
        logger()->warn("Could not write log head: {}", written.detail);
    } else {
        // Done after the write, because access rights belong to the file that has just taken over
        // the name.
        protect_files({path});
    }
    return head;
}

LogHead reset_head(std::optional<std::string> genesis) {
    const std::string start = genesis && !genesis->empty() ? *genesis : new_genesis();
    // An empty chain has the genesis as its newest hash, so it serves as both arguments.
    return save_head(0, start, start);
}

Json load_head() {
    const auto text = read_file(head_path());
    if (!text) return Json::object();
    auto parsed = parse_json(*text);
    if (!parsed || !parsed->is_object()) return Json::object();
    return *parsed;
}

bool verify_head(const std::optional<Json>& given) {
    const Json head = given ? *given : load_head();
    if (!head.is_object() || head.empty()) return false;
    const auto seq = int_member(head, "seq");
    const std::string sig = string_member(head, "sig");
    const auto own = persist::public_key();
    // A head without an integer seq is refused rather than read as seq 0.
    if (!seq || sig.empty() || !own || own->empty()) return false;
    // A head that names another key was re-signed elsewhere, whatever its signature says.
    const std::string named = string_member(head, "pub");
    if (!named.empty() && named != *own) return false;
    const std::string hash = string_member(head, "hash");
    const std::string genesis = string_member(head, "genesis");
    // An older head signed the short message, so it must be checked against that form.
    if (!head_signs_base(head))
        return persist::verify(head_message(*seq, hash, genesis), sig, *own);
    // head_base below would turn a missing base_seq into 0, so its presence is demanded here
    // first.
    const auto base_seq = int_member(head, "base_seq");
    if (!base_seq) return false;
    return persist::verify(head_message(*seq, hash, genesis, head_base(head)), sig, *own);
}

bool head_signs_base(const Json& head) {
    // A head without `v` counts as version 1 and so signs no base.
    return int_member(head, "v").value_or(VERSION) >= HEAD_VERSION;
}

HeadBase head_base(const Json& head) {
    if (!head_signs_base(head)) return {0, string_member(head, "genesis")};
    return {int_member(head, "base_seq").value_or(0), string_member(head, "base_hash")};
}

void protect_files(const std::vector<fs::path>& paths) {
    for (const auto& path : paths) {
        std::error_code ec;
        if (fs::exists(path, ec)) owner_only(path);
    }
}

Json SealStatus::to_json() const {
    Json out{{"ok", ok},           {"status", status},
             {"checked", checked}, {"this_install", this_install},
             {"line", line},       {"limit", limit}};
    if (first_bad_seq > 0) out["from_seq"] = first_bad_seq;
    return out;
}

SealStatus seal_status_of(std::string_view status, int checked, bool this_install) {
    const voice::SealCopy copy = voice::seal_status_copy(status);
    SealStatus out;
    out.status = std::string(status);
    // `empty` and `unsigned` also count as ok; the status text is what tells them from `sealed`.
    out.ok = status != "broken";
    out.checked = checked;
    out.this_install = this_install;
    out.line = copy.line;
    out.limit = copy.limit;
    return out;
}

SealStatus seal_broken_from(std::int64_t first_bad_seq, int checked) {
    SealStatus out = seal_status_of("broken", checked);
    out.first_bad_seq = first_bad_seq;
    // With an unknown seq the general wording for `broken` stays.
    if (first_bad_seq > 0) out.line = voice::seal_broken_from_line(first_bad_seq);
    return out;
}

SealStatus seal_unreadable() {
    SealStatus out = seal_status_of("broken", 0, false);
    out.line = voice::seal_unreadable_line();
    return out;
}

// The key is read once, here. If there is none, key_ stays empty and any signed row later reads
// broken.
ChainJudge::ChainJudge(std::optional<std::int64_t> first_signed_id,
                       std::optional<std::string> expect_prev)
    : first_signed_id_(first_signed_id),
      previous_(std::move(expect_prev)),
      key_(persist::public_key().value_or("")) {}

// Handing over the base's hash as the expected previous one makes the oldest kept row prove its
// link to the last retired row.
ChainJudge::ChainJudge(std::optional<std::int64_t> first_signed_id, const HeadBase& whole_from)
    : ChainJudge(first_signed_id, whole_from.hash) {
    base_ = whole_from;
}

bool ChainJudge::add(const ChainRow& row) {
    if (broken_) return false;
    const bool oldest = !newest_;
    // Rows passed over are neither counted nor kept as newest, so the next one is still treated as
    // the oldest. With a base at seq 10, rows 9 and 10 are skipped and 11 has to follow.
    if (base_ && oldest && row.seq <= base_->seq) return true;
    ++checked_;
    // Set in advance so that each early return below leaves the judge broken; only reaching the
    // end clears it.
    broken_ = true;  // until the row has passed every check
    broken_seq_ = row.seq;
    // With a base at seq 10 and an oldest row of 13, the break is reported from 11.
    if (base_ && oldest && row.seq != base_->seq + 1) {
        // Links between the base and this row are gone: the first missing one is where it broke.
        broken_seq_ = base_->seq + 1;
        return false;
    }
    if (row.event_hash.empty()) return false;
    // Text that does not parse is hashed as an empty object, and the digest comparison then
    // decides whether the row holds.
    auto details = parse_json(row.details_text);
    const std::string message =
        canonical(row.timestamp, row.type, row.domain, row.category, row.client_ip,
                  details && details->is_object() ? *details : Json::object(), row.prev_hash);
    if (digest(message) != row.event_hash) return false;
    // Unset only for a first row judged without an expected link; from then on it is the hash of
    // the last row that passed.
    if (previous_ && row.prev_hash != *previous_) return false;
    if (row.sig.empty()) {
        // Compares table ids, not chain seqs. If the table has no signed row at all, every
        // unsigned row is allowed.
        const bool before_sealing = !first_signed_id_ || row.id < *first_signed_id_;
        if (!before_sealing) return false;
        saw_unsigned_ = true;
    } else if (key_.empty() || !persist::verify(message, row.sig, key_)) {
        return false;
    }
    // The row has passed, so it becomes the link the next one is measured against.
    broken_ = false;
    previous_ = row.event_hash;
    newest_ = row;
    return true;
}

SealStatus ChainJudge::rows_verdict() const {
    if (broken_) return seal_broken_from(broken_seq_, checked_);
    if (!newest_) return seal_status_of("empty", 0);
    return seal_status_of(saw_unsigned_ ? "unsigned" : "sealed", checked_);
}

// Broken rows settle the matter before the head is looked at. The head can only turn a good result
// into `broken`, never repair a bad one.
SealStatus ChainJudge::verdict(const Json& head) const {
    SealStatus rows = rows_verdict();
    if (!rows.ok) return rows;
    const bool head_ok = verify_head(head);
    // The seq is taken only from a head that verified; an unverified one must not influence where
    // the break is reported.
    const auto seq = head_ok ? int_member(head, "seq") : std::nullopt;
    if (!newest_) {
        // Nothing stored, yet the head vouches for links past the base: they were emptied out.
        if (base_ && seq && *seq > base_->seq) return seal_broken_from(base_->seq + 1, 0);
        // Without a base, or with a head that fails to verify or ends at the base, an empty table
        // stays `empty`.
        return rows;
    }
    const bool names_newest =
        seq && *seq == newest_->seq && string_member(head, "hash") == newest_->event_hash;
    // Two cases fail: a valid head that names another row, and no valid head although the newest
    // row is signed. With the newest row at 8, a head at 10 reports min(10, 9) = 9, a head at 6
    // reports 6, and no valid head reports 9. An unsigned newest row without a valid head is let
    // through, since this PC may not have been able to sign yet.
    if ((head_ok && !names_newest) || (!head_ok && !newest_->sig.empty())) {
        // Rows cut off the tail leave the head past the newest row; a head naming another link
        // at or before the newest no longer vouches for it.
        return seal_broken_from(seq ? std::min(*seq, newest_->seq + 1) : newest_->seq + 1,
                                checked_);
    }
    return rows;
}

}  // namespace kiv::persist
