/*
 * Sets a damaged state file aside by renaming it to a numbered sibling and prunes the lowest
 * numbers past the limit. Listing and keeping share one folder scan that parses the number out of
 * each name and sorts by it, so age is judged by number and not by file time. Nothing is cached:
 * the folder itself is the record of which numbers are taken. A separate text search tells which
 * built-in keys the damaged text still mentions.
 */
#include "core/persist/state_damage.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>
#include <utility>

#include "core/persist/data_folder.h"
#include "core/persist/state_keys.h"

namespace kiv::persist {
namespace fs = std::filesystem;
namespace {

std::string copy_prefix(const fs::path& state_file) {
    return state_file.filename().string() + ".bad.";
}

// The number of a copy's name, or 0 when the name is not one of ours.
std::uint64_t number_of(const std::string& name, const std::string& prefix) {
    if (!name.starts_with(prefix) || name.size() == prefix.size()) return 0;
    std::uint64_t number = 0;
    const char* end = name.data() + name.size();
    auto [at, error] = std::from_chars(name.data() + prefix.size(), end, number);
    // The whole tail must parse: ".bad.12" gives 12, while ".bad.12x", ".bad.0" and a number too
    // big for 64 bits give 0 and are skipped.
    return error == std::errc{} && at == end ? number : 0;
}

std::vector<std::pair<std::uint64_t, fs::path>> numbered(const fs::path& state_file) {
    std::vector<std::pair<std::uint64_t, fs::path>> copies;
    const std::string prefix = copy_prefix(state_file);
    std::error_code ec;
    for (fs::directory_iterator it(state_file.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (const std::uint64_t n = number_of(it->path().filename().string(), prefix); n > 0)
            copies.emplace_back(n, it->path());
    }
    // Pairs sort by number first, so 9 comes before 10, which sorting by name would reverse.
    std::sort(copies.begin(), copies.end());
    return copies;
}

}  // namespace

std::vector<fs::path> damaged_copies(const fs::path& state_file) {
    std::vector<fs::path> paths;
    for (auto& [number, path] : numbered(state_file)) paths.push_back(std::move(path));
    return paths;
}

Result<fs::path> keep_damaged_copy(const fs::path& state_file) {
    auto copies = numbered(state_file);
    std::uint64_t next = copies.empty() ? 1 : copies.back().first + 1;
    std::error_code ec;
    fs::path target;
    // symlink_status does not follow links, so even a dangling link counts as a taken name. The
    // loop leaves `next` one past the number used, hence `next - 1` below.
    do {
        target = state_file.parent_path() / (copy_prefix(state_file) + std::to_string(next++));
    } while (fs::exists(fs::symlink_status(target, ec)));
    fs::rename(state_file, target, ec);
    if (ec) return {Status::failure(ErrorCode::cant_write, "rename: " + ec.message()), {}};
    owner_only(target);
    copies.emplace_back(next - 1, target);
    // With 11 copies, i = 0 passes (10 < 11) and i = 1 stops. Adding to i avoids the unsigned wrap
    // that size() - 10 would give for a short list.
    for (std::size_t i = 0; i + DAMAGED_COPIES_KEPT < copies.size(); ++i)
        fs::remove(copies[i].second, ec);
    return {Status::success(), target};
}

std::vector<std::string_view> keys_named_in(std::string_view damaged_text) {
    std::vector<std::string_view> named;
    for (const StateKeyName& key : state::BUILT_IN) {
        if (key.name == state::VERSION.name || key.name == state::WITNESS_PUB.name ||
            key.name == state::WITNESS_KEY_BOX.name)
            continue;
        // The quotes keep "xp" from matching inside "last_xp_day".
        const std::string quoted = "\"" + std::string(key.name) + "\"";
        if (damaged_text.find(quoted) != std::string_view::npos) named.push_back(key.name);
    }
    return named;
}

}  // namespace kiv::persist
