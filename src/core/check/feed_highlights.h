// The hold rows of the feed history: the row a resolved money pause leaves behind, from which a
// bank note is composed later, with the small classifiers it needs (clipboard shape, bank script,
// cleaned signals, bank label). Hold rows live in their own list (`hold_highlights`, newest 40),
// apart from the shorter notice rows of `feed_highlights`, so no notice writer ever cuts or
// removes a row a bank note needs. Pure apart from the state-file reads and writes named below;
// any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/persist/state_keys.h"

namespace kiv::check {

// Hold rows kept, newest first.
inline constexpr std::size_t HOLD_HIGHLIGHTS_KEEP = 40;

// What a hold row takes from a resolved pause; the resolving step fills it.
struct HoldFacts {
    std::string id;  // the pause's id; a fresh UUID is used when empty
    double created_at = 0.0;
    double resolved_at = 0.0;  // a missing or zero time becomes the current time
    std::string surface;       // the pause's Check surface as its opener chose it
    std::string display_host;
    std::string domain;
    std::string ascii_host;
    std::string reason;
    std::vector<std::string> rails;
    std::string script_id;
    std::string band;
    std::string soft_line;  // the pause's Check line, else its plain line; may be empty
    // Only the pause's own flag: it was opened because a remote-control tool was live. Words in
    // a host or reason never set it.
    bool remote_live = false;
    std::string clipboard_shape;  // the details' shape word, used when the reason names none
    bool fire_drill = false;
    std::string fire_drill_pack;
    std::vector<std::string> signals;  // the moment's signals, else why it was held
    std::string check_verdict;
    std::string source;
    std::string you_ip;
    std::string site_ip;
    std::string site_url;
    std::string destination_host;
    std::string niche;
    std::string program;
    std::string route;
    std::string page_stack_hint;
    std::vector<std::string> functions;
};

// The row, its keys in their fixed order; writes nothing.
Json highlight_from_hold(const HoldFacts& pause, std::string_view line, std::string_view outcome);

// The updates for one save that puts the row first in the `hold_highlights` of `document`,
// keeping the newest HOLD_HIGHLIGHTS_KEEP, and sets `last_feed_line` to its line.
persist::StateUpdates with_hold_row(const Json& document, const Json& row);

// Lays `fields` (an object) over the stored hold row of `id`: what composing its note looked up
// or made once (the site's address, the pack's signature), so later notes of the same moment
// read the same. Writes nothing for an unknown id.
bool store_row_fields(std::string_view id, const Json& fields);

// The hold rows as stored (newest first), then the notice rows, merged newest first by `at`, at
// most `limit` rows: what the feed shows.
Json feed_rows(const Json& document, std::size_t limit);

// The first row of `rows` whose `id`, as text, is the trimmed id; none for an empty id.
std::optional<Json> find_highlight(const Json& rows, std::string_view note_id);
// `find_highlight` over the stored hold rows.
std::optional<Json> find_hold_row(std::string_view note_id);

// "transfer-like", "otp-like", "gift-like", "crypto-like", "remote-session-like" or empty.
std::string shape_from_reason(std::string_view reason, const std::vector<std::string>& rails);

struct ScriptFacts {
    std::string_view reason;
    std::vector<std::string> rails;
    std::string_view script_id;
    bool remote_live = false;
    std::string_view clipboard_shape;
    std::string_view surface;
};
// One of the eight bank script keys; "generic_rush" when no rule holds.
std::string script_key_for(const ScriptFacts& facts);

// Trimmed, de-duplicated signals without bare code- or account-like tokens, long addresses cut
// to 80 characters; at most `limit`.
std::vector<std::string> sanitize_signals(const std::vector<std::string>& signals,
                                          std::size_t limit = 8);

// The display name of the bank or payment service whose brand is a whole label of the host's
// registrable name (or a hyphen-separated part of it); empty when none is. "purchase.example"
// names no bank.
std::string bank_label_for_host(std::string_view host);

// The display names of the brand table, in its order (GTBank once).
std::vector<std::string_view> bank_display_names();

}  // namespace kiv::check
