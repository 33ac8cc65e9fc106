#include "core/trackers/lists/memory_file.h"

namespace kiv::trackers {

MemoryText MemoryFile::stamp(std::string text) {
    return {stamped_.fetch_add(1, std::memory_order_relaxed) + 1, std::move(text)};
}

Status MemoryFile::write(const std::filesystem::path& path, const MemoryText& text) {
    std::lock_guard lock(write_mu_);
    if (text.number <= written_) return {};
    // Counted as written even when the write fails: an older text must not replace the file
    // either way, and the next change writes the whole state again.
    written_ = text.number;
    if (!make_private_dirs(path.parent_path()))
        return Status::failure(ErrorCode::cant_write,
                               "could not create " + path.parent_path().string());
    return write_file_atomic(path, text.text);
}

}  // namespace kiv::trackers
