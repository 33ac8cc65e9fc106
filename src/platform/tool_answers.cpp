// The built-in answers of the Windows tools, where they do not exist or stand in for them: each
// as the tool answers success.
#include "platform/tool_recorder.h"

#include <algorithm>

#include "common/text.h"
#include "platform/file_access.h"

namespace kiv::platform::tools {
namespace {

bool has_argument(const std::vector<std::string>& argv, std::string_view word) {
    return std::any_of(argv.begin() + 1, argv.end(),
                       [&](const std::string& a) { return iequals_ascii(a, word); });
}

// The value after `flag` ("/TN" "Kiv"), or "".
std::string argument_after(const std::vector<std::string>& argv, std::string_view flag) {
    for (std::size_t i = 1; i + 1 < argv.size(); ++i) {
        if (iequals_ascii(argv[i], flag)) return argv[i + 1];
    }
    return {};
}

ToolReply schtasks(const std::vector<std::string>& argv) {
    const std::string task = argument_after(argv, "/TN");
    if (has_argument(argv, "/Create")) {
        return {0, "SUCCESS: The scheduled task \"" + task +
                       "\" has successfully been created or updated.\r\n"};
    }
    if (has_argument(argv, "/Delete"))
        return {0, "SUCCESS: The scheduled task \"" + task + "\" was successfully deleted.\r\n"};
    return {0, {}};
}

// icacls PATH /inheritance:r /grant:r ACCOUNT:(F) leaves the account alone with the path: here
// that is owner-only mode. "/reset" gives inherited access back, which has no counterpart here.
ToolReply icacls(const std::vector<std::string>& argv) {
    if (argv.size() < 2) return {87, "Invalid parameter\r\n"};
    const std::string& path = argv[1];
    const bool grants = std::any_of(argv.begin() + 2, argv.end(), [](const std::string& a) {
        return starts_with_ci(a, "/grant");
    });
    if (grants || has_argument(argv, "/inheritance:r")) {
        if (!restrict_to_owner(path).ok()) {
            return {5, path +
                           ": Access is denied.\r\nSuccessfully processed 0 files; Failed "
                           "processing 1 files\r\n"};
        }
    }
    return {0, "processed file: " + path +
                   "\r\nSuccessfully processed 1 files; Failed processing 0 files\r\n"};
}

}  // namespace

ToolReply built_in_answer(const std::string& tool, const std::vector<std::string>& argv) {
    if (tool == "schtasks") return schtasks(argv);
    if (tool == "icacls") return icacls(argv);
    return {0, {}};  // netsh and powershell print nothing on the successes callers check
}

ToolReply answer(const std::string& tool, const std::vector<std::string>& argv) {
    if (std::optional<ToolReply> set = record_run(tool, argv)) return *set;
    return built_in_answer(tool, argv);
}

}  // namespace kiv::platform::tools
