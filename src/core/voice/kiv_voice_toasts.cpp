// The malware and miner notice, the desktop toasts, the sensor chips and the new-pattern notice.
#include "common/text.h"
#include "core/voice/kiv_voice_notices.h"
#include "core/voice/kiv_voice_text.h"

namespace kiv::voice {
namespace {

using voice_text::cat;
using voice_text::contains;
using voice_text::or_else;

constexpr std::string_view KEPT_QUIET = "Kiv kept this quiet";

// The host goes in as it comes, so callers swap an empty one for other words first. With "a.com"
// and `again` set, the result is "Kiv stopped a.com again on this PC."
std::string stopped_on_this_pc(std::string_view host, bool again) {
    return cat({"Kiv stopped ", host, again ? " again on this PC." : " on this PC."});
}

}  // namespace

// The category is compared in lower case, so "Miner" counts too. Anything else, an empty category
// included, gets the malware wording, and `grew` picks the repeat form within either branch.
NoticeCopy malware_tip(std::string_view domain, std::string_view category, bool grew) {
    const std::string_view host = or_else(domain, "that site");
    if (to_lower_ascii(category) == "miner") {
        if (grew) {
            return {"I remember this one", cat({"Something tried to use this PC hard again (", host,
                                                "). I cut it. You're okay."})};
        }
        return {std::string(HOLD_TITLE), cat({"Hang on. Something tried to use this PC hard (",
                                              host, "). I cut it. You're okay."})};
    }
    if (grew) {
        return {"I remember this one",
                cat({"I blocked ", host, " again. Kiv grows from past attacks. You're okay."})};
    }
    return {"You're okay", cat({"Something tried ", host,
                                ". Kiv blocked it. I'll remember this one. You're okay."})};
}

ToastText notify_malware(std::string_view domain, bool grew) {
    return {std::string(KEPT_QUIET), stopped_on_this_pc(or_else(domain, "that site"), grew)};
}

// Here `grew` changes the title as well: a first stop says "Kiv. Hang on.", a repeat drops to the
// quiet title.
ToastText notify_miner(std::string_view domain, bool grew) {
    return {grew ? std::string(KEPT_QUIET) : std::string("Kiv. Hang on."),
            stopped_on_this_pc(or_else(domain, "that site"), grew)};
}

// Passes false, so this toast has no "again" form.
ToastText notify_visible_stop(std::string_view domain) {
    return {std::string(KEPT_QUIET), stopped_on_this_pc(or_else(domain, "this site"), false)};
}

ToastText notify_remote_access(std::string_view domain, std::string_view reason) {
    const std::string_view who = or_else(domain, "someone else");
    // The match is exact and case-sensitive: any other reason, an empty one included, gets the
    // wording for someone opening on this PC.
    if (reason == "remote_download")
        return {std::string(HOLD_TITLE),
                cat({"A download for someone else landed (", who, "). Was that you?"})};
    return {std::string(HOLD_TITLE),
            cat({"Someone else opened on this PC (", who, "). Was that you?"})};
}

ToastText notify_sensors_hidden() {
    return {std::string(HOLD_TITLE), std::string(SENSORS_HARD_LINE)};
}

ToastText notify_sensor(std::string_view labels) {
    std::string in_use;
    // The chips come back in the fixed order of sensor_chips, so "mic, cam" reads "Camera,
    // Microphone in use on this PC."
    for (const auto& chip : sensor_chips(labels)) {
        if (!in_use.empty()) in_use += ", ";
        in_use += chip;
    }
    return {std::string(FREE_TITLE), cat({or_else(in_use, "Camera, microphone, or location"),
                                          " in use on this PC. Kiv's with you."})};
}

ToastText notify_site(std::string_view domain, std::string_view headline, std::string_view plain) {
    // The plain words win over the headline; the general sentence is built only when both are
    // empty.
    std::string body(or_else(plain, headline));
    if (body.empty()) body = cat({"That looks a bit off on ", or_else(domain, "this site"), "."});
    return {"Kiv · Hang on", body};
}

std::vector<std::string> sensor_chips(std::string_view labels) {
    // Each word is looked for anywhere in the text, and the order of the tests sets the order of
    // the chips. A sensor adds one chip however often it is named: "gps, location" gives a single
    // "Location".
    const std::string text = to_lower_ascii(labels);
    std::vector<std::string> chips;
    if (contains(text, "cam")) chips.emplace_back("Camera");  // "cam" also covers "camera"
    if (contains(text, "mic")) chips.emplace_back("Microphone");
    if (contains(text, "location") || contains(text, "gps")) chips.emplace_back("Location");
    if (contains(text, "screen")) chips.emplace_back("Screen");
    return chips;
}

NoticeCopy notify_new_pattern(std::string_view domain, std::string_view label) {
    // `shape` may be a view into this string, so the trimmed label needs a named local that lives
    // until the sentence is joined.
    const std::string shape_text = trim(label);
    const std::string_view shape = or_else(shape_text, "new pattern");
    const std::string host = trim(domain);
    if (host.empty())
        return {"New pattern", cat({"New pattern (", shape, "). I'll watch for this shape."})};
    return {"New pattern",
            cat({"New pattern (", shape, ") near ", host, ". I'll watch for this shape."})};
}

}  // namespace kiv::voice
