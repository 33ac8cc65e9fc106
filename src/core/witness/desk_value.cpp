/*
 * Turns a few facts about one moment into fixed wording for a bank's fraud desk: tags, a triage
 * label, steps and a summary sentence. Each chooser first normalizes the facts through moment_of
 * and then tests exact words, so unknown or empty values fall back to general text instead of
 * failing. build runs the choosers and fills one DeskValue, while partner_block depends on no
 * facts at all. Nothing is stored between calls.
 */
#include "core/witness/desk_value.h"

#include "common/text.h"

namespace kiv::witness {
namespace {

constexpr std::string_view NO_BANK_LABEL = "the sending bank / PSP";

// The facts that steer the wording, with outer spaces removed. The bank name and window labels are
// left out because they are only shown, never tested.
struct Moment {
    std::string script;
    bool remote = false;
    std::string shape;
    std::string outcome;
};

// Only outer spaces are trimmed and case is kept, so " gift_rush " matches the rules below but
// "Gift_Rush" does not.
Moment moment_of(const DeskFacts& facts) {
    return {trim(facts.script_key), facts.remote_live, trim(facts.clipboard_shape),
            trim(facts.outcome)};
}

bool is_otp(const Moment& m) { return m.shape == "otp-like"; }

// The separator goes in only once `out` has text: "APP" and "otp_coach" give "APP, otp_coach", and
// an empty list gives an empty string.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty()) out += ", ";
        out += item;
    }
    return out;
}

}  // namespace

Json DeskValue::to_json() const {
    return {
        {"job", job},
        {"fills", fills},
        {"prevention", prevention},
        {"triage", triage},
        {"desk_now", desk_now},
        {"policy_tags", policy_tags},
        {"bank_label", bank_label},
        {"match_opened", match_opened},
        {"match_closed", match_closed},
        {"clock", clock},
        {"person_line", person_line},
    };
}

Json PartnerBlock::to_json() const {
    return {
        {"job", job},
        {"fills", fills},
        {"prevention", prevention},
        {"desk_actions", desk_actions},
        {"signature_means", signature_means},
        {"kiv_does_not", kiv_does_not},
    };
}

namespace desk_value {

// The tags add up, unlike the single triage label: a remote session with an "otp-like" clipboard
// on a lookalike walk carries all five. The first two are there whatever the facts.
std::vector<std::string> policy_tags(const DeskFacts& facts) {
    const Moment m = moment_of(facts);
    std::vector<std::string> tags = {"APP", "social_engineering"};
    if (m.remote) tags.emplace_back("remote_assisted");
    if (is_otp(m)) tags.emplace_back("otp_coach");
    if (m.script == "lookalike_walk") tags.emplace_back("lookalike");
    return tags;
}

// The order is the priority. The remote tests come first, so a "gift_rush" with someone else on
// the PC is labelled coach-assisted, and the combined remote and login-code case must precede the
// plain remote one or it could not be reached.
std::string triage_label(const DeskFacts& facts) {
    const Moment m = moment_of(facts);
    if (m.remote && is_otp(m))
        return "coach-assisted APP (login-code paste while someone else was on this PC)";
    if (m.remote) return "coach-assisted APP (someone else on this PC)";
    if (m.script == "lookalike_walk") return "lookalike walk-through before money moved";
    if (m.script == "gift_rush") return "gift-card cash-out rush (often off the bank rail)";
    if (m.script == "crypto_rush") return "crypto cash-out rush (often off the bank rail)";
    if (m.script == "short_link") return "short-link hide then money path";
    // The clipboard shape counts only here, after the named scripts: "short_link" with a
    // "transfer-like" clipboard keeps the short-link label.
    if (m.script == "wire_rush" || m.shape == "transfer-like")
        return "transfer-shaped rush on the PC";
    return "scam-shaped PC rush around an APP window";
}

// Each rule adds its step on its own, in this order, so several can apply. A remote "gift_rush"
// with an "otp-like" clipboard and outcome "continued" gives six: two fixed, then remote, login
// code, cash-out and outcome.
std::vector<std::string> desk_now(const DeskFacts& facts,
                                  const std::optional<std::vector<std::string>>& tags) {
    const Moment m = moment_of(facts);
    std::vector<std::string> steps = {
        "Match outbound payments and new payees to the match window.",
        "Tag this case: " + joined(tags ? *tags : policy_tags(facts)) + ".",
    };
    if (m.remote) {
        steps.emplace_back(
            "Someone else was on this PC. Treat as coach-assisted APP. Freeze or recall if still "
            "possible.");
    }
    if (is_otp(m)) {
        steps.emplace_back(
            "Login-code paste while rushed is a phone-coach pattern. Review login-code-confirmed "
            "payments in the window.");
    }
    if (m.script == "lookalike_walk") {
        steps.emplace_back(
            "Lookalike host: customer may have typed real banking details off-rail. Review new "
            "payees and credential resets.");
    }
    if (m.script == "gift_rush" || m.script == "crypto_rush") {
        steps.emplace_back(
            "Cash-out may sit off a clean bank transfer (gift / crypto). Still APP-shaped on the "
            "PC. Escalate the window.");
    }
    // Other outcomes, "trusted" among them, add no step.
    if (m.outcome == "Keep me safe") {
        steps.emplace_back(
            "Customer tapped Keep me safe. Early self-report on the device around this window.");
    } else if (m.outcome == "continued") {
        steps.emplace_back(
            "Customer continued after cool-down. Still match the window. Kiv does not mean the "
            "payment was safe.");
    }
    return steps;
}

// The designated initializers must follow the order of DeskValue's fields, as C++ requires. A bank
// label of spaces only counts as none, so both `bank_label` and the person line then use the
// general name.
DeskValue build(const DeskFacts& facts) {
    const std::vector<std::string> tags = policy_tags(facts);
    const std::string bank = trim(facts.bank_label);
    const std::string who = bank.empty() ? std::string(NO_BANK_LABEL) : bank;
    return {
        .job = std::string(JOB),
        .fills = std::string(FILLS),
        .prevention = std::string(PREVENTION),
        .triage = triage_label(facts),
        .desk_now = desk_now(facts, tags),
        .policy_tags = tags,
        .bank_label = who,
        .match_opened = facts.opened_label,
        .match_closed = facts.closed_label,
        .clock = "this_pc",
        .person_line =
            "The bank only sees the payment. This pack is the walk-through Kiv saw. so " + who +
            "'s APP desk can match the window and move.",
    };
}

// The action texts name pack fields and tags literally ("policy_tags", "remote_assisted"), so a
// renamed tag in policy_tags must be changed here too.
PartnerBlock partner_block() {
    return {
        .job = std::string(JOB),
        .fills = std::string(FILLS),
        .prevention = std::string(PREVENTION),
        .desk_actions =
            {
                "Match outbound payments to claim.created_at / resolved_at (this PC's clock).",
                "Tag policy_tags on the APP case.",
                "Prioritise remote_assisted for freeze / recall.",
            },
        .signature_means =
            "The Ed25519 signature means the pack was not altered after Kiv wrote it. It is pack "
            "integrity, not a trust root, not a refund, not a timestamp authority.",
        .kiv_does_not =
            {
                "notify the bank or police in the background",
                "cancel a transfer",
                "decide fraud",
                "see amounts, payees, or the bank page body",
            },
    };
}

}  // namespace desk_value
}  // namespace kiv::witness
