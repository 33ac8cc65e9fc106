// The real `kiv` program run by a test: Program (child_process.h) starts it, and a private
// program folder lets a test give it a settings file of its own.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "support/api_client.h"
#include "support/child_process.h"

namespace kiv::test {

// A program folder of its own under the scratch folder: the `kiv` binary (hard-linked, or
// copied on another file system) with `settings_yaml` as the config/settings.yaml beside it,
// kept off the internet (offline_feeds.h) unless it has a `testing:` key of its own and with
// this process's listen ports (spread_ports.h).
// Gives the program's path, or an empty one (and a test failure) when it cannot be made.
std::filesystem::path program_with_settings(std::string_view settings_yaml);

// Copies the pages as the build ships them beside `program`, for a test that opens them in a
// browser; false (and a test failure) when they cannot be placed.
bool place_shipped_pages(const std::filesystem::path& program);

// The real program running on a dashboard port of its own, its upstream a dead loopback port,
// once it says it is running; `api` sends the API token and an allowed origin.
struct StartedKiv {
    std::unique_ptr<Program> program;
    std::unique_ptr<ApiClient> api;
    int api_port = 0;
    int dns_port = 0;
    int proxy_port = 0;
};

// `more_yaml` is added to the settings. Empty (and a test failure) when it does not start.
std::optional<StartedKiv> start_kiv(std::string_view more_yaml = {}, ProgramOptions options = {});

}  // namespace kiv::test
