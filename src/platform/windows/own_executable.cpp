/*
 * Finds the running executable's path by asking the system with ever larger buffers, and passes it
 * on unchanged through the platform-level function of the same name.
 */
#include "platform/windows/own_executable.h"

#include <string>

#include <windows.h>

#include "platform/own_executable.h"

namespace kiv::platform::windows_backend {

std::filesystem::path own_executable() {
    std::wstring buffer(MAX_PATH, L'\0');
    // The size runs 260, 520 and so on up to 16640; the next doubling, 33280, ends the loop and
    // the path is empty.
    while (buffer.size() <= 32768) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);  // cut: the call filled the buffer whole
    }
    return {};
}

}  // namespace kiv::platform::windows_backend

namespace kiv::platform {

std::filesystem::path own_executable() { return windows_backend::own_executable(); }

}  // namespace kiv::platform
