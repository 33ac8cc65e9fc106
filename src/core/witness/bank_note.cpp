/*
 * Turns one stored Check row into a note for a bank: readable text, a JSON claim, its hash, a
 * signature block and log details. `compose` fills gaps in a copy of the row, builds the claim,
 * hashes and signs its canonical bytes, settles the log entry, and lays out the text last. Write
 * mode may look up an address, appends to the local log, may ask for network inclusion, and stores
 * new facts on the row. Read mode rebuilds the note from the row and an existing log entry, so
 * writing has to come first.
 */
#include "core/witness/bank_note.h"

#include <cmath>
#include <memory>

#include "common/base64.h"
#include "common/clock.h"
#include "common/crypto.h"
#include "common/ed25519.h"
#include "common/text.h"
#include "core/check/feed_highlights.h"
#include "core/persist/app_state.h"
#include "core/persist/witness_key.h"
#include "core/voice/site_niche.h"
#include "core/witness/bank_note_text.h"
#include "core/witness/cover_include.h"
#include "core/witness/cover_log.h"
#include "core/witness/witness_id.h"
#include "core/witness/witness_pack.h"

namespace kiv::witness {
namespace {

constexpr std::string_view NOT_WRITTEN = "Could not write note";
constexpr std::string_view ARROW = " \u2192 ";
constexpr std::string_view LANDED_ON = "landed on ";
// Doubles as a marker: enrich writes it into a route and also searches a route for it, so both
// uses must keep the same text.
constexpr std::size_t ROUTE_HOPS_MAX = 6;
// Caps the functions in the claim; the facts for the reveal take the full list.
constexpr std::size_t FUNCTIONS_MAX = 8;

// Strings come back without quotes, other values as their JSON text, so 12 gives "12" and true
// gives "true". A missing value and a JSON null both give the empty string.
std::string text_of(const Json* value) {
    if (value == nullptr || value->is_null()) return {};
    return value->is_string() ? value->get<std::string>() : value->dump();
}

// The first non-empty value of `key` in the row, its `details` map or that map's `trap` map.
const Json* pick(const Json& row, std::string_view key, bool with_trap = true) {
    const Json* details = find_member(row, "details");
    const Json* trap = details != nullptr ? find_member(*details, "trap") : nullptr;
    // The order is the precedence: the row hides its details, which hide the trap. With
    // `with_trap` false the last slot is null and is skipped.
    for (const Json* from : {&row, details, with_trap ? trap : nullptr}) {
        if (from == nullptr) continue;
        const Json* value = find_member(*from, key);
        if (is_truthy(value)) return value;
    }
    return nullptr;
}

std::string pick_text(const Json& row, std::string_view key, bool with_trap = true) {
    return trim(text_of(pick(row, key, with_trap)));
}

// The limit counts texts kept, not items read: with limit 2, ["a", " ", "b", "c"] gives "a" and
// "b". Anything but an array gives an empty list.
std::vector<std::string> texts(const Json* list, std::size_t limit = SIZE_MAX) {
    std::vector<std::string> out;
    if (list == nullptr || !list->is_array()) return out;
    for (const Json& item : *list) {
        if (out.size() == limit) break;
        std::string text = trim(text_of(&item));
        if (!text.empty()) out.push_back(std::move(text));
    }
    return out;
}

// Starting from an array makes an empty list come out as [] and not as null.
Json list_json(const std::vector<std::string>& items) {
    Json out = Json::array();
    for (const std::string& item : items) out.push_back(item);
    return out;
}

// Returns 0.0 for "no time": a missing or non-numeric value, NaN, infinity, zero and negatives all
// end there. Callers therefore test for > 0.
double time_of(const Json& row, std::string_view key) {
    const Json* value = find_member(row, key);
    if (value == nullptr || !value->is_number() || value->is_boolean()) return 0.0;
    const double seconds = value->get<double>();
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
}

struct Enriched {
    Json row;
    bool looked_up_site = false;  // the site's address came from a look-up just now
};

// The row with the nine facts the note needs, each from the row, its details or its trap
// look, else looked up once (write mode only).
Enriched enrich(const Json& stored, const ComposeSources& sources, ComposeMode mode) {
    // Works on a copy, so the caller's row stays as it was. `row` refers into `out`, and the facts
    // written at the end travel back with it.
    Enriched out{stored, false};
    Json& row = out.row;
    const std::string host = trim(string_member(row, "host", string_member(row, "domain")));
    std::string you_ip = pick_text(row, "you_ip");
    std::string site_ip = pick_text(row, "site_ip");
    if (site_ip.empty()) site_ip = pick_text(row, "trap_ip");
    std::string niche = pick_text(row, "niche");
    // The route and the destination are not taken from the trap map, though the hops below may
    // come from there.
    std::string route = pick_text(row, "route", false);
    std::string destination = pick_text(row, "destination_host", false);
    // Without a stored route, one is joined from the first six hops: "a.com" and "b.com" give
    // "a.com → b.com", and a seventh hop is left out.
    if (route.empty()) {
        std::string joined;
        std::size_t taken = 0;
        for (const std::string& hop : texts(pick(row, "hops"))) {
            if (taken++ == ROUTE_HOPS_MAX) break;
            if (!joined.empty()) joined += ARROW;
            joined += hop;
        }
        route = joined;
    }
    const Json* details = find_member(row, "details");
    const Json* trap = details != nullptr ? find_member(*details, "trap") : nullptr;
    std::string why_link = trap != nullptr ? trim(string_member(*trap, "why_link")) : "";
    if (why_link.empty() && details != nullptr)
        why_link = trim(string_member(*details, "why_link"));
    // "land:b.com" sets the destination to "b.com" in place of one read above, but the route
    // becomes "landed on b.com" only if it is still empty. The 5 is the length of "land:".
    if (why_link.starts_with("land:")) {
        destination = trim(why_link.substr(5));
        if (route.empty() && !destination.empty()) route = std::string(LANDED_ON) + destination;
    }
    // Only the host is classified here, with no page text or title, unless the caller supplied its
    // own niche source.
    if (niche.empty() && !host.empty()) {
        niche = sources.niche ? sources.niche(host) : voice::classify(host).niche;
    }
    // A row that already holds either address is not looked up, and read mode makes no look-up at
    // all. The flag tells compose to store the address, so that a later read can build the claim
    // from the same value.
    if (mode == ComposeMode::write && you_ip.empty() && site_ip.empty() && !host.empty()) {
        const sense::WirePair wire =
            sources.pair ? sources.pair({.host = host}) : sense::pair({.host = host});
        site_ip = wire.site_ip;
        out.looked_up_site = !site_ip.empty();
    }
    // The land step in reverse: the route "a.com → landed on b.com" yields the destination
    // "b.com".
    if (destination.empty()) {
        if (const std::size_t at = route.find(LANDED_ON); at != std::string::npos)
            destination = trim(route.substr(at + LANDED_ON.size()));
    }
    Json functions = Json::array();
    for (const std::string& name : texts(pick(row, "functions"))) functions.push_back(name);
    std::string program = pick_text(row, "program", false);
    if (program.empty()) program = pick_text(row, "process_name", false);
    std::string site_url = trim(string_member(row, "site_url"));
    if (site_url.empty() && details != nullptr) site_url = trim(string_member(*details, "url"));
    if (site_url.empty() && !host.empty()) site_url = "https://" + host + "/";

    // Blank facts are written too. From here on compose finds all nine under the row's own keys,
    // whether they came from the row, its details, its trap or a look-up.
    row["you_ip"] = you_ip;
    row["site_ip"] = site_ip;
    row["niche"] = niche;
    row["route"] = route;
    row["destination_host"] = destination;
    row["functions"] = std::move(functions);
    row["page_stack_hint"] = pick_text(row, "page_stack_hint", false);
    row["program"] = program;
    row["site_url"] = site_url;
    return out;
}

// Sets only the error; `ok` is left alone here, and compose turns it on only once nothing can
// refuse any more.
BankNote refusal(std::string_view error) {
    BankNote note;
    note.error = std::string(error);
    return note;
}

// Three shapes occur: signer and public half after opening the key, the public half alone in read
// mode, and neither when the key could not be opened or no public half is stored.
struct Key {
    std::shared_ptr<const Ed25519Signer> signer;
    std::string pub;  // the stored public half of that signer; empty without one
};

// The key that signs, opened once so that the claim and the block name the same key; opening
// fails rather than mint a key that could not be stored. Reading back never opens the private
// half: it names the stored public half, and the signature comes from the row.
Key signing_key(ComposeMode mode) {
    if (mode == ComposeMode::read) {
        const Json stored = persist::get(persist::state::WITNESS_PUB);
        return {nullptr, stored.is_string() ? stored.get<std::string>() : std::string()};
    }
    const Result<persist::InstallSigner> opened = persist::install_signer();
    // A key that will not open is no refusal. Compose goes on with an empty install id, and the
    // note ends up unsigned.
    if (!opened.ok()) return {};
    return {opened.value.signer, opened.value.public_text};
}

// There is no newline after the last line, so compose adds its own gap before the block.
std::string joined_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

// An inclusion id outranks the status. Any status other than COVER_COULD_NOT_INCLUDE reads as
// local only.
std::string net_line(const BankNote& note) {
    if (!note.rekor_uuid.empty()) return "NET included. " + note.rekor_uuid;
    if (note.network_status == COVER_COULD_NOT_INCLUDE)
        return "NET  could not include (local Cover still stands)";
    return "NET  local only";
}

// Reads the finished note, so compose must set the claim, the log and network fields, the reveal,
// the bank label and the raise steps before calling it. A field set later would be missing from
// the text.
std::vector<std::string> note_lines(const BankNote& note, const std::string& opened,
                                    const std::string& closed, const BankScript& script) {
    std::vector<std::string> lines{std::string(NOTE_PREFIX),
                                   "",
                                   "Live Witness Cover. Unique to this Check (any bank files the "
                                   "same WID):",
                                   "WID  " + note.witness_id,
                                   "CLH  " + note.claim_hash,
                                   "LOG  local index " + std::to_string(note.log_index),
                                   net_line(note),
                                   ""};
    for (const std::string& line : note.reveal.lines) lines.push_back(line);
    lines.emplace_back("");
    lines.emplace_back(desk_value::JOB);
    lines.push_back(note.desk_value.fills);
    lines.emplace_back("");
    lines.push_back("Triage: " + note.desk_value.triage);
    lines.emplace_back("");
    lines.emplace_back("Desk now:");
    for (std::size_t i = 0; i < note.desk_value.desk_now.size(); ++i)
        lines.push_back(std::to_string(i + 1) + ". " + note.desk_value.desk_now[i]);
    lines.emplace_back("");
    if (!note.bank_label.empty()) {
        lines.push_back("Bank / PSP surface Kiv scored: " + note.bank_label);
        lines.emplace_back("");
    }
    // The remote flag and the clipboard shape are read back from the claim, so these lines rest on
    // the same values that were hashed.
    for (std::string& line : policy_concerns({.script_key = note.script_key,
                             .remote_live = note.claim.value("remote_live", false),
                             .clipboard_shape = note.claim.value("clipboard_shape", ""),
                             .outcome = note.outcome,
                             .bank_label = note.bank_label}))
        lines.push_back(std::move(line));
    lines.emplace_back("");
    lines.push_back("What this moment was: " + std::string(script.title));
    lines.push_back("Ask: " + std::string(script.ask));
    lines.emplace_back("");
    lines.emplace_back("Match window (this PC's clock):");
    // The two labels are compared as text. Different ones give an opened and a finished line;
    // equal ones, or a single one, give one "Check time" line, which uses the opened label when
    // the closed one is empty.
    if (!opened.empty() && !closed.empty() && opened != closed) {
        lines.push_back("- Kiv Check opened: " + opened);
        lines.push_back("- Customer finished the Check: " + closed);
    } else if (!opened.empty() || !closed.empty()) {
        lines.push_back("- Kiv Check time: " + (closed.empty() ? opened : closed));
    } else {
        lines.emplace_back("- Kiv Check time: (local time not stored)");
    }
    lines.emplace_back("");
    lines.push_back(note.desk_value.prevention);
    lines.emplace_back("");
    for (const std::string& step : note.raise_steps) lines.push_back(step);
    lines.emplace_back("");
    lines.emplace_back(NOTE_FOOTER);
    return lines;
}

}  // namespace

// A refused note still carries an empty copy_text and an empty lines array, so a reader can take
// those two without testing `ok`. The other keys are there only on success.
Json BankNote::to_json() const {
    if (!ok) return {{"ok", false}, {"error", error}, {"copy_text", ""}, {"lines", Json::array()}};
    return {{"ok", true},
            {"copy_text", copy_text},
            {"human_text", human_text},
            {"lines", list_json(lines)},
            {"id", id},
            {"host", host},
            {"surface", surface},
            {"outcome", outcome},
            {"script_key", script_key},
            {"script_title", script_title},
            {"bank_label", bank_label},
            {"claim", claim},
            {"witness", witness},
            {"signed", is_signed},
            {"install_id", install_id},
            {"raise_steps", list_json(raise_steps)},
            {"desk_value", desk_value.to_json()},
            {"witness_id", witness_id},
            {"claim_hash", claim_hash},
            {"log_index", log_index},
            {"rekor_uuid", rekor_uuid},
            {"network_status", network_status},
            {"reveal",
             {{"codes", reveal.codes_json()},
              {"lines", list_json(reveal.lines)},
              {"by_code", reveal.by_code_json()}}},
            {"cover",
             {{"witness_id", witness_id},
              {"claim_hash", claim_hash},
              {"log_index", log_index},
              {"rekor_uuid", rekor_uuid},
              {"network_status", network_status},
              {"include_error", include_error}}}};
}

BankNote compose(const Json& stored, const ComposeSources& sources, ComposeMode mode) {
    if (!stored.is_object()) return refusal(NOT_A_ROW);
    // A practice row is known by its flag or by its kind; either one alone is enough to refuse it.
    if (is_truthy(find_member(stored, "fire_drill")) ||
        string_member(stored, "kind") == "fire_drill")
        return refusal(PRACTICE_REFUSED);
    // `row` refers into `enriched`, which must therefore stay alive to the end; its flag is read
    // again when facts are stored.
    const Enriched enriched = enrich(stored, sources, mode);
    const Json& row = enriched.row;

    const std::string host = trim(string_member(row, "host", string_member(row, "domain")));
    std::string soft_line = trim(string_member(row, "soft_line"));
    if (soft_line.empty()) soft_line = trim(string_member(row, "line"));
    const std::string surface = trim(string_member(row, "surface"));
    const std::string outcome = trim(string_member(row, "outcome"));
    const std::string shape = trim(string_member(row, "clipboard_shape"));
    const bool remote = is_truthy(find_member(row, "remote_live"));
    const std::vector<std::string> rails = texts(find_member(row, "rails"));
    const std::vector<std::string> signals =
        check::sanitize_signals(texts(find_member(row, "signals")));
    // At least one of these six facts must be present. An outcome, a time or a signal alone does
    // not make a note.
    if (host.empty() && soft_line.empty() && surface.empty() && shape.empty() && rails.empty() &&
        !remote)
        return refusal(NOTHING_TO_NOTE);

    std::string script_key = trim(string_member(row, "script_key"));
    // A key stored on the row wins; otherwise one is worked out from the reason, rails, surface
    // and the like.
    if (script_key.empty())
        script_key = check::script_key_for({.reason = string_member(row, "reason"),
                                            .rails = rails,
                                            .script_id = string_member(row, "script_id"),
                                            .remote_live = remote,
                                            .clipboard_shape = shape,
                                            .surface = surface});
    const BankScript& script = bank_script(script_key);
    // A row without a creation time borrows "at". Both window labels then come from the same time,
    // and the note shows a single time line.
    const double created =
        time_of(row, "created_at") > 0 ? time_of(row, "created_at") : time_of(row, "at");
    const double resolved = time_of(row, "at");
    const std::string opened = window_label(created);
    const std::string closed = window_label(resolved);
    const std::string ascii_host = trim(string_member(row, "ascii_host"));
    const std::string band = trim(string_member(row, "band"));
    const std::string verdict = trim(string_member(row, "check_verdict"));
    std::string bank_label = trim(string_member(row, "bank_label"));
    if (bank_label.empty()) bank_label = check::bank_label_for_host(host);

    BankNote note;
    // Built ahead of the claim, because the claim carries its policy tags, triage and desk steps.
    note.desk_value = desk_value::build({.script_key = script_key,
                                         .remote_live = remote,
                                         .clipboard_shape = shape,
                                         .outcome = outcome,
                                         .bank_label = bank_label,
                                         .opened_label = opened,
                                         .closed_label = closed});
    // Needed before the id is minted, as the install id is derived from the public half and both
    // go into the look.
    const Key key = signing_key(mode);
    const std::string install = key.pub.empty() ? std::string() : persist::install_id(key.pub);
    // Read mode finds its log entry by this id, so the id has to come out the same as when the
    // note was written. Changing what feeds it cuts stored notes off from their entries.
    note.witness_id = mint(look_from_highlight(highlight_look_of(row), install, key.pub, outcome));

    RevealFacts facts{.witness_id = note.witness_id,
                      .claim_hash = "pending",
                      .host = host,
                      .ascii_host = ascii_host,
                      .soft_line = soft_line,
                      .surface = surface_label(surface),
                      .outcome = outcome,
                      .remote_live = remote,
                      .clipboard_shape = shape_label(shape),
                      .rails = rails,
                      .signals = signals,
                      .you_ip = string_member(row, "you_ip"),
                      .site_ip = string_member(row, "site_ip"),
                      .site_url = string_member(row, "site_url"),
                      .destination_host = string_member(row, "destination_host"),
                      .niche = string_member(row, "niche"),
                      .program = string_member(row, "program"),
                      .route = string_member(row, "route"),
                      .page_stack_hint = string_member(row, "page_stack_hint"),
                      .functions = texts(find_member(row, "functions")),
                      .band = band,
                      .check_verdict = verdict,
                      .created_at = created,
                      .resolved_at = resolved,
                      .opened_label = opened,
                      .closed_label = closed,
                      .policy_tags = note.desk_value.policy_tags,
                      .desk_triage = note.desk_value.triage};
    // The claim holds the reveal rows, yet the claim's hash is itself one of the reveal facts.
    // This first build uses "pending" for the hash, and the WID and CLH rows are left out of the
    // claim to break the circle.
    Json reveal_rows = Json::array();
    for (const RevealRow& code : witness_reveal::build(facts).codes) {
        if (code.code != "WID" && code.code != "CLH") reveal_rows.push_back(code.to_json());
    }
    // Takes the finish time, then the creation time, then the clock. With created_at 100 and at
    // 160 it is 160; with created_at 100 alone it is 100.
    const double issued = resolved > 0 ? resolved : (created > 0 ? created : kiv::now());
    // These are the fields the hash and the signature cover. Adding, renaming or reshaping one
    // changes the bytes, and a signature stored earlier then no longer checks when the note is
    // read back.
    note.claim =
        Json{{"v", 1},
             {"kiv", "witness"},
             {"id", string_member(row, "id")},
             {"witness_id", note.witness_id},
             {"issued_at", issued},
             {"created_at", created},
             {"resolved_at", resolved > 0 ? resolved : created},
             {"script_key", script_key},
             {"script_title", std::string(script.title)},
             {"host", host},
             {"ascii_host", ascii_host},
             {"bank_label", bank_label},
             {"surface", surface},
             {"outcome", outcome},
             {"remote_live", remote},
             {"clipboard_shape", shape},
             {"rails", list_json(rails)},
             {"signals", list_json(signals)},
             {"band", band},
             {"check_verdict", verdict},
             {"policy_tags", list_json(note.desk_value.policy_tags)},
             {"desk_job", std::string(desk_value::JOB)},
             {"desk_triage", note.desk_value.triage},
             {"desk_now", list_json(note.desk_value.desk_now)},
             {"reveal_codes", std::move(reveal_rows)},
             {"install_id", install},
             {"you_ip", facts.you_ip},
             {"site_ip", facts.site_ip},
             {"site_url", facts.site_url},
             {"destination_host", facts.destination_host},
             {"niche", facts.niche},
             {"program", facts.program},
             {"route", facts.route},
             {"page_stack_hint", facts.page_stack_hint},
             {"functions", list_json(texts(find_member(row, "functions"), FUNCTIONS_MAX))}};
    // Refusing here comes before the log is touched, so a claim that cannot be turned into bytes
    // leaves no entry behind.
    const std::optional<std::string> bytes = canonical_bytes(note.claim);
    if (!bytes) return refusal(NOT_WRITTEN);
    note.claim_hash = sha256_hex(*bytes);
    // The second build replaces "pending" with the real hash. It feeds the text, the JSON and the
    // log, but not the claim, which is already hashed.
    facts.claim_hash = note.claim_hash;
    note.reveal = witness_reveal::build(facts);

    std::string sig;
    if (key.signer) {
        // A failed signing gives an empty string, which the test below reads as unsigned.
        sig = base64url_encode(key.signer->sign(*bytes).value_or(""), false);
    } else if (mode == ComposeMode::read) {
        // The signature composing kept; it holds only while it still checks for these bytes.
        sig = string_member(row, "witness_sig");
        if (!persist::verify(*bytes, sig, key.pub)) sig.clear();
    }
    // An unsigned note is still logged and returned. It skips the network step and ends with
    // UNSIGNED_LINE in place of the block.
    note.is_signed = !sig.empty();

    std::optional<CoverLogEntry> entry;
    if (mode == ComposeMode::write) {
        // The local entry is written before any network step, and failing to write it refuses the
        // whole note.
        const CoverLogWrite logged =
            witness_log::append({.witness_id = note.witness_id,
                                 .claim_hash = note.claim_hash,
                                 .reveal = CoverReveal{.codes = note.reveal.codes,
                                                       .desk_now = note.desk_value.desk_now,
                                                       .triage = note.desk_value.triage,
                                                       .host = host,
                                                       .outcome = outcome,
                                                       .remote_live = remote}});
        if (!logged.ok) return refusal(logged.error.empty() ? NOT_WRITTEN : logged.error);
        entry = logged.entry;
    } else {
        // Reading appends nothing: without an entry for this id the note counts as not composed
        // yet.
        entry = witness_log::find(note.witness_id);
        if (!entry) return refusal(NOT_COMPOSED);
    }
    // An index of -1 means there is no entry to number.
    note.log_index = entry ? entry->log_index : -1;
    note.network_status =
        entry && !entry->network_status.empty() ? entry->network_status : std::string(COVER_LOCAL);
    note.rekor_uuid = entry ? entry->rekor_uuid : std::string();
    // Inclusion is asked for only when writing a signed note, with the network option on, and when
    // the log entry has no inclusion id yet. An entry that already has one keeps it and is not
    // sent again.
    if (mode == ComposeMode::write && note.is_signed && sources.include.network_include &&
        note.rekor_uuid.empty()) {
        const CoverNetwork covered = include_once({.witness_id = note.witness_id,
                                                   .claim_hash = note.claim_hash,
                                                   .sig = sig,
                                                   .pub = key.pub},
                                                  sources.include, sources.include_timeout_seconds);
        // A failed inclusion does not refuse the note. An empty status leaves the one from the log
        // in place, and the error is kept beside it.
        if (!covered.network_status.empty()) note.network_status = covered.network_status;
        note.rekor_uuid = covered.rekor_uuid;
        note.include_error = covered.error;
    }

    // Nothing below can refuse, so `ok` is set here, after the log and the network step.
    note.ok = true;
    note.id = string_member(row, "id");
    note.host = host;
    note.surface = surface;
    note.outcome = outcome;
    note.script_key = script_key;
    note.script_title = std::string(script.title);
    note.bank_label = bank_label;
    note.install_id = install;
    note.raise_steps = raise_with_bank_steps(bank_label, host, note.witness_id);
    // The steps above must come first, as the text is laid out from the note's own fields.
    note.lines = note_lines(note, opened, closed, script);
    note.human_text = joined_lines(note.lines);
    if (note.is_signed) {
        // The block takes the very bytes that were signed, not a fresh dump of the claim, which
        // could differ and fail the check.
        const std::string block =
            witness_block(
                {.install_id = install, .pub = key.pub, .claim_bytes = *bytes, .sig = sig}) +
            "\n\n" +
            cover_trailer({.witness_id = note.witness_id,
                           .claim_hash = note.claim_hash,
                           .log_index = note.log_index,
                           .network_status = note.network_status,
                           .rekor_uuid = note.rekor_uuid});
        // `claim_b64` holds those same bytes, so the signature can be checked without rebuilding
        // the canonical form.
        note.witness = {{"ok", true},
                        {"alg", std::string(persist::alg())},
                        {"pub", key.pub},
                        {"sig", sig},
                        {"install_id", install},
                        {"claim_b64", base64url_encode(*bytes, false)},
                        {"block", block}};
        note.copy_text = note.human_text + "\n\n" + block;
    } else {
        note.witness = {{"ok", false}, {"error", "sign failed"}, {"block", ""}};
        note.copy_text = note.human_text + "\n\n" + std::string(UNSIGNED_LINE);
    }
    // Stores what a later read cannot make for itself: the address just looked up, which is part
    // of the claim, and the signature, since read mode has no signer. A signature equal to the
    // stored one is left out, and with nothing new the row is not written.
    if (mode == ComposeMode::write) {
        Json kept = Json::object();
        if (enriched.looked_up_site) kept["site_ip"] = string_member(row, "site_ip");
        if (!sig.empty() && string_member(row, "witness_sig") != sig) kept["witness_sig"] = sig;
        if (!kept.empty()) check::store_row_fields(note.id, kept);
    }
    return note;
}

}  // namespace kiv::witness
