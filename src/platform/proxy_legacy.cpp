// The legacy mirror is plain registry work, the same on every backend.
#include <array>
#include <optional>
#include <utility>

#include "platform/proxy_options.h"
#include "platform/registry.h"

namespace kiv::platform::proxy {
namespace {

constexpr std::string_view INTERNET_SETTINGS =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// A missing value, a failed read and a value of another type all come back as nothing, so the
// caller can't tell them apart. Expandable strings are returned with their variables unexpanded.
std::optional<std::string> text_value(const Registry& hive, std::string_view name) {
    const Result<RegValue> value = hive.get_value(INTERNET_SETTINGS, name);
    if (!value.ok()) return std::nullopt;
    if (value.value.type != ValueType::string && value.value.type != ValueType::expand_string)
        return std::nullopt;
    return value.value.data;
}

}  // namespace

Result<LegacyValues> read_legacy() {
    const Registry& hive = current_user();
    // Checked first so that a missing key is reported as a failure, while a missing value under an
    // existing key just takes its empty form.
    if (const Status opened = hive.open_key(INTERNET_SETTINGS); !opened.ok()) return {opened, {}};
    Result<LegacyValues> out;
    const Result<RegValue> enable = hive.get_value(INTERNET_SETTINGS, "ProxyEnable");
    // Only a dword of exactly 1 turns the proxy on; a dword of 2 or the string "1" reads as off.
    out.value.enable =
        enable.ok() && enable.value.type == ValueType::dword && enable.value.number == 1;
    out.value.server = text_value(hive, "ProxyServer").value_or("");
    out.value.pac_url = text_value(hive, "AutoConfigURL").value_or("");
    out.value.bypass = text_value(hive, "ProxyOverride").value_or("");
    return out;
}

Status write_legacy(const LegacyValues& values) {
    Registry& hive = current_user();
    if (const Status made = hive.create_key(INTERNET_SETTINGS); !made.ok()) return made;
    const std::array<std::pair<std::string_view, RegValue>, 3> always = {{
        {"ProxyEnable", RegValue::of_dword(values.enable ? 1 : 0)},
        {"ProxyServer", RegValue::of_string(values.server)},
        {"ProxyOverride", RegValue::of_string(values.bypass)},
    }};
    // Each value is a separate registry change, so a failure partway leaves the earlier ones
    // written: if ProxyServer fails, ProxyEnable already has its new setting.
    for (const auto& [name, value] : always) {
        if (const Status set = hive.set_value(INTERNET_SETTINGS, name, value); !set.ok())
            return set;
    }
    // With no URL the value is removed rather than stored empty, so an old PAC address does not
    // linger. Reading it back gives an empty string again.
    if (!values.pac_url.empty()) {
        return hive.set_value(INTERNET_SETTINGS, "AutoConfigURL",
                              RegValue::of_string(values.pac_url));
    }
    const Status removed = hive.delete_value(INTERNET_SETTINGS, "AutoConfigURL");
    return removed.code == ErrorCode::file_not_found ? Status::success() : removed;
}

}  // namespace kiv::platform::proxy
