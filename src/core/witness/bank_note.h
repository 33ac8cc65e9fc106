// The bank note: a resolved hold's row turned into a plain-text note for the fraud desk of the
// person's bank, followed by the signed witness block and its cover trailer (together, the
// witness pack). Composing signs the claim, adds the moment to the local cover log and, when the
// person has turned it on, covers the claim hash in the public transparency log once.
//
// Blocking (a name look-up, the cover-log rewrite, the transparency log up to its time-out):
// call from a worker, never the engine loop or an API handler's own thread. Any thread; the
// cover log's lock serialises the writes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/sense/trap/wire_pair.h"
#include "core/settings/settings.h"
#include "core/witness/desk_value.h"
#include "core/witness/witness_reveal.h"

namespace kiv::witness {

inline constexpr std::string_view NOT_A_ROW = "No Kiv Check to note";
inline constexpr std::string_view PRACTICE_REFUSED =
    "Practice stays on this PC. Kiv does not write a bank note for Try a fake link.";
inline constexpr std::string_view NOTHING_TO_NOTE = "Nothing useful to note";
inline constexpr std::string_view NOT_COMPOSED = "No bank note for that Kiv Check yet";

// What composing reaches outside the row; an empty function uses the real one.
struct ComposeSources {
    std::function<std::string(std::string_view host)> niche;  // the site niche word of a host
    std::function<sense::WirePair(const sense::PairAsk&)> pair;
    core::WitnessSettings include;  // off unless the person turned it on
    double include_timeout_seconds = 8.0;
};

enum class ComposeMode {
    write,  // sign, log and (when on) include; stores looked-up addresses on the row
    read,   // the note of a moment composed before: nothing is looked up, signed, made or sent
};

struct BankNote {
    bool ok = false;
    std::string error;
    std::string copy_text;  // the witness pack
    std::string human_text;
    std::vector<std::string> lines;
    std::string id;
    std::string host;
    std::string surface;
    std::string outcome;
    std::string script_key;
    std::string script_title;
    std::string bank_label;
    Json claim = Json::object();
    Json witness = Json::object();  // the signing result, its block carrying the trailer
    bool is_signed = false;
    std::string install_id;
    std::vector<std::string> raise_steps;
    DeskValue desk_value;
    std::string witness_id;
    std::string claim_hash;
    long long log_index = -1;
    std::string rekor_uuid;
    std::string network_status;
    RevealCodes reveal;
    std::string include_error;

    // A refusal is {ok false, error, copy_text "", lines []}.
    Json to_json() const;
};

// Composes the note of one hold row (any value is accepted; a refusal names why).
BankNote compose(const Json& row, const ComposeSources& sources,
                 ComposeMode mode = ComposeMode::write);

}  // namespace kiv::witness
