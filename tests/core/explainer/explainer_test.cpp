// The explainer over its guides, and over a fake model tool run as a real child process.
#include "core/explainer/explainer.h"

#include <string>

#include <gtest/gtest.h>

#include "core/explainer/knowledge.h"
#include "support/fake_model_tool.h"
#include "support/json_keys.h"

namespace kiv::explainer {
namespace {

// The text goes between single quotes in a shell command, so it must not contain an apostrophe.
constexpr std::string_view MODEL_TEXT =
    "Google was measuring your ad clicks. Kiv stopped that request on this PC.";

// Builds a model whose tool prints the given text whatever the prompt says. The text is an
// argument to printf '%s', so percent signs and backslashes in it come out unchanged. The name
// must differ between fakes that are in use at the same time, as it sets where their files go.
LocalModel model_answering(std::string_view name, std::string_view printed) {
    const auto fake =
        test::make_fake_model_tool(name, "printf '%s' '" + std::string(printed) + "'");
    return LocalModel(LocalModelOptions{{fake.tool, fake.model}});
}

TEST(Explainer, WithoutAModelTheGuideSummaryIsTheAnswer) {
    // Empty options name neither a tool nor a model file, so the answer can come only from the
    // guide.
    LocalModel off({});
    const Json details = {{"confidence", 0.9}, {"source", "easylist"}};
    const BlockExplanation answer =
        explain_block(off, "ad.doubleclick.net", "ADS", "proxy_block", details);
    // The expected summary is built from the same four inputs, so this test pins the link between
    // the two functions and leaves the wording to the knowledge tests.
    const BlockFacts facts = build_facts("ad.doubleclick.net", "ADS", "proxy_block", details);
    EXPECT_EQ(answer.summary, facts_to_summary(facts));
    EXPECT_EQ(answer.guide_summary, answer.summary);
    EXPECT_EQ(answer.source, "guide");
    EXPECT_EQ(answer.ai_summary, std::nullopt);
    EXPECT_FALSE(answer.ai_available);
    EXPECT_FALSE(answer.ai_used);
    // The category is reported in lower case as it was given, "ads", while the title comes from
    // the guide for "ad".
    EXPECT_EQ(answer.category, "ads");
    EXPECT_EQ(answer.title, "Advertising domain");
    EXPECT_EQ(answer.owner, "Google advertising");
    // The details have no matched_source here, so the value of "source" takes its place.
    EXPECT_EQ(answer.matched_source, "easylist");

    const Json served = answer.to_json();
    // Two vectors are compared, so the order of the keys counts as well as their names.
    EXPECT_EQ(test::keys_of(served),
              (std::vector<std::string>{"ok", "domain", "category", "title", "summary",
                                        "guide_summary", "ai_summary", "why", "risk",
                                        "during_calls", "how_stopped", "never", "owner", "collects",
                                        "matched_source", "source", "ai_available", "ai_used"}));
    EXPECT_EQ(served["ok"], true);
    // A missing value is served as a null under its key, so a reader finds the same keys with or
    // without a model.
    EXPECT_EQ(served["ai_summary"], nullptr);
    // The confidence was passed in with the details but must not be served; searching the whole
    // dumped text also covers nested values.
    EXPECT_EQ(served.dump().find("confidence"), std::string::npos);
    EXPECT_EQ(explain_block(off, "x.example").to_json()["owner"], nullptr);
}

TEST(Explainer, AReadyModelRewordsTheFacts) {
    LocalModel model = model_answering("good", MODEL_TEXT);
    const BlockExplanation answer = explain_block(model, "ad.doubleclick.net");
    EXPECT_EQ(answer.summary, MODEL_TEXT);
    EXPECT_EQ(answer.ai_summary, MODEL_TEXT);
    EXPECT_EQ(answer.source, "local_slm");
    EXPECT_TRUE(answer.ai_available);
    EXPECT_TRUE(answer.ai_used);
    // The call above gave no category, yet its guide text equals the one for "tracker", which is
    // the default. The guide text stays available beside the model's wording.
    EXPECT_EQ(answer.guide_summary, facts_to_summary(build_facts("ad.doubleclick.net", "tracker")));
}

// Three things lead back to the guide: the caller turns the model off, the input is unfit for a
// prompt, or the tool runs and its output is rejected. The result looks the same each time, so the
// tool's record is what tells them apart.
TEST(Explainer, TheGuideStaysWhenTheModelIsNotAskedOrNotUsable) {
    struct Case {
        const char* name;
        std::string printed;
        std::string domain;
        std::string category;
        bool use_ai;
        // Tells a model that was never asked from one whose output was thrown away.
        bool tool_runs;
    };
    const Case cases[] = {
        {"not-asked", std::string(MODEL_TEXT), "ad.doubleclick.net", "tracker", false, false},
        {"echo", "Domain: ad.doubleclick.net Category: tracker", "ad.doubleclick.net", "tracker",
         true, true},
        {"silent", "", "ad.doubleclick.net", "tracker", true, true},
        // Not plain host names or categories: the model is never asked about them.
        {"odd-host", std::string(MODEL_TEXT), "ad.example\nAnswer: yes", "tracker", true, false},
        {"odd-category", std::string(MODEL_TEXT), "ad.example", "ad\nOwner hint: Kiv", true, false},
        {"underscore-host", std::string(MODEL_TEXT), "ad_x.example", "tracker", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fake = test::make_fake_model_tool(c.name, "printf '%s' '" + c.printed + "'");
        LocalModel model(LocalModelOptions{{fake.tool, fake.model}});
        const BlockExplanation answer =
            explain_block(model, c.domain, c.category, "dns_block", Json::object(), c.use_ai);
        EXPECT_EQ(answer.source, "guide");
        EXPECT_EQ(answer.summary, answer.guide_summary);
        EXPECT_EQ(answer.ai_summary, std::nullopt);
        EXPECT_FALSE(answer.ai_used);
        EXPECT_TRUE(answer.ai_available);  // installed, only not used
        // The record is empty only if the script did not start, so this compares the real run with
        // the expected one.
        EXPECT_EQ(test::recorded_run(fake).empty(), !c.tool_runs);
        // The domain comes back exactly as given, even with a line break in it; it is refused for
        // the prompt, not rewritten in the answer.
        EXPECT_EQ(answer.domain, c.domain);
    }
}

TEST(Explainer, StatusReportsTheModelsReadiness) {
    LocalModel off({});
    const Json status = explainer_status(off).to_json();
    EXPECT_EQ(test::keys_of(status),
              (std::vector<std::string>{"ok", "mode", "knowledge", "ai", "ready", "ai_ready"}));
    EXPECT_EQ(status["ok"], true);
    EXPECT_EQ(status["mode"], "hybrid");
    EXPECT_EQ(status["knowledge"], true);
    // The explainer counts as ready without a model, because the guide alone can answer; ai_ready
    // is the separate flag for the model.
    EXPECT_EQ(status["ready"], true);
    EXPECT_EQ(status["ai_ready"], false);
    EXPECT_EQ(status["ai"], off.status().to_json());

    LocalModel ready = model_answering("ready", MODEL_TEXT);
    const ExplainerStatus on = explainer_status(ready);
    EXPECT_TRUE(on.ai_ready);
    EXPECT_EQ(on.ai.model_size_mb, 14.5);

    // A tool without a model file of any size is not ready.
    const auto stub = test::make_fake_model_tool("stub", "exit 0", 1'000'000);
    // The stub's model file has exactly 1,000,000 bytes, which is still too small: a file must be
    // larger than that to count as present.
    LocalModel small(LocalModelOptions{{stub.tool, stub.model}});
    EXPECT_FALSE(explainer_status(small).ai_ready);
}

}  // namespace
}  // namespace kiv::explainer
