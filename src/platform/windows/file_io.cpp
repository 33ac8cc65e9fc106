/*
 * Loops over WriteFile and ReadFile, each of which may move fewer bytes than asked, until the
 * whole request is met, the input ends or a call fails.
 */
#include "platform/windows/file_io.h"

#include <algorithm>

namespace kiv::platform::windows_backend {

bool write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile counts in 32 bits, so 3 GiB goes out as three chunks of 1 GiB when each is
        // written whole.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

bool read_up_to(HANDLE file, std::string& out, std::size_t limit) {
    char buffer[16384];
    // The limit counts what out already holds: with 10 bytes there and a limit of 100, at most 90
    // are read.
    while (out.size() < limit) {
        const DWORD want = static_cast<DWORD>(std::min(sizeof buffer, limit - out.size()));
        DWORD got = 0;
        if (!::ReadFile(file, buffer, want, &got, nullptr)) return false;
        if (got == 0) break;
        out.append(buffer, got);
    }
    return true;
}

}  // namespace kiv::platform::windows_backend
