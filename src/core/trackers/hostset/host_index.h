// The immutable host sets of the list manager. `HostIndex` files up to a few million names,
// each with a few kind bits, as one text arena and one open-addressing table of 8-byte slots;
// `HostMap` holds the small collections (rules, approvals, memories) as a sorted array. Both
// are built whole, never changed afterwards, and read from any thread without a lock. Look-ups
// take the key of `host_key` (computed once per suffix) and allocate nothing.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/trackers/verdict/host_match.h"

namespace kiv::trackers {

// Kind bits of an index entry.
inline constexpr std::uint8_t KIND_TRACKER = 1;
inline constexpr std::uint8_t KIND_AD = 2;
inline constexpr std::uint8_t KIND_MALWARE = 4;
inline constexpr std::uint8_t KIND_MINER = 8;
// Kinds of the small collections, filed in an index of their own.
inline constexpr std::uint8_t KIND_APPROVED = 16;
inline constexpr std::uint8_t KIND_CUSTOM = 32;
inline constexpr std::uint8_t KIND_CLOAK = 64;
inline constexpr std::uint8_t KIND_ATTACK = 128;

class HostIndex {
public:
    // Names longer than this are not filed (no host name is).
    static constexpr std::size_t MAX_NAME = 255;

    class Builder {
    public:
        void reserve(std::size_t names, std::size_t text_bytes);
        // Files `name` (normal form) with `kinds`; a name filed before gains the bits.
        void add(std::string_view name, std::uint8_t kinds);
        HostIndex build() &&;

    private:
        void grow();
        std::string arena_;
        std::vector<std::uint64_t> slots_;
        std::vector<std::uint64_t> keys_;
        std::size_t used_ = 0;
    };

    HostIndex() = default;

    // The kind bits of `name` (0 when absent); `key` is `host_key(name)`.
    std::uint8_t find(std::string_view name, std::uint64_t key) const {
        if (slots_.empty()) return 0;
        const std::size_t mask = slots_.size() - 1;
        const std::uint32_t tag = static_cast<std::uint32_t>(key >> 32);
        for (std::size_t i = key & mask;; i = (i + 1) & mask) {
            const std::uint64_t slot = slots_[i];
            if (slot == 0) return 0;
            if (static_cast<std::uint32_t>(slot >> 32) != tag) continue;
            const std::size_t at = static_cast<std::uint32_t>(slot) - 1;
            const auto size = static_cast<unsigned char>(arena_[at]);
            if (size == name.size() &&
                std::memcmp(arena_.data() + at + 2, name.data(), size) == 0) {
                return static_cast<std::uint8_t>(arena_[at + 1]);
            }
        }
    }
    std::uint8_t find(std::string_view name) const { return find(name, host_key(name)); }

    // Starts loading the slot `find` will read first, so several look-ups can wait on memory
    // at once.
    void prefetch(std::uint64_t key) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[key & (slots_.size() - 1)]);
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Number of entries holding `kind` (one bit).
    std::size_t count(std::uint8_t kind) const;
    // Some entry holds one of `kinds`.
    bool holds(std::uint8_t kinds) const { return (present_ & kinds) != 0; }

    // Calls visit(name, kinds) for each entry in the order the names were first filed; stops
    // when visit returns true.
    template <class Visit>
    void walk(Visit&& visit) const {
        std::size_t at = 0;
        while (at < arena_.size()) {
            const auto size = static_cast<unsigned char>(arena_[at]);
            const auto kinds = static_cast<std::uint8_t>(arena_[at + 1]);
            if (visit(std::string_view(arena_.data() + at + 2, size), kinds)) return;
            at += 2 + size;
        }
    }

    // Heap bytes held.
    std::size_t memory_bytes() const { return arena_.capacity() + slots_.capacity() * 8; }

private:
    std::string arena_;                 // per entry: size byte, kind byte, the name
    std::vector<std::uint64_t> slots_;  // 0 empty, else key tag << 32 | (offset + 1)
    std::size_t size_ = 0;
    std::array<std::size_t, 8> counts_{};
    std::uint8_t present_ = 0;
};

struct NoValue {
    bool operator==(const NoValue&) const = default;
};

// A small immutable map of host names in normal form to values, sorted by key.
template <class Value = NoValue>
class HostMap {
public:
    struct Row {
        std::uint64_t key = 0;
        std::string name;
        Value value{};
    };

    HostMap() = default;
    // Later rows of the same name win.
    explicit HostMap(std::vector<std::pair<std::string, Value>> rows) {
        rows_.reserve(rows.size());
        for (auto& [name, value] : rows) {
            const std::uint64_t key = host_key(name);
            rows_.push_back(Row{key, std::move(name), std::move(value)});
        }
        std::stable_sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) {
            return a.key != b.key ? a.key < b.key : a.name < b.name;
        });
        // Keep the last of equal names (stable sort kept their order).
        std::vector<Row> unique;
        unique.reserve(rows_.size());
        for (auto& row : rows_) {
            if (!unique.empty() && unique.back().key == row.key && unique.back().name == row.name) {
                unique.back() = std::move(row);
            } else {
                unique.push_back(std::move(row));
            }
        }
        rows_ = std::move(unique);
    }

    const Value* find(std::string_view name, std::uint64_t key) const {
        auto it = std::lower_bound(rows_.begin(), rows_.end(), key,
                                   [](const Row& row, std::uint64_t k) { return row.key < k; });
        for (; it != rows_.end() && it->key == key; ++it) {
            if (it->name == name) return &it->value;
        }
        return nullptr;
    }
    const Value* find(std::string_view name) const { return find(name, host_key(name)); }
    bool contains(std::string_view name) const { return find(name) != nullptr; }

    // The first suffix (longest first) of a name that is in the map, or nullptr.
    const Value* match(const HostSuffixes& suffixes) const {
        if (rows_.empty()) return nullptr;
        for (std::size_t i = 0; i < suffixes.size(); ++i) {
            if (const Value* value = find(suffixes.name(i), suffixes.key(i))) return value;
        }
        return nullptr;
    }

    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const std::vector<Row>& rows() const { return rows_; }

    // The names, sorted by text.
    std::vector<std::string> sorted_names() const {
        std::vector<std::string> names;
        names.reserve(rows_.size());
        for (const Row& row : rows_) names.push_back(row.name);
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::vector<Row> rows_;
};

using HostSet = HostMap<NoValue>;

}  // namespace kiv::trackers
