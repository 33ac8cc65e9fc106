// The layout memory: fingerprints of pages that were held as scam kits, kept 30 days in
// DATA/kit_layouts.json, so the same kit served from a new host is known at once. The file is
// one JSON object of hash to expiry (Unix seconds), read at the first use and rewritten whole
// through a temporary sibling at every change. Any thread: one mutex guards the memory and its
// write, so two writers never lose each other's entries.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kiv::moment::layout_memory {

inline constexpr double DEFAULT_SECONDS = 2592000;  // 30 days
inline constexpr double MIN_SECONDS = 60;
// Kits come one pause at a time; the bound only keeps a forged file from filling memory.
inline constexpr std::size_t ENTRIES_MAX = 4000;

std::filesystem::path file_path();

// Keeps the trimmed hash for max(60, seconds) from now and rewrites the file; an empty hash
// changes and writes nothing. The write's failure comes back; the memory keeps the hash.
Status remember(std::string_view hash, double seconds = DEFAULT_SECONDS);

// The trimmed hash is remembered and has not expired.
bool known(std::string_view hash);

std::set<std::string> known_set();

// The trimmed hash, else the layout hash of `html` when one is given, remembered for 30 days;
// the hash remembered, empty when none.
std::string note_kit_warn(std::string_view hash = {}, std::string_view html = {});

}  // namespace kiv::moment::layout_memory
