// The definition of the scheduled task that starts Kiv at log-on, in the Task Scheduler 1.2
// schema: a log-on trigger 12 s late, the person's own interactive token at least privilege, no
// second copy, no time limit, batteries no reason to stop, a missed start made up, three
// restarts a minute apart, and one action that runs the launch command. The document is
// UTF-16, little-endian with a byte-order mark, as schtasks /XML reads it. System-free, so the
// bytes are checked on every system. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace kiv::platform {

inline constexpr std::string_view LOGON_TASK_NAME = "Kiv";

// The document as text (UTF-8, before its encoding): two spaces of indentation per level, "\n"
// line ends and a final one. The launch command is split as split_launch_command does; the
// Arguments element is left out when there are none.
std::string logon_task_text(std::string_view launch_command);

// The same as the bytes of the file: UTF-16LE after the mark FF FE.
std::string logon_task_xml(std::string_view launch_command);

}  // namespace kiv::platform
