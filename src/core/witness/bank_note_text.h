// The fixed wording of the bank note and the witness pack: the markers, the footer, the labels
// of surfaces and clipboard shapes, the eight bank scripts, and the policy-concern and raise
// steps written for a bank's authorised-push-payment fraud desk. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kiv::witness {

inline constexpr std::string_view NOTE_PREFIX = "KIV NOTE FOR THE BANK";
inline constexpr std::string_view WITNESS_BEGIN = "-----BEGIN KIV WITNESS-----";
inline constexpr std::string_view WITNESS_END = "-----END KIV WITNESS-----";
inline constexpr std::string_view COVER_BEGIN = "-----BEGIN WITNESS COVER-----";
inline constexpr std::string_view COVER_END = "-----END WITNESS COVER-----";
inline constexpr std::string_view UNSIGNED_LINE = "(Witness signature unavailable on this PC.)";
inline constexpr std::string_view NOTE_FOOTER =
    "Live Witness on this PC. File the WID code. Reveal codes above are everything this Check "
    "saw. Kiv does not see amounts, account numbers, or the bank page. Kiv does not cancel a "
    "transfer and does not decide if it was fraud. The bank decides. The KIV WITNESS signature "
    "means the pack was not altered after Kiv wrote it. WIN times are this PC's clock. Network "
    "include time is the log's if present. No cloud history. Local Cover still stands if network "
    "include could not run.";

// The surface as the reveal code SFC shows it; another word is shown unchanged.
std::string surface_label(std::string_view surface);
// The clipboard shape as the reveal code CLP shows it; another shape is shown unchanged.
std::string shape_label(std::string_view shape);

struct BankScript {
    std::string_view key;
    std::string_view title;
    std::string_view ask;
};
// The script of `key`; generic_rush for any other key.
const BankScript& bank_script(std::string_view key);

struct ConcernFacts {
    std::string_view script_key;
    bool remote_live = false;
    std::string_view clipboard_shape;
    std::string_view outcome;
    std::string_view bank_label;
};
std::vector<std::string> policy_concerns(const ConcernFacts& facts);

// The seven lines of how the person raises the pack with their bank.
std::vector<std::string> raise_with_bank_steps(std::string_view bank_label, std::string_view host,
                                               std::string_view witness_id);

// A time as the note shows it: "%Y-%m-%d %H:%M:%S UTC". The clock is this PC's; the zone is
// always UTC, so the signed claim of a moment is the same whatever zone the PC is set to.
// Empty for a missing, zero, negative or unreadable time.
std::string window_label(double unix_seconds);

}  // namespace kiv::witness
