/*
 * Sets and reads the calling thread's own description through two kernel32 calls, each looked up
 * once; where they are absent, setting does nothing and reading gives an empty name.
 */
#include "platform/thread_name.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace kiv::platform {
namespace {

// Looked up at run time: the calls came with Windows 10 1607, and the mingw headers lack them.
using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

template <class Call>
Call kernel_call(const char* name) {
    // kernel32 is loaded in every Win32 process, and this call adds no reference, so nothing is
    // released.
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return nullptr;
    return reinterpret_cast<Call>(reinterpret_cast<void*>(::GetProcAddress(kernel, name)));
}

}  // namespace

void set_thread_name(std::string_view name) {
    static const auto set_description = kernel_call<SetDescription>("SetThreadDescription");
    const auto wide = windows_backend::to_wide(name);
    if (set_description == nullptr || !wide) return;
    set_description(::GetCurrentThread(), wide->c_str());
}

std::string thread_name() {
    static const auto get_description = kernel_call<GetDescription>("GetThreadDescription");
    wchar_t* name = nullptr;
    if (get_description == nullptr || FAILED(get_description(::GetCurrentThread(), &name)))
        return {};
    // The system allocated this text: copy it out before LocalFree, which the caller owes on
    // success.
    std::string out = windows_backend::to_utf8(name);
    ::LocalFree(name);
    return out;
}

}  // namespace kiv::platform
