// The record of tool runs and the answers tests set: the same on every backend.
#include "platform/tool_recorder.h"

#include <map>

#include "common/guarded.h"
#include "common/text.h"

namespace kiv::platform::tools {
namespace {

struct Record {
    std::vector<std::vector<std::string>> runs;
    std::map<std::string, ToolAnswer, std::less<>> answers;
    bool standing_in = false;
};

// Built on first use, so it is ready even for a caller that runs during static initialisation.
Guarded<Record>& record() {
    static Guarded<Record> instance;
    return instance;
}

}  // namespace

std::optional<std::string> windows_tool(std::string_view program) {
    const std::size_t slash = program.find_last_of("/\\");
    std::string name =
        to_lower_ascii(slash == std::string_view::npos ? program : program.substr(slash + 1));
    // A path ending in "\NETSH.EXE" has become "netsh.exe" by now and is cut to "netsh"; a bare
    // ".exe" is left as it is.
    if (name.size() > 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
    for (const char* tool : {"schtasks", "netsh", "icacls", "powershell"}) {
        if (name == tool) return name;
    }
    return std::nullopt;
}

// The vector is copied while the temporary lock is still held, so later runs do not change what
// the caller got.
std::vector<std::vector<std::string>> recorded_runs() { return record().lock()->runs; }

void set_answer(std::string_view tool, ToolAnswer answer) {
    const std::string name = to_lower_ascii(tool);
    auto r = record().lock();
    if (answer) {
        r->answers.insert_or_assign(name, std::move(answer));
    } else if (auto it = r->answers.find(name); it != r->answers.end()) {
        r->answers.erase(it);
    }
}

void stand_in_for_the_tools() { record().lock()->standing_in = true; }

// `tool` must be in lower case, as windows_tool returns it: set_answer stores its keys that way
// and the look-up here does not convert.
std::optional<ToolReply> record_run(const std::string& tool, const std::vector<std::string>& argv) {
    ToolAnswer custom;
    bool standing_in = false;
    {
        auto r = record().lock();
        // Recorded before an answer is chosen, so runs that go on to the real tool are in the
        // record too.
        r->runs.push_back(argv);
        // Copied out, so a set_answer on another thread cannot destroy the function while it runs.
        if (auto it = r->answers.find(tool); it != r->answers.end()) custom = it->second;
        standing_in = r->standing_in;
    }
    // Answers run outside the lock, so one may read the record itself.
    if (custom) return custom(argv);
    if (standing_in) return built_in_answer(tool, argv);
    return std::nullopt;
}

}  // namespace kiv::platform::tools
