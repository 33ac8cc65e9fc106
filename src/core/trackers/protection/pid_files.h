// The process id files of the fail-open guards in DATA/runtime: kiv_engine.pid names the engine,
// kiv_proxy_watch.pid the watch. Each holds "<id> <start time>\n", so a reader can tell the
// process it names from a stranger that got the id later. Any thread, any process; every write
// replaces the whole file.
#pragma once

#include <filesystem>
#include <optional>

#include "common/result.h"
#include "platform/process_identity.h"

namespace kiv::trackers {

std::filesystem::path engine_pid_file();
std::filesystem::path watch_pid_file();

// `file` is one of the two above; a link in place of DATA/runtime is replaced, never followed.
Status write_pid_file(const std::filesystem::path& file, const platform::ProcessRecord& process);

// The process the file names while it is still running and is this program: same id, same start
// time, same executable as this process. A file that is missing, damaged or holds an id of 0 or
// less names nobody.
std::optional<platform::ProcessRecord> live_kiv_process(const std::filesystem::path& file);

}  // namespace kiv::trackers
