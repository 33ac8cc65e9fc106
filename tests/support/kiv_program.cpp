/*
 * Builds a private folder with the program and its settings, and starts the program from there.
 * start_kiv chooses the dashboard port first, because the settings file must name it before the
 * start. It then waits for the line that says the program runs, and only after that reads the
 * bound ports and the API token and sets up the client.
 */
#include "support/kiv_program.h"

#include <system_error>

#include <gtest/gtest.h>

#include "core/persist/secret_box.h"
#include "core/trackers/instance/listen_ports.h"
#include "platform/atomic_file.h"
#include "platform/port_probe.h"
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
    // A second call under the same scratch folder keeps the program already placed and only
    // replaces the settings.
    if (!fs::exists(program, ec)) {
        fs::create_hard_link(binary, program, ec);
        if (ec && !fs::copy_file(binary, program, ec)) {  // another file system
            ADD_FAILURE() << "could not place the program in " << folder << ": " << ec.message();
            return {};
        }
    }
    std::string settings = with_spread_ports(settings_yaml);
    // This is a plain text search, so "testing:" anywhere in the settings keeps the offline part
    // from being added.
    if (settings.find("testing:") == std::string::npos) settings += OFFLINE_FEEDS_YAML;
    if (!write_file_atomic(folder / "config" / "settings.yaml", settings).ok()) {
        ADD_FAILURE() << "could not write the settings file in " << folder;
        return {};
    }
    return program;
}

bool place_shipped_pages(const fs::path& program) {
    const fs::path pages = fs::path(KIV_BINARY).parent_path() / "dashboard" / "static";
    std::error_code copied;
    fs::create_directories(program.parent_path() / "dashboard", copied);
    // fs::copy sets `copied` anew, so a folder that could not be made above shows up as a failure
    // of the copy.
    fs::copy(pages, program.parent_path() / "dashboard" / "static", fs::copy_options::recursive,
             copied);
    if (copied) ADD_FAILURE() << "could not place " << pages << ": " << copied.message();
    return !copied;
}

std::optional<StartedKiv> start_kiv(std::string_view more_yaml, ProgramOptions options) {
    StartedKiv kiv;
    kiv.api_port = platform::system_port(platform::PortProtocol::tcp);
    if (kiv.api_port <= 0) {
        ADD_FAILURE() << "no free port for the dashboard";
        return std::nullopt;
    }
    const fs::path program =
        program_with_settings("dashboard_port: " + std::to_string(kiv.api_port) +
                              "\n"
                              "block_page_port: 0\n"
                              "upstream_doh: \"https://127.0.0.1:9/dns-query\"\n"
                              "upstream_doh_fallbacks: [\"https://127.0.0.1:9/dns-query\"]\n" +
                              std::string(more_yaml));
    if (program.empty()) return std::nullopt;
    kiv.program =
        std::make_unique<Program>(program, std::vector<std::string>{}, std::move(options));
    if (!kiv.program->read_until("Kiv is running.")) {
        ADD_FAILURE() << "kiv did not start: " << kiv.program->output();
        // Leaving here also destroys the Program object that `kiv` owns.
        return std::nullopt;
    }
    const Json bound = trackers::load_bind_state();
    // A port missing from the stored state stays 0, which is not treated as a failed start.
    kiv.dns_port = bound.value("dns_port", 0);
    kiv.proxy_port = bound.value("proxy_port", 0);
    kiv.api = std::make_unique<ApiClient>(kiv.api_port);
    // If the token cannot be read, the header is sent empty, and the trouble shows in the test's
    // requests rather than here.
    kiv.api->set_header("X-Kiv-Token", persist::read_api_token().value_or(""));
    kiv.api->set_header("Origin", "http://127.0.0.1:" + std::to_string(kiv.api_port));
    return kiv;
}

}  // namespace kiv::test
