/*
 * Serves a fixed notice together with the person's acknowledgement of it. The texts are constant
 * tables, turned into one JSON object on first use and shared from then on, while the
 * acknowledgement is taken from the state document at each request. Loads and saves both pass
 * their document through status_of(), so a changed status is read by the same rules as a stored
 * one. The two changing calls share one path: refuse over a damaged file, save, then report what
 * the save returned. Serving lays the status over a copy of the notice.
 */
#include "core/tissue/privacy_notice.h"

#include <cmath>
#include <span>

#include "common/clock.h"
#include "core/persist/app_state.h"

namespace kiv::tissue {
namespace {

// Pairs of title and detail, in the order they are served. Neighbouring literals are joined with
// nothing between them, so a continued line has to carry its own space at the break, and the comma
// is what ends a text.
constexpr const char* STOP_ROWS[][2] = {
    {"Kiv Check (rushed link, pay, or download)",
     "If a link, download, or payment page looks rushed or fake, Kiv Check taps you. You do not "
     "sit there checking. Kiv cannot cancel a bank transfer."},
    {"Trackers (harder for trackers on this PC)",
     "Kiv stops trackers on this PC. Your browsing goes direct. Kiv is not a pipe the internet "
     "passes through. When a tracker tries, Kiv stops that name. If a shop name hides a tracker "
     "behind it, Kiv sees that hide from the DNS answer. Kiv asks sites not to sell or share (Do "
     "Not Track and Global Privacy Control on paths Kiv can mark). Windows advertising ID is "
     "turned off while Browse with Kiv is on. Kiv cannot erase lists companies already sold, or "
     "stop a shop you use from using its own customer file. Not a VPN. Sites can still see your "
     "IP."},
    {"Malware, C2, and crypto miners", "Known bad destinations are blocked before they call home."},
};
// One entry for each line shown. A lost comma still compiles: the two neighbours merge into one
// sentence and the list is one shorter.
constexpr const char* WHAT_WE_LOG[] = {
    "Trackers Kiv stopped and when you clear them off",
    "When Kiv Check taps you about a fake link or download (Keep me safe / Go on)",
    "What Kiv learnt on this PC (a shop you said was yours, a rush shape Kiv remembered)",
    "Blocked or paused domain names and categories",
    "Known someone-else program names and matching download filenames (not file contents)",
    "Camera, mic, and screen access status from Windows (not the media itself)",
    "Time of local events on this PC",
    "Activity is sealed on this PC so Kiv can tell if the list was changed outside Kiv",
};
// The whole table is served whatever the state document holds; no setting adds or removes an
// entry.
constexpr const char* WHAT_WE_NEVER_DO[] = {
    "We never sell, rent, or broker your data",
    "We never break HTTPS to read pages. Kiv reads site names, DNS answers, what you copied, and "
    "PC rush signals instead",
    "We never expose Kiv's dashboard to the internet. It listens on this PC only (127.0.0.1)",
    "We never MITM your browsing. Kiv is water on tracker names, not a decrypt pipe",
    "We never record your camera, microphone, or screen pixels",
    "We never store or send what you copied. Kiv matches patterns in RAM (link, card-like, "
    "login-code-like, gift-PIN-like, crypto-like) and keeps only a shape label such as "
    "login-code-like",
    "We never build an advertising profile from your traffic",
    "We never claim to cancel bank transfers or stop phone-only scams",
    "We never send Feed or Kiv Check to a bank in the background. You may copy a signed policy "
    "concern and raise it on their official fraud channel",
    "We never claim a Kiv Witness signature is a timestamp authority, proof of fraud, or that the "
    "bank must refund",
    "We never claim VPN anonymity or that you cannot be traced on the internet",
    "We never claim every company is legally barred from selling data they already hold",
};
constexpr const char* YOUR_RIGHTS[] = {
    "Export everything Kiv keeps on this PC (JSON)",
    "Clear history or local learning without uninstalling",
    "Set how long event history is kept",
    "Review what Kiv logs and what never leaves this PC",
};
// Some texts hold characters outside ASCII, such as the curly apostrophe here and the arrow in the
// regulatory note. The source has to stay UTF-8, because the JSON library rejects invalid UTF-8
// when it writes text out.
constexpr const char* LEAVES_DEVICE[] = {
    "DNS lookups via your configured DNS-over-HTTPS resolver",
    "Periodic blocklist / threat-feed downloads",
    "Kiv’s own public HTTPS GET of a Hold or short-link destination (no your cookies; that host "
    "may log the GET)",
};
// Some limits are stated elsewhere too. That a bank transfer cannot be cancelled also stands in
// STOP_ROWS, WHAT_WE_NEVER_DO and the promise, so a change to such a limit has to be made in each
// place.
constexpr const char* HONEST_LIMITS[] = {
    "If Kiv’s water path dies, browsing stays direct (fail-open) so the week is not bricked",
    "Full PC DNS is optional. If Kiv dies with it on, Kiv restores automatic DNS so the PC stays "
    "online",
    "Firefox uses Windows settings; Firefox DoH is turned off so names can still hit Kiv. Restart "
    "Firefox once after Kiv starts",
    "House key plus the Kiv Check card gate Full Continue. Not antivirus against the same Windows "
    "account",
    "Closing the Kiv window does not quit Kiv; Quit Kiv from the tray",
    "HTTPS stays locked. Kiv still catches pasted login codes, lookalike names, someone else on "
    "this PC, and tracker hides on this PC. Kiv cannot cancel a bank transfer or listen to a phone "
    "call",
    "A clear Kiv Check means Kiv did not see a rush on this PC. Not that every scam is impossible",
    "Kiv does not watch the inbox. A link is Checked when it is clicked or pasted, not when the "
    "mail arrives",
    "Kiv stops tracker names for apps that honour Windows DNS. Sites Kiv already marked get "
    "stopped. Apps with their own DNS, DoH, or pinned proxy can go around Kiv. Kiv reads names and "
    "DNS answers. Not bank amounts inside a page",
    "If a shortener shows a check page, Kiv cannot see the land and will not call it clean",
    "Once crypto is sent, Kiv cannot get it back. Kiv may match a local report list. A miss is not "
    "a green light",
    "Same Windows user malware can still click Continue or scrape this PC. Kiv is not antivirus",
    "A sealed Activity list means Kiv can tell if someone edited it. Someone using this Windows "
    "account could still re-seal it",
};

// The span takes a table of whatever length with its size, so adding an entry needs no count to be
// updated. Starting from an array value makes an empty table come out as [] and not as null.
Json lines(std::span<const char* const> texts) {
    Json list = Json::array();
    for (const char* text : texts) list.push_back(text);
    return list;
}

// Keys are added in the order the page shows them, so a new one belongs at its place on the page
// and not simply at the end.
Json build_facts() {
    Json facts = Json::object();
    facts["product"] = "Kiv";
    facts["headline"] = "You can go. Kiv stays on this PC.";
    facts["lead"] =
        "You can go. Kiv stays on this PC, never sells your data, and taps you only when a rush "
        "looks fake.";
    facts["promise"] =
        "You can go. Kiv looks at trackers on this PC, including ones Kiv already stopped, and you "
        "can clear that off. Kiv Check watches fake links, downloads, and rushed pages. When "
        "something bad tries to call home, Kiv stops it and grows from that attack on this PC. Kiv "
        "never sells your data. Kiv cannot erase old broker lists or stop a shop you use from "
        "using its own account data. Not a VPN. Sites can still see your IP. Kiv cannot cancel a "
        "bank transfer or hear a phone call. Kiv still holds the PC step: what you copied, someone "
        "else on this PC, real bank page while that someone is on.";
    Json stop = Json::array();
    // A braced list of pairs that each start with a string becomes a JSON object, so each row is
    // served as an object with a title and a detail, not as a nested array.
    for (const auto& row : STOP_ROWS) stop.push_back({{"title", row[0]}, {"detail", row[1]}});
    facts["what_we_stop"] = stop;
    facts["what_we_log"] = lines(WHAT_WE_LOG);
    facts["what_we_never_do"] = lines(WHAT_WE_NEVER_DO);
    facts["optional_share"] =
        "After a real Kiv Check, Activity can write a signed APP / fraud policy concern for the "
        "bank Kiv scored. You copy it. You raise it on that bank's official channel. Kiv never "
        "phones a bank for you.";
    // The range in this sentence is fixed text. The value really stored is served beside it as
    // retention_days, and changing one does not change the other.
    facts["retention_note"] =
        "Event history is kept locally and rotated by your retention setting (default 14-30 days).";
    facts["your_rights"] = lines(YOUR_RIGHTS);
    facts["regulatory_note"] =
        "You are in charge of data on this PC. Kiv is local software. No Kiv cloud stores your "
        "history. Settings → Your data has export, retention, and clear controls for regulators "
        "and advisers.";
    facts["leaves_device"] = lines(LEAVES_DEVICE);
    facts["honest_limits"] = lines(HONEST_LIMITS);
    return facts;
}

// Reads each key on its own and tolerates a missing or wrongly typed acknowledgement or time by
// keeping the default, so an odd document still gives a usable status.
PrivacyStatus status_of(const Json& document) {
    PrivacyStatus status;
    const Json* acknowledged =
        persist::member(document, persist::state::PRIVACY_NOTICE_ACKNOWLEDGED);
    // Only a real JSON true counts. A stored 1 or "true" reads as not acknowledged; the type test
    // also has to come before get<bool>(), which throws on another type.
    status.acknowledged =
        acknowledged != nullptr && acknowledged->is_boolean() && acknowledged->get<bool>();
    const Json* at = persist::member(document, persist::state::PRIVACY_NOTICE_ACKNOWLEDGED_AT);
    // A fractional time is cut to whole seconds, so 1700000000.9 reads as 1700000000. The time is
    // read even when the flag is false.
    if (at != nullptr && at->is_number()) status.acknowledged_at = at->get<std::int64_t>();
    // Copied without a check of type or range, so a stored 0 or a text is passed on unchanged.
    // Without the key the member stays a null value.
    if (const Json* days = persist::member(document, persist::state::EVENT_RETENTION_DAYS))
        status.retention_days = *days;
    return status;
}

// The status comes from the document the save returned, not from the values that were asked for,
// so the caller sees the state as the save reports it.
PrivacyChange changed(const persist::StateSave& saved) {
    return {saved.ok, status_of(saved.document), saved.error};
}

// A damaged file is left as it is: a notice is never worth a rewrite that could lose the
// settings or the installation key the person may still recover from it.
std::optional<PrivacyChange> refused_over_damage() {
    // An empty result lets the caller go on to write; a filled one is the finished answer, to be
    // returned before any save is tried.
    if (!persist::state_file_damaged()) return std::nullopt;
    // The refusal still carries the status as loaded, so the caller has something to show next to
    // the error.
    return PrivacyChange{false, get_privacy_status(), "the state file is damaged"};
}

}  // namespace

const Json& privacy_facts() {
    // Built once, on the first call. The language makes that first call safe against others at the
    // same moment, and the reference stays valid until the program ends.
    static const Json facts = build_facts();
    return facts;
}

Json PrivacyStatus::to_json() const {
    // A copy, because the shared notice must not take on one person's status. The three keys below
    // join the copy only.
    Json out = privacy_facts();
    out["acknowledged"] = acknowledged;
    // With no time the key is still present, holding null, so readers need not test for its
    // absence.
    out["acknowledged_at"] = acknowledged_at ? Json(*acknowledged_at) : Json(nullptr);
    out["retention_days"] = retention_days;
    return out;
}

PrivacyStatus get_privacy_status() { return status_of(persist::load_state()); }

// Both go through the state file's writer: it lays only these keys over the current document,
// so no other setting is lost.
PrivacyChange acknowledge_privacy_notice() {
    if (auto refused = refused_over_damage()) return *refused;
    // now() can carry a fraction of a second; the stored time is whole, as acknowledged_at
    // expects.
    const auto seconds = static_cast<std::int64_t>(std::floor(now()));
    // Flag and time go into one save, so the file is not left with a new flag beside an old time.
    return changed(persist::try_save_state(
        persist::StateUpdates()
            .set(persist::state::PRIVACY_NOTICE_ACKNOWLEDGED, true)
            .set(persist::state::PRIVACY_NOTICE_ACKNOWLEDGED_AT, Json(seconds))
            .json()));
}

PrivacyChange reset_privacy_notice() {
    if (auto refused = refused_over_damage()) return *refused;
    // The list after the updates names the keys to remove. Dropping the time makes acknowledged_at
    // empty again; setting only the flag would leave the old time being served beside acknowledged
    // = false.
    return changed(persist::try_save_state(
        persist::StateUpdates().set(persist::state::PRIVACY_NOTICE_ACKNOWLEDGED, false).json(),
        {persist::state::PRIVACY_NOTICE_ACKNOWLEDGED_AT}));
}

}  // namespace kiv::tissue
