// Ask Kiv's answer record over fake sources: the calm answer with nothing held, the hold answer
// with its facts, the same text in every field that carries it, what the question's chat shape
// never changes, and the plain answer of a second check that must not borrow another site's
// hold.
#include "core/act/ask_kiv/ask_kiv.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/json_keys.h"

namespace kiv::act::ask_kiv {
namespace {

constexpr std::string_view CLOSE = "This site is not trusted. Go on if you started this.";

// The domain is already in normal form, because the fake lookup compares it directly with the
// normalized host that was asked for.
moment::MoneyPause shop_hold() {
    moment::MoneyPause hold;
    hold.id = "hold-1";
    hold.domain = "shop.example";
    hold.check_surface = "link";
    hold.plain = "A link asked you to pay";
    return hold;
}

// The callbacks keep the two pointers and write through them on each call, so asked and fetches
// must outlive the returned sources.
AskSources fake_sources(std::optional<moment::MoneyPause> hold, std::vector<std::string>* asked,
                        int* fetches) {
    AskSources sources;
    sources.pending_hold = [hold,
                            asked](std::string_view host) -> std::optional<moment::MoneyPause> {
        // The host is recorded before it is normalized, which lets a test see exactly what the
        // caller passed in.
        asked->emplace_back(host);
        if (!hold || (!host.empty() && normalize_host(host) != hold->domain)) return std::nullopt;
        return hold;
    };
    // Counts each fetch and returns a default record, so an answer can say no more about the page
    // than its name.
    sources.fetch = [fetches](std::string_view, const sense::GateAsk&) {
        ++*fetches;
        return sense::ReachRecord{};  // stopped at the name
    };
    sources.board = [] {
        return BoardGlance{.watching = true,
                           .status = "good",
                           .subline = "Kiv covers Windows on this PC. Browse, game, shop."};
    };
    sources.feeders = [] { return std::vector<sense::FeederRow>{}; };
    // No screen text at all, which the hold answer words as a screen that couldn't be read.
    sources.screen = [] { return std::optional<platform::ScreenText>(); };
    return sources;
}

TEST(AskKiv, WithNothingHeldTheAnswerIsTheCalmStatus) {
    std::vector<std::string> asked;
    int fetches = 0;
    const AskSources sources = fake_sources(std::nullopt, &asked, &fetches);
    const AskAnswer answer = summarize({}, sources);
    EXPECT_EQ(answer.reply,
              "Kiv covers Windows on this PC. Browse, game, shop. You're good. Nothing needs you "
              "right now.");
    EXPECT_EQ(answer.source, "idle");
    // With no hold there is no site to explain, so the public page is not asked for.
    EXPECT_EQ(fetches, 0);
    const Json json = answer.to_json();
    // The record has the same fields with or without a hold. Here facts is present with empty
    // lists, and ai_summary is null instead of being left out.
    EXPECT_EQ(
        test::keys_of(json),
        (std::vector<std::string>{"ok", "reply", "summary", "guide_summary", "ai_summary", "source",
                                  "ai_used", "ai_available", "domain", "facts", "messages"}));
    for (const char* same : {"summary", "guide_summary"}) EXPECT_EQ(json[same], answer.reply);
    EXPECT_EQ(json["messages"],
              (Json::array({{{"role", "assistant"}, {"content", answer.reply}}})));
    EXPECT_EQ(json["ai_summary"], nullptr);
    EXPECT_EQ(json["ai_used"], false);
    EXPECT_EQ(json["facts"]["why"], Json::array());
    EXPECT_EQ(json["facts"]["saw"], Json::array());
}

TEST(AskKiv, AHeldSiteIsExplainedFromItsFactsAndTheChatShapeChangesNothing) {
    std::vector<std::string> asked;
    int fetches = 0;
    AskSources sources = fake_sources(shop_hold(), &asked, &fetches);
    // A present model and a tool path are enough to turn ai_available on. The reply is still made
    // of the fixed sentences, as the exact comparison below shows.
    sources.model_status = [] {
        explainer::ModelStatus status;
        status.model_present = true;
        status.llama_cli = "/opt/models/tool";
        return status;
    };
    const AskAnswer answer = summarize({.domain = "WWW.Shop.Example"}, sources);
    EXPECT_EQ(answer.source, "ask_kiv");
    EXPECT_EQ(answer.domain, "shop.example");
    EXPECT_TRUE(answer.ai_available);
    // No answer was seen for the host: the route line is the glance of no address.
    EXPECT_EQ(answer.reply,
              "Kiv hung on shop.example. This link doesn’t match the real site. A link asked you "
              "to pay. Kiv couldn't read the screen just now. " +
                  look_route("").line + " " + std::string(CLOSE));
    ASSERT_TRUE(answer.facts);
    EXPECT_EQ(answer.facts->surface, "link");
    EXPECT_EQ(answer.facts->reach, "name");
    EXPECT_EQ(answer.facts->saw,
              (std::vector<std::string>{"Kiv couldn't read the screen just now."}));
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(asked, (std::vector<std::string>{"WWW.Shop.Example"}));

    // A message and a history are added to the same site. The reply must match word for word, so
    // neither may steer it.
    const AskAnswer chatty = summarize(
        {.domain = "shop.example", .message = "is this real?", .history = Json::array({"hi"})},
        sources);
    EXPECT_EQ(chatty.reply, answer.reply);

    // Another site asked about gets no borrowed hold: the calm status, and no fetch.
    const AskAnswer other = summarize({.domain = "other.example"}, sources);
    EXPECT_EQ(other.source, "idle");
    EXPECT_EQ(other.domain, "other.example");
    // Two fetches for three questions: one for each of the two about the held site, none for the
    // other site.
    EXPECT_EQ(fetches, 2);
}

TEST(AskKiv, ThePlainSecondCheckNamesOnlyTheAskedSitesHold) {
    std::vector<std::string> asked;
    int fetches = 0;
    const AskSources sources = fake_sources(shop_hold(), &asked, &fetches);
    struct Case {
        AskQuestion question;
        std::string expected;
    };
    // An empty question takes the pending hold and its plain line. A question about another site
    // keeps its own host and uses the person's note, whose three dots shrink to one full stop.
    // With neither hold nor note, the answer says the public page wasn't had.
    const std::vector<Case> cases = {
        {{}, "Kiv hung on shop.example. A link asked you to pay. " + std::string(CLOSE)},
        {{.domain = " Other.Example. ", .note = "my own words..."},
         "Kiv hung on other.example. my own words. " + std::string(CLOSE)},
        {{.domain = "other.example"},
         "Kiv hung on other.example. Kiv tried the public page and didn't get it back. " +
             std::string(CLOSE)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question.domain);
        const AskAnswer answer = plain_second_check(c.question, sources);
        EXPECT_EQ(answer.reply, c.expected);
        EXPECT_EQ(answer.source, "screen");
        EXPECT_FALSE(answer.ai_available);
        EXPECT_FALSE(answer.to_json().contains("facts"));
    }
    // The plain answer does no fetching, not even in the case whose text speaks of the public
    // page.
    EXPECT_EQ(fetches, 0);
}

}  // namespace
}  // namespace kiv::act::ask_kiv
