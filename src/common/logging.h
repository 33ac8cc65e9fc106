// Named loggers on standard output in the line form
// "2026-12-21 10:00:00,123 [INFO] kiv: message". Main logger "kiv", one per module elsewhere.
// Safe from any thread. Never pass a token, code, cookie, key or contact to a logger.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

namespace kiv::log {

enum class Level { debug, info, warning, error };

// The logger of that name, made on first use at the level the current rules give it.
std::shared_ptr<spdlog::logger> get(std::string_view name);

// Sets the root level and the loggers that do not follow it; applies to loggers made earlier.
void set_levels(Level root, std::map<std::string, Level> fixed = {});

// "DEBUG", "INFO", "WARNING" (or "WARN"), "ERROR" in any case; nullopt for other words.
std::optional<Level> parse_level(std::string_view word);

// Adds an output beside standard output, in the same line form (tests read lines through it).
void add_sink(std::shared_ptr<spdlog::sinks::sink> sink);
void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink);

}  // namespace kiv::log
