#include "core/trackers/hostset/kivset.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <blake2.h>
#include <fcntl.h>
#include <unistd.h>

#include "common/host_name.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/settings/folders.h"
#include "core/trackers/hostset/short_blake2s.h"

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

std::string os_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// One process-wide lock for the edit log, so an append and a truncation in this process never
// interleave. Another process (the compile child) may still empty the log between two appends.
std::mutex& edit_log_mutex() {
    static std::mutex mu;
    return mu;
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

Kivset::Kivset(std::vector<std::uint64_t> hashes) : data_(std::move(hashes)) {
    // A written file is already in order: loading then costs one pass.
    if (!std::is_sorted(data_.begin(), data_.end())) std::sort(data_.begin(), data_.end());
    data_.erase(std::unique(data_.begin(), data_.end()), data_.end());
    data_.shrink_to_fit();
    reindex_locked();
}

Kivset::Kivset(const Kivset& other) {
    std::lock_guard lock(other.mu_);
    data_ = other.data_;
    index_ = other.index_;
    bucket_bits_ = other.bucket_bits_;
}

Kivset::Kivset(Kivset&& other) noexcept {
    std::lock_guard lock(other.mu_);
    data_ = std::move(other.data_);
    other.data_.clear();
    other.reindex_locked();
    other.forget_memo_locked();
    reindex_locked();
}

Kivset& Kivset::operator=(const Kivset& other) {
    if (this == &other) return *this;
    std::scoped_lock lock(mu_, other.mu_);
    data_ = other.data_;
    index_ = other.index_;
    bucket_bits_ = other.bucket_bits_;
    forget_memo_locked();
    return *this;
}

Kivset& Kivset::operator=(Kivset&& other) noexcept {
    if (this == &other) return *this;
    std::scoped_lock lock(mu_, other.mu_);
    data_ = std::move(other.data_);
    other.data_.clear();
    reindex_locked();
    other.reindex_locked();
    forget_memo_locked();
    other.forget_memo_locked();
    return *this;
}

void Kivset::reindex_locked() {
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

void Kivset::shift_index_locked(std::uint64_t hash, int delta) {
    const std::size_t first =
        bucket_bits_ == 0 ? 1 : static_cast<std::size_t>(hash >> (64 - bucket_bits_)) + 1;
    for (std::size_t b = first; b < index_.size(); ++b)
        index_[b] = static_cast<std::uint32_t>(index_[b] + delta);
}

std::size_t Kivset::size() const {
    std::lock_guard lock(mu_);
    return data_.size();
}

bool Kivset::contains_locked(std::uint64_t hash) const {
    const std::array<std::uint64_t, 1> key = {hash};
    return any_contained(data_.data(), index_, bucket_bits_, key, 1);
}

void Kivset::forget_memo_locked() const {
    hit_valid_ = false;
    hit_size_ = 0;
}

bool Kivset::contains(std::uint64_t hash) const {
    std::lock_guard lock(mu_);
    return contains_locked(hash);
}

bool Kivset::host_blocked(std::string_view name) const {
    const NormalHost form(name);
    const std::string_view host = form.view();
    if (host.empty()) return false;
    {
        std::lock_guard lock(mu_);
        if (hit_valid_ && std::string_view(hit_host_.data(), hit_size_) == host)
            return hit_blocked_;
    }

    // Hashing needs no lock; the set may change meanwhile, and the answer is then the one of
    // the set as it stands when searched.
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

    std::lock_guard lock(mu_);
    const bool blocked = any_contained(data_.data(), index_, bucket_bits_, hashes, count);
    if (host.size() <= hit_host_.size()) {
        std::copy(host.begin(), host.end(), hit_host_.begin());
        hit_size_ = host.size();
        hit_blocked_ = blocked;
        hit_valid_ = true;
    } else {
        forget_memo_locked();
    }
    return blocked;
}

bool Kivset::add(std::uint64_t hash) {
    std::lock_guard lock(mu_);
    const auto at = std::lower_bound(data_.begin(), data_.end(), hash);
    if (at != data_.end() && *at == hash) return false;
    const std::size_t position = static_cast<std::size_t>(at - data_.begin());
    // Grow by a little, not by the vector's doubling: a set of 2 million hashes would
    // otherwise take room for 4 million on its first edit.
    if (data_.size() == data_.capacity()) data_.reserve(data_.size() + data_.size() / 256 + 16);
    data_.insert(data_.begin() + static_cast<std::ptrdiff_t>(position), hash);
    shift_index_locked(hash, +1);
    forget_memo_locked();
    return true;
}

bool Kivset::add_host(std::string_view name) {
    const auto hash = dotted_host_hash(name);
    return hash ? add(*hash) : false;
}

bool Kivset::remove(std::uint64_t hash) {
    std::lock_guard lock(mu_);
    const auto at = std::lower_bound(data_.begin(), data_.end(), hash);
    if (at == data_.end() || *at != hash) return false;
    data_.erase(at);
    shift_index_locked(hash, -1);
    forget_memo_locked();
    return true;
}

bool Kivset::remove_host(std::string_view name) {
    const auto hash = dotted_host_hash(name);
    return hash ? remove(*hash) : false;
}

std::vector<std::uint64_t> Kivset::hashes() const {
    std::lock_guard lock(mu_);
    return data_;
}

std::string Kivset::to_bytes() const {
    std::lock_guard lock(mu_);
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
    const fs::path parent = path.parent_path();
    if (!parent.empty() && !make_private_dirs(parent))
        return Status::failure(ErrorCode::cant_write, "could not create " + parent.string());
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

Kivset load_best() {
    std::optional<Kivset> set = load_bytes(compact_path());
    if (!set) set = load_bytes(seed_path());
    if (!set) set.emplace();
    replay_edit_log(*set);
    return std::move(*set);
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
    if (op != '+' && op != '-')
        return Status::failure(ErrorCode::invalid_parameter, "unknown edit");
    const std::string host = normalize_host(name);
    if (host.empty()) return Status::failure(ErrorCode::invalid_parameter, "empty host");
    // One edit is one line: a name with a line break or a blank inside could smuggle in a
    // second edit.
    for (const char c : host) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return Status::failure(ErrorCode::invalid_parameter, "bad host");
    }
    std::string line;
    line.reserve(host.size() + 3);
    line += op;
    line += ' ';
    line += host;
    line += '\n';

    std::lock_guard lock(edit_log_mutex());
    const fs::path parent = path.parent_path();
    if (!parent.empty() && !make_private_dirs(parent))
        return Status::failure(ErrorCode::cant_write, "could not create " + parent.string());
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return Status::failure(ErrorCode::cant_write, os_error("open"));
    std::string_view pending = line;
    while (!pending.empty()) {
        const ssize_t n = ::write(fd, pending.data(), pending.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            Status failed = Status::failure(ErrorCode::cant_write, os_error("write"));
            ::close(fd);
            return failed;
        }
        pending.remove_prefix(static_cast<std::size_t>(n));
    }
    ::fsync(fd);  // a failed fsync is ignored: the line is written, only its durability is less
    ::close(fd);
    return {};
}

Status append_edit(char op, std::string_view name) {
    return append_edit(op, name, edit_log_path());
}

Status truncate_edit_log(const fs::path& path) {
    std::lock_guard lock(edit_log_mutex());
    const fs::path parent = path.parent_path();
    if (!parent.empty() && !make_private_dirs(parent))
        return Status::failure(ErrorCode::cant_write, "could not create " + parent.string());
    return write_file_atomic(path, {});
}

Status truncate_edit_log() { return truncate_edit_log(edit_log_path()); }

}  // namespace kiv::trackers
