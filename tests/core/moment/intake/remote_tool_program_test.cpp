// The real program beside a running remote-access tool (a copy of sleep under such a name), on
// a private X display: the tool alone opens the PC scan's card, which the hold feed lists first;
// a gift-card PIN copied on the display joins that card as one chain, and the hold door closes
// it. Every Kiv on the machine sees the stand-in,
// so this test runs alone (tests/CMakeLists.txt). Every wait has a bound that only fails it.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/json.h"
#include "support/kiv_program.h"
#include "support/test_data.h"
#include "support/x11_display.h"

namespace kiv {
namespace {

constexpr std::string_view GIFT_PIN = "6032-1189-4471-2205";

// Polls (bounded) until `holds` is true of what `read` gives.
template <class Read, class Holds>
bool eventually(Read read, Holds holds) {
    for (int i = 0; i < 400; ++i) {
        if (holds(read())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The pending pauses of an answer from /api/money-pause/pending.
const Json& pending_of(const Json& answer) {
    static const Json none = Json::array();
    const Json* pauses = find_member(answer, "pending");
    return pauses != nullptr && pauses->is_array() ? *pauses : none;
}

// The first pending pause opened by the road named `source`, or null.
Json pending_from(const Json& answer, std::string_view source) {
    for (const Json& pause : pending_of(answer))
        if (pause.value("source", "") == source) return pause;
    return nullptr;
}

// The feed's first row, or an empty object.
Json first_of(const Json& feed) {
    const Json* items = find_member(feed, "items");
    return items != nullptr && items->is_array() && !items->empty() ? items->at(0) : Json::object();
}

TEST(RemoteToolProgram, ACopiedGiftPinJoinsTheToolsCardThatLeadsTheFeed) {
    std::string why;
    std::optional<test::PrivateDisplay> display = test::PrivateDisplay::start(why);
    if (!display) GTEST_SKIP() << why;
    const std::unique_ptr<test::ClipboardOwner> editor =
        test::ClipboardOwner::open(display->name());
    ASSERT_NE(editor, nullptr);

    const std::filesystem::path tool = test::scratch_dir() / "anydesk.exe";
    std::filesystem::copy_file("/bin/sleep", tool);
    test::Program remote(tool, {"600"});

    test::ProgramOptions options;
    options.environment = {{"DISPLAY", display->name()}};
    std::optional<test::StartedKiv> kiv = test::start_kiv({}, options);
    ASSERT_TRUE(kiv);
    test::ApiClient& api = *kiv->api;
    // The tray's feed has no rate limit; the pending pauses' route is read once it lists one.
    const auto feed = [&] { return api.get("/api/hold/feed?limit=5").json(); };
    const auto holds_one = [](const Json& f) { return f.value("pending_count", 0) == 1; };
    const auto first_id = [](const Json& f) { return first_of(f).value("id", ""); };

    // The running tool alone opens the PC scan's card, which leads the feed.
    ASSERT_TRUE(eventually(feed, holds_one)) << feed().dump() << kiv->program->output();
    const Json scan_card = pending_from(api.get("/api/money-pause/pending").json(), "pc_clear");
    ASSERT_TRUE(scan_card.is_object()) << kiv->program->output();
    const std::string card_id = scan_card.value("id", "");
    EXPECT_EQ(first_id(feed()), card_id);
    EXPECT_EQ(feed().at("pulse").value("state", ""), "check_open");

    // A gift-card PIN copied while that card is open joins it: one card tells the whole chain
    // (a remote session, then a gift card) rather than a second card on top.
    const std::string plain_before = first_of(feed()).value("plain", "");
    editor->copy(std::string(GIFT_PIN));
    ASSERT_TRUE(eventually(feed, [&](const Json& f) {
        return first_of(f).value("plain", "") != plain_before;
    })) << feed().dump();
    const Json joined = feed();
    EXPECT_EQ(joined.value("pending_count", -1), 1) << joined.dump();
    EXPECT_EQ(first_id(joined), card_id);
    const Json chained = pending_from(api.get("/api/money-pause/pending").json(), "pc_clear");
    EXPECT_EQ(chained.value("script_id", ""), "chain_walkthrough") << chained.dump();

    // The person answers it at the hold door, and the feed is calm again.
    const test::ApiAnswer kept = api.post(
        "/api/hold/decide", Json{{"hold_id", card_id}, {"decision", "keep_secured"}}.dump());
    ASSERT_EQ(kept.status, 200) << kept.body;
    const Json calm = feed();
    EXPECT_EQ(calm.value("pending_count", -1), 0) << calm.dump();
    EXPECT_NE(calm.at("pulse").value("state", ""), "check_open") << calm.dump();

    kiv->program->signal(SIGTERM);
    EXPECT_EQ(kiv->program->exit_status(), 0) << kiv->program->output();
}

}  // namespace
}  // namespace kiv
