// Which program names belong to remote-access tools, how they are shown, and which file names
// look like installers. Pure functions over names; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kiv::sense {

// The remote-access tools among running program names: lower-case, sorted, each once.
std::vector<std::string> detect_remote_tools(const std::vector<std::string>& program_names);

// True when every tool is a built-in remote-help tool, which alone only whispers.
bool only_built_in_help(const std::vector<std::string>& tools);

// A raised label of a built-in remote-help tool: nothing is shown for it without rush signs.
bool is_whisper_only_label(std::string_view label);

// A lower-case file name that holds a remote-tool name part.
bool names_remote_tool(std::string_view lower_name);

// A lower-case file name that counts as a download to look at: a remote-tool name always; an
// installer (extension and name part) only while `rush` holds.
bool installer_shaped(std::string_view lower_name, bool rush);

// The name people know a program by: "anydesk.exe" is "AnyDesk"; any other name loses its
// folder and ".exe" and is title-cased; nothing left gives "an app".
std::string app_label(std::string_view program_name);

}  // namespace kiv::sense
