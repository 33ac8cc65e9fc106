/*
 * Lists the file names of the running programs from one snapshot of the process table; with no
 * snapshot the list is empty.
 */
#include "platform/process_list.h"

#include <windows.h>

#include <tlhelp32.h>

#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"

namespace kiv::platform {

std::vector<std::string> running_program_names() {
    std::vector<std::string> names;
    const windows_backend::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return names;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
         more = ::Process32NextW(snapshot.get(), &entry)) {
        // Id 0 is the idle count of the processors, not a program.
        if (entry.th32ProcessID == 0 || entry.szExeFile[0] == L'\0') continue;
        // Repeats are kept: a program running as three processes is listed three times.
        names.push_back(windows_backend::to_utf8(entry.szExeFile));
    }
    return names;
}

}  // namespace kiv::platform
