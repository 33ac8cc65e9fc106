#include "core/trackers/hostset/kivset.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include <blake2.h>

#include "common/host_name.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/settings/folders.h"
#include "core/trackers/hostset/short_blake2s.h"
#include "platform/durable_append.h"

namespace kiv::trackers {
namespace fs = std::filesystem;
namespace {

std::uint64_t hash_bytes(std::string_view bytes) {
    std::uint8_t digest[8] = {};
    blake2s(digest, bytes.data(), nullptr, sizeof digest, bytes.size(), 0);
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | digest[i];
    return value;
}

// Calls `visit` with each looked-up suffix of a name in normal form, longest first: within the
// last MAX_LABELS labels, the name and each parent down to its last two labels. Empty labels
// count as labels. Stops when `visit` returns true.
template <class Visit>
bool for_each_lookup_suffix(std::string_view host, Visit&& visit) {
    if (host.find('.') == std::string_view::npos) return false;
    std::size_t dots = 0;
    for (std::size_t i = host.size(); i-- > 0;) {
        if (host[i] == '.' && ++dots == MAX_LABELS) {
            host.remove_prefix(i + 1);
            break;
        }
    }
    while (true) {
        if (visit(host)) return true;
        host.remove_prefix(host.find('.') + 1);
        if (host.find('.') == std::string_view::npos) return false;
    }
}

// The hashes are uniform over 64 bits. A small index gives, for the top bits of a key, the
// stretch of the array holding those values (about BUCKET_TARGET of them); interpolation inside
// it lands within a few places of the key, so a search reads one or two cache lines of the
// array where halving would read about 21 over 2 million values. A crafted file can defeat
// the estimate, so after a few probes the search falls back to halving and stays logarithmic.
constexpr std::size_t BUCKET_TARGET = 64;
constexpr int MAX_BUCKET_BITS = 24;
constexpr int INTERPOLATED_PROBES = 4;
constexpr std::size_t SCAN = 8;  // the last few values are read in a row

struct Search {
    std::size_t low = 0;
    std::size_t high = 0;                   // the key, if present, is in [low, high)
    std::uint64_t low_value = 0;            // every value in [low, high) is >= this
    std::uint64_t high_value = UINT64_MAX;  // ... and <= this

    bool open() const { return high - low > SCAN; }
};

Search bucket_search(const std::vector<std::uint32_t>& index, int bits, std::uint64_t key) {
    if (bits == 0) return Search{index[0], index[1]};
    const std::size_t bucket = static_cast<std::size_t>(key >> (64 - bits));
    const std::uint64_t base = static_cast<std::uint64_t>(bucket) << (64 - bits);
    return Search{index[bucket], index[bucket + 1], base, base | (UINT64_MAX >> bits)};
}

std::size_t next_probe(const Search& s, std::uint64_t key, int probe) {
    std::size_t at;
    if (probe < INTERPOLATED_PROBES && s.high_value > s.low_value && key >= s.low_value &&
        key <= s.high_value) {
        const double share = static_cast<double>(key - s.low_value) /
                             static_cast<double>(s.high_value - s.low_value);
        at = s.low + static_cast<std::size_t>(share * static_cast<double>(s.high - s.low));
    } else {
        at = s.low + (s.high - s.low) / 2;
    }
    return std::clamp(at, s.low, s.high - 1);
}

// Narrows the search by the value at `at`; true when it is the key.
bool narrow(Search& s, std::size_t at, std::uint64_t value, std::uint64_t key) {
    if (value < key) {
        s.low = at + 1;
        s.low_value = value;
    } else if (value > key) {
        s.high = at;
        s.high_value = value;
    } else {
        return true;
    }
    return false;
}

bool scan(const std::uint64_t* data, const Search& s, std::uint64_t key) {
    for (std::size_t i = s.low; i < s.high; ++i) {
        if (data[i] >= key) return data[i] == key;
    }
    return false;
}

// Whether any of the keys is present. The searches advance in step, so the memory reads of one
// round are independent of each other and their cache misses overlap.
template <std::size_t N>
bool any_contained(const std::uint64_t* data, const std::vector<std::uint32_t>& index, int bits,
                   const std::array<std::uint64_t, N>& keys, std::size_t count) {
    std::array<Search, N> searches;
    std::array<std::size_t, N> at;
    std::array<std::uint64_t, N> values;
    for (std::size_t i = 0; i < count; ++i) searches[i] = bucket_search(index, bits, keys[i]);
    for (int probe = 0;; ++probe) {
        bool any_open = false;
        for (std::size_t i = 0; i < count; ++i) {
            if (searches[i].open()) {
                at[i] = next_probe(searches[i], keys[i], probe);
                any_open = true;
            }
        }
        if (!any_open) break;
        for (std::size_t i = 0; i < count; ++i) {
            if (searches[i].open()) values[i] = data[at[i]];
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (searches[i].open() && narrow(searches[i], at[i], values[i], keys[i])) return true;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (scan(data, searches[i], keys[i])) return true;
    }
    return false;
}

void put_le(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint64_t get_le(std::string_view bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// Every set takes a version from here; 0 is no set's, so a memo marked 0 never matches.
std::uint64_t next_version() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The last name (in hash form) this thread asked of a set version, and the answer. Per thread,
// so published sets are read without a lock; names longer than the buffer are not remembered.
struct LookupMemo {
    std::uint64_t version = 0;
    std::array<char, 256> host;
    std::size_t size = 0;
    bool blocked = false;
};
thread_local LookupMemo lookup_memo;

// One process-wide lock for the edit log, so an append and a truncation in this process never
// interleave. Another process (the compile child) may still empty the log between two appends.
std::mutex& edit_log_mutex() {
    static std::mutex mu;
    return mu;
}

// The "<op> <host>\n" line of an edit, or the reason there is none.
Result<std::string> edit_line(char op, std::string_view name) {
    const auto refused = [](const char* why) {
        return Result<std::string>{Status::failure(ErrorCode::invalid_parameter, why), {}};
    };
    if (op != '+' && op != '-') return refused("unknown edit");
    const std::string host = normalize_host(name);
    if (host.empty()) return refused("empty host");
    // One edit is one line: a name with a line break or a blank inside could smuggle in a
    // second edit.
    for (const char c : host) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return refused("bad host");
    }
    std::string line;
    line.reserve(host.size() + 3);
    line += op;
    line += ' ';
    line += host;
    line += '\n';
    return {{}, std::move(line)};
}

// Makes the folder `path` goes in (owner-only) when it is missing.
Status make_parent_folder(const fs::path& path) {
    const fs::path parent = path.parent_path();
    if (!parent.empty() && !make_private_dirs(parent))
        return Status::failure(ErrorCode::cant_write, "could not create " + parent.string());
    return {};
}

// Caller holds edit_log_mutex().
Status append_line_locked(const fs::path& path, std::string_view line) {
    if (Status folder = make_parent_folder(path); !folder.ok()) return folder;
    return platform::append_durably(path, line);
}

// Caller holds edit_log_mutex().
Status rewrite_log_locked(const fs::path& path, std::string_view text) {
    if (Status folder = make_parent_folder(path); !folder.ok()) return folder;
    return write_file_atomic(path, text);
}

// One step of the edit log's write queue: a line to append, or the whole new log.
struct QueuedStep {
    fs::path path;
    bool rewrite = false;
    std::string text;
};

struct EditQueue {
    std::mutex mu;  // held only to add or take steps, never while writing
    std::vector<QueuedStep> steps;
};

EditQueue& edit_queue() {
    static EditQueue queue;
    return queue;
}

void queue_step(QueuedStep step) {
    EditQueue& queue = edit_queue();
    std::lock_guard lock(queue.mu);
    queue.steps.push_back(std::move(step));
}

}  // namespace

std::uint64_t host_hash(std::string_view name) {
    const NormalHost form(name);
    return hash_bytes(form.view());
}

std::vector<std::uint64_t> suffix_hashes(std::string_view name) {
    const NormalHost form(name);
    std::vector<std::uint64_t> out;
    for_each_lookup_suffix(form.view(), [&](std::string_view suffix) {
        out.push_back(hash_bytes(suffix));
        return false;
    });
    return out;
}

std::optional<std::uint64_t> dotted_host_hash(std::string_view name) {
    const NormalHost form(name);
    if (form.view().find('.') == std::string_view::npos) return std::nullopt;
    return hash_bytes(form.view());
}

// ---- Kivset ----

Kivset::Kivset() { take_new_version(); }

Kivset::Kivset(std::vector<std::uint64_t> hashes) : data_(std::move(hashes)) {
    // A written file is already in order: loading then costs one pass.
    if (!std::is_sorted(data_.begin(), data_.end())) std::sort(data_.begin(), data_.end());
    data_.erase(std::unique(data_.begin(), data_.end()), data_.end());
    data_.shrink_to_fit();
    reindex();
    take_new_version();
}

Kivset::Kivset(Kivset&& other) noexcept
    : data_(std::move(other.data_)),
      index_(std::move(other.index_)),
      bucket_bits_(other.bucket_bits_),
      version_(other.version_) {
    other.data_.clear();
    other.reindex();
    other.take_new_version();
}

Kivset& Kivset::operator=(Kivset&& other) noexcept {
    if (this == &other) return *this;
    data_ = std::move(other.data_);
    index_ = std::move(other.index_);
    bucket_bits_ = other.bucket_bits_;
    version_ = other.version_;
    other.data_.clear();
    other.reindex();
    other.take_new_version();
    return *this;
}

void Kivset::take_new_version() { version_ = next_version(); }

void Kivset::reindex() {
    int bits = 0;
    while (bits < MAX_BUCKET_BITS && (std::size_t{1} << bits) * BUCKET_TARGET < data_.size())
        ++bits;
    bucket_bits_ = bits;
    const std::size_t buckets = std::size_t{1} << bits;
    index_.assign(buckets + 1, 0);
    std::size_t at = 0;
    for (std::size_t bucket = 0; bucket < buckets; ++bucket) {
        index_[bucket] = static_cast<std::uint32_t>(at);
        while (at < data_.size() && (bits == 0 || (data_[at] >> (64 - bits)) == bucket)) ++at;
    }
    index_[buckets] = static_cast<std::uint32_t>(data_.size());
}

void Kivset::shift_index(std::uint64_t hash, int delta) {
    const std::size_t first =
        bucket_bits_ == 0 ? 1 : static_cast<std::size_t>(hash >> (64 - bucket_bits_)) + 1;
    for (std::size_t b = first; b < index_.size(); ++b)
        index_[b] = static_cast<std::uint32_t>(index_[b] + delta);
}

std::size_t Kivset::size() const { return data_.size(); }

bool Kivset::contains(std::uint64_t hash) const {
    const std::array<std::uint64_t, 1> key = {hash};
    return any_contained(data_.data(), index_, bucket_bits_, key, 1);
}

bool Kivset::host_blocked(std::string_view name) const {
    const NormalHost form(name);
    const std::string_view host = form.view();
    if (host.empty()) return false;
    LookupMemo& memo = lookup_memo;
    if (memo.version == version_ && std::string_view(memo.host.data(), memo.size) == host)
        return memo.blocked;

    // All suffixes are hashed in one pass of the vector hash; a rare suffix longer than one
    // block goes through the library.
    std::array<std::string_view, MAX_LABELS - 1> suffixes;
    std::size_t count = 0;
    for_each_lookup_suffix(host, [&](std::string_view suffix) {
        suffixes[count++] = suffix;
        return false;
    });
    std::array<std::uint64_t, MAX_LABELS - 1> hashes;
    short_blake2s(suffixes.data(), count, hashes.data());
    for (std::size_t i = 0; i < count; ++i) {
        if (suffixes[i].size() > SHORT_BLAKE2S_MAX_SIZE) hashes[i] = hash_bytes(suffixes[i]);
    }

    const bool blocked = any_contained(data_.data(), index_, bucket_bits_, hashes, count);
    if (host.size() <= memo.host.size()) {
        std::copy(host.begin(), host.end(), memo.host.begin());
        memo.size = host.size();
        memo.blocked = blocked;
        memo.version = version_;
    } else {
        memo.version = 0;
    }
    return blocked;
}

bool Kivset::add(std::uint64_t hash) {
    const auto at = std::lower_bound(data_.begin(), data_.end(), hash);
    if (at != data_.end() && *at == hash) return false;
    const std::size_t position = static_cast<std::size_t>(at - data_.begin());
    // Grow by a little, not by the vector's doubling: a set of 2 million hashes would
    // otherwise take room for 4 million on its first edit.
    if (data_.size() == data_.capacity()) data_.reserve(data_.size() + data_.size() / 256 + 16);
    data_.insert(data_.begin() + static_cast<std::ptrdiff_t>(position), hash);
    shift_index(hash, +1);
    take_new_version();
    return true;
}

bool Kivset::add_host(std::string_view name) {
    const auto hash = dotted_host_hash(name);
    return hash ? add(*hash) : false;
}

bool Kivset::remove(std::uint64_t hash) {
    const auto at = std::lower_bound(data_.begin(), data_.end(), hash);
    if (at == data_.end() || *at != hash) return false;
    data_.erase(at);
    shift_index(hash, -1);
    take_new_version();
    return true;
}

bool Kivset::remove_host(std::string_view name) {
    const auto hash = dotted_host_hash(name);
    return hash ? remove(*hash) : false;
}

std::vector<std::uint64_t> Kivset::hashes() const { return data_; }

std::string Kivset::to_bytes() const {
    std::string out;
    out.reserve(KIVSET_HEADER_SIZE + 8 * data_.size());
    out += KIVSET_MAGIC;
    put_le(out, static_cast<std::uint32_t>(data_.size()), 4);
    for (const std::uint64_t value : data_) put_le(out, value, 8);
    return out;
}

KivsetRead Kivset::from_bytes(std::string_view bytes) {
    if (bytes.size() < KIVSET_HEADER_SIZE || bytes.substr(0, KIVSET_MAGIC.size()) != KIVSET_MAGIC)
        return {std::nullopt, std::string(KIVSET_BAD_MAGIC)};
    const std::uint64_t count = get_le(bytes, KIVSET_MAGIC.size(), 4);
    const std::uint64_t available = (bytes.size() - KIVSET_HEADER_SIZE) / 8;
    if (available < count) return {std::nullopt, std::string(KIVSET_TRUNCATED)};
    std::vector<std::uint64_t> values;
    values.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i)
        values.push_back(get_le(bytes, KIVSET_HEADER_SIZE + 8 * static_cast<std::size_t>(i), 8));
    // Cannot differ once the length check passed; kept so a reader change cannot slip through.
    if (values.size() != count) return {std::nullopt, std::string(KIVSET_COUNT_MISMATCH)};
    return {Kivset(std::move(values)), {}};
}

Status Kivset::save(const fs::path& path) const {
    if (Status folder = make_parent_folder(path); !folder.ok()) return folder;
    return write_file_atomic(path, to_bytes());
}

Status Kivset::save() const { return save(compact_path()); }

// ---- files ----

fs::path compact_path() { return core::data_dir() / "compact.kivset"; }

fs::path seed_path() {
    const fs::path in_data = core::data_dir() / "seed.kivset";
    const fs::path candidates[] = {in_data, core::resource_root() / "data" / "seed.kivset",
                                   core::resource_root() / "seed.kivset"};
    for (const fs::path& candidate : candidates) {
        std::error_code ec;
        if (fs::exists(candidate, ec)) return candidate;
    }
    return in_data;
}

fs::path edit_log_path() { return core::data_dir() / "kivset_edits.log"; }

std::optional<Kivset> load_bytes(const fs::path& path) {
    const auto bytes = read_file(path);
    if (!bytes) return std::nullopt;
    KivsetRead read = Kivset::from_bytes(*bytes);
    if (!read.set) {
        log::get("kivset")->warn("corrupt kivset at {}. Ignoring", path.string());
        return std::nullopt;
    }
    return std::move(read.set);
}

std::optional<Kivset> load_saved() {
    std::optional<Kivset> set = load_bytes(compact_path());
    if (!set) set = load_bytes(seed_path());
    return set;
}

Kivset load_best() {
    Kivset set = load_saved().value_or(Kivset());
    replay_edit_log(set);
    return set;
}

void replay_edit_log(Kivset& set, const fs::path& path) {
    std::optional<std::string> text;
    {
        std::lock_guard lock(edit_log_mutex());
        text = read_file(path);
    }
    if (!text) return;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = trim_view(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.empty()) continue;
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) continue;  // no host
        const std::string_view op = line.substr(0, space);
        const std::string host = normalize_host(line.substr(space + 1));
        if (host.empty()) continue;
        if (op == "+")
            set.add_host(host);
        else if (op == "-")
            set.remove_host(host);
    }
}

void replay_edit_log(Kivset& set) { replay_edit_log(set, edit_log_path()); }

Status append_edit(char op, std::string_view name, const fs::path& path) {
    const Result<std::string> line = edit_line(op, name);
    if (!line.ok()) return line.status;
    std::lock_guard lock(edit_log_mutex());
    return append_line_locked(path, line.value);
}

Status append_edit(char op, std::string_view name) {
    return append_edit(op, name, edit_log_path());
}

Status truncate_edit_log(const fs::path& path) {
    std::lock_guard lock(edit_log_mutex());
    return rewrite_log_locked(path, {});
}

Status truncate_edit_log() { return truncate_edit_log(edit_log_path()); }

Status queue_edit(char op, std::string_view name) {
    Result<std::string> line = edit_line(op, name);
    if (line.ok()) queue_step({edit_log_path(), false, std::move(line.value)});
    return line.status;
}

void queue_edit_log_rewrite(const std::vector<std::pair<char, std::string>>& edits) {
    std::string text;
    for (const auto& [op, name] : edits) {
        // A bad edit never entered the log; it stays out of the rewrite too.
        if (Result<std::string> line = edit_line(op, name); line.ok()) text += line.value;
    }
    queue_step({edit_log_path(), true, std::move(text)});
}

void write_queued_edits() {
    // The log's lock is held from taking the steps until they are written, so a later writer
    // cannot overtake, and returns only after the steps queued before it are on disk.
    std::lock_guard lock(edit_log_mutex());
    std::vector<QueuedStep> steps;
    {
        EditQueue& queue = edit_queue();
        std::lock_guard taken(queue.mu);
        steps.swap(queue.steps);
    }
    for (const QueuedStep& step : steps) {
        if (step.rewrite) {
            const Status written = rewrite_log_locked(step.path, step.text);
            if (!written.ok())
                log::get("kivset")->debug("edit log not rewritten: {}", written.detail);
        } else if (const Status appended = append_line_locked(step.path, step.text);
                   !appended.ok()) {
            log::get("kivset")->debug("kivset edit not logged: {}", appended.detail);
        }
    }
}

}  // namespace kiv::trackers
