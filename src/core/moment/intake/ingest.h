// The moment intake: the one door through which a network event, a copied text or a pasted link
// reaches the moment engine. It gathers what the engine knows of the host, then decides between
// a money pause, a heads-up (a money whisper, a site alert or a quiet tip) and nothing, starving
// attack and junk hosts on the way.
//
// Runs on its caller's thread, which is never the engine loop: the event flow hands network
// events to a worker, copied text comes on the clipboard watcher's thread. It takes no lock of
// its own beyond the memory of holds it already put in the tray; what it opens lives in the pause
// store, the site-alert store and the Moment Score, each guarded by its own owner.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "core/flow/notifier.h"
#include "core/moment/alerts/site_alerts.h"
#include "core/moment/decide/decide_act.h"
#include "core/moment/face/page_facts.h"
#include "core/moment/face/scam_look.h"
#include "core/moment/intake/clipboard_pause.h"
#include "core/moment/intake/ingest_tips.h"
#include "core/moment/intake/pasted_link.h"
#include "core/moment/pause/money_pause.h"
#include "core/moment/score/moment_score.h"
#include "core/sense/brands/deception_hit.h"
#include "core/tissue/decide.h"

namespace kiv::moment {

// A heads-up the intake gives in place of a pause.
using IngestTip = std::variant<WhisperTip, SiteAlert, QuietTip>;

// What deciding gave: at most one of the two is set.
struct IngestOutcome {
    std::optional<ClipboardHold> hold;  // a pause, or the pasted-link pause's answer
    std::optional<IngestTip> tip;

    bool empty() const { return !hold && !tip; }
};

// One moment handed in. `source` is the event type of a network event (dns_allow, proxy_allow,
// dns_block, proxy_block, hold_pause), or feeder_map, dns, clipboard or pasted_link.
struct IngestAsk {
    std::string source;
    std::string host;
    std::string url;
    std::string category;
    Json details;        // the event's details; anything but a map reads as none
    bool fetch = false;  // a page look may fetch the public page
    std::string text;    // copied text
    bool surface = false;
};

// What `gather` found; `decide` reads only this.
struct Gathered {
    std::string source;
    std::string host;  // lower case, trimmed, no end dot; empty when none
    std::string url;
    std::string category;  // lower case, trimmed
    Json details = Json::object();
    std::string mode;  // the quiet mode
    bool fetch = false;
    std::string text;
    std::optional<MomentSnapshot> money_snap;
    std::optional<sense::DeceptionHit> deception_hit;
    std::optional<scam_look::ScamLookResult> scam_result;
    std::optional<ClipboardHold> clipboard_hold;
};

// The intake's collaborators; the defaults are the program's, tests give fakes.
struct IngestSources {
    std::function<std::string()> quiet_mode;
    std::function<std::optional<PastedAnswer>(std::string_view text)> pasted_pause;
    std::function<std::optional<PastedHit>(std::string_view text)> pasted_inspect;
    // The money evaluation; `source` is the moment's, since a blocked host is judged without
    // its trap look.
    std::function<Result<MomentSnapshot>(std::string_view host, std::string_view mode,
                                         std::string_view source)>
        evaluate;
    std::function<std::optional<sense::DeceptionHit>(std::string_view host)> check_host;
    std::function<std::optional<scam_look::ScamLookResult>(
        std::string_view host, std::string_view address, std::string_view source)>
        scam_look;
    std::function<std::optional<MoneyPause>(const scam_look::ScamLookResult&,
                                            std::string_view source)>
        apply_know;
    std::function<std::optional<MoneyPause>(const MomentSnapshot&, std::string_view source)>
        open_pause;
    std::function<std::optional<MoneyPause>(std::string_view hold_id,
                                            const std::function<void(MoneyPause&)>& change)>
        amend_pause;
    std::function<bool()> consume_whisper;
    std::function<bool(const flow::Toast&)> show_toast;
    std::function<std::optional<MoneyPause>(std::string_view host, std::string_view reason,
                                            std::string_view source, std::string_view mode,
                                            const sense::DeceptionHit* hit)>
        address_unwanted;
    std::function<void(std::string_view kind, std::string_view domain, std::string_view reason,
                       std::string_view rail)>
        record_signal;
    std::function<MomentSnapshot(std::string_view mode)> compute_score;
    std::function<bool(const MomentSnapshot* snapshot)> rush_stack;
    std::function<std::optional<SiteAlert>(std::string_view source, const sense::DeceptionHit&)>
        create_alert;
    std::function<bool(std::string_view host)> host_eased;
    std::function<bool(std::string_view host)> go_on_allowed;
    std::function<std::optional<page_face::Facts>(std::string_view host, std::string_view source,
                                                  bool ease)>
        name_facts;
    std::function<tissue::DecideVerdict(const tissue::DecideAsk&)> resolve;
    std::function<AppliedVerdict(const tissue::DecideVerdict&, const DecideApply&)> apply;
    std::function<AppliedVerdict(const HideAsk&)> from_hide;
    std::function<void(const std::vector<std::string>& hosts, std::string_view category)> starve;
    // Copied text: the money pause of its shape, and the heads-up of its link or scam words.
    std::function<std::optional<ClipboardHold>(std::string_view text)> clipboard_pause;
    std::function<std::optional<SiteAlert>(std::string_view text)> clipboard_alert;
    std::function<void(std::string_view link)> link_look;  // begins the pulse and walks it
    std::function<void(const MoneyPause&)> surface;
    // The SHA-256 hex of the last report this PC wrote; empty when none.
    std::function<std::string()> written_report_hash;
};

// Built once; shared by every call.
const IngestSources& default_ingest_sources();

namespace ingest {

// Gathers and decides; the outcome's hold is put in the tray once when `surface` is asked.
IngestOutcome run(const IngestAsk& ask, const IngestSources& sources = default_ingest_sources());

// One copied text. The text lives only for the call: nothing of it is kept or logged.
IngestOutcome run_clipboard(std::string_view text,
                            const IngestSources& sources = default_ingest_sources());

Gathered gather(const IngestAsk& ask, const IngestSources& sources = default_ingest_sources());

// First match wins: the pasted-link hold, the money snapshot, the network host's deception hit,
// scam look and page face, then attack hosts and junk hosts.
IngestOutcome decide(const Gathered& gathered,
                     const IngestSources& sources = default_ingest_sources());

// A whisper for the snapshot, with one desktop notice; none when the hourly budget is spent.
std::optional<WhisperTip> whisper_from_snap(
    const MomentSnapshot& snapshot, std::string_view host,
    const IngestSources& sources = default_ingest_sources());

// Puts the pause in the tray unless the intake put it there before (by id, the last 4000).
// True when it was handed over now.
bool surface_once(const MoneyPause& hold, const IngestSources& sources = default_ingest_sources());

// The pause an outcome holds, whichever road opened it; none for a heads-up or nothing.
std::optional<MoneyPause> held_pause(const IngestOutcome& outcome);

}  // namespace ingest
}  // namespace kiv::moment
