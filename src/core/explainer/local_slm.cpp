/*
 * Runs a command-line model tool on a prompt and gives back its cleaned text, or nothing on any
 * failure. A run first needs the tool, checked once and remembered, and the model file, checked
 * again each time; the child process then works under limits on time, memory, file size and
 * output. Its output is made valid UTF-8, cleaned against the prompt and tested for use before it
 * is returned. Status calls use the same checks, and a lock separate from the run lock guards the
 * last error, so reading that error never waits for a running tool.
 */
#include "core/explainer/local_slm.h"

#include <cmath>
#include <system_error>

#include "common/logging.h"
#include "common/text.h"
#include "core/explainer/model_answer.h"
#include "platform/child_process.h"
#include "platform/file_access.h"

namespace kiv::explainer {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t MAX_ERROR_CHARACTERS = 240;
// 64 KiB of output, then below 4 GiB of memory and 16 MiB per written file, all handed to the
// child's limits.
constexpr std::size_t MAX_TOOL_OUTPUT = 64 * 1024;
// Used both for the tool's thread argument and for its processor-time limit, so changing it keeps
// the two in step.
constexpr std::uint64_t TOOL_THREADS = 2;
constexpr std::uint64_t TOOL_MEMORY_BYTES = 4ull << 30;
constexpr std::uint64_t TOOL_FILE_BYTES = 16ull << 20;

const std::vector<std::string>& resource_notes() {
    static const std::vector<std::string> notes = {
        "CPU only", "Context 128-256 tokens", "2 threads",
        "Falls back to privacy guide if output is unclear",
        "Product path does not auto-download model weights"};
    return notes;
}

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

platform::RunOptions tool_run_options(const fs::path& tool, std::chrono::milliseconds timeout) {
    platform::RunOptions run;
    run.timeout = timeout;
    run.working_dir = tool.parent_path();
    run.max_output = MAX_TOOL_OUTPUT;
    // Keeps the tool's diagnostics out of the text that may become the answer.
    run.separate_error = true;
    // Two busy threads use processor time twice as fast as the clock runs.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(timeout).count();
    // Rounded up to whole seconds, with one to spare: a time-out of 8000 ms gives 2 * 8 + 1 = 17
    // seconds, and 8001 ms gives 19.
    run.limits.cpu_seconds = TOOL_THREADS * static_cast<std::uint64_t>(seconds) + 1;
    run.limits.memory_bytes = TOOL_MEMORY_BYTES;
    run.limits.file_bytes = TOOL_FILE_BYTES;
    run.limits.core_dumps = false;
    // Nothing it starts outlives the answer, and none of Kiv's own settings or secrets in the
    // environment reach it.
    run.end_leftovers = true;
    run.minimal_environment = true;
    return run;
}

}  // namespace

Json ModelStatus::to_json() const {
    return Json{{"model_name", model_name},
                {"model_path", model_path},
                {"model_present", model_present},
                {"model_size_mb", model_size_mb},
                {"llama_cpp", llama_cpp},
                {"llama_cli", text_or_null(llama_cli)},
                {"loaded", loaded},
                {"load_error", text_or_null(load_error)},
                {"download_url", download_url},
                {"runtime_url", runtime_url},
                {"experimental", experimental},
                {"auto_download", auto_download},
                {"resource_notes", resource_notes}};
}

LocalModel::LocalModel(LocalModelOptions options) : options_(std::move(options)) {}

// Gives the path to use, or nothing when the file is unset, missing, refused or too small. Only a
// refusal is recorded as an error.
std::optional<fs::path> LocalModel::trusted_model() {
    const fs::path& model = options_.files.model;
    if (model.empty()) return std::nullopt;
    const auto trusted = platform::trusted_file(model);
    if (!trusted.ok()) {
        // A missing model is an ordinary state for an optional feature, so it leaves the load
        // error alone.
        if (trusted.status.code != ErrorCode::file_not_found)
            set_load_error("model file refused: " + model.string() + ": " + trusted.status.detail);
        return std::nullopt;
    }
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(trusted.value, ec);
    // The limit itself is too small: exactly 1,000,000 bytes is turned down.
    if (ec || size <= MIN_MODEL_BYTES) return std::nullopt;
    return trusted.value;
}

bool LocalModel::model_present() { return trusted_model().has_value(); }

// Looks only at the size, not at trust, so the status can show a size for a file that
// model_present() turns down.
double LocalModel::model_size_mb() const {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(options_.files.model, ec);
    if (options_.files.model.empty() || ec) return 0.0;
    // Halves round to even, as the status has always shown them.
    return std::nearbyint(static_cast<double>(size) / 1048576.0 * 10.0) / 10.0;
}

std::optional<fs::path> LocalModel::find_llama_bin() {
    // Callers arriving together wait for the one check, which also makes the unlocked read of
    // tool_ below sound. An unset tool returns early without an error.
    std::call_once(tool_checked_, [this] {
        const fs::path& tool = options_.files.tool;
        if (tool.empty()) return;
        const auto trusted = platform::trusted_file(tool);
        if (!trusted.ok()) {
            // Uses the general status text when the check gave no detail, so the message does not
            // end without a reason.
            const std::string why =
                trusted.status.detail.empty() ? trusted.status.text() : trusted.status.detail;
            set_load_error("llama runtime refused: " + tool.string() + ": " + why);
            log::get("explainer.slm")->warn("llama runtime refused: {}: {}", tool.string(), why);
            return;
        }
        tool_ = trusted.value;
    });
    return tool_;
}

ModelStatus LocalModel::status() {
    ModelStatus out;
    out.model_name = MODEL_NAME;
    out.model_path = options_.files.model.string();
    out.model_present = model_present();
    out.model_size_mb = model_size_mb();
    if (const auto tool = find_llama_bin()) out.llama_cli = tool->string();
    // Read after the model and tool checks above, because either may have just recorded the
    // refusal that this status should show.
    out.load_error = load_error();
    out.resource_notes = resource_notes();
    return out;
}

std::optional<std::string> LocalModel::generate(std::string_view prompt, int max_tokens) {
    // The in-process runtime would be tried first; without it the tool is the only one.
    std::optional<std::string> answer = complete_with_tool(prompt, max_tokens);
    // Text that came back but is not usable is treated like no answer, so callers have one case to
    // handle.
    if (usable_answer(answer)) return answer;
    return std::nullopt;
}

std::optional<std::string> LocalModel::complete_with_tool(std::string_view prompt, int max_tokens) {
    const auto tool = find_llama_bin();
    if (!tool) return std::nullopt;
    // Checked just before each run, so a model file replaced since the last call is judged again.
    const auto model = trusted_model();
    if (!model) return std::nullopt;
    // The prompt is one argument, line feeds and all; no shell ever reads it.
    const std::vector<std::string> argv = {tool->string(),
                                           "-m",
                                           model->string(),
                                           "-p",
                                           std::string(prompt),
                                           "-n",
                                           std::to_string(max_tokens),
                                           "-t",
                                           std::to_string(TOOL_THREADS),
                                           "-c",
                                           "128",
                                           "--temp",
                                           "0.1",
                                           "-ngl",
                                           "0",
                                           "--simple-io"};
    platform::RunResult result;
    {
        // Held for the run alone. The tool's time-out starts after the lock is taken, so time
        // spent waiting here does not shorten the run.
        std::lock_guard lock(run_lock_);
        result = platform::run(argv, tool_run_options(*tool, options_.timeout));
    }
    // A failed start or a time-out is only logged; it does not change the load error that the
    // status shows.
    if (!result.started || result.timed_out) {
        log::get("explainer.slm")->warn("llama runtime generation failed: {}", result.error);
        return std::nullopt;
    }
    // The tool's bytes are shown and served as JSON, so they must be text.
    const std::string output = to_valid_utf8(trim(result.output));
    // A non-zero exit is an error only when nothing was printed; if there is output, it goes on to
    // be cleaned and judged like any other.
    if (result.exit_code != 0 && output.empty()) {
        std::string error =
            utf8_prefix(to_valid_utf8(trim(result.error_output)), MAX_ERROR_CHARACTERS);
        // With nothing on the error stream the exit code stands in, as in "llama exited 1".
        set_load_error(error.empty() ? "llama exited " + std::to_string(result.exit_code)
                                     : std::move(error));
        return std::nullopt;
    }
    return clean_answer(output, prompt);
}

std::optional<std::string> LocalModel::load_error() const {
    // Returns a copy made under the lock, so the caller's text cannot change when another thread
    // records a new failure.
    std::lock_guard lock(error_lock_);
    return load_error_;
}

void LocalModel::set_load_error(std::string text) {
    std::lock_guard lock(error_lock_);
    load_error_ = std::move(text);
}

LocalModel& shared_local_model(const core::EngineConfig& config) {
    // Never destroyed: a dashboard thread may still ask it while the process exits.
    static LocalModel& model = *new LocalModel({config.settings.local_model});
    return model;
}

}  // namespace kiv::explainer
