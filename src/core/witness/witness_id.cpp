/*
 * Brings the fields of a held moment to one normal form and hashes them. A stored highlight row
 * passes through highlight_look_of, look_from_highlight and look_from before mint turns it into an
 * id. mint and claim_hash share canonical_bytes, so equal values give equal digests. A change to a
 * key, to the trimming or to a fallback therefore changes the ids that later calls give for the
 * same moment.
 */
#include "core/witness/witness_id.h"

#include <algorithm>
#include <cmath>

#include "common/crypto.h"
#include "common/json_writer.h"
#include "common/text.h"

namespace kiv::witness {
namespace {

// One NaN or infinity would make canonical_bytes refuse the whole look and leave mint with an
// empty id.
double finite_or_zero(double seconds) { return std::isfinite(seconds) ? seconds : 0.0; }

// Walks arrays and objects to the bottom. Whole numbers cannot be infinite, so only floats are
// tested, and an empty container passes.
bool all_numbers_finite(const Json& value) {
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_structured()) {
        return std::all_of(value.begin(), value.end(),
                           [](const Json& item) { return all_numbers_finite(item); });
    }
    return true;
}

// A missing or non-array value gives an empty list, and items that are not strings are skipped:
// ["card", 5] gives ["card"].
std::vector<std::string> texts_of(const Json& row, std::string_view key) {
    std::vector<std::string> out;
    const Json* value = find_member(row, key);
    if (value == nullptr || !value->is_array()) return out;
    for (const Json& item : *value) {
        if (item.is_string()) out.push_back(item.get<std::string>());
    }
    return out;
}

// A first text of blanks alone counts as empty, but a chosen text is returned untrimmed; look_from
// trims it later.
std::string or_else(const std::string& first, const std::string& second) {
    return trim_view(first).empty() ? second : first;
}

}  // namespace

// These keys and values are what the WID hashes: adding, renaming or retyping one changes the id
// of every look.
Json Look::to_json() const {
    return {
        {"install_id", install_id},
        {"pub", pub},
        {"created_at", created_at},
        {"resolved_at", resolved_at},
        {"host", host},
        {"ascii_host", ascii_host},
        {"you_ip", you_ip},
        {"site_ip", site_ip},
        {"site_url", site_url},
        {"destination_host", destination_host},
        {"remote_live", remote_live},
        {"clipboard_shape", clipboard_shape},
        {"rails", rails},
        {"program", program},
        {"route", route},
        {"outcome", outcome},
    };
}

// Copies field by field into a fresh Look, so a field added to the struct but not here would be
// hashed at its default value.
Look look_from(Look fields) {
    Look look;
    look.install_id = trim(fields.install_id);
    look.pub = trim(fields.pub);
    look.created_at = finite_or_zero(fields.created_at);
    look.resolved_at = finite_or_zero(fields.resolved_at);
    look.host = to_lower_ascii(trim(fields.host));
    look.ascii_host = to_lower_ascii(trim(fields.ascii_host));
    look.you_ip = trim(fields.you_ip);
    look.site_ip = trim(fields.site_ip);
    look.site_url = trim(fields.site_url);
    look.destination_host = to_lower_ascii(trim(fields.destination_host));
    look.remote_live = fields.remote_live;
    look.clipboard_shape = trim(fields.clipboard_shape);
    for (const std::string& rail : fields.rails) {
        std::string clean = trim(rail);
        if (!clean.empty()) look.rails.push_back(std::move(clean));
    }
    // unique drops only neighbouring duplicates, so the sort must come first. [" card", "bank",
    // "card", ""] ends as ["bank", "card"], whatever order the rails came in.
    std::sort(look.rails.begin(), look.rails.end());
    look.rails.erase(std::unique(look.rails.begin(), look.rails.end()), look.rails.end());
    look.program = to_lower_ascii(trim(fields.program));
    look.route = trim(fields.route);
    look.outcome = trim(fields.outcome);
    return look;
}

// Only reads: fallbacks are left to look_from_highlight and trimming to look_from.
HighlightLook highlight_look_of(const Json& row) {
    HighlightLook out;
    out.created_at = number_member(row, "created_at");
    out.at = number_member(row, "at");
    out.host = string_member(row, "host");
    out.domain = string_member(row, "domain");
    out.ascii_host = string_member(row, "ascii_host");
    out.you_ip = string_member(row, "you_ip");
    out.site_ip = string_member(row, "site_ip");
    out.site_url = string_member(row, "site_url");
    out.destination_host = string_member(row, "destination_host");
    out.remote_live = is_truthy(find_member(row, "remote_live"));
    out.clipboard_shape = string_member(row, "clipboard_shape");
    out.rails = texts_of(row, "rails");
    out.program = string_member(row, "program");
    out.route = string_member(row, "route");
    out.outcome = string_member(row, "outcome");
    return out;
}

Look look_from_highlight(const HighlightLook& row, std::string_view install_id,
                         std::string_view pub, std::string_view outcome) {
    // With created_at 0 and at 1700, both times become 1700; with created_at 1500 and at 0, both
    // become 1500.
    const double created = row.created_at != 0.0 ? row.created_at : row.at;
    return look_from({
        .install_id = std::string(install_id),
        .pub = std::string(pub),
        .created_at = created,
        .resolved_at = row.at != 0.0 ? row.at : created,
        .host = or_else(row.host, row.domain),
        .ascii_host = row.ascii_host,
        .you_ip = row.you_ip,
        .site_ip = row.site_ip,
        .site_url = row.site_url,
        .destination_host = row.destination_host,
        .remote_live = row.remote_live,
        .clipboard_shape = row.clipboard_shape,
        .rails = row.rails,
        .program = row.program,
        .route = row.route,
        .outcome = or_else(std::string(outcome), row.outcome),
    });
}

std::optional<std::string> canonical_bytes(const Json& value) {
    if (!all_numbers_finite(value)) return std::nullopt;
    return canonical_json(value);
}

// A look from look_from has finite times, so its id is never empty.
std::string mint(const Look& look) {
    const std::optional<std::string> bytes = canonical_bytes(look.to_json());
    return bytes ? sha256_hex(*bytes) : std::string();
}

std::optional<std::string> claim_hash(const Json& claim) {
    const std::optional<std::string> bytes = canonical_bytes(claim);
    if (!bytes) return std::nullopt;
    return sha256_hex(*bytes);
}

std::string short_id(std::string_view witness_id) {
    const std::string id = trim(witness_id);
    const std::size_t length = utf8_length(id);
    if (length < 16) return id;
    std::string_view rest = id;
    std::string tail;
    // next_code_point takes characters off the front of `rest`, so the tail is reached by walking
    // the whole id. For 64 characters, positions 56 to 63 are kept. The length is at least 16
    // here, so length - 8 cannot wrap and the two halves never overlap.
    for (std::size_t i = 0; i < length; ++i) {
        const char32_t cp = next_code_point(rest);
        if (i >= length - 8) append_utf8(tail, cp);
    }
    return utf8_prefix(id, 8) + "\u2026" + tail;
}

}  // namespace kiv::witness
