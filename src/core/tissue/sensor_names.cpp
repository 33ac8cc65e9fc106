/*
 * Turns the raw ids of sensor records into display names, actor kinds and sentences. An id is
 * first cut down to its leaf, which is matched against the known browsers; other forms are
 * unpacked step by step until a readable name is left. The kind found from id and name then picks
 * the wording of a row's sentence. A separate check matches a location entry against the running
 * programs, trying exact executable names before looser matches. The functions keep no state, so
 * they can be called in any order.
 */
#include "core/tissue/sensor_names.h"

#include <algorithm>
#include <vector>

#include "common/text.h"

namespace kiv::tissue {
namespace {

constexpr double FILETIME_TICKS = 10000000.0;
constexpr double FILETIME_TO_UNIX = 11644473600.0;

// Apps that Windows' own location users run as.
constexpr std::array<std::string_view, 5> LOCATION_APPS = {
    "maps.exe", "weather.exe", "findmy.exe", "yourphone.exe", "phoneexperiencehost.exe"};

bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }

// A space before every capital but the first character: "MicrosoftTeams" reads as two words.
std::string split_capitals(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i > 0 && is_capital(text[i])) out += ' ';
        out += text[i];
    }
    return out;
}

// Empty parts are passed over, so "a#b##" gives "b". Text without "#" comes back whole, and text
// made only of "#" gives an empty string.
std::string last_hash_part(std::string_view text) {
    std::string last;
    std::size_t start = 0;
    while (start <= text.size()) {
        // The clamp turns "not found" into the end of the text. Left as npos, end + 1 would wrap
        // to 0 and the loop would start over without end.
        const std::size_t end = std::min(text.find('#', start), text.size());
        if (end > start) last = std::string(text.substr(start, end - start));
        start = end + 1;
    }
    return last;
}

std::string_view browser_name(std::string_view exe) {
    for (const auto& [browser_exe, name] : BROWSER_HINTS)
        if (exe == browser_exe) return name;
    return {};
}

bool ends_with_exe(std::string_view text) {
    return text.size() >= 4 && to_lower_ascii(text.substr(text.size() - 4)) == ".exe";
}

// A package family name "Publisher.Product_hash" gives the product; none for any other text.
std::optional<std::string> package_product(std::string_view text) {
    // "Pub.PhotoViewer_x1" is cut at its first underscore to "Pub.PhotoViewer", whose last dot
    // part becomes "Photo Viewer". Both marks are required, and at least two non-empty parts must
    // stand before the underscore.
    if (text.find('_') == std::string_view::npos || text.find('.') == std::string_view::npos)
        return std::nullopt;
    const std::string_view head = text.substr(0, text.find('_'));
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= head.size()) {
        const std::size_t end = std::min(head.find('.', start), head.size());
        if (end > start) parts.push_back(head.substr(start, end - start));
        start = end + 1;
    }
    if (parts.size() < 2) return std::nullopt;
    const std::string product = trim(split_capitals(parts.back()));
    const std::string low = to_lower_ascii(product);
    // Generic endings name no product: "Pub.App_x1" gives none, and friendly_app_name then shows
    // the whole text.
    if (product.empty() || low == "app" || low == "desktop" || low == "application")
        return std::nullopt;
    return product;
}

bool running_has(const std::set<std::string>& running, std::string_view name) {
    return running.contains(std::string(name));
}

}  // namespace

std::string raw_leaf(std::string_view id) {
    const std::string text = trim(id);
    // Only "#" separates path parts here. An id written with backslashes stays whole, which is why
    // location_actor_alive cuts its own base name.
    if (text.find('#') != std::string::npos) return last_hash_part(text);
    if (const std::size_t bang = text.find('!'); bang != std::string::npos)
        return text.substr(0, bang);
    return text;
}

// The order matters: a known browser gets its display name before the ".exe" rule could split its
// file name. "C:#Tools#PhotoViewer.exe" has the leaf "PhotoViewer.exe" and becomes "Photo Viewer";
// a run of capitals is split too, so "PDFTool.exe" becomes "P D F Tool".
std::string friendly_app_name(std::string_view id) {
    const std::string text = trim(id);
    if (text.empty()) return "Unknown app";
    const std::string leaf = raw_leaf(text);
    if (const std::string_view browser = browser_name(to_lower_ascii(leaf)); !browser.empty())
        return std::string(browser);
    if (ends_with_exe(leaf)) {
        const std::string stem = leaf.substr(0, leaf.size() - 4);
        const std::string spaced = trim(split_capitals(stem));
        return spaced.empty() ? stem : spaced;
    }
    if (text.find('#') != std::string::npos) {
        const std::string part = last_hash_part(text);
        // The part holds no "#", so the recursion cannot come back to this branch. An id of
        // nothing but "#" has no part and falls through to be shown as it is.
        if (!part.empty() && part != text) return friendly_app_name(part);
    }
    // An id that begins with "!" leaves an empty text here, which the inner call turns into
    // "Unknown app".
    if (const std::size_t bang = text.find('!'); bang != std::string::npos)
        return friendly_app_name(text.substr(0, bang));
    if (std::optional<std::string> product = package_product(text)) return *product;
    return text;
}

std::string classify_actor(std::string_view id, std::string_view name) {
    const std::string blob = to_lower_ascii(std::string(id) + " " + std::string(name));
    // This exact test covers a bare or "#"-separated name. The substring loop below also finds a
    // browser at the end of a backslash path. Browsers are tried before games, so an id matching
    // both is a browser.
    if (!browser_name(to_lower_ascii(raw_leaf(id))).empty()) return "browser";
    for (const auto& [exe, display] : BROWSER_HINTS)
        if (blob.find(exe) != std::string::npos) return "browser";
    for (const std::string_view hint : GAME_HINTS)
        if (blob.find(hint) != std::string::npos) return "game";
    return "app";
}

// The tick count 116444736000000000 divided by 10000000 is 11644473600 seconds, which gives 0, the
// start of 1970. Earlier positive times come out negative.
std::optional<double> filetime_to_unix(std::optional<std::int64_t> filetime) {
    if (!filetime || *filetime <= 0) return std::nullopt;
    return static_cast<double>(*filetime) / FILETIME_TICKS - FILETIME_TO_UNIX;
}

std::string actor_plain(std::string_view name_view, std::string_view label_view, bool in_use,
                        std::string_view actor) {
    const std::string name(name_view);
    const std::string label(label_view);
    const std::string when = "right now";
    // Location is worded apart because its browser sentences mention the website in the recent
    // form too, which the other labels do only while in use.
    if (label == "location") {
        if (actor == "browser")
            return in_use ? name + " is using your location " + when +
                                ". A website or tab in that browser may have asked for it."
                          : name +
                                " used your location recently. A website in that browser may "
                                "have asked for it.";
        if (actor == "game")
            return in_use ? name + " (game) is using your location " + when + "."
                          : name + " (game) used your location recently.";
        return in_use ? name + " is using your location " + when + "."
                      : name + " used your location recently.";
    }
    if (actor == "browser")
        return in_use ? name + " is using your " + label + " " + when +
                            ". A site in the browser may be involved."
                      : name + " used your " + label + " recently.";
    if (actor == "game")
        return in_use ? name + " (game) is using your " + label + " " + when + "."
                      : name + " (game) used your " + label + " recently.";
    return in_use ? name + " is using your " + label + " " + when + "."
                  : name + " used your " + label + " recently.";
}

std::string plain_with_site(std::string_view name, std::string_view label, bool in_use,
                            std::string_view actor, std::string_view site) {
    const std::string host = trim(site);
    // A site of only spaces counts as none. Once there is a site, the actor no longer affects the
    // wording.
    if (host.empty()) return actor_plain(name, label, in_use, actor);
    return std::string(name) + (in_use ? " is using your " : " used your ") + std::string(label) +
           ". You were on " + host + ".";
}

// The running names must be lower-case, since only the entry's side is lowered here. An entry can
// match by its file name, its whole leaf or its display name, with or without ".exe".
bool location_actor_alive(std::string_view id, std::string_view name,
                          const std::set<std::string>& running) {
    if (running.empty()) return false;
    const std::string leaf = to_lower_ascii(raw_leaf(id));
    const std::size_t slash = leaf.find_last_of("\\/");
    const std::string base = slash == std::string::npos ? leaf : leaf.substr(slash + 1);
    const std::string low = to_lower_ascii(trim(name));
    if ((base.ends_with(".exe") && running_has(running, base)) ||
        (leaf.ends_with(".exe") && running_has(running, leaf)) ||
        (low.ends_with(".exe") && running_has(running, low)) ||
        (!low.empty() && running_has(running, low + ".exe")))
        return true;
    // Display names that differ from the executable need this table: "Microsoft Edge" matches
    // msedge.exe, where adding ".exe" to the name finds nothing.
    for (const auto& [exe_view, display] : BROWSER_HINTS) {
        const std::string exe(exe_view);
        if (!running.contains(exe)) continue;
        if (base == exe || leaf == exe || leaf.ends_with("\\" + exe) || leaf.ends_with("/" + exe) ||
            low == to_lower_ascii(display) || low == exe)
            return true;
    }
    const std::string blob = base + " " + leaf + " " + low;
    for (const std::string_view app : LOCATION_APPS) {
        // The app itself must be running before its stem is looked for. With maps.exe running,
        // "Pub.DeviceMaps_x1" matches through "maps".
        if (!running_has(running, app)) continue;
        if (blob.find(app.substr(0, app.size() - 4)) != std::string::npos) return true;
    }
    return false;
}

}  // namespace kiv::tissue
