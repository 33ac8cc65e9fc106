/*
 * Writes a runnable shell script and a model file of a chosen length into one scratch folder, and
 * reads back what the script noted about its run.
 */
#include "support/fake_model_tool.h"

#include <fstream>
#include <sstream>

#include "support/test_data.h"

namespace kiv::test {
namespace fs = std::filesystem;

FakeModelTool make_fake_model_tool(std::string_view name, std::string_view body,
                                   std::uintmax_t model_bytes) {
    const fs::path folder = scratch_dir() / name;
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0755));
    FakeModelTool fake{folder / "llama-cli", folder / "tiny-llm-q8_0.gguf", folder / "run.txt"};
    {
        // The inner scope closes the script before it can be run: Linux refuses to execute a file
        // still open for writing.
        std::ofstream script(fake.tool);
        // The first redirect truncates the record and pwd appends, so a second run replaces the
        // first.
        script << "#!/bin/sh\n"
               << "printf '%s\\n' \"$@\" > '" << fake.record.string() << "'\n"
               << "pwd -P >> '" << fake.record.string() << "'\n"
               << body << "\n";
    }
    fs::permissions(fake.tool, fs::perms(0755));
    std::ofstream(fake.model).close();
    fs::resize_file(fake.model, model_bytes);  // sparse: no blocks written
    fs::permissions(fake.model, fs::perms(0644));
    return fake;
}

std::string recorded_run(const FakeModelTool& fake) {
    std::ifstream in(fake.record);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace kiv::test
