/*
 * Keeps the named list sources in memory and in a JSON file. Construction layers the settings, the
 * saved file and the backup seeds in that order: a saved row replaces a settings row of the same
 * name, while a seed takes only a free name. Later additions pass a URL gate and are saved at
 * once; accepted downloads change the rows in memory until the next save. One mutex guards the
 * rows, and the methods ending in _locked expect it held. A saved file that was found but could
 * not be read blocks saving for the life of the registry.
 */
#include "core/trackers/lists/source_registry.h"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <system_error>

#include <curl/curl.h>

#include "common/json_writer.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/settings/folders.h"
#include "core/trackers/lists/blocklist_files.h"
#include "platform/atomic_file.h"

namespace kiv::trackers {
namespace {
namespace fs = std::filesystem;

auto logger() { return log::get("blocklist"); }

// Not one of the three refusals of the add-source route: the file could not be written, so the
// source would be gone at the next start.
constexpr std::string_view SOURCES_NOT_SAVED = "Could not save the list sources.";

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

// The shared prefix lets both http and https through for rows from settings and files;
// register_source asks for https.
bool is_http_url(std::string_view url) { return url.starts_with("http"); }

// An https URL that the URL parser takes and that names a host.
bool is_https_url_with_host(const std::string& url) {
    if (!url.starts_with("https://")) return false;
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return false;
    // curl allocates this string, so it has to be looked at before curl_free and freed after a
    // successful get. The handle frees itself on each return.
    char* host = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return false;
    const bool named = host != nullptr && *host != '\0';
    curl_free(host);
    return named;
}

// An unknown word is replaced, not refused: with the parsers of register_source, "AdBlock" gives
// "adblock" and "csv" gives the fallback "hosts".
std::string one_of(std::string_view word, std::span<const std::string_view> allowed,
                   std::string_view fallback) {
    const std::string lower = to_lower_ascii(word);
    return std::find(allowed.begin(), allowed.end(), lower) != allowed.end()
               ? lower
               : std::string(fallback);
}

template <class T>
T number_member(const Json& object, std::string_view key) {
    // A missing member or one of another type reads as zero, so a damaged count does not cost the
    // row.
    const Json* value = find_member(object, key);
    return value != nullptr && value->is_number() && !value->is_boolean() ? value->get<T>() : T{0};
}

// A file row's name and URL, when both pass: the name must already obey the rule.
std::optional<BlocklistSource> row_base(const Json& item) {
    if (!item.is_object()) return std::nullopt;
    BlocklistSource row;
    row.name = string_member(item, "name", "");
    row.url = trim(string_member(item, "url", ""));
    // The URL was trimmed but the name was not: a name with a space or a capital drops the row
    // instead of being reduced to another name.
    if (!is_source_name(row.name) || !is_http_url(row.url)) return std::nullopt;
    // Category and parser are taken as written, not held to the words register_source allows, so
    // "ads" or "threat" can reach backup_rows, which tests for them.
    row.category = string_member(item, "category", "tracker");
    row.parser = string_member(item, "parser", "hosts");
    row.deep_ads = is_truthy(find_member(item, "deep_ads"));
    return row;
}

Json row_json(const BlocklistSource& row) {
    Json item = {{"name", row.name},     {"url", row.url},     {"category", row.category},
                 {"parser", row.parser}, {"count", row.count}, {"last_ok", row.last_ok},
                 {"role", row.role}};
    if (row.deep_ads) item["deep_ads"] = true;
    return item;
}

}  // namespace

// Lowers the case, drops the characters outside the rule and cuts the rest to the longest length:
// " My List_1! " gives "mylist_1". The result may be empty, which callers must test.
std::string reduce_source_name(std::string_view raw) {
    std::string name;
    for (const char c : to_lower_ascii(trim_view(raw)))
        if (is_name_char(c)) name += c;
    if (name.size() > SOURCE_NAME_MAX) name.resize(SOURCE_NAME_MAX);
    return name;
}

bool is_source_name(std::string_view name) {
    // A name obeys the rule when reducing it changes nothing, so the two functions cannot drift
    // apart, and a name that is too long fails here as well.
    return !name.empty() && reduce_source_name(name) == name;
}

// The same key names the cache file and the feed outcome that merge_backups_into reports, so
// changing it would orphan the caches already on disk.
std::string source_feed_key(std::string_view name) { return "source_" + std::string(name); }

Result<fs::path> source_cache_path(std::string_view name) {
    if (!is_source_name(name))
        return {Status::failure(ErrorCode::invalid_parameter, "source name outside the rule")};
    const fs::path folder = blocklists_dir().lexically_normal();
    // The prefix keeps a name made of dots a plain file name: ".." gives "source_...txt", not a
    // step up. Both paths are normalised so that the comparison of parents is not upset by a "."
    // or a doubled separator.
    const fs::path path = (folder / (source_feed_key(name) + ".txt")).lexically_normal();
    // The rule already keeps separators out; this holds even if the rule is ever widened.
    if (path.parent_path() != folder)
        return {Status::failure(ErrorCode::invalid_parameter, "cache path leaves blocklists")};
    return {Status::success(), path};
}

fs::path sources_file_path() { return blocklists_dir() / "sources.json"; }

fs::path backup_sources_file_path() {
    return core::resource_root() / "config" / "backup_sources.json";
}

std::string sources_file_text(std::span<const BlocklistSource> rows) {
    // Sorting pointers leaves the caller's rows in place and copies none. The file is ordered by
    // name, so its text does not depend on the order in which sources were added.
    std::vector<const BlocklistSource*> sorted;
    for (const BlocklistSource& row : rows) sorted.push_back(&row);
    std::sort(sorted.begin(), sorted.end(),
              [](const auto* a, const auto* b) { return a->name < b->name; });
    Json list = Json::array();
    for (const BlocklistSource* row : sorted) list.push_back(row_json(*row));
    return write_json(list, STATE_FILE_JSON);
}

Result<std::vector<BlocklistSource>> parse_sources_file(std::string_view text) {
    const std::optional<Json> parsed = parse_json(text);
    // Points into `parsed`, which must outlive the loop below. Both a bare array and an object
    // with a "sources" array are taken.
    const Json* list = nullptr;
    if (parsed && parsed->is_array()) list = &*parsed;
    if (parsed && parsed->is_object()) {
        const Json* inner = find_member(*parsed, "sources");
        if (inner != nullptr && inner->is_array()) list = inner;
    }
    if (list == nullptr)
        return {Status::failure(ErrorCode::invalid_data, "sources.json is not a list of sources")};
    Result<std::vector<BlocklistSource>> rows;
    for (const Json& item : *list) {
        std::optional<BlocklistSource> row = row_base(item);
        // A bad row is left out without failing the file, and the next save writes the file
        // without it.
        if (!row) continue;
        row->count = number_member<std::int64_t>(item, "count");
        row->last_ok = number_member<double>(item, "last_ok");
        row->role = string_member(item, "role", "extra");
        rows.value.push_back(std::move(*row));
    }
    return rows;
}

// Text that does not parse gives no seeds and no error, unlike the sources file, because nothing
// is ever written back to the seed file.
std::vector<BlocklistSource> parse_backup_seeds(std::string_view text) {
    std::vector<BlocklistSource> seeds;
    const std::optional<Json> parsed = parse_json(text);
    if (!parsed || !parsed->is_array()) return seeds;
    for (const Json& item : *parsed) {
        std::optional<BlocklistSource> row = row_base(item);
        if (!row) continue;
        // The role is set here whatever the file says, since backup_rows picks its rows by it.
        row->role = "backup";
        seeds.push_back(std::move(*row));
    }
    return seeds;
}

std::string url_not_allowed(std::string_view reason) {
    return "List URL not allowed (" + std::string(reason) + ").";
}

SourceRegistry::SourceRegistry(const Json& settings_sources)
    : SourceRegistry(settings_sources, sources_file_path(), backup_sources_file_path()) {}

SourceRegistry::SourceRegistry(const Json& settings_sources, fs::path sources_file,
                               fs::path backup_file)
    : sources_file_(std::move(sources_file)) {
    // No other thread can hold the registry yet; the lock is taken to keep the rule of the _locked
    // methods.
    const std::lock_guard lock(mu_);
    if (settings_sources.is_object()) {
        for (const auto& [name, url] : settings_sources.items()) {
            if (!url.is_string() || !is_http_url(url.get<std::string>())) continue;
            if (!is_source_name(name)) {
                logger()->warn("Dropped list source '{}': names are a-z, 0-9, '.', '_', '-'", name);
                continue;
            }
            // Only the name and URL come from the settings; the other fields keep the defaults of
            // the struct.
            put_locked({.name = name, .url = url.get<std::string>()});
        }
    }

    std::error_code ec;
    // Remembered apart from the read: a file that is there but cannot be read must block saving,
    // while a missing one is created below.
    const bool existed = fs::exists(sources_file_, ec);
    if (existed) {
        const std::optional<std::string> text = kiv::read_file(sources_file_);
        Result<std::vector<BlocklistSource>> read =
            text ? parse_sources_file(*text)
                 : Result<std::vector<BlocklistSource>>{
                       Status::failure(ErrorCode::cant_read, "sources.json could not be read")};
        if (read.ok()) {
            // Rows from the file go in after the settings, so for a shared name the saved URL,
            // category and count win.
            for (BlocklistSource& row : read.value) put_locked(std::move(row));
        } else {
            // save_locked tests this status before each write. The rows from settings and seeds
            // still serve in memory.
            load_status_ = read.status;
            logger()->error(
                "{} ({}); left as found, list sources are not saved until it is "
                "mended or removed",
                read.status.detail, sources_file_.string());
        }
    }

    bool seeded = false;
    if (const std::optional<std::string> text = kiv::read_file(backup_file)) {
        for (BlocklistSource& seed : parse_backup_seeds(*text)) {
            // A seed saved on an earlier start has already come back from the file with its count
            // and last_ok, which a fresh seed would reset. The test also skips a name repeated
            // within the seed file.
            const bool held = std::any_of(rows_.begin(), rows_.end(),
                                          [&](const auto& row) { return row.name == seed.name; });
            if (held) continue;
            rows_.push_back(std::move(seed));
            seeded = true;
        }
    }
    // Writes only when a seed was added or there was no file. A failed write is logged and the
    // registry goes on from memory.
    if ((seeded || !existed) && load_status_.ok()) {
        if (const Status saved = save_locked(); !saved.ok())
            logger()->warn("Could not write {}: {}", sources_file_.string(), saved.text());
    }
}

// Read without the lock because it is set only during construction.
Status SourceRegistry::load_status() const { return load_status_; }

// Gives a copy, so the caller can walk the rows without holding up other threads, but does not see
// later changes.
std::vector<BlocklistSource> SourceRegistry::rows() const {
    const std::lock_guard lock(mu_);
    return rows_;
}

std::optional<BlocklistSource> SourceRegistry::find(std::string_view name) const {
    const std::lock_guard lock(mu_);
    for (const BlocklistSource& row : rows_)
        if (row.name == name) return row;
    return std::nullopt;
}

std::vector<BlocklistSource> SourceRegistry::backup_rows(std::string_view category) const {
    static constexpr std::array<std::string_view, 3> TRACKER_WORDS = {"tracker", "ad", "ads"};
    static constexpr std::array<std::string_view, 2> MALWARE_WORDS = {"malware", "threat"};
    // A category other than "malware" gets the tracker words, so a misspelt one yields tracker
    // backups, not an empty list.
    const std::span<const std::string_view> words =
        category == "malware" ? std::span<const std::string_view>(MALWARE_WORDS)
                              : std::span<const std::string_view>(TRACKER_WORDS);
    std::vector<BlocklistSource> backups;
    const std::lock_guard lock(mu_);
    for (const BlocklistSource& row : rows_) {
        if (row.role != "backup" || !is_http_url(row.url)) continue;
        if (std::find(words.begin(), words.end(), row.category) != words.end())
            backups.push_back(row);
    }
    return backups;
}

// Checks the form first, then asks the gate, and takes the lock only after that, so a slow gate
// does not keep other threads from the rows. A name already held is replaced by the new source.
SourceRegistration SourceRegistry::register_source(std::string_view name, std::string_view url,
                                                   std::string_view category,
                                                   std::string_view parser, const FeedGate& gate) {
    static constexpr std::array<std::string_view, 2> CATEGORIES = {"tracker", "malware"};
    static constexpr std::array<std::string_view, 5> PARSERS = {"hosts", "adblock", "easylist",
                                                                "disconnect", "json"};
    BlocklistSource row{.name = reduce_source_name(name),
                        .url = trim(url),
                        .category = one_of(category, CATEGORIES, "tracker"),
                        .parser = one_of(parser, PARSERS, "hosts")};
    // The name is tested after reduction: "!!!" becomes empty and is refused.
    if (row.name.empty() || !is_https_url_with_host(row.url))
        return {.ok = false, .error = std::string(NEED_NAME_AND_HTTPS)};

    FeedGateAnswer answer;  // a missing or throwing gate counts as a failed one
    try {
        if (gate) answer = gate(row.url);
    } catch (const std::exception& e) {
        logger()->debug("feed gate failed on a list URL: {}", e.what());
    }
    switch (answer.verdict) {
        case FeedGateAnswer::Verdict::allowed:
            break;
        case FeedGateAnswer::Verdict::refused:
            return {.ok = false, .error = url_not_allowed(answer.reason)};
        case FeedGateAnswer::Verdict::failed:
            return {.ok = false, .error = std::string(URL_NOT_VALIDATED)};
    }

    const std::lock_guard lock(mu_);
    // A whole copy, because put_locked may have overwritten a row in the middle; removing the last
    // row would not undo that.
    const std::vector<BlocklistSource> before = rows_;
    // Copied before the row is moved away, as both answers below still need the name.
    const std::string stored = row.name;
    put_locked(std::move(row));
    if (const Status saved = save_locked(); !saved.ok()) {
        // Puts memory back in step with the file, so a source that was reported as not added is
        // not used until the next start either.
        rows_ = before;
        logger()->warn("List source {} not added: {}", stored, saved.text());
        return {.ok = false, .name = stored, .error = std::string(SOURCES_NOT_SAVED)};
    }
    return {.ok = true, .name = stored};
}

// Changes memory only; the new count and time reach the disk with the next save. False means that
// no row has this name.
bool SourceRegistry::note_accepted(std::string_view name, std::int64_t count, double last_ok) {
    const std::lock_guard lock(mu_);
    for (BlocklistSource& row : rows_) {
        if (row.name != name) continue;
        row.count = count;
        row.last_ok = last_ok;
        return true;
    }
    return false;
}

Status SourceRegistry::save() const {
    const std::lock_guard lock(mu_);
    return save_locked();
}

Status SourceRegistry::save_locked() const {
    if (!load_status_.ok())
        return Status::failure(ErrorCode::cant_write,
                               "sources.json is unreadable and is kept as found");
    make_private_dirs(sources_file_.parent_path());
    // Callers hold the lock across the write, so two saves cannot reach the disk in the wrong
    // order.
    return write_file_atomic(sources_file_, sources_file_text(rows_));
}

// Keeps names unique in rows_: a known name is overwritten where it stands and a new one goes to
// the end. Code that pushes to rows_ directly must test for the name first, as the seed loop does.
void SourceRegistry::put_locked(BlocklistSource row) {
    for (BlocklistSource& held : rows_) {
        if (held.name != row.name) continue;
        held = std::move(row);  // a replacement keeps the first row's place
        return;
    }
    rows_.push_back(std::move(row));
}

// Takes the backups in the order given until the set reaches `floor`. The two sets are changed
// without a lock, so the caller must own them; the registry locks for itself on each note.
BackupMerge merge_backups_into(std::span<const BackupFetch> fetched, std::size_t floor,
                               std::unordered_set<std::string>& set,
                               std::unordered_set<std::string>* ads, SourceRegistry& registry,
                               double now) {
    BackupMerge merge;
    for (const BackupFetch& fetch : fetched) {
        const std::string key = source_feed_key(fetch.row.name);
        // A fetch that raised leaves no outcome at all, while a refused one is reported as failed.
        if (fetch.outcome == BackupFetch::Outcome::raised) continue;
        if (fetch.outcome == BackupFetch::Outcome::refused) {
            merge.feed_outcomes.emplace_back(key, false);
            continue;
        }
        set.insert(fetch.hosts.begin(), fetch.hosts.end());
        // Hosts of a deep_ads list go into both sets, not into `ads` alone.
        if (ads != nullptr && fetch.row.deep_ads)
            ads->insert(fetch.hosts.begin(), fetch.hosts.end());
        // Counts what this list brought, including hosts the set already had.
        const auto count = static_cast<std::int64_t>(fetch.hosts.size());
        registry.note_accepted(fetch.row.name, count, now);
        merge.feed_outcomes.emplace_back(key, true);
        merge.merged.push_back(fetch.row.name);
        logger()->info("Backup list {} filled after primary fail ({} hosts)", fetch.row.name,
                       count);
        // Tested after a merge, so the first usable backup is taken even when the set is already
        // full enough. With a floor of 1000, a set of 200 and backups of 500, 400 and 300 new
        // hosts, the set grows to 700 and then 1100, and the third is neither merged nor reported.
        if (set.size() >= floor) break;
    }
    return merge;
}

}  // namespace kiv::trackers
