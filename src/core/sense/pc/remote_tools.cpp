/*
 * Sorts program and file names into remote-access tools, built-in help tools and installers, by
 * whole-name tables and name parts. detect_remote_tools() lower-cases running names and gives the
 * sorted list that only_built_in_help() then judges. names_remote_tool() and installer_shaped() do
 * not fold case themselves, so their callers pass lower-case names. app_label() stands apart and
 * makes the text shown to people. The tables are constant and no state is kept between calls.
 */
#include "core/sense/pc/remote_tools.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace kiv::sense {
namespace {

using namespace std::string_view_literals;

// Compared whole and in lower case, so an entry with a capital letter would never match.
// "remoting_host.exe" is found only here, as it holds none of the name parts below.
constexpr std::array REMOTE_EXES = {"msra.exe"sv,
                                    "todesk.exe"sv,
                                    "anydesk.exe"sv,
                                    "dwagent.exe"sv,
                                    "logmein.exe"sv,
                                    "supremo.exe"sv,
                                    "remotepc.exe"sv,
                                    "rustdesk.exe"sv,
                                    "aeroadmin.exe"sv,
                                    "getscreen.exe"sv,
                                    "meshagent.exe"sv,
                                    "splashtop.exe"sv,
                                    "teamviewer.exe"sv,
                                    "quickassist.exe"sv,
                                    "ultraviewer.exe"sv,
                                    "remoting_host.exe"sv,
                                    "teamviewer_service.exe"sv,
                                    "screenconnect.windowsclient.exe"sv};

// "logmein" and "msra" are too short to trust as parts of other names.
constexpr std::array REMOTE_NAME_BITS = {
    "anydesk"sv,  "teamviewer"sv,    "rustdesk"sv,  "ultraviewer"sv, "splashtop"sv,
    "remotepc"sv, "screenconnect"sv, "supremo"sv,   "getscreen"sv,   "quickassist"sv,
    "todesk"sv,   "aeroadmin"sv,     "meshagent"sv, "dwagent"sv,     "chrome-remote"sv};

constexpr std::array BUILT_IN_HELP = {"msra.exe"sv, "mstsc.exe"sv, "quickassist.exe"sv};
// Starts rather than whole names, so "msra" and "msra.exe" both match.
constexpr std::array WHISPER_LABEL_STARTS = {"quickassist"sv, "msra"sv, "mstsc"sv};

constexpr std::array INSTALLER_EXTENSIONS = {".exe"sv,  ".msi"sv, ".dmg"sv, ".pkg"sv, ".msix"sv,
                                             ".appx"sv, ".bat"sv, ".cmd"sv, ".ps1"sv};
constexpr std::array INSTALLER_NAME_BITS = {"setup"sv,    "install"sv, "installer"sv, "update"sv,
                                            "download"sv, "payload"sv, "client"sv};

// Keys are lower case because app_label() lowers the name before comparing. The array size is
// written out, so a new row needs a larger number too.
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> LABELS = {{
    {"anydesk.exe", "AnyDesk"},
    {"teamviewer.exe", "TeamViewer"},
    {"teamviewer_service.exe", "TeamViewer"},
    {"rustdesk.exe", "RustDesk"},
    {"ultraviewer.exe", "UltraViewer"},
    {"splashtop.exe", "Splashtop"},
    {"remotepc.exe", "RemotePC"},
    {"logmein.exe", "LogMeIn"},
    {"screenconnect.windowsclient.exe", "ScreenConnect"},
    {"getscreen.exe", "GetScreen"},
    {"supremo.exe", "Supremo"},
    {"quickassist.exe", "Quick Assist"},
    {"msra.exe", "Remote Assistance"},
    {"mstsc.exe", "Remote Desktop"},
    {"remoting_host.exe", "Chrome Remote Desktop"},
    {"todesk.exe", "ToDesk"},
    {"aeroadmin.exe", "AeroAdmin"},
    {"meshagent.exe", "Mesh Agent"},
    {"dwagent.exe", "DWAgent"},
}};

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast keeps bytes above 127 from reaching std::tolower as negative values, which is
    // undefined behaviour.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

template <std::size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

template <std::size_t N>
bool holds_any(std::string_view name, const std::array<std::string_view, N>& parts) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](std::string_view part) { return name.find(part) != std::string::npos; });
}

bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// Returns a view into the caller's text, which must outlive it. For "  ab " the first kept index
// is 2 and the last 3, so the length is 3 - 2 + 1 = 2.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::vector<std::string> detect_remote_tools(const std::vector<std::string>& program_names) {
    std::vector<std::string> tools;
    for (const std::string& name : program_names) {
        std::string low = lower(name);
        // A name part counts only in an ".exe": "TeamViewer_Desktop.exe" is caught through
        // "teamviewer", while "anydesk.log" is not. Names without such a part, like "msra.exe",
        // need the exact table.
        if (is_one_of(low, REMOTE_EXES) ||
            (holds_any(low, REMOTE_NAME_BITS) && low.ends_with(".exe")))
            tools.push_back(std::move(low));
    }
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    std::sort(tools.begin(), tools.end());
    tools.erase(std::unique(tools.begin(), tools.end()), tools.end());
    return tools;
}

bool only_built_in_help(const std::vector<std::string>& tools) {
    // std::all_of is true for an empty list, so without the first test "no tools" would count as
    // built-in help.
    return !tools.empty() && std::all_of(tools.begin(), tools.end(), [](const std::string& tool) {
        return is_one_of(tool, BUILT_IN_HELP);
    });
}

bool is_whisper_only_label(std::string_view label) {
    const std::string low = lower(label);
    return std::any_of(WHISPER_LABEL_STARTS.begin(), WHISPER_LABEL_STARTS.end(),
                       [&](std::string_view start) { return low.starts_with(start); });
}

bool names_remote_tool(std::string_view lower_name) {
    return holds_any(lower_name, REMOTE_NAME_BITS);
}

bool installer_shaped(std::string_view lower_name, bool rush) {
    // Tested before `rush` and without looking at the extension, so "anydesk.zip" counts at any
    // time.
    if (names_remote_tool(lower_name)) return true;
    if (!rush) return false;
    const bool installer_end =
        std::any_of(INSTALLER_EXTENSIONS.begin(), INSTALLER_EXTENSIONS.end(),
                    [&](std::string_view ext) { return lower_name.ends_with(ext); });
    // Both halves are needed: in a rush "setup_v2.exe" counts, but "notes.exe" lacks the name part
    // and "setup.zip" the extension.
    return installer_end && holds_any(lower_name, INSTALLER_NAME_BITS);
}

std::string app_label(std::string_view program_name) {
    const std::string low = lower(trim(program_name));
    for (const auto& [exe, label] : LABELS)
        if (low == exe) return std::string(label);
    // Fallback for names the table lacks: "C:\tools\my_app-v2.exe" becomes "my_app-v2", then "my
    // app v2", then "My App V2".
    std::string_view name = program_name;
    if (const auto slash = name.find_last_of("\\/"); slash != std::string_view::npos)
        name = name.substr(slash + 1);
    std::string base(name);
    // The ending is tested on a lowered copy so that ".EXE" goes too, while `base` keeps its own
    // case until the loop below.
    if (lower(base).ends_with(".exe")) base.resize(base.size() - 4);
    std::replace(base.begin(), base.end(), '_', ' ');
    std::replace(base.begin(), base.end(), '-', ' ');
    std::string out(trim(base));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        // A word starts after any byte that is not a letter, digits included, so "7zip" becomes
        // "7Zip". Looking back at out[i - 1] works because changing case leaves a letter a letter.
        const bool starts_word = i == 0 || !is_letter(out[i - 1]);
        out[i] = static_cast<char>(starts_word ? std::toupper(c) : std::tolower(c));
    }
    return out.empty() ? "an app" : out;
}

}  // namespace kiv::sense
