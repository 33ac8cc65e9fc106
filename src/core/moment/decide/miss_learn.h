// What Kiv learns from the person's corrections: hosts familiar on this PC, every Kiv Check the
// person called a miss ("That was me", trusting the site, forgetting a trap), and every host
// eased because its page was stuck (a quiet fix). Familiar hosts dampen the Moment Score and
// tell the sense side which hosts this PC knows.
//
// Any thread (the dashboard's handlers, the sense loop's workers). Each note changes its keys of
// the state file in one locked update, so notes made at the same time all survive.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace kiv::moment {

inline constexpr std::size_t MAX_FAMILIAR = 120;
inline constexpr std::size_t MAX_MISSES = 40;
inline constexpr std::size_t MAX_QUIET_FIX = 80;
inline constexpr double QUIET_FIX_TTL = 1209600;  // 14 days
inline constexpr int RECENT_MISSES_DEFAULT = 8;

// One Check the person said was a miss, kept newest first under `check_misses`.
struct CheckMissRow {
    std::string host;
    std::string reason;     // at most 80 characters
    std::string script_id;  // at most 40
    std::string band;       // at most 20
    std::string action;     // this_was_me, trust_site or forget; at most 24
    double at = 0;

    Json to_json() const;
    // None when the stored value is not such a row.
    static std::optional<CheckMissRow> from_json(const Json& stored);
};

// The answer of a note: `host` and `learned` when ok, else `error`: "need_host", or why the trap
// memory could not forget the host.
struct MissNote {
    bool ok = false;
    std::string host;
    std::optional<int> miss_count;  // the host's familiar count after a Check miss
    bool learned = false;
    std::string error;

    Json to_json() const;
};

// The host as the familiar store keys it: trimmed, lower case, no trailing dot, one leading
// "www." removed.
std::string familiar_key(std::string_view host);

// The stored familiar count of the host; 0 when empty or absent.
int familiar_count(std::string_view host);
bool is_familiar(std::string_view host);

// A Check that missed: forgets the host in the trap memory, counts it familiar once more (120
// hosts kept, the most counted), keeps the row (40 kept), marks it familiar in the score; a
// trusted site is also trusted for money, and trust_site and this_was_me earn a 900 s cool
// allowance.
MissNote note_check_miss(std::string_view domain, std::string_view reason = {},
                         std::string_view script_id = {}, std::string_view band = {},
                         std::string_view action = "this_was_me");

// A host eased because its page was stuck: keeps its fix time (14 days, 80 newest) and makes it
// familiar.
MissNote note_quiet_fix(std::string_view domain);

// The newest rows: `limit` none or 0 reads 8, and is held to 1..40.
std::vector<CheckMissRow> recent_misses(std::optional<int> limit = std::nullopt);

}  // namespace kiv::moment
