/*
 * Writes a signed pack as pasteable text, and reads and checks such text again. The block carries
 * the claim as the exact bytes that were signed, and the trailer adds the cover log's details
 * outside the signature. Checking goes through read_pasted_pack, which stops at the first error,
 * and then tests the signature, this PC's stored key and the claim's hash. lookup_cover takes no
 * pack and answers from the local cover log alone. Both paths only read what is stored.
 */
#include "core/witness/witness_pack.h"

#include <vector>

#include "common/base64.h"
#include "common/crypto.h"
#include "common/text.h"
#include "core/persist/app_state.h"
#include "core/persist/witness_key.h"
#include "core/witness/bank_note_text.h"
#include "core/witness/cover_log.h"

namespace kiv::witness {
namespace {

constexpr std::string_view NO_BLOCK = "No KIV WITNESS block found";
constexpr std::string_view NOT_OBJECT = "Claim is not an object";
// The one message that goes with `ok` true: the pack could be read, but `valid` is false.
constexpr std::string_view NO_MATCH = "Signature does not match this claim";
constexpr std::string_view VERIFY_FAILED = "Verify failed";
constexpr std::string_view TOO_DEEP = "Claim is nested too deeply";
constexpr std::string_view NO_CODE = "Missing witness_id";
constexpr std::string_view NO_COVER = "No Witness Cover for that code on this PC";

// The text from the first `begin` through the first `end` after it, if both are there.
std::optional<std::string_view> between(std::string_view text, std::string_view begin,
                                        std::string_view end) {
    const std::size_t from = text.find(begin);
    const std::size_t to = text.find(end);
    if (from == std::string_view::npos || to == std::string_view::npos || to <= from)
        return std::nullopt;
    return text.substr(from, to + end.size() - from);
}

// Reads "key:value" lines into a map with lower-case keys: "Claim: abc" gives claim = "abc". A
// repeated key keeps its last value.
PackFields read_fields(std::string_view text) {
    PackFields fields;
    while (!text.empty()) {
        const std::size_t cut = text.find('\n');
        const std::string_view raw = text.substr(0, cut);
        // When no line feed is left the rest becomes empty and the loop ends, so a last line
        // without one is still read.
        text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
        const std::string_view line = trim_view(raw);
        // The split is at the first colon, so a value may itself hold colons: "a:b:c" gives a =
        // "b:c".
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || line.starts_with("-----")) continue;
        fields[to_lower_ascii(trim_view(line.substr(0, colon)))] =
            std::string(trim_view(line.substr(colon + 1)));
    }
    return fields;
}

// A missing key and an empty value look the same to callers.
std::string field(const PackFields& fields, const std::string& key) {
    const auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
}

// The stored public half, read only: a check never makes a key.
std::string stored_public_key() {
    const Json pub = persist::get(persist::state::WITNESS_PUB);
    // Empty when no key is stored, which verify_witness_text takes as "not from this PC".
    return pub.is_string() ? trim(pub.get<std::string>()) : std::string();
}

WitnessVerifyResult failure(std::string_view error) {
    WitnessVerifyResult out;
    out.error = std::string(error);
    return out;
}

// Starts from an object, so a pack without a trailer gives {} and not null.
Json trailer_json(const PackFields& trailer) {
    Json out = Json::object();
    for (const auto& [key, value] : trailer) out[key] = value;
    return out;
}

}  // namespace

// Base64url keeps line feeds and colons in the claim from breaking the line format. The reader
// gets back the very bytes that were signed and need not rebuild the JSON. The signature is
// written as given; nothing is signed here.
std::string witness_block(const BlockFields& fields) {
    return std::string(WITNESS_BEGIN) + "\nv:1\nalg:" + std::string(persist::alg()) +
           "\ninstall:" + fields.install_id + "\npub:" + fields.pub +
           "\nclaim:" + base64url_encode(fields.claim_bytes, false) + "\nsig:" + fields.sig + "\n" +
           std::string(WITNESS_END);
}

// The rekor_uuid line is written even when its value is empty, so the trailer has the same lines
// each time.
std::string cover_trailer(const TrailerFields& fields) {
    return std::string(COVER_BEGIN) + "\nwitness_id:" + fields.witness_id +
           "\nclaim_hash:" + fields.claim_hash + "\nlog_index:" + std::to_string(fields.log_index) +
           "\nnetwork_status:" + fields.network_status + "\nrekor_uuid:" + fields.rekor_uuid +
           "\n" + std::string(COVER_END);
}

std::optional<PackFields> parse_witness_block(std::string_view text) {
    std::optional<std::string_view> block = between(text, WITNESS_BEGIN, WITNESS_END);
    if (!block) {
        // When no framed block is found, the whole text is read, provided it still shows all three
        // marks. Other lines with a colon, the trailer's among them, then land in the same map.
        if (text.find("KIV WITNESS") == std::string_view::npos ||
            text.find("claim:") == std::string_view::npos ||
            text.find("sig:") == std::string_view::npos)
            return std::nullopt;
        block = text;
    }
    PackFields fields = read_fields(*block);
    // Only these three are required; verify_witness_text has a fallback for a missing `alg` or
    // `install`.
    if (field(fields, "claim").empty() || field(fields, "sig").empty() ||
        field(fields, "pub").empty())
        return std::nullopt;
    return fields;
}

PackFields parse_cover_trailer(std::string_view text) {
    const std::optional<std::string_view> trailer = between(text, COVER_BEGIN, COVER_END);
    return trailer ? read_fields(*trailer) : PackFields{};
}

// A single pass without recursion, so the text's own depth costs no stack. With a limit of 2,
// "[[1]]" passes and "[[[1]]]" is refused at its third bracket. It only counts; whether the text
// is valid JSON is left to parse_json.
bool nests_deeper_than(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        // Brackets inside a string are text and must not count. The escape flag keeps \" from
        // ending the string early, and because it lasts one character, "\\" followed by a quote
        // does end it.
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

Json WitnessVerifyResult::to_json() const {
    // `ok` says the pack could be read, not that it is genuine: a wrong signature still gives the
    // full form below with `valid` false. Callers must look at `valid`.
    if (!ok) return {{"ok", false}, {"valid", false}, {"error", error}};
    return {{"ok", true},
            {"from_this_pc", from_this_pc},
            {"valid", valid},
            {"integrity_only", !from_this_pc},
            {"clock", "this_pc"},
            {"timestamp_authority", false},
            {"alg", alg},
            {"install_id", install_id},
            {"claim", claim},
            {"witness_id", witness_id},
            {"claim_hash", claim_hash},
            {"trailer_claim_hash", trailer_claim_hash},
            {"trailer_mismatch", trailer_mismatch},
            {"cover", cover},
            {"reveal", reveal},
            {"local_cover", local_cover},
            {"error", error}};
}

// A non-empty `error` means the reading stopped there; the claim and the trailer are filled in
// only on success.
PastedPack read_pasted_pack(std::string_view text) {
    PastedPack pack;
    const std::optional<PackFields> block = parse_witness_block(text);
    if (!block) {
        pack.error = std::string(NO_BLOCK);
        return pack;
    }
    pack.block = *block;
    const std::optional<std::string> bytes = base64url_decode(trim(field(pack.block, "claim")));
    if (!bytes) {
        pack.error = std::string(VERIFY_FAILED);
        return pack;
    }
    // Kept exactly as decoded, because the signature and the claim hash are both taken over these
    // bytes. JSON written out again could differ in spacing or key order and fail the check.
    pack.claim_bytes = *bytes;
    // The parser's own depth is not bounded: a deep claim is refused before it is read.
    if (nests_deeper_than(pack.claim_bytes, CLAIM_DEPTH_MAX)) {
        pack.error = std::string(TOO_DEEP);
        return pack;
    }
    std::optional<Json> claim = parse_json(pack.claim_bytes);
    if (!claim) {
        pack.error = std::string(VERIFY_FAILED);
    } else if (!claim->is_object()) {
        // Valid JSON such as [1] is refused too, since the checks that follow look up members by
        // name.
        pack.error = std::string(NOT_OBJECT);
    } else {
        pack.claim = std::move(*claim);
        pack.trailer = parse_cover_trailer(text);
    }
    return pack;
}

WitnessVerifyResult verify_witness_text(std::string_view text, bool with_local_cover) {
    const PastedPack pasted = read_pasted_pack(text);
    if (!pasted.error.empty()) return failure(pasted.error);
    const PackFields& block = pasted.block;
    const std::string& bytes = pasted.claim_bytes;
    const Json& claim = pasted.claim;
    const PackFields& trailer = pasted.trailer;
    const std::string pub = trim(field(block, "pub"));
    WitnessVerifyResult out;
    // The key comes from the block itself, so `valid` alone shows that the holder of that key
    // signed these bytes, not who the holder is.
    out.valid = persist::verify(bytes, field(block, "sig"), pub);
    out.ok = true;
    const std::string own = stored_public_key();
    // The tie to this PC needs a good signature as well as the same key text; copying the public
    // key into another block is not enough.
    out.from_this_pc = out.valid && !own.empty() && pub == own;
    out.claim = claim;
    out.cover = trailer_json(trailer);
    out.alg = field(block, "alg");
    // The algorithm name is only reported; it plays no part in the signature check above.
    if (out.alg.empty()) out.alg = std::string(persist::alg());
    out.install_id = field(block, "install");
    if (out.install_id.empty()) out.install_id = string_member(claim, "install_id");
    // The claim's id comes first because the signature covers it; the trailer's is used only when
    // the claim has none.
    out.witness_id = string_member(claim, "witness_id");
    if (out.witness_id.empty()) out.witness_id = field(trailer, "witness_id");
    // The trailer is not signed: the hash is taken from the claim bytes, and a trailer that
    // names another is flagged rather than believed.
    out.claim_hash = sha256_hex(bytes);
    out.trailer_claim_hash = to_lower_ascii(field(trailer, "claim_hash"));
    // A trailer without a hash, or no trailer at all, is not a mismatch. Upper-case hex is not one
    // either, as the trailer's hash was lower-cased above.
    out.trailer_mismatch =
        !out.trailer_claim_hash.empty() && out.trailer_claim_hash != out.claim_hash;
    const Json* codes = find_member(claim, "reveal_codes");
    // The claim's own codes are the starting value; they stay when the log has no entry for the id
    // or its entry has no reveal.
    out.reveal = {{"codes", codes != nullptr ? *codes : Json::array()}};
    if (with_local_cover && !out.witness_id.empty()) {
        if (const std::optional<CoverLogEntry> entry = witness_log::find(out.witness_id);
            entry && entry->reveal) {
            out.reveal = entry->reveal->to_json();
            out.local_cover = true;
        }
    }
    if (!out.valid) out.error = std::string(NO_MATCH);
    return out;
}

// The code may be a witness id or a claim hash; the id is tried first.
Json lookup_cover(std::string_view code) {
    const std::string wanted = trim(code);
    if (wanted.empty()) return {{"ok", false}, {"error", NO_CODE}};
    std::optional<CoverLogEntry> entry = witness_log::find(wanted);
    if (!entry) entry = witness_log::find_by_claim_hash(wanted);
    if (!entry) return {{"ok", false}, {"error", NO_COVER}};
    // An entry without a reveal becomes an empty object, so each from_reveal call below gives its
    // fallback and the answer keeps the same keys.
    const Json reveal = entry->reveal ? entry->reveal->to_json() : Json::object();
    auto from_reveal = [&](std::string_view key, Json fallback) {
        const Json* value = find_member(reveal, key);
        return value != nullptr ? *value : fallback;
    };
    return {{"ok", true},
            {"witness_id", entry->witness_id},
            {"claim_hash", entry->claim_hash},
            {"log_index", entry->log_index},
            {"included_at", entry->included_at},
            {"network_status",
             entry->network_status.empty() ? std::string(COVER_LOCAL) : entry->network_status},
            {"rekor_uuid", entry->rekor_uuid},
            {"reveal", reveal},
            {"codes", from_reveal("codes", Json::array())},
            {"desk_now", from_reveal("desk_now", Json::array())},
            {"triage", from_reveal("triage", "")},
            {"host", from_reveal("host", "")},
            {"outcome", from_reveal("outcome", "")},
            {"remote_live", entry->reveal ? entry->reveal->remote_live : false}};
}

}  // namespace kiv::witness
