// Appends that survive a crash: the bytes are written whole at the end of the file and forced to
// disk before the call returns, for logs that are replayed line by line after a restart. Any
// thread; the caller orders appends to one file (each call is one write, so concurrent lines do
// not tear on a local disk, but their order is the order the calls reach the system).
//
// Fault name: durable_append.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace kiv::platform {

// Appends `bytes` to the file at `path`, creating it owner-only (0600) when missing; the folder
// must exist. Ok only once the bytes are on disk: a failed open, write or flush is the status.
Status append_durably(const std::filesystem::path& path, std::string_view bytes);

}  // namespace kiv::platform
