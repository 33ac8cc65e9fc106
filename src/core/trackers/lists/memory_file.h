// The writer of one memory file (the cloak or the attack memory), which a change rewrites whole
// after its change lock is released. Two changes may then reach the disk in either order, so
// each text carries a number taken under the change lock, in change order; the writer drops a
// text older than one it has already written, and the file always ends with the latest state.
// Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/atomic_file.h"

namespace kiv::trackers {

// The whole text of the file as one change left it.
struct MemoryText {
    std::uint64_t number = 0;
    std::string text;
};

class MemoryFile {
public:
    // The caller holds its change lock, so the numbers follow the order of the changes.
    MemoryText stamp(std::string text);

    // Writes the text through a temporary sibling, making the folder, unless a later text was
    // already written (then nothing is done and the answer is ok). The caller holds no lock.
    Status write(const std::filesystem::path& path, const MemoryText& text);

private:
    std::atomic<std::uint64_t> stamped_{0};
    std::mutex write_mu_;        // held across a write, so a check and its write are one step
    std::uint64_t written_ = 0;  // guarded by write_mu_
};

}  // namespace kiv::trackers
