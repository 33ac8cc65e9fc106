// The compact host set: every blocked host kept only as a 64-bit hash in one sorted array,
// loaded from `compact.kivset` (or the shipped `seed.kivset`) and brought up to date by the
// edit log `kivset_edits.log`. A `Kivset` is a plain value without a lock: its const
// operations may run on any number of threads at once while no thread changes it, so a set
// is changed only while one owner holds it and is then published read-only (the list manager
// shares `shared_ptr<const Kivset>` and replaces it whole). The module operations below touch
// only files and may run on any thread; the caller owns every set they return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/atomic_file.h"

namespace kiv::trackers {

// File form, all integers little-endian: magic "KIVSET01", u32 count N, N u64 hashes ascending.
inline constexpr std::string_view KIVSET_MAGIC = "KIVSET01";
inline constexpr std::size_t KIVSET_HEADER_SIZE = 12;

// A name is looked up through at most its last MAX_LABELS labels.
inline constexpr std::size_t MAX_LABELS = 8;

// Format errors of `Kivset::from_bytes`, word for word.
inline constexpr std::string_view KIVSET_BAD_MAGIC = "bad kivset magic";
inline constexpr std::string_view KIVSET_TRUNCATED = "truncated kivset";
inline constexpr std::string_view KIVSET_COUNT_MISMATCH = "kivset count mismatch";

// BLAKE2s at an 8-byte digest length of the name's `NormalHost` form (trimmed, lower-case,
// end dots removed; a name with non-ASCII bytes first becomes its IDNA A-label, and only when
// that fails are the non-ASCII bytes dropped), read as a little-endian u64. Allocates nothing
// for ASCII names of up to 256 bytes.
std::uint64_t host_hash(std::string_view name);

// The hashes that `host_blocked` asks for a name, longest suffix first: the name itself and
// each parent down to its last two labels, within its last MAX_LABELS labels. A name that is
// empty or has no dot has none.
std::vector<std::uint64_t> suffix_hashes(std::string_view name);

// The hash of a name when it has the dot a listed name needs, else nullopt.
std::optional<std::uint64_t> dotted_host_hash(std::string_view name);

struct KivsetRead;

class Kivset {
public:
    Kivset();
    // Sorts the hashes and drops repeats.
    explicit Kivset(std::vector<std::uint64_t> hashes);

    Kivset(const Kivset& other) = default;
    // A moved-from set is empty and usable.
    Kivset(Kivset&& other) noexcept;
    Kivset& operator=(const Kivset& other) = default;
    Kivset& operator=(Kivset&& other) noexcept;
    ~Kivset() = default;

    std::size_t size() const;
    bool empty() const { return size() == 0; }

    bool contains(std::uint64_t hash) const;

    // Whether the name or any parent of it (see `suffix_hashes`) is in the set. Repeated asks
    // of one thread for the same name and set are answered from that thread's one-entry memo.
    // No lock and no heap allocation for ASCII names of up to 256 bytes; a non-ASCII name is
    // converted to its A-label first.
    bool host_blocked(std::string_view name) const;

    // Insert in order; true when the hash was not there yet. `add_host` ignores (false) a name
    // that is empty or has no dot.
    bool add(std::uint64_t hash);
    bool add_host(std::string_view name);

    // Delete when present; true when something was deleted. `remove_host` ignores (false) a
    // name that is empty or has no dot.
    bool remove(std::uint64_t hash);
    bool remove_host(std::string_view name);

    // A copy of the hashes, ascending.
    std::vector<std::uint64_t> hashes() const;

    // The bytes of the file form.
    std::string to_bytes() const;
    // Unsorted or repeated values in the bytes still give a sorted unique set; bytes after
    // the N hashes are ignored.
    static KivsetRead from_bytes(std::string_view bytes);

    // Writes the file form through a temporary sibling and one rename, making the folders.
    Status save(const std::filesystem::path& path) const;
    Status save() const;

private:
    void reindex();
    void shift_index(std::uint64_t hash, int delta);
    // Every change takes a new version, so a memo made for one version never answers for
    // other contents; a copy keeps its source's version, since it holds the same hashes.
    void take_new_version();

    std::vector<std::uint64_t> data_;  // ascending, unique

    // Where each run of values sharing their top bucket_bits_ bits begins in data_ (one entry
    // per bucket and a last one holding the size): about 64 values a bucket, so the index costs
    // 1/16 byte a name.
    std::vector<std::uint32_t> index_{0, 0};
    int bucket_bits_ = 0;
    std::uint64_t version_ = 0;
};

// What `Kivset::from_bytes` gives: the set, or one of the three format errors above.
struct KivsetRead {
    std::optional<Kivset> set;
    std::string error;
};

// DATA/compact.kivset: the compiled set.
std::filesystem::path compact_path();
// The first of DATA/seed.kivset, RESOURCES/data/seed.kivset and RESOURCES/seed.kivset that
// exists, else DATA/seed.kivset.
std::filesystem::path seed_path();
// DATA/kivset_edits.log: "+ host" / "- host" lines written since the last full build.
std::filesystem::path edit_log_path();

// The set in a file, or nullopt. A read failure is silent; a format error logs
// "corrupt kivset at <path>. Ignoring".
std::optional<Kivset> load_bytes(const std::filesystem::path& path);

// `compact.kivset`, else the seed file, else nullopt; no edits replayed.
std::optional<Kivset> load_saved();

// `compact.kivset`, else the seed file, else an empty set; the edit log replayed onto it.
Kivset load_best();

// Applies the edit log at `path` to the set, line by line in file order; a missing or
// unreadable log changes nothing, a bad line is skipped.
void replay_edit_log(Kivset& set, const std::filesystem::path& path);
void replay_edit_log(Kivset& set);

// Appends "<op> <host>\n" to the edit log and forces it to disk, now. `op` is '+' or '-'. A
// name that is empty, or that holds white space or control characters inside, writes nothing
// and fails (invalid_parameter); so does a failure to open, write or flush the log.
Status append_edit(char op, std::string_view name);
Status append_edit(char op, std::string_view name, const std::filesystem::path& path);

// Empties the edit log (after a full build has been saved).
Status truncate_edit_log();
Status truncate_edit_log(const std::filesystem::path& path);

// The edit log as written by a holder of a change lock (the list manager), who must not write
// files while it holds that lock yet must keep the log in the order of its changes. Under the
// lock it queues the edits, in change order, into one process-wide queue; once the lock is
// released it writes the queue. A writer takes the queue whole and writes it before the next
// writer may start, so lines reach the file in queue order whichever thread writes them, and a
// writer returns only when everything queued before it is on disk. Any thread.

// Queues one "<op> <host>" line for the edit log; fails, queuing nothing, as `append_edit`
// does for a bad edit.
Status queue_edit(char op, std::string_view name);
// Queues a rewrite of the whole edit log as these edits (after a full build was saved: the
// edits it does not hold).
void queue_edit_log_rewrite(const std::vector<std::pair<char, std::string>>& edits);
// Writes every queued step in queue order; a failed step is logged and the next one written.
void write_queued_edits();

// Writes the queued edits when it leaves scope. Declared before a change lock's guard, it
// runs once that lock is released, on every return path.
class QueuedEditsWriter {
public:
    QueuedEditsWriter() = default;
    QueuedEditsWriter(const QueuedEditsWriter&) = delete;
    QueuedEditsWriter& operator=(const QueuedEditsWriter&) = delete;
    ~QueuedEditsWriter() { write_queued_edits(); }
};

// A set holding the hash of every dotted name given (any range of string-like names).
template <class Names>
Kivset build_from_hosts(const Names& names) {
    std::vector<std::uint64_t> hashes;
    if constexpr (requires { names.size(); }) hashes.reserve(names.size());
    for (const auto& name : names) {
        if (const auto hash = dotted_host_hash(std::string_view(name))) hashes.push_back(*hash);
    }
    return Kivset(std::move(hashes));
}

// Build-time only (producing the shipped seed): builds a set from the names and writes it.
template <class Names>
Status write_seed_from_hosts(const Names& names, const std::filesystem::path& path) {
    return build_from_hosts(names).save(path);
}
template <class Names>
Status write_seed_from_hosts(const Names& names) {
    return write_seed_from_hosts(names, seed_path());
}

}  // namespace kiv::trackers
