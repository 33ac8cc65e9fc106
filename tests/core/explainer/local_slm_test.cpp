// The local model runner with a real child process: a fake tool script on configured paths.
#include "core/explainer/local_slm.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/fake_model_tool.h"
#include "support/log_capture.h"
#include "support/test_data.h"

namespace kiv::explainer {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Points a model at one fake's tool and model file and leaves the remaining options, such as the
// time-out, at their defaults.
LocalModelOptions options_for(const test::FakeModelTool& fake) { return {{fake.tool, fake.model}}; }

// Two sentences a model might well write.
constexpr std::string_view SENTENCES =
    "Google tracked your ad clicks. Kiv stopped that on this PC.";

TEST(LocalModel, NothingConfiguredIsOffAndSaysSo) {
    LocalModel model({});
    // The raw strings use the delimiter j because the model name contains a bracket followed by a
    // quote, which would end a plain raw string early. Comparing the dumped text pins the key
    // order and the nulls as well as the values.
    const std::string expected =
        R"j({"model_name":"Tiny-LLM Q8_0 (~14.5 MB)","model_path":"","model_present":false,)j"
        R"j("model_size_mb":0.0,"llama_cpp":false,"llama_cli":null,"loaded":false,)j"
        R"j("load_error":null,"download_url":"","runtime_url":"","experimental":true,)j"
        R"j("auto_download":false,"resource_notes":["CPU only","Context 128-256 tokens",)j"
        R"j("2 threads","Falls back to privacy guide if output is unclear",)j"
        R"j("Product path does not auto-download model weights"]})j";
    EXPECT_EQ(model.status().to_json().dump(), expected);
    EXPECT_EQ(model.generate("Answer:"), std::nullopt);
}

// Sizes are in units of 1,048,576 bytes, rounded to one decimal: 14,500,000 bytes give 13.83 and
// so 13.8. Presence is decided on the byte count, so 1,000,000 and 1,000,001 bytes both show as
// 1.0 while only the second counts as present.
TEST(LocalModel, ModelFileSizeAndPresence) {
    struct Case {
        std::uintmax_t bytes;
        bool present;
        double size_mb;
    };
    const Case cases[] = {
        {15'204'352, true, 14.5}, {14'500'000, true, 13.8}, {1'000'000, false, 1.0},
        {1'000'001, true, 1.0},   {0, false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The byte count is part of the name, which gives each case files of its own.
        const auto fake =
            test::make_fake_model_tool("size-" + std::to_string(c.bytes), "exit 0", c.bytes);
        LocalModel model(options_for(fake));
        const ModelStatus status = model.status();
        EXPECT_EQ(status.model_present, c.present);
        EXPECT_EQ(status.model_size_mb, c.size_mb);
        EXPECT_EQ(status.model_path, fake.model.string());
        EXPECT_EQ(status.llama_cli, fake.tool.string());
    }
    // Paths that do not exist are an ordinary state: the size reads as 0.0 and no tool is
    // reported, without an exception.
    LocalModel missing(LocalModelOptions{{"/no/such/llama-cli", "/no/such/model.gguf"}});
    EXPECT_FALSE(missing.model_present());
    EXPECT_EQ(missing.model_size_mb(), 0.0);
    EXPECT_EQ(missing.status().llama_cli, std::nullopt);
}

// A program or model that another user could replace must not be run. Write access for the group
// or for others on the file is enough to refuse it, and so is an open folder, since files in it
// can be swapped whatever their own modes are.
TEST(LocalModel, RefusesFilesOthersCouldChange) {
    struct Case {
        const char* name;
        fs::perms tool_mode, model_mode, folder_mode;
        bool tool_found, model_present;
        // A part of the message only; the full text may hold more, such as a path.
        const char* load_error;
    };
    // Each row opens up one thing and keeps the other two strict, so the refusal has a single
    // cause. The open folder holds both the tool and the model, which is why both are refused
    // there.
    const Case cases[] = {
        {"group-writable-tool", fs::perms(0775), fs::perms(0644), fs::perms(0755), false, true,
         "file writable by others"},
        {"world-writable-model", fs::perms(0755), fs::perms(0666), fs::perms(0755), true, false,
         "model file refused"},
        {"open-folder", fs::perms(0755), fs::perms(0644), fs::perms(0777), false, false,
         "folder writable by others"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fake = test::make_fake_model_tool(c.name, "exit 0");
        // The modes are set after the files exist, because a mode given at creation would be cut
        // down by the process's umask.
        fs::permissions(fake.tool, c.tool_mode);
        fs::permissions(fake.model, c.model_mode);
        fs::permissions(fake.tool.parent_path(), c.folder_mode);
        // The capture starts before the model is made, so a refusal is caught whether it is logged
        // on construction or at the first lookup.
        test::LogCapture logs;
        LocalModel model(options_for(fake));
        const ModelStatus status = model.status();
        EXPECT_EQ(status.llama_cli.has_value(), c.tool_found);
        EXPECT_EQ(status.model_present, c.model_present);
        ASSERT_TRUE(status.load_error.has_value());
        EXPECT_NE(status.load_error->find(c.load_error), std::string::npos) << *status.load_error;
        // One refused file is enough: in the second case the tool is accepted, but with its model
        // refused it must still not start.
        EXPECT_EQ(model.generate("Answer:"), std::nullopt);
        EXPECT_EQ(test::recorded_run(fake), "");  // never run
        if (!c.tool_found) {
            EXPECT_NE(logs.text().find("[WARNING] explainer.slm: llama runtime refused: " +
                                       fake.tool.string()),
                      std::string::npos)
                << logs.text();
        }
    }
}

// A tool named through a link is judged and run as the file the link leads to, and every
// folder above either counts.
TEST(LocalModel, TheToolsLinkAndEveryFolderAboveItCount) {
    // This tool and its folder keep strict modes, so a refusal in a case that links here can come
    // only from where the link lies.
    const auto kept = test::make_fake_model_tool("kept", "printf 'Kiv stopped the tracker call.'");
    const auto open_above = test::make_fake_model_tool("open-above/inner", "exit 0");
    // Only the outer folder is opened; the inner one that holds the tool stays strict, so a check
    // of the direct parent alone would miss it.
    fs::permissions(test::scratch_dir() / "open-above", fs::perms(0777));
    // Makes a link named llama-cli in a folder of its own, gives that folder the wanted mode and
    // returns the link's path. The folder matters because whoever can write to it can point the
    // link at another program.
    const auto link_in = [](const char* folder, fs::perms mode, const fs::path& target) {
        const fs::path link = test::scratch_dir() / folder / "llama-cli";
        fs::create_directories(link.parent_path());
        fs::create_symlink(target, link);
        fs::permissions(link.parent_path(), mode);
        return link;
    };
    struct Case {
        const char* what;
        fs::path tool;
        const char* refusal;  // nullptr: the tool runs
    };
    // Building the table also creates the links on disk, so kept and open_above must exist before
    // it.
    const Case cases[] = {
        {"a link in a trusted folder", link_in("links", fs::perms(0755), kept.tool), nullptr},
        {"a link in a world-writable folder", link_in("open-links", fs::perms(0777), kept.tool),
         "folder writable by others"},
        {"a tool under a world-writable grandparent", open_above.tool,
         "folder above it writable by others"},
        {"a link to a tool under a world-writable grandparent",
         link_in("links-to-open", fs::perms(0755), open_above.tool),
         "folder above it writable by others"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case does run the tool. Without this removal its record would still be there
        // and make later cases look like runs; removing a record that does not exist is not an
        // error.
        fs::remove(kept.record);
        // The model file is the accepted one in each case, so only the tool's path can cause a
        // refusal.
        LocalModel model(LocalModelOptions{{c.tool, kept.model}});
        const ModelStatus status = model.status();
        if (c.refusal == nullptr) {
            // The status names the resolved file and not the link, so what was checked and what is
            // run are the same path.
            EXPECT_EQ(status.llama_cli, fs::canonical(kept.tool).string());
            EXPECT_EQ(model.generate("Answer:"), "Kiv stopped the tracker call.");
            EXPECT_NE(test::recorded_run(kept), "");
        } else {
            EXPECT_EQ(status.llama_cli, std::nullopt);
            ASSERT_TRUE(status.load_error.has_value());
            EXPECT_NE(status.load_error->find(c.refusal), std::string::npos) << *status.load_error;
            EXPECT_EQ(model.generate("Answer:"), std::nullopt);
            EXPECT_EQ(test::recorded_run(kept), "");
            // The link's target must not have run either, so both records are checked.
            EXPECT_EQ(test::recorded_run(open_above), "");
        }
    }
}

TEST(LocalModel, WhatTheToolLeavesRunningEndsWithIt) {
    const fs::path ids = test::scratch_dir() / "ids";
    // The background sleep inherits the script's output and could hold it open for 600 seconds. An
    // answer that waited for that output to close would come far too late.
    const auto fake = test::make_fake_model_tool(
        "leaves", "sleep 600 & echo $! > '" + ids.string() +
                      "'; printf 'Kiv stopped the tracker call on this PC.'");
    LocalModel model(options_for(fake));
    EXPECT_EQ(model.generate("Answer:"), "Kiv stopped the tracker call on this PC.");
    // The id stays 0 if the file is missing or empty, and the assertion then stops the test before
    // an id that names no helper is looked up.
    int helper = 0;
    std::ifstream(ids) >> helper;
    ASSERT_GT(helper, 0);
    EXPECT_TRUE(test::process_ends(helper));  // killed with the tool's group; init reaps it
}

TEST(LocalModel, TheToolSeesOnlyAMinimalEnvironment) {
    // The test process's own variables are there to be kept from the tool.
    ASSERT_NE(std::getenv("KIV_DATA"), nullptr);
    const fs::path seen = test::scratch_dir() / "seen-environment";
    // The script writes its environment to a file and then prints a usable answer, so a normal
    // result shows that the tool also works with so few variables.
    const auto fake = test::make_fake_model_tool(
        "environment",
        "env > '" + seen.string() + "'; printf 'Kiv stopped the tracker call on this PC.'");
    LocalModel model(options_for(fake));
    EXPECT_EQ(model.generate("Answer:"), "Kiv stopped the tracker call on this PC.");
    std::ifstream lines(seen);
    std::map<std::string, std::string> variables;
    for (std::string line; std::getline(lines, line);) {
        // Splitting at the first equals sign keeps any later ones in the value; a line without one
        // is skipped.
        const auto equals = line.find('=');
        if (equals != std::string::npos)
            variables[line.substr(0, equals)] = line.substr(equals + 1);
    }
    // PWD is the shell's own.
    const std::set<std::string> allowed = {"PATH", "HOME", "LANG", "PWD"};
    // Checking against a list of permitted names also catches a variable nobody thought of, which
    // a list of forbidden names would miss.
    for (const auto& [name, value] : variables) {
        EXPECT_TRUE(allowed.contains(name)) << name << "=" << value;
    }
    for (const char* name : {"PATH", "HOME", "LANG"}) {
        SCOPED_TRACE(name);
        const char* own = std::getenv(name);
        // A variable the test process lacks must be absent for the tool too, not passed on as an
        // empty string.
        if (own == nullptr) {
            EXPECT_FALSE(variables.contains(name));
        } else {
            // Indexing the map adds an empty entry when the name is missing, so a variable that
            // was not passed on shows up here as a mismatch with its real value.
            EXPECT_EQ(variables[name], own);
        }
    }
}

TEST(LocalModel, RunsTheToolWithItsArgumentsInItsFolderAndCleansTheAnswer) {
    // The tool echoes the whole prompt, as some builds do, before its answer.
    const auto fake = test::make_fake_model_tool(
        "echo",
        "printf '%s\\n\\n  Google tracked your ad clicks.\\nKiv stopped that on this PC.\\n' "
        "\"$4\"");
    LocalModel model(options_for(fake));
    const std::string prompt = "Explain this.\nDomain: a.example\nAnswer:";
    // The echoed prompt is cut from the front, the outer spaces are trimmed and the line break
    // between the sentences becomes one space. The 96 is the token limit and reappears after -n
    // below.
    EXPECT_EQ(model.generate(prompt, 96), SENTENCES);
    // The record holds one argument per line and then the working folder. The prompt has three
    // lines of its own and fills three lines of the record, which shows that it was passed as a
    // single argument and not split.
    EXPECT_EQ(test::recorded_run(fake),
              "-m\n" + fake.model.string() + "\n-p\n" + prompt +
                  "\n-n\n96\n-t\n2\n-c\n128\n--temp\n0.1\n-ngl\n0\n--simple-io\n" +
                  fake.tool.parent_path().string() + "\n");
    EXPECT_EQ(model.status().load_error, std::nullopt);
}

// Output from a small model is often noise, so it has to pass several checks before it is used.
// Each rejected text breaks one of them, and nullopt then tells the caller to keep its guide text.
TEST(LocalModel, OnlyUsableAnswersComeBack) {
    const std::string long_answer(400, 'a');
    struct Case {
        const char* name;
        std::string printed;
        // False by default, so only a row that is accepted has to say so.
        bool usable = false;
    };
    // The first two rows mark the limit: 24 characters pass and 23 do not. The later rows are
    // longer than that, so their length is not too small; "few letters", for instance, has 31
    // characters but only four letters.
    const Case cases[] = {
        {"twenty-four", "Kiv stopped it on the PC", true},
        {"twenty-three", "Kiv stopped it on a PC."},
        {"pipes", "Kiv | stopped | the tracker | on this PC today."},
        {"markup", "Kiv <b>stopped</b> <i>it</i> on this PC today."},
        {"echo", "Domain: Domain: Domain: tracker.example was stopped."},
        {"loop", "Kiv stopped it!!!!!!! on this PC today, twice."},
        {"few letters", "1234 5678 90 12 34 56 78 ab cd."},
        {"long run", long_answer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fake = test::make_fake_model_tool(std::string("unusable-") + c.name,
                                                     "printf '%s' '" + c.printed + "'");
        LocalModel model(options_for(fake));
        EXPECT_EQ(model.generate("Answer:"),
                  c.usable ? std::optional<std::string>(c.printed) : std::nullopt);
        // The tool did run, so the missing answer comes from the check on its output and not from
        // a refusal to start it.
        EXPECT_NE(test::recorded_run(fake), "");
    }
}

// The stored error comes from standard error, trimmed and cut to 240 characters, or from the exit
// code when nothing was written there. It is stored only when the run gave no answer, so an exit
// code of 1 with usable output leaves it unset.
TEST(LocalModel, FailedRunsRecordTheirErrorAndGiveNothing) {
    struct Case {
        const char* name;
        const char* body;
        std::optional<std::string> answer;
        std::optional<std::string> load_error;
    };
    // In the "long-stderr" row, printf pads a zero to 300 digits, of which 240 are kept.
    const Case cases[] = {
        {"silent-exit", "exit 1", std::nullopt, "llama exited 1"},
        {"stderr-exit", "printf '  cannot load model\\n' >&2; exit 3", std::nullopt,
         "cannot load model"},
        {"long-stderr", "printf '%0300d' 0 >&2; exit 2", std::nullopt, std::string(240, '0')},
        // Output on a failed exit still counts; standard error never joins the answer.
        {"output-exit", "printf 'Kiv stopped the tracker call on this PC.'; echo noise >&2; exit 1",
         "Kiv stopped the tracker call on this PC.", std::nullopt},
        // Bytes that are not UTF-8 reach the answer as replacement characters.
        {"bad-bytes", "printf 'Kiv stopped the tracker call \\377 on this PC.'",
         "Kiv stopped the tracker call \xEF\xBF\xBD on this PC.", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fake = test::make_fake_model_tool(c.name, c.body);
        LocalModel model(options_for(fake));
        EXPECT_EQ(model.generate("Answer:"), c.answer);
        // Read after generate, because the error belongs to the run that has just ended.
        EXPECT_EQ(model.status().load_error, c.load_error);
    }
}

TEST(LocalModel, ATimeOutKillsTheToolAndEverythingItStarted) {
    // The tool notes its own id and a helper's, then blocks until it is killed.
    const fs::path ids = test::scratch_dir() / "ids";
    // With exec the last sleep replaces the shell and keeps its process id, so the id noted from
    // $$ is still that of the tool when the time runs out. $! is the id of the background helper.
    const auto fake = test::make_fake_model_tool(
        "slow", "sleep 600 & echo $$ $! > '" + ids.string() + "'; exec sleep 600");
    LocalModelOptions options = options_for(fake);
    // Long enough for the script to write both ids before it is killed, and far shorter than the
    // 600 seconds it would otherwise block.
    options.timeout = 2000ms;
    LocalModel model(options);
    test::LogCapture logs;
    EXPECT_EQ(model.generate("Answer:"), std::nullopt);
    EXPECT_NE(
        logs.text().find(
            "[WARNING] explainer.slm: llama runtime generation failed: timed out after 2000 ms"),
        std::string::npos)
        << logs.text();
    int tool = 0, helper = 0;
    std::ifstream(ids) >> tool >> helper;
    // Both ids must have been read, or the checks below would say nothing about the real
    // processes.
    ASSERT_GT(tool, 0);
    ASSERT_GT(helper, 0);
    // The tool is a direct child, so it must be gone by the time generate returns. The helper is
    // not, and its end may come slightly later, so that check waits.
    EXPECT_FALSE(test::process_running(tool));  // killed and reaped
    EXPECT_TRUE(test::process_ends(helper));    // killed with its group; init reaps it
    // A time-out is logged but not stored as a load error, unlike a failed exit: a slow run does
    // not mean that the model cannot load.
    EXPECT_EQ(model.status().load_error, std::nullopt);
}

TEST(LocalModel, CallersOnSeveralThreadsEachGetTheirAnswer) {
    // The answer repeats the caller's own prompt, so a mix-up between threads would show. The
    // prompt follows other words here and is therefore not cut off like an echo at the front.
    const auto fake = test::make_fake_model_tool("shared", "printf 'In short: %s' \"$4\"");
    LocalModel model(options_for(fake));
    // The vector has its full size before the threads start, so it never moves its elements, and
    // each thread writes only to its own slot.
    std::vector<std::optional<std::string>> answers(4);
    std::vector<std::thread> callers;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        callers.emplace_back([&model, &answers, i] {
            (void)model.status();
            answers[i] =
                model.generate("Kiv stopped tracker number " + std::to_string(i) + " on this PC.");
        });
    }
    // The answers are read after the last join, which makes the threads' writes visible here.
    for (std::thread& caller : callers) caller.join();
    for (std::size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i],
                  "In short: Kiv stopped tracker number " + std::to_string(i) + " on this PC.");
}

// The result of the first lookup is kept for the life of the object, even when nothing was found.
// Code that must notice a newly installed tool needs a new LocalModel.
TEST(LocalModel, TheToolIsLookedAtOnceAndAToolAddedLaterWaitsForARestart) {
    const auto fake = test::make_fake_model_tool("later", "printf '%s' 'unused'");
    const fs::path moved = fake.tool.string() + ".away";
    fs::rename(fake.tool, moved);
    LocalModel model(options_for(fake));
    // This first call fixes the result, so it has to come before the tool is moved back.
    EXPECT_EQ(model.find_llama_bin(), std::nullopt);
    fs::rename(moved, fake.tool);
    EXPECT_EQ(model.find_llama_bin(), std::nullopt);
    EXPECT_EQ(model.status().llama_cli, std::nullopt);
    // A new object looks again and finds the tool at the same path, so the earlier misses came
    // from the kept result and not from the file.
    EXPECT_EQ(LocalModel(options_for(fake)).find_llama_bin(), fake.tool);
}

}  // namespace
}  // namespace kiv::explainer
