#include "platform/system_activity.h"

#include <windows.h>

namespace kiv::platform {

namespace {
constexpr BYTE AC_ONLINE = 1;
constexpr BYTE AC_UNKNOWN = 255;
}  // namespace

bool on_mains_power() {
    SYSTEM_POWER_STATUS status{};
    if (!::GetSystemPowerStatus(&status)) return true;
    return status.ACLineStatus == AC_ONLINE || status.ACLineStatus == AC_UNKNOWN;
}

double system_idle_seconds() {
    LASTINPUTINFO last{sizeof last, 0};
    if (!::GetLastInputInfo(&last)) return 9999.0;
    // Both counts are milliseconds since boot in 32 bits; the unsigned difference survives the
    // wrap after 49.7 days.
    const DWORD since = ::GetTickCount() - last.dwTime;
    return static_cast<double>(since) / 1000.0;
}

}  // namespace kiv::platform
