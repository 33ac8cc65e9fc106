// The person's answer to a money pause: three gates (the decision word, the cool timer, the gate
// nonce), then the claim (the pause is taken out of the store under its lock, so a second answer
// finds nothing), then, outside the lock, what the answer means: allowances, the miss memory,
// cooling the Moment Score, the held count, the trap memory, the decision row, the feed line
// and the sentence said back. Any thread but the engine loop: the effects write files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/moment/pause/money_pause.h"
#include "core/moment/pause/pause_collaborators.h"

namespace kiv::moment {

inline constexpr std::string_view PAUSE_NOT_FOUND = "Kiv Check not found or already closed";
inline constexpr std::string_view PAUSE_UNKNOWN_WORD = "Go on if you started this";
inline constexpr std::string_view PAUSE_COOLING = "Hang on. Wait for the cool timer";
inline constexpr std::string_view PAUSE_OTHER_PC = "Open Kiv Check on this PC";

struct PauseResolution {
    bool ok = false;
    std::string error;                 // on refusal only
    std::optional<double> cool_until;  // on the cool-timer refusal only
    std::optional<bool> ready;         // on the cool-timer refusal only: false
    std::string decision;              // deny for keep_secured, else allow
    std::string vault_action;          // keep_secured, accept, trust_site or this_was_me
    std::string message;
    std::string feed_line;
    std::optional<MoneyPause> hold;  // the closed record
    PauseXp xp;
    bool leveled_up = false;
    int gained = 0;
    bool fire_drill = false;
    int cool_allow_seconds = 0;  // 900 for accept

    // A refusal gives only ok, error and the cool timer's two keys. The closed record's gate
    // nonce is withheld.
    Json to_json() const;
};

// The action a decision word stands for (lower-cased and trimmed first); none for any other.
std::optional<std::string> pause_action(std::string_view word);

// The codeword is accepted and ignored. A refused answer changes nothing.
PauseResolution resolve_pause(std::string_view hold_id, std::string_view decision,
                              std::string_view codeword = {}, std::string_view gate_nonce = {},
                              const PauseCollaborators& with = default_pause_collaborators());

// Drops the Moment Score's events of the host and of the names above and below it, or every
// event when the host is empty.
void cool_after_safe(std::string_view domain = {},
                     const PauseCollaborators& with = default_pause_collaborators());

}  // namespace kiv::moment
