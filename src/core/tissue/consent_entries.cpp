/*
 * Finds a program's consent entries by file name and rewrites their Value strings. A caller first
 * walks a capability to get full key paths, then passes those paths to the read, set and restore
 * functions. For a temporary change the values must be read before they are set, since nothing
 * here remembers them. Set and restore share one writer, so both create a missing key and log a
 * failure.
 */
#include "core/tissue/consent_entries.h"

#include "common/logging.h"
#include "common/text.h"
#include "core/tissue/consent_store.h"

namespace kiv::tissue {
namespace {

constexpr std::string_view EXE = ".exe";
constexpr std::string_view VALUE = "Value";

std::string leaf_of(std::string_view name) {
    // "C:#Apps#Chrome.EXE" gives "chrome.exe", and a name without "#" is used whole. Comparing the
    // complete leaf is what keeps "xchrome.exe" from matching "chrome.exe".
    const std::size_t hash = name.rfind('#');
    return to_lower_ascii(hash == std::string_view::npos ? name : name.substr(hash + 1));
}

void walk(const platform::Registry& registry, const std::string& key, const std::string& exe,
          bool desktop, std::vector<std::string>& paths) {
    const Result<std::vector<std::string>> names = registry.subkeys(key);
    if (!names.ok()) return;
    for (const std::string& name : names.value) {
        const std::string entry = key + "\\" + name;
        // Descends one level at most: the nested call passes desktop as true, which turns this
        // test off.
        if (!desktop && name == "NonPackaged") {
            walk(registry, entry, exe, true, paths);
            continue;
        }
        // Lower case serves the comparison alone; the stored path keeps the registry's own
        // spelling.
        if (leaf_of(name) == exe || to_lower_ascii(name) == exe) paths.push_back(entry);
    }
}

bool write_value(platform::Registry& registry, const std::string& path, std::string_view value) {
    // The key has to exist before a value can be set on it, so a failed create skips the write.
    Status done = registry.create_key(path);
    if (done.ok())
        done = registry.set_value(path, VALUE, platform::RegValue::of_string(std::string(value)));
    if (!done.ok())
        kiv::log::get("sensor_cover")->warn("could not set consent {}: {}", path, done.detail);
    return done.ok();
}

}  // namespace

bool is_consent_exe(std::string_view exe) {
    const std::string low = to_lower_ascii(trim_view(exe));
    // The size test refuses a bare ".exe", while "a.exe" passes with 5 characters against 4.
    return low.size() > EXE.size() && low.ends_with(EXE) &&
           low.find_first_of("\\/#:") == std::string::npos;
}

std::vector<std::string> walk_exe_consent_paths(const platform::Registry& registry,
                                                std::string_view capability, std::string_view exe) {
    std::vector<std::string> paths;
    if (!is_consent_exe(exe)) return paths;
    walk(registry, std::string(CAPABILITY_ROOT) + "\\" + std::string(capability),
         to_lower_ascii(trim_view(exe)), false, paths);
    return paths;
}

bool set_consent_paths(platform::Registry& registry, const std::vector<std::string>& paths,
                       bool deny) {
    bool any = false;
    // The write stands to the left of ||, so an earlier success does not short-circuit the later
    // paths.
    for (const std::string& path : paths)
        any = write_value(registry, path, deny ? "Deny" : "Allow") || any;
    return any;
}

std::vector<ConsentValue> read_consent_values(const platform::Registry& registry,
                                              const std::vector<std::string>& paths) {
    std::vector<ConsentValue> values;
    for (const std::string& path : paths) {
        const Result<platform::RegValue> read = registry.get_value(path, VALUE);
        ConsentValue value{.path = path};
        // A failed read or a value of another type leaves the optional empty, which a restore
        // later writes as "Allow".
        if (read.ok() && read.value.type == platform::ValueType::string)
            value.value = read.value.data;
        values.push_back(std::move(value));
    }
    return values;
}

void restore_consent_values(platform::Registry& registry, const std::vector<ConsentValue>& values) {
    for (const ConsentValue& value : values)
        write_value(registry, value.path, value.value.value_or("Allow"));
}

}  // namespace kiv::tissue
