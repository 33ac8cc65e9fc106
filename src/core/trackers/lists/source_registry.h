// The registry of list sources beyond the built-in feeds: extra sources from the settings or
// added by the person, and backup sources seeded from config/backup_sources.json beside the
// program, used when every primary feed of their kind failed. Kept in DATA/blocklists/
// sources.json, written whole through a temporary sibling.
// Any thread: the registry's own lock guards its rows and every write of sources.json; it is
// never held while the feed gate is asked. Callers get copies of rows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "core/trackers/lists/blocklist_parsers.h"

namespace kiv::trackers {

struct BlocklistSource {
    std::string name;
    std::string url;
    std::string category = "tracker";  // tracker, malware; backup rows also ad/ads, threat
    std::string parser = "hosts";
    std::int64_t count = 0;      // hosts in the last accepted copy
    double last_ok = 0;          // Unix seconds of the last accepted copy
    std::string role = "extra";  // extra or backup
    bool deep_ads = false;

    bool operator==(const BlocklistSource&) const = default;
};

inline constexpr std::size_t SOURCE_NAME_MAX = 40;

// The name rule: lower-cased and trimmed, every character other than a-z, 0-9, ".", "_" and
// "-" removed, cut to 40 characters. May be empty.
std::string reduce_source_name(std::string_view raw);

// A name the rule leaves as it is and that is not empty. Rows read from any file must carry
// such a name; a row whose name the rule would change is dropped, never renamed.
bool is_source_name(std::string_view name);

// "source_{name}": the row's key among the feed outcomes.
std::string source_feed_key(std::string_view name);

// DATA/blocklists/source_{name}.txt. Refused (invalid_parameter) unless the name obeys the
// rule and the path, made normal, still names a file directly inside the blocklists folder.
Result<std::filesystem::path> source_cache_path(std::string_view name);

std::filesystem::path sources_file_path();         // DATA/blocklists/sources.json
std::filesystem::path backup_sources_file_path();  // ROOT/config/backup_sources.json

// The sources.json text: the rows sorted by name, keys in file order, `deep_ads` only when
// set, two-space indentation.
std::string sources_file_text(std::span<const BlocklistSource> rows);

// The rows of a sources.json text (a list, or an object whose `sources` holds one), in file
// order. Text that is not JSON of either shape is invalid_data, so a torn or garbled file is
// never taken for an empty one. Rows without an "http" URL or with a name outside the rule are
// left out.
Result<std::vector<BlocklistSource>> parse_sources_file(std::string_view text);

// The seed rows of a backup_sources.json text, each with role backup; anything that is not a
// list gives none.
std::vector<BlocklistSource> parse_backup_seeds(std::string_view text);

// What the feed gate said of a list URL. The gate resolves the URL's host, so it may be slow;
// the registry asks it without holding its lock.
struct FeedGateAnswer {
    enum class Verdict { allowed, refused, failed };
    Verdict verdict = Verdict::failed;
    std::string reason;  // when refused: the gate's reason word, e.g. feed_host_not_allowed
};
using FeedGate = std::function<FeedGateAnswer(std::string_view url)>;

// register_source's answer before the merge: the stored name, or the sentence that refused.
struct SourceRegistration {
    bool ok = false;
    std::string name;
    std::string error;
};

inline constexpr std::string_view NEED_NAME_AND_HTTPS = "Need a name and an https list URL.";
inline constexpr std::string_view URL_NOT_VALIDATED = "Could not validate list URL.";
// "List URL not allowed ({reason})."
std::string url_not_allowed(std::string_view reason);

class SourceRegistry {
public:
    // Builds the registry in registry order: the settings map `blocklist_sources` (name to
    // URL), then sources.json, then the backup seeds whose names are new. sources.json is
    // written when a seed was added or it did not exist; a failure of that write is only
    // logged. An unreadable sources.json is kept as found and never written over (see
    // `load_status`).
    SourceRegistry(const Json& settings_sources, std::filesystem::path sources_file,
                   std::filesystem::path backup_file);
    // The registry of the settings' `blocklist_sources` and the two files in their places.
    explicit SourceRegistry(const Json& settings_sources);

    // invalid_data when sources.json existed but could not be read: its rows are missing
    // from the registry and every save is refused, so the person's sources in it survive.
    Status load_status() const;

    std::vector<BlocklistSource> rows() const;  // registry order
    std::optional<BlocklistSource> find(std::string_view name) const;

    // The backup rows of `category` (tracker or malware), in registry order: role backup, an
    // "http" URL, and a row category of tracker, ad or ads (tracker) or malware or threat.
    std::vector<BlocklistSource> backup_rows(std::string_view category) const;

    // Adds a person's source: normalises the fields, refuses an empty name or a URL that is
    // not https with a host, asks `gate`, then stores the row (replacing one of that name,
    // count and last_ok back at 0) and rewrites sources.json. When the file cannot be written
    // the row is not kept and the answer is not ok. The caller merges the row afterwards.
    SourceRegistration register_source(std::string_view name, std::string_view url,
                                       std::string_view category, std::string_view parser,
                                       const FeedGate& gate);

    // An accepted copy of a row: its count and last_ok are set. Does not write the file;
    // `save` does, once for a batch. False when no such row exists.
    bool note_accepted(std::string_view name, std::int64_t count, double last_ok);

    // Rewrites sources.json whole; refused while `load_status` is an error.
    Status save() const;

private:
    Status save_locked() const;
    void put_locked(BlocklistSource row);

    const std::filesystem::path sources_file_;
    mutable std::mutex mu_;
    std::vector<BlocklistSource> rows_;  // guarded by mu_, registry order
    Status load_status_;                 // fixed after construction
};

// One backup row's download as the loader saw it, after the content and accept guards.
struct BackupFetch {
    enum class Outcome { raised, refused, accepted };
    BlocklistSource row;
    Outcome outcome = Outcome::raised;  // refused: no text, or a guard said no
    HostList hosts;                     // when accepted
};

struct BackupMerge {
    std::vector<std::string> merged;  // row names whose hosts were added, in order
    // Feed key and outcome for every row that was looked at ("raised" rows leave theirs).
    std::vector<std::pair<std::string, bool>> feed_outcomes;
    bool any() const { return !merged.empty(); }
};

// Walks the fetched backups in order into `set` (and their hosts into `ads` when given and the
// row has deep_ads), stopping once `set` holds `floor` hosts; notes each merged row's count
// and last_ok in `registry` and logs "Backup list {name} filled after primary fail ({n} hosts)".
// The caller saves the registry when anything was merged, and records the merged copies as
// last good and the feed outcomes in the manager.
BackupMerge merge_backups_into(std::span<const BackupFetch> fetched, std::size_t floor,
                               std::unordered_set<std::string>& set,
                               std::unordered_set<std::string>* ads, SourceRegistry& registry,
                               double now);

}  // namespace kiv::trackers
