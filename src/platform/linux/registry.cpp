#include "platform/registry.h"

#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include <sys/stat.h>

#include "common/json_writer.h"
#include "common/logging.h"
#include "common/text.h"
#include "platform/atomic_file.h"
#include "platform/fault_injection.h"
#include "platform/linux/hive.h"
#include "platform/linux/lock_file.h"
#include "platform/linux/posix_status.h"
#include "platform/program_folders.h"
#include "platform/registry_checks.h"

namespace kiv::platform {
namespace fs = std::filesystem;
using linux_backend::fold_name;
using linux_backend::HiveNode;
using linux_backend::LockFile;
using registry_checks::check_value;
using registry_checks::check_value_name;
using registry_checks::missing_key;
using registry_checks::missing_value;
using registry_checks::normalized;
using registry_checks::split_path;

namespace {

const HiveNode* find_node(const HiveNode& root, const std::vector<std::string>& parts) {
    const HiveNode* node = &root;
    for (const std::string& part : parts) {
        auto it = node->keys.find(fold_name(part));
        if (it == node->keys.end()) return nullptr;
        node = &it->second;
    }
    return node;
}

HiveNode* find_node(HiveNode& root, const std::vector<std::string>& parts) {
    return const_cast<HiveNode*>(find_node(static_cast<const HiveNode&>(root), parts));
}

struct Loaded {
    Status status;
    HiveNode root;
    std::optional<std::string> damaged;  // the bytes of a hive file that did not parse
};

Loaded load_hive(const fs::path& path) {
    Loaded out;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) {
        if (ec && ec != std::errc::no_such_file_or_directory) {
            out.status = Status::failure(ErrorCode::cant_read, "hive: " + ec.message());
        }
        return out;
    }
    const auto bytes = read_file(path);
    if (!bytes) {
        out.status = Status::failure(ErrorCode::cant_read, "hive file cannot be read");
        return out;
    }
    const auto document = parse_json(*bytes);
    auto root = document ? linux_backend::hive_from_json(*document) : std::nullopt;
    if (root) {
        out.root = std::move(*root);
    } else {
        kiv::log::get("registry")
            ->debug("registry hive {} is damaged; reading it as empty", path.string());
        out.damaged = *bytes;
    }
    return out;
}

// What identifies one version of the hive file: every write replaces the file (a new inode), so
// an unchanged stamp is an unchanged file.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t mtime_ns = 0;
    off_t size = 0;
    bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stamp_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileStamp{
        info.st_dev, info.st_ino,
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
        info.st_size};
}

// Reads reuse the last parse of an unchanged hive file: a walk of the sensor records reads a few
// hundred values, and parsing the whole file for each made one walk cost tens of milliseconds.
std::shared_ptr<const Loaded> load_for_read(const fs::path& path) {
    static std::mutex mutex;
    static std::map<fs::path, std::pair<FileStamp, std::shared_ptr<const Loaded>>> parsed;
    const std::optional<FileStamp> stamp = stamp_of(path);
    if (stamp) {
        std::lock_guard lock(mutex);
        const auto it = parsed.find(path);
        if (it != parsed.end() && it->second.first == *stamp) return it->second.second;
    }
    auto loaded = std::make_shared<const Loaded>(load_hive(path));
    // Keep only a clean parse of a file that did not change while it was read.
    if (stamp && loaded->status.ok() && !loaded->damaged && stamp_of(path) == stamp) {
        std::lock_guard lock(mutex);
        parsed[path] = {*stamp, loaded};
    }
    return loaded;
}

// A locked read-modify-write of the hive. `change` edits the tree and sets `changed` when the
// file must be written; its failure leaves the file as it was.
Status modify(const fs::path& folder, const fs::path& hive,
              const std::function<Status(HiveNode&, bool&)>& change) {
    if (!make_private_dirs(folder))
        return linux_backend::from_errno(errno, "hive folder", ErrorCode::cant_write);
    auto lock = LockFile::lock(folder / "hive.lock", true);
    if (!lock.ok()) return lock.status;

    Loaded loaded = load_hive(hive);
    if (!loaded.status.ok()) return loaded.status;
    bool changed = false;
    if (Status status = change(loaded.root, changed); !status.ok() || !changed) return status;

    if (loaded.damaged) {
        fs::path bad = hive;
        bad += ".bad";
        if (const Status kept = write_file_atomic(bad, *loaded.damaged); !kept.ok()) {
            return Status::failure(ErrorCode::registry_corrupt,
                                   "cannot keep the damaged hive: " + kept.detail);
        }
        kiv::log::get("registry")
            ->warn("registry hive {} was damaged; kept it as {} and started afresh", hive.string(),
                   bad.string());
    }
    const std::string text = write_json(linux_backend::hive_to_json(loaded.root), STATE_FILE_JSON);
    if (const Status written = write_file_atomic(hive, text); !written.ok()) {
        return Status::failure(ErrorCode::cant_write, "hive: " + written.detail);
    }
    return {};
}

}  // namespace

Registry::Registry(fs::path folder) : folder_(std::move(folder)) {}

fs::path Registry::hive_path() const { return folder_ / "hive.json"; }

Status Registry::create_key(std::string_view key) {
    if (auto fault = faults::check("registry.create_key")) return *fault;
    auto parts = split_path(key);
    if (!parts.ok()) return parts.status;
    return modify(folder_, hive_path(), [&](HiveNode& root, bool& changed) {
        HiveNode* node = &root;
        for (const std::string& part : parts.value) {
            auto [it, added] = node->keys.try_emplace(fold_name(part), HiveNode{part});
            changed = changed || added;
            node = &it->second;
        }
        return Status{};
    });
}

Status Registry::open_key(std::string_view key) const {
    if (auto fault = faults::check("registry.open_key")) return *fault;
    auto parts = split_path(key);
    if (!parts.ok()) return parts.status;
    const std::shared_ptr<const Loaded> loaded = load_for_read(hive_path());
    if (!loaded->status.ok()) return loaded->status;
    if (!find_node(loaded->root, parts.value)) return missing_key();
    return {};
}

Status Registry::delete_key(std::string_view key) {
    if (auto fault = faults::check("registry.delete_key")) return *fault;
    auto parts = split_path(key);
    if (!parts.ok()) return parts.status;
    if (parts.value.empty())
        return Status::failure(ErrorCode::access_denied, "the root key cannot be deleted");
    return modify(folder_, hive_path(), [&](HiveNode& root, bool& changed) {
        const std::string leaf = parts.value.back();
        parts.value.pop_back();
        HiveNode* parent = find_node(root, parts.value);
        if (!parent || parent->keys.erase(fold_name(leaf)) == 0) return missing_key();
        changed = true;
        return Status{};
    });
}

Status Registry::set_value(std::string_view key, std::string_view name, const RegValue& value) {
    if (auto fault = faults::check("registry.set_value")) return *fault;
    auto parts = split_path(key);
    if (!parts.ok()) return parts.status;
    if (Status s = check_value_name(name); !s.ok()) return s;
    if (Status s = check_value(value); !s.ok()) return s;
    return modify(folder_, hive_path(), [&](HiveNode& root, bool& changed) {
        HiveNode* node = find_node(root, parts.value);
        if (!node) return missing_key();
        const std::string folded = fold_name(name);
        auto it = node->values.find(folded);
        if (it == node->values.end()) {
            node->values.emplace(folded, NamedValue{std::string(name), normalized(value)});
        } else {
            it->second.value = normalized(value);  // the first spelling of the name stays
        }
        changed = true;
        return Status{};
    });
}

Result<RegValue> Registry::get_value(std::string_view key, std::string_view name) const {
    if (auto fault = faults::check("registry.get_value")) return {*fault, {}};
    auto parts = split_path(key);
    if (!parts.ok()) return {parts.status, {}};
    if (Status s = check_value_name(name); !s.ok()) return {s, {}};
    const std::shared_ptr<const Loaded> loaded = load_for_read(hive_path());
    if (!loaded->status.ok()) return {loaded->status, {}};
    const HiveNode* node = find_node(loaded->root, parts.value);
    if (!node) return {missing_key(), {}};
    auto it = node->values.find(fold_name(name));
    if (it == node->values.end()) return {missing_value(), {}};
    return {{}, it->second.value};
}

Status Registry::delete_value(std::string_view key, std::string_view name) {
    if (auto fault = faults::check("registry.delete_value")) return *fault;
    auto parts = split_path(key);
    if (!parts.ok()) return parts.status;
    if (Status s = check_value_name(name); !s.ok()) return s;
    return modify(folder_, hive_path(), [&](HiveNode& root, bool& changed) {
        HiveNode* node = find_node(root, parts.value);
        if (!node) return missing_key();
        if (node->values.erase(fold_name(name)) == 0) return missing_value();
        changed = true;
        return Status{};
    });
}

Result<std::vector<std::string>> Registry::subkeys(std::string_view key) const {
    if (auto fault = faults::check("registry.subkeys")) return {*fault, {}};
    auto parts = split_path(key);
    if (!parts.ok()) return {parts.status, {}};
    const std::shared_ptr<const Loaded> loaded = load_for_read(hive_path());
    if (!loaded->status.ok()) return {loaded->status, {}};
    const HiveNode* node = find_node(loaded->root, parts.value);
    if (!node) return {missing_key(), {}};
    Result<std::vector<std::string>> out;
    for (const auto& [folded, child] : node->keys) out.value.push_back(child.name);
    return out;
}

Result<std::vector<NamedValue>> Registry::values(std::string_view key) const {
    if (auto fault = faults::check("registry.values")) return {*fault, {}};
    auto parts = split_path(key);
    if (!parts.ok()) return {parts.status, {}};
    const std::shared_ptr<const Loaded> loaded = load_for_read(hive_path());
    if (!loaded->status.ok()) return {loaded->status, {}};
    const HiveNode* node = find_node(loaded->root, parts.value);
    if (!node) return {missing_key(), {}};
    Result<std::vector<NamedValue>> out;
    for (const auto& [folded, value] : node->values) out.value.push_back(value);
    return out;
}

Registry& current_user() {
    static Registry hive(data_folder() / "platform");
    return hive;
}

}  // namespace kiv::platform
