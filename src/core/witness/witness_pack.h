// The signed part of a witness pack and how a pasted pack is read back: the witness block (the
// claim's canonical bytes with their Ed25519 signature and the key that made it), the unsigned
// cover trailer, checking a pasted pack, and finding a local cover by its WID or CLH.
//
// A pasted pack is outside input of up to 40000 characters: the claim is parsed only after a
// nesting-depth pre-scan, and a check never mints or reads the private key. Pure apart from the
// read-only look-ups of the stored public key and the cover log; any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace kiv::witness {

// Deeper claims are refused unread: no real claim nests past three levels.
inline constexpr int CLAIM_DEPTH_MAX = 16;

struct BlockFields {
    std::string install_id;  // 16 hex characters of the signing key
    std::string pub;         // URL-safe base64 of the public key, no padding
    std::string claim_bytes;
    std::string sig;  // URL-safe base64, no padding
};
// The eight lines of the block, joined with line feeds, no line feed after the last.
std::string witness_block(const BlockFields& fields);

struct TrailerFields {
    std::string witness_id;
    std::string claim_hash;
    long long log_index = -1;
    std::string network_status;
    std::string rekor_uuid;
};
// The seven lines of the trailer, joined with line feeds.
std::string cover_trailer(const TrailerFields& fields);

using PackFields = std::map<std::string, std::string>;
// The block's `key:value` lines (keys lower-cased, the last of a key wins); none without a
// block holding claim, sig and pub. Without both markers in order, the whole text is read when
// it holds "KIV WITNESS", "claim:" and "sig:".
std::optional<PackFields> parse_witness_block(std::string_view text);
// The trailer's lines between its two markers; empty when there is none.
PackFields parse_cover_trailer(std::string_view text);

// Whether `text` nests arrays and objects deeper than `limit` (strings are skipped).
bool nests_deeper_than(std::string_view text, int limit);

// A pasted pack read as far as its claim, touching nothing but the text: the block, the trailer,
// the claim's bytes and the claim object, or the refusal's text ("No KIV WITNESS block found",
// "Verify failed", "Claim is nested too deeply", "Claim is not an object").
struct PastedPack {
    PackFields block;
    PackFields trailer;
    std::string claim_bytes;
    Json claim;  // an object when `error` is empty
    std::string error;
};
PastedPack read_pasted_pack(std::string_view text);

struct WitnessVerifyResult {
    bool ok = false;
    bool from_this_pc = false;  // valid and signed by this installation's stored key
    bool valid = false;         // the signature matches the key carried in the pack: integrity only
    std::string alg;
    std::string install_id;
    Json claim;
    std::string witness_id;
    std::string claim_hash;          // always the hash of the claim bytes themselves
    std::string trailer_claim_hash;  // as the unsigned trailer writes it; may be empty
    bool trailer_mismatch = false;   // the trailer names another claim hash
    Json cover = Json::object();     // the trailer's fields as written
    Json reveal = Json::object();    // {codes} of the claim; the local cover's map when asked
    bool local_cover = false;        // `reveal` came from this PC's cover log
    std::string error;               // empty when valid

    // A failure is {ok false, valid false, error}; else from_this_pc leads.
    Json to_json() const;
};

// Checks a pasted pack against the key it carries. Local cover data (the reveal map of this
// PC's log) is added only when `with_local_cover`: the caller proved it is this PC's person.
WitnessVerifyResult verify_witness_text(std::string_view text, bool with_local_cover);

// {ok, witness_id, claim_hash, log_index, included_at, network_status, rekor_uuid, reveal,
// codes, desk_now, triage, host, outcome, remote_live}, or {ok false, error}.
Json lookup_cover(std::string_view code);

}  // namespace kiv::witness
