/*
 * Turns hold-feed JSON into the words the tray shows. A pending hold outranks a recently announced
 * stop, which outranks the standing text, and missing or misshapen members fall through to a
 * default. Nothing is stored here: the caller passes in the feed, the last stop and the current
 * time.
 */
#include "core/act/tray_reading.h"

#include "common/text.h"

namespace kiv::act {
namespace {

// The space after the escape also ends it; a hex digit in that place would be read as part of the
// escape.
constexpr std::string_view HANG_ON = "Hang on \xC2\xB7 ";  // the dot is U+00B7
constexpr std::string_view STOPPED = "Kiv stopped ";

bool money_class(const Json& item) {
    const std::string klass = string_member(item, "hold_class");
    return klass.empty() || klass == "money";
}

}  // namespace

// The limit is inclusive: a stop at 1000 is fresh at 1600 and stale at 1601. A default VisibleStop
// has no host, so it is not fresh at any time.
bool fresh(const VisibleStop& stop, double now) {
    return !stop.host.empty() && now - stop.at <= VISIBLE_STOP_FRESH_SECONDS;
}

Json offline_feed() {
    const std::string blind = "Kiv isn't watching";
    // The list is empty so that pending_item finds no hold; title_of can still put a fresh stop
    // ahead of this feed's "blind" titles.
    return Json{{"items", Json::array()},
                {"pulse",
                 {{"state", "blind"},
                  {"title", blind},
                  {"status_line", blind},
                  {"tray_title", blind},
                  {"icon_title", blind},
                  {"kiv_mood", "with_you"},
                  {"watching", false}}}};
}

Json pulse_of(const Json& feed) {
    const Json* pulse = find_member(feed, "pulse");
    return pulse != nullptr && pulse->is_object() ? *pulse : Json::object();
}

std::string state_of(const Json& feed) {
    const std::string state = string_member(pulse_of(feed), "state");
    return state.empty() ? "clear" : state;
}

std::optional<Json> pending_item(const Json& feed, bool money_only) {
    const Json* items = find_member(feed, "items");
    if (items == nullptr || !items->is_array()) return std::nullopt;
    for (const Json& item : *items) {
        if (!item.is_object() || string_member(item, "status") != "pending") continue;
        if (!money_only || money_class(item)) return item;
    }
    return std::nullopt;
}

std::string title_of(const Json& feed, const VisibleStop& stop, double now) {
    if (const std::optional<Json> hold = pending_item(feed, true)) {
        const std::string domain = trim(string_member(*hold, "domain"));
        return domain.empty() ? "Kiv. Hang on" : std::string(HANG_ON) + domain;
    }
    if (fresh(stop, now)) return std::string(STOPPED) + stop.host;
    const Json pulse = pulse_of(feed);
    for (const char* key : {"tray_title", "icon_title", "title", "status_line"}) {
        const std::string text = trim(string_member(pulse, key));
        if (!text.empty()) return text;
    }
    return "Kiv";
}

std::optional<Json> pending_from_list(const Json& answer) {
    const Json* pending = find_member(answer, "pending");
    if (pending == nullptr || !pending->is_array()) return std::nullopt;
    // A record without hold_class counts as money, so an object is passed over here only when it
    // has another class and no id. The fallback below then takes the first record anyway, provided
    // it is an object.
    for (const Json& record : *pending)
        if (record.is_object() && (money_class(record) || !string_member(record, "id").empty()))
            return record;
    if (!pending->empty() && pending->front().is_object()) return pending->front();
    return std::nullopt;
}

// Names whichever hold it is given, without the money test of title_of. A hold without a domain
// reads "this site" here, where the title says "Kiv. Hang on".
std::string default_label(const std::optional<Json>& pending, const VisibleStop& stop, double now) {
    if (pending) {
        const std::string domain = trim(string_member(*pending, "domain"));
        return std::string(HANG_ON) + (domain.empty() ? "this site" : domain);
    }
    if (fresh(stop, now)) return std::string(STOPPED) + stop.host;
    return "Kiv. You're good.";
}

}  // namespace kiv::act
