#include "support/kiv_program.h"

#include <system_error>

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "support/offline_feeds.h"
#include "support/spread_ports.h"
#include "support/test_data.h"

namespace kiv::test {
namespace fs = std::filesystem;

fs::path program_with_settings(std::string_view settings_yaml) {
    const fs::path folder = scratch_dir() / "program";
    const fs::path binary = fs::path(KIV_BINARY);
    const fs::path program = folder / binary.filename();
    if (!make_private_dirs(folder / "config")) {
        ADD_FAILURE() << "could not make " << folder;
        return {};
    }
    std::error_code ec;
    if (!fs::exists(program, ec)) {
        fs::create_hard_link(binary, program, ec);
        if (ec && !fs::copy_file(binary, program, ec)) {  // another file system
            ADD_FAILURE() << "could not place the program in " << folder << ": " << ec.message();
            return {};
        }
    }
    std::string settings = with_spread_ports(settings_yaml);
    if (settings.find("testing:") == std::string::npos) settings += OFFLINE_FEEDS_YAML;
    if (!write_file_atomic(folder / "config" / "settings.yaml", settings).ok()) {
        ADD_FAILURE() << "could not write the settings file in " << folder;
        return {};
    }
    return program;
}

}  // namespace kiv::test
