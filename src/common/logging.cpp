/*
 * Builds named loggers that all write through one shared fan-out sink, so an output added later
 * reaches loggers that already exist. A logger is made on its first request, given its level from
 * the current rules and cached under its name. A change of rules is stored for future loggers and
 * also pushed to the cached ones. Each output gets its own formatter from one factory, which keeps
 * the line form the same on all of them.
 */
#include "common/logging.h"

#include <mutex>

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "common/text.h"

namespace kiv::log {
namespace {

// The level words of the line form; spdlog's own are lower case.
class LevelWord final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        const std::string_view word = word_for(msg.level);
        dest.append(word.data(), word.data() + word.size());
    }
    // spdlog clones a formatter when it needs another copy, custom flags included. This one has no
    // state, so a new instance does as well.
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelWord>();
    }

private:
    static std::string_view word_for(spdlog::level::level_enum level) {
        switch (level) {
            case spdlog::level::trace:
            case spdlog::level::debug:
                return "DEBUG";
            case spdlog::level::info:
                return "INFO";
            case spdlog::level::warn:
                return "WARNING";
            case spdlog::level::err:
                return "ERROR";
            // Takes spdlog's critical level, which the Level enum here cannot ask for but a direct
            // call on the logger can.
            default:
                return "CRITICAL";
        }
    }
};

std::unique_ptr<spdlog::formatter> line_formatter() {
    // One line end on every system, so a log (and what reads it back) is the same everywhere.
    auto formatter =
        std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\n");
    // The flag must be registered before the pattern is set: set_pattern compiles the text at
    // once, and "%*" would not be known to it yet.
    formatter->add_flag<LevelWord>('*').set_pattern("%Y-%m-%d %H:%M:%S,%e [%*] %n: %v");
    return formatter;
}

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
        case Level::debug:
            return spdlog::level::debug;
        case Level::info:
            return spdlog::level::info;
        case Level::warning:
            return spdlog::level::warn;
        case Level::error:
            return spdlog::level::err;
    }
    // Reached only by a value outside the four enumerators.
    return spdlog::level::info;
}

// The mutex guards loggers, root and fixed. The sink pointer is not replaced after construction
// and dist_sink_mt has its own lock, so sinks are added and removed without this mutex.
struct Registry {
    std::mutex mutex;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> sink;
    // std::less<> allows a look-up by string_view without building a string first.
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
    Level root = Level::info;
    // May name loggers that do not exist yet; the entry takes effect when they are made.
    std::map<std::string, Level> fixed;

    Registry() : sink(std::make_shared<spdlog::sinks::dist_sink_mt>()) {
        auto out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
        out->set_formatter(line_formatter());
        sink->add_sink(out);
    }

    Level level_for(const std::string& name) const {
        auto it = fixed.find(name);
        return it == fixed.end() ? root : it->second;
    }
};

Registry& registry() {
    static Registry* instance = new Registry();  // never destroyed: loggers may log during exit
    return *instance;
}

}  // namespace

std::shared_ptr<spdlog::logger> get(std::string_view name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.loggers.find(name);
    if (it != r.loggers.end()) return it->second;
    auto logger = std::make_shared<spdlog::logger>(std::string(name), r.sink);
    // The level is set before the logger enters the map and under the same lock, so a concurrent
    // set_levels either came first and is read here, or finds the logger in its loop.
    logger->set_level(to_spdlog(r.level_for(logger->name())));
    // Trace is the lowest level, so every written line is flushed at once.
    logger->flush_on(spdlog::level::trace);
    r.loggers.emplace(std::string(name), logger);
    return logger;
}

void set_levels(Level root, std::map<std::string, Level> fixed) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.root = root;
    r.fixed = std::move(fixed);
    // Names absent from the new map fall back to root. With "a" fixed at debug,
    // set_levels(Level::warning) moves "a" to warning too.
    for (auto& [name, logger] : r.loggers) logger->set_level(to_spdlog(r.level_for(name)));
}

std::optional<Level> parse_level(std::string_view word) {
    const std::string upper = to_upper_ascii(trim_view(word));
    if (upper == "DEBUG") return Level::debug;
    if (upper == "INFO") return Level::info;
    if (upper == "WARNING" || upper == "WARN") return Level::warning;
    if (upper == "ERROR") return Level::error;
    return std::nullopt;
}

void add_sink(std::shared_ptr<spdlog::sinks::sink> sink) {
    // Done before the sink joins, so no line can reach it in another form.
    sink->set_formatter(line_formatter());
    registry().sink->add_sink(std::move(sink));
}

void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink) {
    registry().sink->remove_sink(sink);
}

}  // namespace kiv::log
