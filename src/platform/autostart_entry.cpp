#include "platform/autostart_entry.h"

#include "platform/launch_command.h"

namespace kiv::platform {

std::string exec_argument(std::string_view argument) {
    // Inside the quotes: the four characters the Exec key reserves, each after a backslash.
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // Then the escapes of a string value, which a reader undoes first, and the field codes.
    std::string out;
    out.reserve(quoted.size());
    for (const char c : quoted) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '%':
                out += "%%";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string autostart_entry(std::string_view launch_command) {
    const LaunchParts parts = split_launch_command(launch_command);
    std::string exec = exec_argument(parts.program);
    if (!parts.arguments.empty()) exec += " " + exec_argument(parts.arguments);
    // The delay gives the desktop its first seconds, as the log-on task does on Windows.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Kiv\n"
           "Exec=" +
           exec +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-Delay=12\n";
}

}  // namespace kiv::platform
