/*
 * Builds a short list of NAME=value strings in UTF-8 from the process's environment, and sets
 * variables that have no value yet, going through the C library's wide calls both ways.
 */
#include "platform/environment.h"

#include <cstdlib>

#include "platform/windows/wide_text.h"

namespace kiv::platform {

std::vector<std::string> minimal_environment() {
    std::vector<std::string> out;
    for (const wchar_t* name :
         {L"PATH", L"USERPROFILE", L"LANG", L"SystemRoot", L"SystemDrive", L"TEMP", L"TMP"}) {
        const wchar_t* value = ::_wgetenv(name);
        // An unset name is left out, not listed with an empty value.
        if (value == nullptr) continue;
        out.push_back(windows_backend::to_utf8(name) + "=" + windows_backend::to_utf8(value));
    }
    return out;
}

void set_environment_default(std::string_view name, std::string_view value) {
    const auto wide_name = windows_backend::to_wide(name);
    const auto wide_value = windows_backend::to_wide(value);
    if (!wide_name || !wide_value || wide_name->empty()) return;
    // A value already present wins over the default.
    if (::_wgetenv(wide_name->c_str()) != nullptr) return;
    // _wputenv_s changes the C library's copy and the process's own, so both readers agree.
    ::_wputenv_s(wide_name->c_str(), wide_value->c_str());
}

}  // namespace kiv::platform
