/*
 * Names the program behind a desktop window and uses that to decide whether a Check may come up.
 * describe_window does the naming, and foreground and in_view build on it. should_surface_check
 * asks the moment table first and the front window last. The moment methods share moment_key, so
 * different spellings of one site meet in one entry. The mutex covers that table alone; window
 * queries run outside it.
 */
#include "core/sense/pc/focus.h"

#include <array>
#include <cctype>
#include <utility>

#include "common/clock.h"
#include "common/public_suffix.h"
#include "common/text.h"
#include "platform/program_folders.h"

namespace kiv::sense {
namespace {

// Program names without ".exe", so that one table serves every system's names.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> BROWSERS = {{
    {"chrome", "Chrome"},
    {"msedge", "Microsoft Edge"},
    {"firefox", "Firefox"},
    {"brave", "Brave"},
    {"opera", "Opera"},
    {"vivaldi", "Vivaldi"},
    {"iexplore", "Internet Explorer"},
    {"arc", "Arc"},
    {"safari", "Safari"},
    {"waterfox", "Waterfox"},
    {"librewolf", "LibreWolf"},
}};

// Entries must be lower case and lack ".exe" to match. Explorer also owns folder windows, so
// in_view's walk passes those over too, though one in front is still returned.
constexpr std::array<std::string_view, 3> SHELL_WINDOWS = {"explorer", "shellexperiencehost",
                                                           "searchhost"};

// Expects a lower-case name, as the suffix test is case-sensitive. The result is a view into the
// caller's string and must not outlive it.
std::string_view without_exe(std::string_view exe) {
    return exe.ends_with(".exe") ? exe.substr(0, exe.size() - 4) : exe;
}

std::string title_cased(std::string_view word) {
    std::string out;
    bool after_letter = false;
    for (const char c : word) {
        const bool letter = std::isalpha(static_cast<unsigned char>(c)) != 0;
        out += letter && !after_letter
                   ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                   : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        after_letter = letter;
    }
    return out;
}

bool is_own_window(const FocusWindow& window) {
    const std::string_view program = without_exe(window.exe);
    if (program == "kiv") return true;
    std::string path = to_lower_ascii(window.path);
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.ends_with("/kiv.exe") || path.ends_with("/kiv")) return true;
    const std::string own_folder = to_lower_ascii(platform::program_folder().generic_string());
    // The added slash keeps a sibling folder out: with "/apps/kiv" as the own folder,
    // "/apps/kiv2/x" does not match.
    if (!own_folder.empty() && path.starts_with(own_folder + "/")) return true;
    const std::string title = to_lower_ascii(trim(window.title));
    return title == "kiv" && window.exe.find("webview") != std::string::npos;
}

bool is_shell_window(const FocusWindow& window) {
    const std::string_view program = without_exe(window.exe);
    for (const std::string_view shell : SHELL_WINDOWS)
        if (program == shell) return true;
    return false;
}

}  // namespace

FocusWindow describe_window(const platform::DesktopWindow& window) {
    FocusWindow focus;
    focus.path = window.exe_path;
    // Without a slash the whole path is the file name; an empty path leaves `exe` empty, which
    // callers read as unknown.
    const std::size_t slash = window.exe_path.find_last_of("/\\");
    focus.exe = to_lower_ascii(slash == std::string::npos
                                   ? std::string_view(window.exe_path)
                                   : std::string_view(window.exe_path).substr(slash + 1));
    focus.title = utf8_prefix(window.title, TITLE_LIMIT);
    focus.id = window.id;
    const std::string_view program = without_exe(focus.exe);
    for (const auto& [exe, name] : BROWSERS)
        if (program == exe) {
            focus.browser = true;
            focus.name = name;
        }
    if (!focus.browser) focus.name = title_cased(program);
    return focus;
}

std::string moment_key(std::string_view domain) {
    std::string host = to_lower_ascii(trim(domain));
    while (host.ends_with('.')) host.pop_back();
    if (host.starts_with("www.")) host.erase(0, 4);
    if (host.empty()) return host;
    const std::string_view site = registrable_domain(host);
    return site.empty() ? host : std::string(site);
}

Focus::Focus(std::shared_ptr<platform::WindowSystem> windows) : windows_(std::move(windows)) {}

FocusWindow Focus::foreground() {
    const std::optional<platform::DesktopWindow> front = windows_->foreground();
    return front ? describe_window(*front) : FocusWindow{};
}

FocusWindow Focus::in_view() {
    const FocusWindow front = foreground();
    if (!front.exe.empty() && !is_own_window(front)) return front;
    // The first match wins, so the answer relies on the list running from the topmost window down.
    for (const platform::DesktopWindow& window : windows_->top_level_windows()) {
        if (!window.visible || window.owner != 0) continue;
        const FocusWindow candidate = describe_window(window);
        if (!candidate.exe.empty() && !is_own_window(candidate) && !is_shell_window(candidate))
            return candidate;
    }
    return {};
}

// The caller must hold mutex_. A moment opened at 100 still counts at 189.9 and is gone at 190.
void Focus::prune(double now) {
    std::erase_if(opened_, [now](const auto& entry) { return now - entry.second >= MOMENT_TTL; });
}

std::string Focus::begin_moment(std::string_view domain) {
    std::string key = moment_key(domain);
    if (key.empty()) return key;
    const double at = kiv::now();
    std::lock_guard lock(mutex_);
    prune(at);
    // Opening a moment that is already open restarts its 90 seconds.
    opened_[key] = at;
    return key;
}

bool Focus::has_open_moment(std::string_view domain) {
    const std::string key = moment_key(domain);
    if (key.empty()) return false;
    std::lock_guard lock(mutex_);
    prune(kiv::now());
    return opened_.contains(key);
}

void Focus::end_moment(std::string_view domain) {
    const std::string key = moment_key(domain);
    std::lock_guard lock(mutex_);
    opened_.erase(key);
}

SurfaceAnswer Focus::should_surface_check(std::string_view domain, bool stacked,
                                          std::string_view band) {
    // The order is the rule: an open moment silences even a stacked or "hold" Check, and those two
    // surface whatever window is in front. After that a browser or an unknown window lets the
    // Check through, while a known other program, say notepad.exe, holds it back as
    // "background:Notepad".
    if (has_open_moment(domain)) return {false, "same_moment"};
    if (stacked) return {true, "stacked"};
    if (band == "hold" || band == "full") return {true, std::string(band)};
    const FocusWindow front = foreground();
    if (front.browser) return {true, "foreground:" + (front.name.empty() ? "browser" : front.name)};
    if (front.exe.empty()) return {true, "unknown_focus"};
    return {false, "background:" + (front.name.empty() ? front.exe : front.name)};
}

}  // namespace kiv::sense
