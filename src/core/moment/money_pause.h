// The money pause as the sense signals reach it: the copied-text test and the opening of a
// pause from an evaluation. The host gates are in money_gates.h, the band and hold gates in
// hold_gates.h. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/moment/moment_score.h"

namespace kiv::moment {

// A pending money pause, as its opener gives it. The pause's card, timers and answers join when
// the money pause is built.
struct MoneyPause {
    std::string id;
    std::string source;  // the caller's word: pause_check, pasted_link, pc_clear, ...
    std::string domain;
    std::string reason;
    std::string band;
    std::string headline;
    std::string plain;
    std::string kicker;       // the small heading above the card
    bool access = false;      // opened for someone else on this PC
    std::string access_kind;  // "remote" or "download" with `access`
    // The card keys an opener may write over what the pause store wrote.
    std::string check_kind;  // kit, shortener_cloaked, ...
    bool blocked = false;    // the page is cut off while the pause stands
    std::string education_line;
    std::string brand;
    std::vector<std::string> ask_kiv_proof;  // the proof lines of the Ask card
    bool pasted_link = false;
    std::string hold_class;
    std::string action;
    std::string status;
    std::string cta_primary;
    std::string verdict;
};

// What the copied-text test found.
struct ClipboardRisk {
    bool risky = false;
    std::string shape;  // clipboard_crypto_shape, clipboard_wire_shape, ...; empty when not risky
};

// Looks at the first 500 characters of copied text. The text lives only for the call.
// Not built yet: the copied-text test; meanwhile no text is risky.
ClipboardRisk clipboard_metadata_risky(std::string_view text);

// Opens a pause when the snapshot asks for one and the focus gate lets it through.
// Not built yet: the money pause; meanwhile no pause opens.
std::optional<MoneyPause> maybe_create_from_evaluation(const MomentSnapshot& snapshot,
                                                       std::string_view source);

}  // namespace kiv::moment
