// Wording of stored events: activity lines and tips, event headlines, learn notes, tracker names,
// tracker-burst lines and the seal status.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "common/host_name.h"
#include "common/json.h"
#include "common/json_writer.h"
#include "common/text.h"
#include "core/voice/kiv_voice.h"
#include "core/voice/kiv_voice_text.h"
#include "core/voice/known_trackers.h"

namespace kiv::voice {
namespace {

using voice_text::cat;
using voice_text::contains;
using voice_text::contains_any;
using voice_text::is_any_of;
using voice_text::or_else;

// Stands in for an empty domain wherever a sentence needs a host. learn_tip compares against this
// same text, so the placeholder is not appended to a tip as if it were a place.
constexpr std::string_view THAT_SITE = "that site";
// Lower case because it follows words such as "Stopped ". short_site_name returns it when a host
// yields no usable brand label.
constexpr std::string_view A_TRACKING_SITE = "a tracking site";

// `kind` is matched exactly, case included. An empty `kind` marks the fallback row, which has to
// stay last because learn_tip takes it from the back of the table.
struct LearnTip {
    std::string_view kind;
    std::string_view what;
    std::string_view why;
};

// The last row words every other kind.
constexpr std::array<LearnTip, 7> LEARN_TIPS{{
    {"this_was_me", "I remembered this is yours",
     "You said that was you. Kiv will let this load next time."},
    {"trust_site", "I'll let this site load", "You asked Kiv to trust this shop."},
    {"forget", "I'll forget this one", "Kiv won't use that old shape here."},
    {"quiet_fix", "I learnt this page needs to load",
     "A tracker was in the way. Kiv let this site load."},
    {"rush_shape", "I learnt that rush shape",
     "If this pattern comes back, Kiv Check can step in faster."},
    {"attack_remember", "I'll remember that hit",
     "Next time that tracker tries, Kiv stops it sooner."},
    {"", "I learnt something here", "Kiv remembered this on this PC."},
}};

// Only the incoming name is lowered before the comparison, so an `owner` written with a capital
// here would not match.
struct OwnerLabel {
    std::string_view owner;  // lower case
    std::string_view label;
};

// Rows match the whole owner name, not a part of it. An owner without a row keeps its own
// spelling.
constexpr std::array<OwnerLabel, 10> OWNER_LABELS{{
    {"google beacons", "Google tracking"},
    {"google advertising", "Google ads"},
    {"google ads", "Google ads"},
    {"google analytics", "Google Analytics"},
    {"google tag manager", "Google tags"},
    {"microsoft advertising / bing", "Microsoft ads"},
    {"linkedin / microsoft", "LinkedIn ads"},
    {"x (twitter)", "X ads"},
    {"twilio segment", "Segment tracking"},
    {"the trade desk", "ad tracking"},
}};

// Null for a missing key and for details that are not an object, so the default Json() argument
// needs no check by callers.
const Json* member(const Json& details, std::string_view key) {
    return details.is_object() ? find_member(details, key) : nullptr;
}

// A details value as text; absent and empty values give "".
std::string text_of(const Json& details, std::string_view key) {
    const Json* value = member(details, key);
    if (!is_truthy(value)) return {};
    if (value->is_string()) return value->get<std::string>();
    if (value->is_boolean()) return "True";
    // Numbers, arrays and objects come out as their JSON text, so a label stored as the number 3
    // reads "3".
    return write_json(*value, REPLY_JSON);
}

std::string host_or_that_site(std::string_view domain) {
    return std::string(or_else(domain, THAT_SITE));
}

// The block categories worded as trackers; ads is the other spelling of ad.
bool is_tracker_category(std::string_view category) {
    // The comparison is exact; callers lower the category first.
    return is_any_of(category, {"tracker", "ad", "ads"});
}

// The short name of a sensor word: Mic, Screen, Location, else Camera.
std::string_view sensor_short_name(std::string_view sensor) {
    const std::string word = to_lower_ascii(sensor);
    if (word == "microphone") return "Mic";
    if (word == "screen") return "Screen";
    if (word == "location") return "Location";
    // An empty or unknown word ends here too, in step with sensor_use, which fills a missing label
    // with "camera".
    return "Camera";
}

// The reasons and signals of a pause, as one lower-case text.
std::string pause_blob(const Json& details) {
    std::string reason = text_of(details, "reason");
    // scam_why is only a substitute: when a reason is present, scam_why adds nothing to the text.
    if (reason.empty()) reason = text_of(details, "scam_why");
    std::string signals;
    // Signals may be stored as a list or as a single value. The list ["clone", "otp"] becomes
    // "clone otp"; an empty list adds nothing.
    if (const Json* value = member(details, "signals"); value != nullptr && value->is_array()) {
        bool first = true;
        for (const auto& item : *value) {
            if (!first) signals += ' ';
            first = false;
            signals += item.is_string() ? item.get<std::string>() : write_json(item, REPLY_JSON);
        }
    } else {
        signals = text_of(details, "signals");
    }
    // The spaces keep a search word from forming across two joined parts, and the lowering lets
    // pause_tip search with lower-case words alone.
    return to_lower_ascii(cat({reason, " ", signals, " ", text_of(details, "soft_what"), " ",
                               text_of(details, "soft_line")}));
}

// Searches the joined text for word groups in a fixed order, and the first group found wins. With
// reason "redirect" and signals ["clone"] the text holds both words, and the lookalike wording is
// chosen because that group is tested first. Moving a group changes the wording of pauses that
// carry several signals.
ActivityTip pause_tip(std::string_view host, const Json& details) {
    const std::string blob = pause_blob(details);
    if (contains_any(blob, {"lookalike", "clone", "punycode", "ip_literal", "typosquat"})) {
        return {cat({"Lookalike: ", host, "."}), "The name looks like a real brand, but it isn’t."};
    }
    if (contains_any(
            blob, {"redirect", "short_hide", "shortener", "open_redirect", "decoy_from_legit"})) {
        return {cat({"Redirect on ", host, "."}),
                "The link bounced somewhere that doesn’t match the claim."};
    }
    if (contains_any(blob, {"deception", "fake", "kit_warn", "email_scam", "email_site", "scam"})) {
        return {cat({"Fake-looking site: ", host, "."}),
                "This page looked like a rush kit, not a real site."};
    }
    // No known word was found, so the wording stays general and leaves the host out.
    return {"Kiv Check.", "This looked like a rushed link, pay, or download."};
}

// What a sensor event's details say, with defaults filled in, so that activity_tip and translate
// word the same event from the same values.
struct SensorUse {
    std::string sensor;  // the sensor word: camera, microphone, screen, location or another
    std::string short_name;
    std::string app;
    std::string site;
    // A ready-made sentence from the details. translate prefers it to its own wording;
    // activity_tip uses it only when `hid_or_stacked` is set.
    std::string plain;
    bool hid_or_stacked = false;
};

// `host` is the fallback for a missing app. Both callers pass it through host_or_that_site first,
// so an event with neither app nor domain still has a subject. Site and plain are trimmed so that
// blank text counts as absent in the callers' empty() tests.
SensorUse sensor_use(std::string_view host, const Json& details) {
    SensorUse use;
    use.sensor = text_of(details, "label");
    if (use.sensor.empty()) use.sensor = "camera";
    use.short_name = sensor_short_name(use.sensor);
    use.app = text_of(details, "app");
    if (use.app.empty()) use.app = std::string(host);
    use.site = trim(text_of(details, "site"));
    use.plain = trim(text_of(details, "plain"));
    use.hid_or_stacked = is_truthy(member(details, "hid")) || is_truthy(member(details, "stacked"));
    return use;
}

}  // namespace

// An empty result matters to callers: it makes quiet_label fall back to the site's own name.
std::string quiet_who(std::string_view domain) { return trim(voice::who_for(domain)); }

std::string quiet_collects(std::string_view domain) { return trim(voice::collects_for(domain)); }

// Looks up the trimmed, lower-case name in OWNER_LABELS: " Google Beacons " gives "Google
// tracking". An owner that is not listed comes back trimmed but otherwise unchanged, and a blank
// one comes back empty.
std::string plain_who(std::string_view who) {
    const std::string owner = trim(who);
    if (owner.empty()) return owner;
    const std::string key = to_lower_ascii(owner);
    for (const auto& row : OWNER_LABELS) {
        if (key == row.owner) return std::string(row.label);
    }
    return owner;
}

std::string short_site_name(std::string_view domain) {
    std::string host = normalize_host(domain);
    if (host.starts_with("www.")) host.erase(0, 4);
    if (host.empty()) return std::string(A_TRACKING_SITE);

    // These views point into `host`, which must stay unchanged until the brand is copied into
    // `out`.
    std::vector<std::string_view> labels;
    std::string_view rest = host;
    while (true) {
        const std::size_t dot = rest.find('.');
        const std::string_view label = rest.substr(0, dot);
        // Empty labels from leading, doubled or trailing dots are dropped, since they would shift
        // the positions counted from the end.
        if (!label.empty()) labels.push_back(label);
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    // Reached when the host consists of dots alone.
    if (labels.empty()) return std::string(A_TRACKING_SITE);

    std::string_view brand;
    const std::size_t n = labels.size();
    static constexpr std::array<std::string_view, 6> SECOND_LEVEL{"co",  "com", "org",
                                                                  "net", "gov", "ac"};
    // The check for three labels protects the n - 3 index. A bare "co.uk" has two labels, so it
    // takes the next branch and gives "Co".
    if (n >= 3 &&
        std::find(SECOND_LEVEL.begin(), SECOND_LEVEL.end(), labels[n - 2]) != SECOND_LEVEL.end()) {
        brand = labels[n - 3];
    } else if (n >= 2) {
        brand = labels[n - 2];
    } else {
        brand = labels[0];
    }
    const bool all_digits =
        std::all_of(brand.begin(), brand.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (brand.size() < 2 || all_digits) return std::string(A_TRACKING_SITE);
    std::string out(brand);
    out[0] = to_upper_ascii(out.substr(0, 1))[0];
    return out;
}

// The owner's label comes first and the site name second, so a sentence built on this has a name
// even for an unknown tracker.
std::string quiet_label(std::string_view who, std::string_view domain) {
    std::string label = plain_who(who);
    return label.empty() ? short_site_name(domain) : label;
}

std::string quiet_cut_line(std::string_view domain, const Json& details) {
    // For a cloaked tracker the line names the site it hid behind, so the owner lookup is passed
    // over and short_site_name is used directly.
    if (!trim(text_of(details, "cloaked_as")).empty()) {
        return "Stopped a tracker hiding as " + short_site_name(domain);
    }
    return "Stopped " + quiet_label(quiet_who(domain), domain);
}

// The category alone picks the sentence, and an unknown or empty one gets the last line. A sensor
// event labelled "microphone" on an unlisted "meet.example.com" reads "Mic: Example".
std::string event_headline(std::string_view category, std::string_view domain,
                           const Json& details) {
    const std::string word = to_lower_ascii(category);
    const std::string label = quiet_label(quiet_who(domain), domain);
    if (word == "malware" || word == "miner") return "Stopped " + label;
    if (word == "money") return "Hang on. " + label;
    if (is_tracker_category(word)) return quiet_cut_line(domain, details);
    if (word == "sensor") return cat({sensor_short_name(text_of(details, "label")), ": ", label});
    return "I stayed with you at " + label;
}

ActivityTip learn_tip(const Json& details, std::string_view host) {
    const std::string kind = trim(text_of(details, "kind"));
    // Starting from the fallback row means `row` is valid even when no kind matches.
    const LearnTip* row = &LEARN_TIPS.back();
    for (const auto& tip : LEARN_TIPS) {
        if (!tip.kind.empty() && tip.kind == kind) {
            row = &tip;
            break;
        }
    }
    ActivityTip tip{std::string(row->what), std::string(row->why)};
    // The argument wins; the host stored in the details is read only when the argument is empty.
    const std::string place = host.empty() ? text_of(details, "host") : std::string(host);
    if (!place.empty() && place != "this-pc" && place != THAT_SITE) tip.what += ": " + place;
    return tip;
}

// A chain of tests in which the first match decides, running from special cases to general ones.
// Learn and pause events come first, then blocks with a known category, sensors, other blocks,
// anomalies and allows. A new case must go above any broader test that would also accept it.
ActivityTip activity_tip(std::string_view event_type, std::string_view domain,
                         std::string_view category, const Json& details_in) {
    // The reference keeps the conditional's temporary alive until the function returns.
    const Json& details = details_in.is_object() ? details_in : Json::object();
    const std::string type = to_lower_ascii(event_type);
    const std::string category_word = to_lower_ascii(category);
    const std::string host = host_or_that_site(domain);
    // A substring test, so "dns_block", "proxy_block" and "user_block" all count as blocked.
    const bool blocked = contains(type, "block");

    // Passes the raw `domain`, not `host`: the placeholder is not empty and would keep learn_tip
    // from reading the host in the details.
    if (type == "kiv_learn" || category_word == "learn") return learn_tip(details, domain);
    // Tested before the block cases, so a held event in the malware category gets pause wording.
    if (category_word == "money" || contains(type, "hold") || contains(type, "pause"))
        return pause_tip(host, details);
    if (category_word == "malware" && blocked) {
        return {"Stopped " + short_site_name(domain) + ".",
                "That name is used by bad software to call home."};
    }
    if (category_word == "miner" && blocked) {
        return {"Stopped " + short_site_name(domain) + ".",
                "It would have used your PC in the background."};
    }
    // A "user_block" in the malware or miner category has already returned above with that
    // category's wording.
    if (type == "user_block" || (category_word == "custom" && blocked)) {
        return {"You blocked this.", "You asked Kiv to keep this site away."};
    }
    if (is_tracker_category(category_word) && blocked) {
        const std::string label = quiet_label(quiet_who(domain), domain);
        if (!trim(text_of(details, "cloaked_as")).empty()) {
            return {cat({"Stopped a tracker hiding as ", label, "."}),
                    cat({"A tracker was using the name ", host,
                         " to hide. Kiv blocked the lookup so it couldn't load or phone home from "
                         "this PC."})};
        }
        // What the known tracker collects is the preferred explanation; the sentence built from
        // label and host serves domains with no such entry.
        std::string why = quiet_collects(domain);
        if (why.empty()) {
            why = cat({label, " tried to open a tracking address (", host,
                       ") from this page. Kiv blocked that name lookup so the tracker couldn't "
                       "load or send data "
                       "from this PC."});
        }
        return {cat({"Stopped ", label, "."}), why};
    }
    // Stays above the general block test, so a sensor event whose type contains "block" is not
    // described as a stopped name lookup.
    if (type == "device_use" || category_word == "sensor") {
        const SensorUse use = sensor_use(host, details);
        if (use.hid_or_stacked) {
            return {use.plain.empty() ? std::string(SENSORS_HARD_LINE) : use.plain,
                    "Kiv blocked this in Chrome like you hit Block."};
        }
        return {cat({use.short_name, ": ", use.site.empty() ? use.app : use.site}),
                "Kiv watches Windows access records. Kiv does not see the picture, the sound, or "
                "the page."};
    }
    // Catches blocks whose category has no wording of its own, an empty category included.
    if (blocked) {
        return {cat({"Blocked ", host, "."}),
                cat({"This PC tried to reach ", host,
                     ", a tracking address. Kiv blocked the name lookup so that tracker couldn't "
                     "load or send data "
                     "from here."})};
    }
    if (type == "anomaly_flag" || category_word == "anomaly") {
        return {cat({"Kiv glanced at ", host, "."}),
                "It looked a bit off, but Kiv didn't block it."};
    }
    if (contains(type, "allow"))
        return {cat({"Kiv let ", host, " through."}), "It didn't look like a tracker."};
    return {cat({"Kiv noted ", host, "."}), "Just a note. Nothing to do."};
}

// Only a count above 1 gives the "near" wording; 1, zero and negative counts all read "Blocked".
std::string junk_burst_line(std::string_view host_in, int count) {
    const std::string host = trim(host_in);
    return cat(
        {count > 1 ? "Stopped a tracker near " : "Blocked ", or_else(host, "this page"), "."});
}

std::string junk_cloak_line(std::string_view host_in, std::string_view target_in) {
    const std::string host = trim(host_in);
    const std::string target = trim(target_in);
    // When host and target differ only in case, the tracker is not near the host but is the host,
    // so the next line names the target instead. With no target at all, the burst line for a
    // single hit is used.
    if (!host.empty() && !target.empty() && !iequals_ascii(host, target))
        return cat({"Stopped a tracker hiding near ", host, "."});
    if (!target.empty()) return cat({"Stopped a tracker hiding as ", target, "."});
    return junk_burst_line(host, 1);
}

// Gives one full sentence where activity_tip gives two parts, and again the first match decides.
// `event_type` is compared exactly as given, while the category is lowered first.
std::string translate(std::string_view event_type, std::string_view domain,
                      std::string_view category, const Json& details_in) {
    const Json& details = details_in.is_object() ? details_in : Json::object();
    const std::string category_word = to_lower_ascii(category);
    const std::string host = host_or_that_site(domain);
    const bool block_type = event_type == "dns_block" || event_type == "proxy_block";

    if (event_type == "kiv_learn" || category_word == "learn")
        return learn_tip(details, domain).what;
    if (event_type == "user_block" || (block_type && category_word == "custom"))
        return cat({"You blocked ", host, "."});
    if (block_type) {
        // quiet_cut_line leaves out the full stop because headlines use it too, so it is added
        // here.
        if (is_tracker_category(category_word)) return quiet_cut_line(domain, details) + ".";
        if (category_word == "malware")
            return cat({"Something tried ", host, ". Kiv blocked it. You're okay."});
        if (category_word == "miner") return cat({"Blocked ", host, ". You're okay."});
        return cat({"Blocked ", host, "."});
    }
    // Takes the headline from the pause tip so that the line and the tip name the same cause.
    if (event_type == "hold_pause") return activity_tip(event_type, domain, category, details).what;
    // The "browse" category counts as a load whatever the event type, unless an earlier test has
    // already returned.
    if (event_type == "dns_allow" || event_type == "proxy_allow" || category_word == "browse") {
        return cat({"Kiv let ", host, " load."});
    }
    if (event_type == "anomaly_flag")
        return cat({host, " still opened. I just glanced. You're good."});
    if (event_type == "device_use" || category_word == "sensor") {
        const SensorUse use = sensor_use(host, details);
        if (use.hid_or_stacked)
            return use.plain.empty() ? std::string(SENSORS_HARD_LINE) : use.plain;
        if (!use.plain.empty()) return use.plain;
        // Uses the sensor word as stored, not its short name: "notes.exe used your microphone. You
        // were on meet.example."
        std::string line = cat({use.app, " used your ", use.sensor, "."});
        if (!use.site.empty()) line += cat({" You were on ", use.site, "."});
        return line;
    }
    if (category_word == "money") return cat({"I stayed with you at ", host, "."});
    return cat({"I noted ", event_type, " for ", host, "."});
}

SealCopy seal_status_copy(std::string_view status) {
    const std::string word = to_lower_ascii(status);
    std::string line;
    if (word == "broken") {
        line = "Hang on. This list was changed outside Kiv.";
    } else if (word == "unsigned") {
        line = "Older lines were written before Kiv sealed this list. New lines are sealed.";
    } else if (word == "empty") {
        line = "Nothing here yet. New lines Kiv writes are sealed.";
    } else {
        line = "This list is sealed. Kiv can tell if someone changed it.";
    }
    // The same limit text goes with the line whatever the status is.
    return {line, std::string(SEAL_LIMIT)};
}

std::string seal_broken_from_line(std::int64_t seq) {
    return cat(
        {"Hang on. This list was changed outside Kiv, from line ", std::to_string(seq), " on."});
}

std::string seal_unreadable_line() {
    return "Hang on. Kiv could not open this list. Its file is damaged or was replaced.";
}

}  // namespace kiv::voice
