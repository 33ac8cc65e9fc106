// The registry on Windows is the system's own. current_user() is HKEY_CURRENT_USER itself; a
// Registry made for any other folder (a second data folder, a test) is a private key of its own,
// HKCU\Software\Kiv\Private hives\ and a hash of the folder, so it never touches the settings
// that programs read. (Private hive files, RegLoadAppKeyW, would need no key at all, but Wine
// accepts the call without loading anything.)
#include "platform/registry.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include <windows.h>

#include "common/crypto.h"
#include "common/text.h"
#include "platform/fault_injection.h"
#include "platform/program_folders.h"
#include "platform/registry_checks.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win_status.h"

namespace kiv::platform {
namespace fs = std::filesystem;
using registry_checks::check_value;
using registry_checks::check_value_name;
using registry_checks::missing_key;
using registry_checks::missing_value;
using registry_checks::normalized;
using registry_checks::split_path;
using windows_backend::from_win32;
using windows_backend::to_utf8;
using windows_backend::to_wide;

namespace {

fs::path current_user_folder() { return data_folder() / "platform"; }

class Key {
public:
    Key() = default;
    Key(HKEY key, bool owned) : key_(key), owned_(owned) {}
    ~Key() {
        if (owned_ && key_ != nullptr) ::RegCloseKey(key_);
    }
    Key(Key&& other) noexcept : key_(other.key_), owned_(other.owned_) { other.key_ = nullptr; }
    Key& operator=(Key&& other) noexcept {
        std::swap(key_, other.key_);
        std::swap(owned_, other.owned_);
        return *this;
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
    bool owned_ = false;
};

// What the root of a hive gives: the key, or none because the private hive was never made
// (it then reads as empty).
struct Root {
    Status status;
    Key key;
    bool never_made = false;
};

Root open_root(const fs::path& folder, bool create) {
    Root root;
    if (folder == current_user_folder()) {
        root.key = Key(HKEY_CURRENT_USER, false);
        return root;
    }
    const std::wstring private_key =
        L"Software\\Kiv\\Private hives\\" +
        to_wide(sha256_hex(to_utf8(folder.wstring())).substr(0, 32)).value_or(L"");
    HKEY key = nullptr;
    const LSTATUS error =
        create ? ::RegCreateKeyExW(HKEY_CURRENT_USER, private_key.c_str(), 0, nullptr,
                                   REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr)
               : ::RegOpenKeyExW(HKEY_CURRENT_USER, private_key.c_str(), 0, KEY_ALL_ACCESS, &key);
    if (error == ERROR_FILE_NOT_FOUND && !create) {
        root.never_made = true;
    } else if (error != ERROR_SUCCESS) {
        root.status = from_win32(static_cast<DWORD>(error), "open hive",
                                 create ? ErrorCode::cant_write : ErrorCode::cant_read);
    } else {
        root.key = Key(key, true);
    }
    return root;
}

std::wstring wide_path(const std::vector<std::string>& parts) {
    std::wstring path;
    for (const std::string& part : parts) {
        if (!path.empty()) path += L'\\';
        path += to_wide(part).value_or(L"");  // parts are checked UTF-8 already
    }
    return path;
}

// Opens the key below the root with `access` (a handle of its own: it outlives the root's).
Result<Key> open_key_below(const Root& root, const std::vector<std::string>& parts, REGSAM access) {
    if (!root.status.ok()) return {root.status, {}};
    if (root.never_made) return {missing_key(), {}};
    HKEY key = nullptr;
    const LSTATUS error =
        ::RegOpenKeyExW(root.key.get(), wide_path(parts).c_str(), 0, access, &key);
    if (error == ERROR_FILE_NOT_FOUND) return {missing_key(), {}};
    if (error != ERROR_SUCCESS) return {from_win32(static_cast<DWORD>(error), "open key"), {}};
    return {{}, Key(key, true)};
}

std::wstring wide_name(std::string_view name) { return to_wide(name).value_or(L""); }

// `key` opened for reading. A private hive that was never made reads as empty: its root then
// opens as no key (`empty`), any key below it as missing.
struct ReadKey {
    Status status;
    Key key;
    bool empty = false;
};

ReadKey open_for_reading(const fs::path& folder, std::string_view key) {
    auto parts = split_path(key);
    if (!parts.ok()) return {parts.status, {}};
    const Root root = open_root(folder, false);
    if (root.never_made && parts.value.empty()) return {{}, {}, true};
    auto opened = open_key_below(root, parts.value, KEY_READ);
    return {opened.status, std::move(opened.value)};
}

std::string as_bytes(const std::wstring& text, bool terminated) {
    const std::size_t count = text.size() + (terminated ? 1 : 0);
    return std::string(reinterpret_cast<const char*>(text.c_str()), count * sizeof(wchar_t));
}

// The bytes RegSetValueExW takes for the value; invalid_parameter when Windows cannot hold it.
Result<std::string> encode(const RegValue& value) {
    switch (value.type) {
        case ValueType::string:
        case ValueType::expand_string:
            return {{}, as_bytes(wide_name(value.data), true)};
        case ValueType::multi_string: {
            // Each item ends in NUL and one more NUL ends the list; the stored length keeps the
            // empty items inside it.
            std::wstring joined;
            for (const std::string& item : value.strings) {
                joined += wide_name(item);
                joined += L'\0';
            }
            return {{}, as_bytes(joined, true)};
        }
        case ValueType::binary:
            return {{}, value.data};
        case ValueType::dword: {
            const auto number = static_cast<std::uint32_t>(value.number);
            return {{}, std::string(reinterpret_cast<const char*>(&number), sizeof number)};
        }
        case ValueType::qword: {
            const std::uint64_t number = value.number;
            return {{}, std::string(reinterpret_cast<const char*>(&number), sizeof number)};
        }
    }
    return {Status::failure(ErrorCode::invalid_parameter, "unknown value type"), {}};
}

std::wstring wide_of(const std::string& bytes) {
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    return text;
}

// A value as the system stored it. Types this record has no name for read as binary.
Result<RegValue> decode(DWORD type, const std::string& bytes) {
    RegValue out;
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ: {
            std::wstring text = wide_of(bytes);
            // Stored strings may lack their terminator, or carry more than one.
            if (const auto nul = text.find(L'\0'); nul != std::wstring::npos) text.resize(nul);
            out.type = type == REG_SZ ? ValueType::string : ValueType::expand_string;
            out.data = to_utf8(text);
            return {{}, out};
        }
        case REG_MULTI_SZ: {
            out.type = ValueType::multi_string;
            const std::wstring text = wide_of(bytes);
            std::size_t start = 0;
            while (start < text.size()) {
                const std::size_t end = std::min(text.find(L'\0', start), text.size());
                out.strings.push_back(to_utf8(std::wstring_view(text).substr(start, end - start)));
                start = end + 1;
            }
            // The empty items at the end are the list's terminator (writers differ in how many
            // they store); a list never ends in an empty item of its own.
            while (!out.strings.empty() && out.strings.back().empty()) out.strings.pop_back();
            return {{}, out};
        }
        case REG_DWORD:
        case REG_QWORD: {
            const std::size_t size = type == REG_DWORD ? 4 : 8;
            if (bytes.size() < size)
                return {Status::failure(ErrorCode::invalid_data, "number value too short"), {}};
            std::uint64_t number = 0;
            std::memcpy(&number, bytes.data(), size);  // little-endian, as the system keeps it
            out.type = type == REG_DWORD ? ValueType::dword : ValueType::qword;
            out.number = number;
            return {{}, out};
        }
        default:
            out.type = ValueType::binary;
            out.data = bytes;
            return {{}, out};
    }
}

Result<RegValue> read_value(HKEY key, const std::wstring& name) {
    DWORD type = 0;
    DWORD size = 0;
    std::string bytes;
    LSTATUS error = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    // The value may grow between the size query and the read.
    for (int attempt = 0; attempt < 4 && error == ERROR_SUCCESS; ++attempt) {
        bytes.resize(size);
        error = ::RegQueryValueExW(key, name.c_str(), nullptr, &type,
                                   reinterpret_cast<BYTE*>(bytes.data()), &size);
        if (error == ERROR_SUCCESS) {
            bytes.resize(size);
            return decode(type, bytes);
        }
        if (error == ERROR_MORE_DATA) error = ERROR_SUCCESS;
    }
    if (error == ERROR_FILE_NOT_FOUND) return {missing_value(), {}};
    return {from_win32(static_cast<DWORD>(error), "read value", ErrorCode::cant_read), {}};
}

// The enumeration order of the contract: lower-case form, byte by byte, whatever the system's.
bool folded_before(const std::string& a, const std::string& b) {
    return to_lower_ascii(a) < to_lower_ascii(b);
}

// The names of the key's subkeys (or values), as the system enumerates them.
template <class Enumerate>
Result<std::vector<std::string>> names_of(HKEY key, DWORD longest, Enumerate enumerate) {
    Result<std::vector<std::string>> out;
    std::wstring name;
    for (DWORD index = 0;; ++index) {
        name.assign(longest + 1, L'\0');
        DWORD length = longest + 1;
        const LSTATUS error = enumerate(key, index, name.data(), &length);
        if (error == ERROR_NO_MORE_ITEMS) break;
        if (error != ERROR_SUCCESS)
            return {from_win32(static_cast<DWORD>(error), "enumerate", ErrorCode::cant_read), {}};
        out.value.push_back(to_utf8(std::wstring_view(name).substr(0, length)));
    }
    std::sort(out.value.begin(), out.value.end(), folded_before);
    return out;
}

}  // namespace

Registry::Registry(fs::path folder) : folder_(std::move(folder)) {}

// No file holds a hive on Windows.
fs::path Registry::hive_path() const { return {}; }

Status Registry::create_key(std::string_view key) {
    if (auto fault = faults::check("registry.create_key")) return *fault;
    auto parts = split_path(key);
    if (!parts.ok()) return parts.status;
    const Root root = open_root(folder_, true);
    if (!root.status.ok()) return root.status;
    if (parts.value.empty()) return {};
    HKEY made = nullptr;
    const LSTATUS error =
        ::RegCreateKeyExW(root.key.get(), wide_path(parts.value).c_str(), 0, nullptr,
                          REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &made, nullptr);
    if (error != ERROR_SUCCESS)
        return from_win32(static_cast<DWORD>(error), "create key", ErrorCode::cant_write);
    ::RegCloseKey(made);
    return {};
}

Status Registry::open_key(std::string_view key) const {
    if (auto fault = faults::check("registry.open_key")) return *fault;
    return open_for_reading(folder_, key).status;
}

Status Registry::delete_key(std::string_view key) {
    if (auto fault = faults::check("registry.delete_key")) return *fault;
    auto parts = split_path(key);
    if (!parts.ok()) return parts.status;
    if (parts.value.empty())
        return Status::failure(ErrorCode::access_denied, "the root key cannot be deleted");
    const Root root = open_root(folder_, false);
    if (!root.status.ok()) return root.status;
    if (root.never_made) return missing_key();
    const LSTATUS error = ::RegDeleteTreeW(root.key.get(), wide_path(parts.value).c_str());
    if (error == ERROR_FILE_NOT_FOUND) return missing_key();
    if (error != ERROR_SUCCESS)
        return from_win32(static_cast<DWORD>(error), "delete key", ErrorCode::cant_write);
    return {};
}

Status Registry::set_value(std::string_view key, std::string_view name, const RegValue& value) {
    if (auto fault = faults::check("registry.set_value")) return *fault;
    auto parts = split_path(key);
    if (!parts.ok()) return parts.status;
    if (Status s = check_value_name(name); !s.ok()) return s;
    if (Status s = check_value(value); !s.ok()) return s;
    const auto bytes = encode(normalized(value));
    if (!bytes.ok()) return bytes.status;
    if (bytes.value.size() > MAXDWORD)
        return Status::failure(ErrorCode::invalid_parameter, "value too large");
    const Root root = open_root(folder_, false);
    const auto opened = open_key_below(root, parts.value, KEY_SET_VALUE);
    if (!opened.ok()) return opened.status;
    const LSTATUS error = ::RegSetValueExW(
        opened.value.get(), wide_name(name).c_str(), 0, static_cast<DWORD>(value.type),
        reinterpret_cast<const BYTE*>(bytes.value.data()), static_cast<DWORD>(bytes.value.size()));
    if (error != ERROR_SUCCESS)
        return from_win32(static_cast<DWORD>(error), "set value", ErrorCode::cant_write);
    return {};
}

Result<RegValue> Registry::get_value(std::string_view key, std::string_view name) const {
    if (auto fault = faults::check("registry.get_value")) return {*fault, {}};
    auto parts = split_path(key);
    if (!parts.ok()) return {parts.status, {}};
    if (Status s = check_value_name(name); !s.ok()) return {s, {}};
    const Root root = open_root(folder_, false);
    const auto opened = open_key_below(root, parts.value, KEY_QUERY_VALUE);
    if (!opened.ok()) return {opened.status, {}};
    return read_value(opened.value.get(), wide_name(name));
}

Status Registry::delete_value(std::string_view key, std::string_view name) {
    if (auto fault = faults::check("registry.delete_value")) return *fault;
    auto parts = split_path(key);
    if (!parts.ok()) return parts.status;
    if (Status s = check_value_name(name); !s.ok()) return s;
    const Root root = open_root(folder_, false);
    const auto opened = open_key_below(root, parts.value, KEY_SET_VALUE);
    if (!opened.ok()) return opened.status;
    const LSTATUS error = ::RegDeleteValueW(opened.value.get(), wide_name(name).c_str());
    if (error == ERROR_FILE_NOT_FOUND) return missing_value();
    if (error != ERROR_SUCCESS)
        return from_win32(static_cast<DWORD>(error), "delete value", ErrorCode::cant_write);
    return {};
}

Result<std::vector<std::string>> Registry::subkeys(std::string_view key) const {
    if (auto fault = faults::check("registry.subkeys")) return {*fault, {}};
    const ReadKey opened = open_for_reading(folder_, key);
    if (!opened.status.ok()) return {opened.status, {}};
    if (opened.empty) return {};
    return names_of(opened.key.get(), 255, [](HKEY k, DWORD i, wchar_t* name, DWORD* length) {
        return ::RegEnumKeyExW(k, i, name, length, nullptr, nullptr, nullptr, nullptr);
    });
}

Result<std::vector<NamedValue>> Registry::values(std::string_view key) const {
    if (auto fault = faults::check("registry.values")) return {*fault, {}};
    const ReadKey opened = open_for_reading(folder_, key);
    if (!opened.status.ok()) return {opened.status, {}};
    if (opened.empty) return {};
    const auto names =
        names_of(opened.key.get(), 16383, [](HKEY k, DWORD i, wchar_t* name, DWORD* length) {
            return ::RegEnumValueW(k, i, name, length, nullptr, nullptr, nullptr, nullptr);
        });
    if (!names.ok()) return {names.status, {}};
    Result<std::vector<NamedValue>> out;
    for (const std::string& name : names.value) {
        auto value = read_value(opened.key.get(), wide_name(name));
        // A value deleted since the listing is simply no longer there.
        if (value.status.code == ErrorCode::file_not_found) continue;
        if (!value.ok()) return {value.status, {}};
        out.value.push_back({name, std::move(value.value)});
    }
    return out;
}

Registry& current_user() {
    static Registry hive(current_user_folder());
    return hive;
}

}  // namespace kiv::platform
