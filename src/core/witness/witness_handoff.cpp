/*
 * Turns a bank note into the steps, links and e-mail draft a person follows at their bank or with
 * the police. build_handoffs first settles the bank, install id, host and witness id, then writes
 * those same values into each text, so the steps, the draft and the lookup path agree. The bank's
 * table row decides whether the result carries an address or only a sentence. The report sites are
 * joined in later, when the result is written as JSON. Nothing here is kept between calls or sent
 * anywhere.
 */
#include "core/witness/witness_handoff.h"

#include <array>
#include <cstdio>

#include "common/text.h"

namespace kiv::witness {
namespace {

// The array size is written out, so a new row needs the count raised as well. Rows reach the JSON
// in this order. An empty url marks a region with no site to open, where the hint alone tells the
// person what to do.
constexpr std::array<ReportRegion, 4> CYBER_REPORTS = {{
    {"ng", "EFCC (Nigeria)", "https://www.efcc.gov.ng/",
     "Report online or visit the nearest EFCC office. Attach your signed Kiv pack."},
    {"uk", "Action Fraud (UK)", "https://www.actionfraud.police.uk/",
     "File a report online. Paste or attach the signed Kiv Witness pack."},
    {"us", "FBI IC3 (US)", "https://www.ic3.gov/",
     "File a complaint at ic3.gov and include the KIV WITNESS block from your pack."},
    {"intl", "Local police cyber unit", "",
     "Report to your local police cybercrime desk. Bring the signed Kiv pack on this PC."},
}};

// The hint holds either a sentence or a bare address. build_handoffs tells them apart by a leading
// "http", so a sentence must not begin with it.
struct BankHint {
    std::string_view bank;
    std::string_view hint;
};

// Labels are matched exactly, so each must be spelled as the note's bank label is.
constexpr std::array<BankHint, 10> BANK_FRAUD_HINTS = {{
    {"GTBank",
     "Use GTBank's official fraud / dispute channel (app, *737#, or branch). Do not use a number "
     "from the scammer."},
    {"Access Bank",
     "Use Access Bank's official fraud line from your card or app. Not a link from the scam."},
    {"Zenith Bank", "Contact Zenith Bank fraud desk via official app or branch only."},
    {"UBA", "Use UBA's official fraud reporting channel from your banking app."},
    {"FirstBank", "Report via FirstBank official channels listed on your card or app."},
    {"Chase", "https://www.chase.com/digital/resources/privacy-security/security/report-fraud"},
    {"Bank of America",
     "https://www.bankofamerica.com/security-center/report-suspicious-communications/"},
    {"Barclays", "https://www.barclays.co.uk/fraud-and-scams/"},
    {"Monzo", "https://monzo.com/i/fraud/"},
    {"Revolut", "https://www.revolut.com/help/"},
}};

// Stands in both for a bank that has no row and for a note that names no bank.
constexpr std::string_view NO_HINT =
    "Use the fraud number on the back of your card or inside your banking app.";

// Written as plain ranges, not isalnum, so the locale cannot change which bytes stay unescaped.
bool kept_as_is(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-' || c == '~' || c == '/';
}

// Works on bytes, not characters: "é" in UTF-8 becomes "%C3%A9", a line feed "%0A" and a space
// "%20". '&' and '=' are escaped too, so text from the note cannot end the subject or start
// another mail field.
std::string percent_encoded(std::string_view text) {
    std::string out;
    for (const char raw : text) {
        // Without the cast, a byte above 0x7F could be negative as a char and would print as eight
        // hex digits instead of two.
        const auto c = static_cast<unsigned char>(raw);
        if (kept_as_is(c)) {
            out += raw;
        } else {
            // Room for the percent sign, two hex digits and the closing null.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

// The note's own field wins; the claim is read only when that field is empty.
std::string claim_text(const BankNote& note, std::string_view key, const std::string& own) {
    return own.empty() ? string_member(note.claim, key) : own;
}

// The draft carries the start of the note and, in place of a block cut in half, where the
// signed proof is: the person attaches the whole pack themselves.
std::string mail_draft(const BankNote& note, const std::string& witness_id,
                       const std::string& install_id) {
    if (note.copy_text.empty()) return {};
    // With neither id present the text ends in a space, which trim takes off.
    const std::string subject =
        trim("APP Witness Cover WID " + (witness_id.empty() ? install_id : witness_id));
    std::string pointer = "\n\nThe full signed KIV WITNESS pack is attached.";
    if (!witness_id.empty()) pointer += " WID " + witness_id + ".";
    if (!note.claim_hash.empty()) pointer += " CLH " + note.claim_hash + ".";
    // The pointer's length is taken off first, so the cut falls on the note and not on the
    // pointer. With a WID and a CLH of 64 characters each the pointer is 187 characters, which
    // leaves 1613. The inner min keeps the unsigned subtraction from wrapping if the pointer were
    // longer than the limit. Lengths are counted before escaping, so the finished address can be
    // longer than 1800.
    const std::size_t room = MAILTO_BODY_MAX - std::min(MAILTO_BODY_MAX, utf8_length(pointer));
    const std::string& start = note.human_text.empty() ? note.copy_text : note.human_text;
    const std::string body = utf8_prefix(start, room) + pointer;
    return "mailto:?subject=" + percent_encoded(subject) + "&body=" + percent_encoded(body);
}

}  // namespace

Json ReportRegion::to_json() const {
    return {{"id", std::string(id)},
            {"name", std::string(name)},
            {"url", std::string(url)},
            {"hint", std::string(hint)}};
}

// The regions come from the fixed table and not from this object, so every handoff lists the same
// ones.
Json WitnessHandoffs::to_json() const {
    Json regions = Json::array();
    for (const ReportRegion& region : CYBER_REPORTS) regions.push_back(region.to_json());
    return {{"verify_url", verify_url},
            {"bank",
             {{"title", bank_title},
              {"label", bank_label},
              {"steps", bank_steps},
              {"official_url", official_url},
              {"mailto", mailto}}},
            {"police",
             {{"title", police_title},
              {"intro", police_intro},
              {"regions", std::move(regions)},
              {"steps", police_steps}}},
            {"partner_spec", "/api/witness/spec"},
            {"desk_job", "APP investigation supplement"},
            {"witness_id", witness_id},
            {"lookup_path", lookup_path}};
}

// The host is the loopback address, so the link opens only on the PC that made it.
std::string verify_page_url(int port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/verify";
}

// The match is case-sensitive: "gtbank" finds nothing. The returned view points into the constant
// table, so it outlives the label passed in.
std::string_view bank_fraud_hint(std::string_view bank_label) {
    for (const BankHint& row : BANK_FRAUD_HINTS) {
        if (row.bank == bank_label) return row.hint;
    }
    return {};
}

WitnessHandoffs build_handoffs(const BankNote& note, int port) {
    const std::string bank = claim_text(note, "bank_label", note.bank_label);
    const std::string install_id = claim_text(note, "install_id", note.install_id);
    const std::string host = claim_text(note, "host", note.host);
    const std::string witness_id = claim_text(note, "witness_id", note.witness_id);
    // Wording only: the hint is looked up with `bank`, which stays empty when no bank is known.
    const std::string who = bank.empty() ? "your bank" : bank;

    WitnessHandoffs out;
    out.verify_url = verify_page_url(port);
    out.bank_title = "Raise with " + who;
    out.bank_label = who;
    out.bank_steps = {
        "This pack is a Witness Cover. Unique codes for the PC walk-through the payment rail "
        "cannot see.",
        "Copy the signed pack.",
        "Open " + who +
            "'s official fraud / APP report channel only. Not a link from the scammer."};
    if (!witness_id.empty()) out.bank_steps.push_back("File this WID: " + witness_id);
    const std::string_view hint = bank_fraud_hint(bank);
    // An address row, such as Chase's, gives both a step and official_url; a sentence gives a step
    // and leaves official_url empty.
    if (hint.starts_with("http")) {
        out.bank_steps.push_back("Official starting point: " + std::string(hint));
        out.official_url = std::string(hint);
    } else {
        out.bank_steps.emplace_back(hint.empty() ? NO_HINT : hint);
    }
    out.bank_steps.emplace_back(
        "Paste or attach the full signed pack. Reveal codes show everything that happened.");
    out.bank_steps.emplace_back(
        "Ask them to match outbound payments to WIN and read each reveal code.");
    out.bank_steps.emplace_back("Kiv did not notify the bank for you.");
    out.mailto = mail_draft(note, witness_id, install_id);
    out.police_title = "Report to cybercrime / police";
    out.police_intro =
        "I am reporting a possible online fraud / scam. I have a signed Kiv Witness pack from my "
        "PC (install " +
        (install_id.empty() ? std::string("see pack") : install_id) +
        ") describing a rushed payment moment" +
        (host.empty() ? std::string(".") : " involving host " + host + ".") +
        " The signed KIV WITNESS block is attached below or in my separate copy.";
    out.police_steps = {"Copy the signed pack first.",
                        "Open your country's official cybercrime report site (below).",
                        "File the report and attach or paste the KIV WITNESS section.",
                        "Kiv is not law enforcement and does not file for you."};
    out.witness_id = witness_id;
    // Without a witness id the path keeps the literal "{witness_id}" as a placeholder.
    out.lookup_path = "/api/witness/lookup/" + (witness_id.empty() ? "{witness_id}" : witness_id);
    return out;
}

}  // namespace kiv::witness
