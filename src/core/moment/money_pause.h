// The money pause as the sense signals reach it: the trusted money hosts, the copied-text test,
// the band's action flags and the opening of a pause from an evaluation. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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
};

// What the copied-text test found.
struct ClipboardRisk {
    bool risky = false;
    std::string shape;  // clipboard_crypto_shape, clipboard_wire_shape, ...; empty when not risky
};

// The host or one of its dotted suffixes is a trusted bank, shop or payment host.
// Not built yet: the trusted money hosts; meanwhile no host is one.
bool is_trusted_money_host(std::string_view host);

// Looks at the first 500 characters of copied text. The text lives only for the call.
// Not built yet: the copied-text test; meanwhile no text is risky.
ClipboardRisk clipboard_metadata_risky(std::string_view text);

// Brings the snapshot's action flags in line with its band: pause and block at hold or full,
// whisper at whisper, and the ritual at full (a ritual once asked for stays).
void sync_band_actions(MomentSnapshot& snapshot);

// Forces a hold for an unwanted reason or host, then runs the soft mode's leave-on gate.
// Not built yet: the leave-on gate; meanwhile the snapshot is left as it is.
void apply_soft_leave_on(MomentSnapshot& snapshot, std::string_view quiet_mode,
                         std::string_view reason);

// Opens a pause when the snapshot asks for one and the focus gate lets it through.
// Not built yet: the money pause; meanwhile no pause opens.
std::optional<MoneyPause> maybe_create_from_evaluation(const MomentSnapshot& snapshot,
                                                       std::string_view source);

}  // namespace kiv::moment
