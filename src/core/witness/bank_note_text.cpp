/*
 * Turns stored words and facts into the sentences a bank's fraud desk reads. Labels and scripts
 * sit in constant tables searched from the front, each with a defined answer for a word that is
 * not found. The concern and raise lines are built afresh from the caller's facts, and a time
 * becomes a fixed-width string. No state is kept between calls, so the functions can be called in
 * any order and the same input gives the same text.
 */
#include "core/witness/bank_note_text.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "common/text.h"

namespace kiv::witness {
namespace {

// Both views point at string literals, which live as long as the program, so a row never dangles.
struct Label {
    std::string_view word;
    std::string_view label;
};

constexpr std::array<Label, 3> SURFACE_LABELS = {{
    {"link", "link / site address"},
    {"pay", "payment or sign-in page"},
    {"download", "download / installer source"},
}};

constexpr std::array<Label, 5> SHAPE_LABELS = {{
    {"transfer-like", "transfer-shaped paste (shape only, not the text)"},
    {"otp-like", "login-code paste (shape only, not the digits)"},
    {"gift-like", "gift-card-shaped paste (shape only, not the codes)"},
    {"crypto-like", "crypto-shaped paste (shape only, not the address)"},
    {"remote-session-like", "remote-session-shaped paste (shape only, not the text)"},
}};

// generic_rush must stay last, because bank_script falls back to the final row. The array size
// must match the rows: a larger size would add empty rows at the end, and the fallback would then
// return an empty title and ask.
constexpr std::array<BankScript, 8> SCRIPT_BANK = {{
    {"remote_coach", "Remote-assisted payment risk (classic APP / social-engineering pattern)",
     "Please treat outbound payments around this time as high priority. A known remote-control "
     "tool was live on the customer's PC while a money path was open."},
    {"lookalike_walk", "Lookalike / fake-site walk-through before money moves",
     "Please check recent outbound payments and new payees around this time. Kiv scored a host "
     "that did not match what it claimed."},
    {"wire_rush", "Rushed transfer / wire-shaped moment on the PC",
     "Please review transfers and new beneficiaries in this window. Kiv saw a transfer-shaped "
     "rush on this PC."},
    {"otp_remote", "Login-code paste while someone else was on this PC",
     "Please review login-code-confirmed payments around this time as possible phone-coach "
     "fraud. Kiv saw a login-code paste while someone else was on this PC, not the digits."},
    {"gift_rush", "Gift-card / prepaid cash-out rush on the PC",
     "If any payment funded gift cards or prepaid rails around this time, escalate as a scam "
     "walk-through. Banks often miss this because it never looks like a clean APP push alone."},
    {"crypto_rush", "Crypto cash-out rush on the PC",
     "Please review crypto-related outbound payments around this time. Kiv saw a crypto-shaped "
     "rush on this PC. Kiv cannot reverse a sent crypto payment."},
    {"short_link", "Short-link hide then land on a risky payment path",
     "Please review payments around this time. A short link hid the real host before the money "
     "moment."},
    {"generic_rush", "Scam-shaped rush on the PC (Kiv Check held the path)",
     "Please review outbound payments and new payees around this local PC time. Kiv held a "
     "rushed moment on this device."},
}};

// Templated on the size so that tables of different lengths share one search. The match is exact
// and case-sensitive: "pay" becomes "payment or sign-in page", while "Pay" comes back as "Pay".
template <std::size_t N>
std::string label_of(const std::array<Label, N>& table, std::string_view word) {
    for (const Label& row : table) {
        if (row.word == word) return std::string(row.label);
    }
    return std::string(word);
}

}  // namespace

std::string surface_label(std::string_view surface) { return label_of(SURFACE_LABELS, surface); }

std::string shape_label(std::string_view shape) { return label_of(SHAPE_LABELS, shape); }

// The reference points into the constant table, so callers may keep it. An empty key matches no
// row and gets the fallback too.
const BankScript& bank_script(std::string_view key) {
    for (const BankScript& script : SCRIPT_BANK) {
        if (script.key == key) return script;
    }
    return SCRIPT_BANK.back();
}

// Three opening lines and two closing ones are always present, with the matching facts between
// them in a fixed order. One script key can add at most one line, so the result has five to nine
// lines. For example, remote_live with an "otp-like" clipboard and no other match gives seven.
std::vector<std::string> policy_concerns(const ConcernFacts& facts) {
    const std::string who =
        facts.bank_label.empty() ? "the sending bank / PSP" : std::string(facts.bank_label);
    std::vector<std::string> lines{
        "Policy concern raised for " + who + " fraud / APP handling:",
        "- Treat as possible Authorised Push Payment (APP) / social-engineering payment fraud.",
        "- Customer was coached on the PC; the bank rail alone will miss the walk-through."};
    if (facts.remote_live)
        lines.emplace_back("- Someone else was on this PC while a money path was open.");
    // Tests the clipboard shape, not the script key, so this line can appear beside any script.
    if (facts.clipboard_shape == "otp-like")
        lines.emplace_back(
            "- Login-code paste while rushed. Classic phone-coach / share-code pattern (digits "
            "not stored).");
    if (facts.script_key == "lookalike_walk")
        lines.emplace_back(
            "- Lookalike / fake-site concern: customer may have entered real banking details "
            "off-rail.");
    if (facts.script_key == "gift_rush" || facts.script_key == "crypto_rush")
        lines.emplace_back(
            "- Cash-out rail outside a clean bank transfer (gift card / crypto). Still "
            "scam-shaped on the PC.");
    // Compares the full outcome text, so a change in its wording or case would silently drop this
    // line.
    if (facts.outcome == "Keep me safe")
        lines.emplace_back(
            "- Customer used Kiv Keep me safe. Early self-report on the device before/around the "
            "push.");
    lines.emplace_back(
        "- Ask: open / escalate an APP fraud claim, match outbound payments to the PC times "
        "below, and freeze or recall where still possible.");
    lines.emplace_back(
        "- Customer duty: report on the bank's official fraud channel quickly (UK APP claims; "
        "Nigeria CBN draft APP guidance stresses prompt report). Attach this signed Kiv Witness.");
    return lines;
}

std::vector<std::string> raise_with_bank_steps(std::string_view bank_label, std::string_view host,
                                               std::string_view witness_id) {
    const std::string name = bank_label.empty() ? "your bank" : std::string(bank_label);
    // The leading space belongs to the optional part, so the heading has no stray gap before its
    // colon when the host is empty.
    const std::string host_bit =
        host.empty() ? std::string() : " (Kiv scored host: " + std::string(host) + ")";
    return {"How the customer should raise this with " + name + host_bit + ":",
            "1. Open " + name +
                "'s official fraud / APP report channel only (app, hotline, secure mail, or "
                "branch).",
            "2. Say: I have a Kiv Witness Cover pack. Unique codes for this PC walk-through.",
            "3. Give them this WID: " + std::string(witness_id),
            "4. Paste or attach the full signed pack. Reveal codes show everything that happened.",
            "5. Ask them to match outbound payments to WIN and read each reveal code.",
            "6. Kiv does not notify the bank for you. You send this. Kiv does not cancel the "
            "transfer."};
}

// The range is checked before the cast below, since converting a double that does not fit the
// integer type is undefined. The last accepted second, 253402300799, gives 9999-12-31 23:59:59
// UTC.
std::string window_label(double unix_seconds) {
    // Past year 9999 the label would no longer be the fixed form.
    if (!std::isfinite(unix_seconds) || unix_seconds <= 0 || unix_seconds >= 253402300800.0)
        return {};
    using namespace std::chrono;
    // The cast drops the fraction, so 0.5 passes the check above and is shown as 1970-01-01
    // 00:00:00 UTC.
    const sys_seconds at{seconds{static_cast<long long>(unix_seconds)}};
    // Splits the time into whole days and the rest of the day: 90061 is day 1 plus 3661 seconds,
    // shown as 1970-01-02 01:01:01 UTC.
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{at - day};
    char text[64];
    // Each cast matches its format specifier, as the chrono count types vary by platform. The text
    // is 23 characters, well inside the buffer.
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02lld UTC",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<long>(time.hours().count()),
                  static_cast<long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    return text;
}

}  // namespace kiv::witness
