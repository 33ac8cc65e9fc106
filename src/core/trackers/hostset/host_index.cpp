/*
 * Builds the index from an arena that takes each new name once and a hash table whose slots point
 * into it. add() probes for the name, then merges kind bits or appends an entry. keys_ runs in
 * arena order, so a table can be rebuilt by walking both together, without hashing again. build()
 * uses up the builder and lays out a table for the final count.
 */
#include "core/trackers/hostset/host_index.h"

#include <bit>

namespace kiv::trackers {
namespace {

// The table is never fuller than 5/8, so every probe sequence ends at an empty slot quickly.
std::size_t slots_for(std::size_t names) {
    // 1000 names give 1000 + 500 + 125 + 16 = 1641, rounded up to 2048 slots. The power of two
    // lets a mask pick the slot.
    const std::size_t wanted = names + names / 2 + names / 8 + 16;
    return std::bit_ceil(wanted);
}

// Takes the first empty slot without comparing names, so the name must not be filed yet and a slot
// must be free.
void place(std::vector<std::uint64_t>& slots, std::uint64_t key, std::size_t offset) {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = key & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    // offset + 1 keeps the first entry from looking empty when its tag is 0; it must fit in 32
    // bits.
    slots[i] = (key >> 32) << 32 | static_cast<std::uint64_t>(offset + 1);
}

int kind_index(std::uint8_t kind) {
    // 4 gives 2; 0 and mixed bits such as 5 give -1, which count() answers with 0.
    return kind != 0 && (kind & (kind - 1)) == 0 ? std::countr_zero(kind) : -1;
}

}  // namespace

void HostIndex::Builder::reserve(std::size_t names, std::size_t text_bytes) {
    arena_.reserve(text_bytes + 2 * names);
    keys_.reserve(names);
    if (slots_for(names) > slots_.size()) {
        slots_.assign(slots_for(names), 0);
        for (std::size_t i = 0, at = 0; i < keys_.size(); ++i) {
            place(slots_, keys_[i], at);
            at += 2 + static_cast<unsigned char>(arena_[at]);
        }
    }
}

void HostIndex::Builder::grow() {
    slots_.assign(slots_.empty() ? 1024 : slots_.size() * 2, 0);
    std::size_t at = 0;
    for (const std::uint64_t key : keys_) {
        place(slots_, key, at);
        at += 2 + static_cast<unsigned char>(arena_[at]);
    }
}

void HostIndex::Builder::add(std::string_view name, std::uint8_t kinds) {
    if (name.empty() || name.size() > MAX_NAME || kinds == 0) return;
    // Must precede the probe, since the first call creates the 1024 slots the mask needs. That
    // table doubles at the 641st name.
    if ((used_ + 1) * 8 > slots_.size() * 5) grow();
    const std::uint64_t key = host_key(name);
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t tag = static_cast<std::uint32_t>(key >> 32);
    std::size_t i = key & mask;
    for (; slots_[i] != 0; i = (i + 1) & mask) {
        // Different names can share a tag, so a match still needs the size and bytes compared.
        if (static_cast<std::uint32_t>(slots_[i] >> 32) != tag) continue;
        const std::size_t at = static_cast<std::uint32_t>(slots_[i]) - 1;
        const auto size = static_cast<unsigned char>(arena_[at]);
        if (size == name.size() && std::memcmp(arena_.data() + at + 2, name.data(), size) == 0) {
            arena_[at + 1] = static_cast<char>(static_cast<std::uint8_t>(arena_[at + 1]) | kinds);
            return;
        }
    }
    const std::size_t at = arena_.size();
    arena_.push_back(static_cast<char>(name.size()));
    arena_.push_back(static_cast<char>(kinds));
    arena_.append(name);
    slots_[i] = static_cast<std::uint64_t>(tag) << 32 | static_cast<std::uint64_t>(at + 1);
    keys_.push_back(key);
    ++used_;
}

HostIndex HostIndex::Builder::build() && {
    HostIndex index;
    index.size_ = used_;
    arena_.shrink_to_fit();
    index.arena_ = std::move(arena_);
    // A table sized for the final count (the growing one may be twice as large).
    index.slots_.assign(slots_for(used_), 0);
    std::size_t at = 0;
    for (const std::uint64_t key : keys_) {
        place(index.slots_, key, at);
        const auto kinds = static_cast<std::uint8_t>(index.arena_[at + 1]);
        index.present_ |= kinds;
        for (int bit = 0; bit < 8; ++bit) {
            if (kinds & (1u << bit)) ++index.counts_[bit];
        }
        at += 2 + static_cast<unsigned char>(index.arena_[at]);
    }
    slots_ = {};
    keys_ = {};
    used_ = 0;
    return index;
}

std::size_t HostIndex::count(std::uint8_t kind) const {
    const int i = kind_index(kind);
    return i < 0 ? 0 : counts_[i];
}

}  // namespace kiv::trackers
