// The money pause: the record of one Kiv Check hold, its persisted row and the opening of a
// pause from an evaluation. The host gates are in money_gates.h, the band and hold gates in
// hold_gates.h; the money shapes of copied text in clipboard_shapes.h. Plain values and
// functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/check/kiv_check.h"
#include "core/moment/pause/comfort_help.h"
#include "core/moment/score/body_record.h"
#include "core/moment/score/moment_score.h"
#include "core/sense/trap/trap.h"
#include "core/sense/trap/wire_pair.h"

namespace kiv::moment {

// What the caller tells the opening about the moment, and what an evaluation adds. Only the
// flat fields come back from the state file; `moment`, `trap` and `legit` matter at opening.
struct PauseDetails {
    bool fire_drill = false;
    bool demo = false;            // a practice pause
    std::string fire_drill_pack;  // the practice pack of a fire drill
    std::string check_surface;    // the surface the opener chose: link, pay, download or chain
    std::string note;             // the person's own words for a pause started by hand
    // The decoy trail: where the link started and where it lands.
    std::string start_host;
    std::string open_redirect_land;
    std::string land;
    std::string link_out;
    // A scam-kit warning and the page layout it rests on. The page itself is never persisted.
    bool kit_warn = false;
    std::string scam_why;
    std::string layout_hash;
    std::string html;
    std::string alone_line;
    std::string you_ip;
    std::string site_ip;
    std::optional<sense::TrapResult> trap;
    std::optional<check::CheckCard> legit;
    // Set when the pause is opened from an evaluation.
    std::optional<MomentSnapshot> moment;
    std::string trap_ip;
    std::optional<sense::WirePair> wire;
    std::string niche;
    std::vector<std::string> functions;
    std::string page_stack_hint;
    std::string destination_host;
    std::string route;

    Json to_json() const;
    static PauseDetails from_json(const Json& stored);
};

// What a look at the screen found; the record keeps only these markers.
struct PageMarkers {
    std::optional<bool> password_form;
    std::optional<bool> login_copy;
    std::optional<bool> money_copy;
    std::optional<bool> urgent_copy;
    std::optional<bool> gift_copy;
    std::optional<bool> crypto_copy;
    std::optional<bool> wire_copy;
    std::optional<bool> remote_copy;
    std::optional<bool> download_copy;
    std::optional<bool> brand_in_page;
    std::optional<bool> brand_mismatch;
    std::optional<std::string> title;
    std::optional<std::string> snippet;
    std::optional<bool> could_not_see;

    Json to_json() const;  // only the markers that were set
};

// The experience a pause or an answer earned.
struct PauseXp {
    int gained = 0;
    bool leveled_up = false;
    std::string reason;  // empty when none is given

    Json to_json() const;
};

// Whether a served pause carries its gate nonce: only this PC's live card may, since the nonce
// is what lets "Go on" through.
enum class GateNonce { withheld, shown };

// One money pause (hold class "money"). Pending pauses live in the pending store.
struct MoneyPause {
    std::string id;  // a random version-4 UUID
    std::string hold_class = "money";
    std::string surface = "pay_safe";
    std::string source;  // the caller's word: pause_check, pasted_link, pc_clear, ...
    std::string domain;
    std::string display_host;
    std::string ascii_host;
    std::string reason;
    PauseDetails details;
    bool require_ritual = false;
    std::string band;
    std::optional<int> moment_score;
    std::vector<std::string> moment_signals;
    std::vector<WinningEvent> why_held;
    std::optional<check::CheckCard> legit;
    std::string status = "pending";
    double created_at = 0;
    std::string headline;
    std::string plain;
    std::string script_id;
    std::string cool_hint;
    int cool_seconds = 0;
    double cool_until = 0;  // 0: not set, the end is created_at + cool_seconds
    std::vector<std::string> rails;
    bool require_word = false;
    bool hide_bypass = false;
    std::string gate_nonce;  // 24 URL-safe Base64 characters; shown only to this PC's card
    // What an answer's nonce is compared with; a pause brought back after a restart has only
    // this, so it can then be kept safe but not let through.
    std::string gate_nonce_hash;
    std::string education_line;
    std::string route_line;
    std::string limit_line;
    bool kit_warn = false;
    std::string cta_primary;
    std::vector<moment::ChecklistItem> checklist;
    std::vector<moment::ContactBridge> ask_two;
    bool safe_word_set = false;
    bool house_key_unread = false;
    std::string safe_word_prompt;
    std::string help_mode;
    int message_fee_usd = 0;
    bool slm_ready = false;
    std::string slm_label;
    std::string message_label;
    std::optional<moment::BridgeHelp> bridge;
    std::string card_plain;
    std::string you_ip;
    std::string site_ip;
    std::optional<check::CheckCard> kiv_check;
    std::string check_surface;  // link, pay, download or chain
    std::string check_line;
    std::string check_verdict;
    std::string legit_label;
    std::string legit_plain;
    std::string legit_verdict;
    std::string feed_check;
    std::optional<sense::ReachCopy> reach;
    std::string reach_line;
    std::string how;
    std::string kicker;
    std::optional<PageMarkers> screen_look;
    PauseXp xp;
    std::optional<moment::BodyRecord> body;
    // Set when the pause is answered.
    std::string decision;  // deny or allow
    std::string vault_action;
    double resolved_at = 0;
    // Set by the access intake.
    bool access = false;      // opened for someone else on this PC
    std::string access_kind;  // "remote" or "download" with `access`
    // The card keys an opener may write over what the pause store wrote.
    std::string check_kind;  // kit, shortener_cloaked, ...
    bool blocked = false;    // the page is cut off while the pause stands
    std::string brand;
    std::vector<std::string> ask_kiv_proof;  // the proof lines of the Ask card
    bool pasted_link = false;
    std::string action;
    std::string verdict;

    // The keys in the order opening sets them, then the answer's and the openers' keys when
    // set. The nonce's hash is never served.
    Json to_json(GateNonce nonce = GateNonce::withheld) const;
};

// A pending pause as the state file keeps it under `soft_cases`: always these 17 keys, a value
// the record lacks stored as null. The gate nonce is kept only as its SHA-256 hex.
struct SoftCaseRow {
    std::string id;
    std::string domain;
    std::string reason;
    std::string band;
    std::string status;
    std::optional<double> created_at;
    std::optional<int> cool_seconds;
    std::optional<double> cool_until;
    std::string gate_nonce_hash;  // stored under "gate_nonce"
    std::string headline;
    std::string plain;
    std::string script_id;
    std::string source;
    std::string check_surface;
    bool hide_bypass = false;
    std::vector<std::string> rails;
    PauseDetails details;

    static SoftCaseRow from_pause(const MoneyPause& pause);
    Json to_json() const;
    // None when the stored value is not a map.
    static std::optional<SoftCaseRow> from_json(const Json& stored);
    // The pending record a row brings back: only the row's fields are set.
    MoneyPause to_pause() const;
};

// The gate nonce as it is stored and compared: lower-case SHA-256 hex; empty for none.
std::string gate_nonce_hash(std::string_view nonce);

struct PauseCollaborators;

// Opens a pause for a snapshot that should pause: runs the Check when the snapshot carries no
// card, the camera step and the focus gate, then hands the payload to the decision fusion,
// whose answer is the result. Blocks while the Check looks at the page: never on the engine
// loop.
std::optional<MoneyPause> maybe_create_from_evaluation(const MomentSnapshot& snapshot,
                                                       std::string_view source);
// The same with the given collaborators.
std::optional<MoneyPause> open_from_evaluation(MomentSnapshot snapshot, std::string_view source,
                                               const PauseCollaborators& with);

// The details of a pause opened from an evaluation: the snapshot, its trap and the wire pair.
PauseDetails pause_details(const MomentSnapshot& snapshot, const PauseCollaborators& with);

}  // namespace kiv::moment
