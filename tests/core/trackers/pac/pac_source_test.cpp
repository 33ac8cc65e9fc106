// The PAC follows the list manager it is bound to: every change of the person's rules and every
// remembered cloak rebuilds it, and the rebuild reads them afresh.
#include "core/trackers/pac/pac_source.h"

#include <gtest/gtest.h>

#include "core/trackers/instance/listen_ports.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/pac/repel.h"
#include "support/fake_clock.h"

namespace kiv::trackers {
namespace {

// Whether the current script sends the host to the proxy by a line of its own.
bool has_line(std::string_view host) {
    // The quotes around the host make the match exact, so "shop.example" is not found inside
    // "myshop.example". Pass the host in lower case without a final dot, as the script spells it.
    // A host routed only by its shape has no such line and gives false.
    return current_pac()->text.find("host === \"" + std::string(host) + "\"") != std::string::npos;
}

// The bound source is shared by the whole process, so each test binds its own manager on entry and
// unbinds it on exit.
class PacFollowsTheLists : public ::testing::Test {
protected:
    void SetUp() override { bind_pac_source(manager_pac_source(manager_)); }
    void TearDown() override {
        bind_pac_source({});
        repel::reset();
    }
    // What the engine does once the proxy listens.
    static void engine_build() { rebuild_pac("127.0.0.1", 4000, true); }

    // Declared before the manager, so the clock is there before the manager is built and is
    // destroyed after it.
    test::FakeClock clock_;
    // Shared ownership lets a test drop the manager while a source made from it is still in use.
    std::shared_ptr<BlocklistManager> manager_ = std::make_shared<BlocklistManager>(Json::object());
};

// The steps build on each other: after the two adds both hosts have lines, "remove" leaves only
// shop.example, and "approve" takes that one out as well.
TEST_F(PacFollowsTheLists, EveryChangeOfTheRulesRebuildsThePac) {
    engine_build();
    const struct {
        const char* step;
        std::function<bool()> change;
        std::vector<std::string> routed;
        std::vector<std::string> direct;
    } steps[] = {
        {"add",
         [&] { return manager_->add_custom_rule("Rule.Example.").ok; },
         {"rule.example"},
         {}},
        {"add another",
         [&] { return manager_->add_custom_rule("shop.example").ok; },
         {"rule.example", "shop.example"},
         {}},
        {"remove",
         [&] { return manager_->remove_custom_rule("rule.example").ok; },
         {"shop.example"},
         {"rule.example"}},
        {"approve",
         [&] { return manager_->approve_site("shop.example").ok; },
         {},
         {"shop.example"}},
        {"add again",
         [&] { return manager_->add_custom_rule("rule.example").ok; },
         {"rule.example"},
         {}},
        {"clear", [&] { return manager_->clear_custom_rules().ok; }, {}, {"rule.example"}},
    };
    // Nothing in the loop calls rebuild_pac, so a new line can only come from the rebuild that the
    // manager's own change sets off.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        // A failed change ends the test here, since the later steps assume the rules this one
        // leaves.
        ASSERT_TRUE(step.change());
        for (const std::string& host : step.routed) EXPECT_TRUE(has_line(host)) << host;
        for (const std::string& host : step.direct) EXPECT_FALSE(has_line(host)) << host;
        // Rebuilt for the proxy the script was built for.
        EXPECT_EQ(current_pac()->proxy_port, 4000);
    }
}

TEST_F(PacFollowsTheLists, ARememberedCloakReachesThePacWhileItsRowLives) {
    engine_build();
    manager_->remember_cloak("Cloaked.Example.");
    EXPECT_TRUE(has_line("cloaked.example"));
    // One second past the lifetime, so the result does not hang on how the exact boundary is
    // treated.
    clock_.advance(CLOAK_REMEMBER_SECONDS + 1);
    // Builds again so the source is read after the lapse; the script built earlier would still
    // hold the line.
    engine_build();
    EXPECT_FALSE(has_line("cloaked.example"));
}

TEST_F(PacFollowsTheLists, ACloakRebuildsForTheProxyOfTheBindState) {
    ASSERT_TRUE(write_bind_state(5300, 5301, {"127.0.0.1"}, {"::1", "127.0.0.1"}).ok());
    // No engine_build came first, so the proxy must be taken from the bind state: the second port,
    // 5301, and the first address of the last list, "::1".
    manager_->remember_cloak("cloaked.example");
    const auto unit = current_pac();
    EXPECT_TRUE(unit->enabled);
    EXPECT_EQ(unit->proxy_host, "::1");
    EXPECT_EQ(unit->proxy_port, 5301);
    EXPECT_TRUE(has_line("cloaked.example"));
}

// With neither an earlier build nor a bind state there is no proxy to name, so the remembered
// cloak must leave the disabled script in place.
TEST_F(PacFollowsTheLists, ACloakBeforeAnyProxyIsKnownBuildsNothing) {
    manager_->remember_cloak("cloaked.example");
    EXPECT_FALSE(current_pac()->enabled);
    EXPECT_FALSE(has_line("cloaked.example"));
}

TEST_F(PacFollowsTheLists, WithoutItsManagerTheSourceStillGivesTheShapeWords) {
    const PacSource source = manager_pac_source(manager_);
    ASSERT_TRUE(manager_->add_custom_rule("rule.example").ok);
    EXPECT_EQ(source().custom_rules, std::vector<std::string>{"rule.example"});
    // Drops the test's only reference. A source that kept the manager alive would go on listing
    // rule.example below.
    manager_.reset();
    const PacInputs inputs = source();
    EXPECT_TRUE(inputs.custom_rules.empty());
    EXPECT_FALSE(inputs.shape_words.empty());
}

}  // namespace
}  // namespace kiv::trackers
