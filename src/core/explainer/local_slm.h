// The optional local language model runner: it rewords facts Kiv already holds into two short
// plain sentences by running a command-line completion tool as a child process, and gives the
// cleaned text or nothing. It never decides anything and never sees a page.
//
// Off unless the settings name both the tool and the model file by absolute path; nothing is
// searched for and nothing is downloaded. Both files, and every folder above them, must be
// changeable by nobody but this account or the administrator (platform::trusted_file). The
// tool runs with a minimal environment, and whatever it leaves running ends with it. An
// in-process runtime is not part of this build, so `llama_cpp` and `loaded` stay false.
//
// Any thread. One lock serialises the tool runs: a second caller waits, up to the time-out,
// while the first one's run goes on. Never call it from the engine loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/settings/settings.h"

namespace kiv::explainer {

inline constexpr std::string_view MODEL_NAME = "Tiny-LLM Q8_0 (~14.5 MB)";
inline constexpr int DEFAULT_MAX_TOKENS = 48;
// Smaller files are not a model but a stub or a failed copy.
inline constexpr std::uintmax_t MIN_MODEL_BYTES = 1'000'000;

struct LocalModelOptions {
    core::LocalModelFiles files;
    std::chrono::milliseconds timeout{8000};  // then the tool and all it started are killed
};

struct ModelStatus {
    std::string model_name;
    std::string model_path;  // empty while none is set
    bool model_present = false;
    double model_size_mb = 0.0;
    bool llama_cpp = false;
    std::optional<std::string> llama_cli;  // the tool's path once accepted
    bool loaded = false;
    std::optional<std::string> load_error;
    std::string download_url, runtime_url;  // always empty: nothing is fetched
    bool experimental = true;
    bool auto_download = false;
    std::vector<std::string> resource_notes;
    Json to_json() const;
};

class LocalModel {
public:
    explicit LocalModel(LocalModelOptions options);
    LocalModel(const LocalModel&) = delete;
    LocalModel& operator=(const LocalModel&) = delete;

    // The model file, read afresh on every call: set, trusted and larger than MIN_MODEL_BYTES.
    bool model_present();
    // Its size in MiB, rounded to one decimal; 0.0 when there is no such file.
    double model_size_mb() const;
    // The tool, checked on the first call only; the answer, a refusal too, holds for the life
    // of this runner, so a tool set up later is seen after a restart.
    std::optional<std::filesystem::path> find_llama_bin();
    ModelStatus status();
    // The tool's cleaned answer when it is usable (model_answer.h), else none; the caller then
    // uses its own fixed wording.
    std::optional<std::string> generate(std::string_view prompt,
                                        int max_tokens = DEFAULT_MAX_TOKENS);

private:
    std::optional<std::filesystem::path> trusted_model();
    std::optional<std::string> complete_with_tool(std::string_view prompt, int max_tokens);
    std::optional<std::string> load_error() const;
    void set_load_error(std::string text);

    const LocalModelOptions options_;
    std::once_flag tool_checked_;
    std::optional<std::filesystem::path> tool_;  // written only inside tool_checked_
    std::mutex run_lock_;                        // held for each tool run
    mutable std::mutex error_lock_;
    std::optional<std::string> load_error_;  // the last runner failure; guarded by error_lock_
};

// The process's runner, made from the settings at the first call and kept until the process
// ends; later calls get the same one whatever settings they pass.
LocalModel& shared_local_model(const core::EngineConfig& config);

}  // namespace kiv::explainer
