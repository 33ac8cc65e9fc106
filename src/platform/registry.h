// The current user's registry. On this backend it is a hive file of our own (hive.json, one
// JSON document, beside its lock file hive.lock) in a folder, DATA/platform by default.
// Any thread, any process: every change takes an exclusive file lock, re-reads the hive under
// it and replaces the file whole, so concurrent writers lose nothing. Calls block briefly on
// that lock and on the disk: keep them off the engine loop.
//
// Shape of the Windows registry: keys by backslash-separated path under the root ("" is the
// root itself), e.g. "Software\Microsoft\Windows\CurrentVersion\Internet Settings"; key and
// value names compare case-insensitively (ASCII letters) and keep the case they were created
// with; subkeys and values enumerate sorted by their lower-case form, byte by byte. Names
// must be valid UTF-8 without NUL; a key name is 1 to 255 characters, a value name 0 to 16383
// ("" is the key's default value). Key names never become file paths.
//
// Errors are values: file_not_found for a missing key or value, invalid_parameter for a bad
// path, name or value, cant_write / cant_read / access_denied when the hive file fails.
// A damaged hive reads as empty; the next change first keeps it as hive.json.bad.
//
// Fault names: registry.create_key, registry.open_key (also key_exists), registry.delete_key,
// registry.set_value, registry.get_value, registry.delete_value, registry.subkeys,
// registry.values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kiv::platform {

// The Windows value types, with their REG_* numbers.
enum class ValueType : std::uint32_t {
    string = 1,         // REG_SZ
    expand_string = 2,  // REG_EXPAND_SZ (stored as given, never expanded)
    binary = 3,         // REG_BINARY
    dword = 4,          // REG_DWORD
    multi_string = 7,   // REG_MULTI_SZ
    qword = 11,         // REG_QWORD
};

struct RegValue {
    ValueType type = ValueType::string;
    std::string data;                  // string, expand_string: UTF-8 text; binary: raw bytes
    std::uint64_t number = 0;          // dword (at most 0xFFFFFFFF), qword
    std::vector<std::string> strings;  // multi_string; its last item is never empty

    static RegValue of_string(std::string text) { return {ValueType::string, std::move(text)}; }
    static RegValue of_expand_string(std::string text) {
        return {ValueType::expand_string, std::move(text)};
    }
    static RegValue of_binary(std::string bytes) { return {ValueType::binary, std::move(bytes)}; }
    static RegValue of_dword(std::uint32_t n) { return {ValueType::dword, {}, n}; }
    static RegValue of_qword(std::uint64_t n) { return {ValueType::qword, {}, n}; }
    static RegValue of_multi_string(std::vector<std::string> items) {
        return {ValueType::multi_string, {}, 0, std::move(items)};
    }

    bool operator==(const RegValue&) const = default;
};

struct NamedValue {
    std::string name;
    RegValue value;
};

class Registry {
public:
    // The hive in `folder` (created owner-only on the first change).
    explicit Registry(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path hive_path() const;

    // Creates the key and its missing parents; ok when it already exists.
    Status create_key(std::string_view key);
    // Ok when the key exists, else file_not_found.
    Status open_key(std::string_view key) const;
    bool key_exists(std::string_view key) const { return open_key(key).ok(); }
    // Removes the key with all its subkeys and values. The root cannot be deleted.
    Status delete_key(std::string_view key);

    // The key must exist (create it first); replaces a value of the same name and any type.
    Status set_value(std::string_view key, std::string_view name, const RegValue& value);
    Result<RegValue> get_value(std::string_view key, std::string_view name) const;
    Status delete_value(std::string_view key, std::string_view name);

    // Names of the direct subkeys, and the values, in the fixed order above.
    Result<std::vector<std::string>> subkeys(std::string_view key) const;
    Result<std::vector<NamedValue>> values(std::string_view key) const;

private:
    std::filesystem::path folder_;
};

// The current user's hive in DATA/platform, made on first use.
Registry& current_user();

}  // namespace kiv::platform
