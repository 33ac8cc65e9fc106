// The quick look over the real trap memory (a SQLite file in the test's data folder), the real
// state file, name checks and site niche, with a recording fake for the link route.
#include "core/sense/trap/quick_look.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/layer_peers.h"
#include "core/persist/app_state.h"
#include "core/sense/brands/site_guard.h"
#include "core/sense/trap/trap.h"
#include "core/sense/trap/trap_memory.h"
#include "support/fake_clock.h"
#include "support/json_keys.h"

namespace kiv::sense {
namespace {

using Strings = std::vector<std::string>;

// The program's sources, with every followed link recorded and answered with `route`.
struct FakeSources {
    // Set this before look(), since it is read when a link is followed.
    RouteLook route;
    Strings resolved;
    // Starting from the program's own sources keeps the memory, state and name checks real; a test
    // then replaces just the callback it wants to control.
    QuickLookSources sources = default_quick_look_sources();

    FakeSources() {
        sources.resolve = [this](std::string_view link) {
            // The view belongs to the caller and may not last beyond the call, so the link is
            // stored as an own string.
            resolved.emplace_back(link);
            return route;
        };
    }
    // The resolver points to this object, so a copy would record its links in the original.
    FakeSources(const FakeSources&) = delete;

    // A failed status is reported here at once, so tests that expect a failure call compose()
    // directly.
    TrapLook look(const TrapBlock& block) const {
        const Result<TrapLook> result = compose(block, sources);
        EXPECT_TRUE(result.ok()) << result.status.text();
        return result.value;
    }
};

bool has(const Strings& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Writes a shape straight into the trap memory as if a check had found it. The assertion ends only
// this helper, not the test that called it, though the test is still marked as failed.
void train_check(std::string_view host, const TrapShape& shape, std::string_view ip = {}) {
    const Result<TrainResult> trained = train(host, shape, "check", true, ip);
    ASSERT_TRUE(trained.ok() && trained.value.trained) << trained.status.text();
}

TEST(QuickLook, AnEmptyHostGivesTheTenFieldsEmptyButSource) {
    test::FakeClock clock;
    FakeSources fake;
    const TrapLook look = fake.look({.host = "  ", .source = "clipboard"});
    // An empty host still produces the full set of keys in this order, so readers of the JSON can
    // count on each of them.
    EXPECT_EQ(test::keys_of(look.to_json()),
              (Strings{"source", "host", "how", "ask", "audience", "why_place", "why_link", "hide",
                       "error", "status"}));
    // The source describes the caller rather than the host, so it survives the early return.
    EXPECT_EQ(look.source, "clipboard");
    EXPECT_EQ(look.to_json()["host"], "");
}

TEST(QuickLook, AFamiliarOrForgottenHostStopsTheLookEvenAsALookalike) {
    // The moment engine above answers, as in the running program.
    core::bind_layer_peers();
    test::FakeClock clock;
    // The host is saved as familiar although its name imitates a brand; on its own it would be
    // reported as a lookalike.
    persist::save_state({{"familiar_hosts", {{"paypa1.com", 1}}}});
    FakeSources fake;
    // The process name would normally set ask to "program", so the empty ask below shows that the
    // look stopped before that step.
    const TrapLook familiar = fake.look({.host = "WWW.Paypa1.com.", .process_name = "x.exe"});
    EXPECT_EQ(familiar.host, "paypa1.com");
    EXPECT_TRUE(familiar.forgotten);
    // Both flags are set for a familiar host, while the explicitly forgotten one below has only
    // the first; learned is what tells the two apart.
    EXPECT_TRUE(familiar.learned);
    EXPECT_EQ(familiar.why_place, "");
    EXPECT_EQ(familiar.ask, "");
    EXPECT_TRUE(familiar.intents.empty());

    ASSERT_TRUE(forget_host("paypai.com").ok());
    const TrapLook forgotten = fake.look({.host = "paypai.com"});
    EXPECT_TRUE(forgotten.forgotten);
    EXPECT_FALSE(forgotten.learned);
    EXPECT_EQ(forgotten.why_place, "");
}

TEST(QuickLook, NameChecksRunInOrderAndTheLaterOnesWin) {
    struct Case {
        const char* host;
        const char* why_place;
        const char* audience;
    };
    // Two rows trigger two checks each. The punycode name keeps the brand found by the lookalike
    // check but takes the punycode reason, and the name that also looks fresh ends as a lookalike.
    const Case cases[] = {
        {"paypa1.com", "lookalike", "PayPal"}, {"paypa1.xn--p1ai", "punycode", "PayPal"},
        {"203.0.113.7", "ip_literal", ""},     {"paypal-secure-login7.top", "lookalike", "PayPal"},
        {"qx7kk2zz9.top", "fresh", ""},        {"quiet-garden.example", "", ""},
    };
    test::FakeClock clock;
    FakeSources fake;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const TrapLook look = fake.look({.host = c.host});
        EXPECT_EQ(look.why_place, c.why_place);
        EXPECT_EQ(look.audience, c.audience);
        // The intent follows the final reason, so the punycode row carries no lookalike intent
        // although that check matched as well.
        EXPECT_EQ(has(look.intents, "lookalike"), look.why_place == std::string("lookalike"));
    }
    // The rows where two checks hit, so that the order decides.
    EXPECT_TRUE(look_name("paypa1.xn--p1ai") && sense::check_punycode("paypa1.xn--p1ai"));
    EXPECT_TRUE(look_name("paypal-secure-login7.top") &&
                sense::check_fresh_host("paypal-secure-login7.top"));
}

TEST(QuickLook, HiddenLinksAreFollowedOnlyWhenCopiedOrOpened) {
    struct Case {
        const char* name;
        TrapBlock block;
        const char* how;
        bool followed;
        bool route;
        bool shortener_intent;
    };
    // A link is followed only if the person copied or opened it. A mere visit gives how =
    // "shortener" and no request, while the other sources put their own name in how. A DNS name
    // stays unfollowed even with a short URL attached.
    const Case cases[] = {
        {"a block without url is no hidden link", {.host = "bit.ly"}, "", false, false, false},
        {"a visited short link",
         {.host = "bit.ly", .url = "https://bit.ly/abc123"},
         "shortener",
         false,
         false,
         true},
        {"a copied short link",
         {.host = "bit.ly", .url = " https://bit.ly/abc123 ", .source = "clipboard"},
         "clipboard",
         true,
         true,
         false},
        {"a short link opened in a tab",
         {.host = "bit.ly", .url = "https://bit.ly/abc123", .source = "tab"},
         "tab",
         true,
         true,
         false},
        {"a DNS name is never followed",
         {.host = "bit.ly", .url = "https://bit.ly/abc123", .source = "dns"},
         "dns",
         false,
         false,
         false},
    };
    test::FakeClock clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list of followed links grows with each look, so every case needs its own recorder.
        FakeSources fake;
        fake.route = RouteLook{.final_host = "www.Land.example", .escape = true};
        const TrapLook look = fake.look(c.block);
        EXPECT_EQ(look.how, c.how);
        // The padded URL of the copied link must reach the resolver trimmed.
        EXPECT_EQ(fake.resolved, c.followed ? Strings{"https://bit.ly/abc123"} : Strings{});
        EXPECT_EQ(look.route.has_value(), c.route);
        EXPECT_EQ(look.why_link, c.route ? "land:land.example" : "");
        // The intent goes with how = "shortener"; a copied or opened link does not get it.
        EXPECT_EQ(has(look.intents, "shortener"), c.shortener_intent);
    }
}

TEST(QuickLook, TheCallersRouteIsKeptAndAnUnseenLandIsMarked) {
    test::FakeClock clock;
    FakeSources fake;
    // A route supplied by the caller means the link was already followed, so the resolver must
    // stay idle and the given reason and error are kept.
    RouteLook own{.could_not_see = true, .error = "cloaked", .why_link = "land:far.example"};
    const TrapLook kept = fake.look(
        {.host = "bit.ly", .url = "https://bit.ly/abc123", .source = "clipboard", .route = own});
    EXPECT_TRUE(fake.resolved.empty());
    EXPECT_EQ(kept.why_link, "land:far.example");
    EXPECT_EQ(kept.error, "cloaked");
    EXPECT_EQ(kept.status, "could_not_see");
    // The route is for use inside the program and is left out of the served fields.
    EXPECT_FALSE(kept.to_json().contains("route"));

    // This route fails without naming an error, so "could_not_see" fills both the error and the
    // status.
    fake.route = RouteLook{.could_not_see = true};
    const TrapLook unseen =
        fake.look({.host = "bit.ly", .url = "https://bit.ly/abc123", .source = "shortener"});
    EXPECT_EQ(unseen.error, "could_not_see");
    EXPECT_EQ(unseen.status, "could_not_see");
}

TEST(QuickLook, ALandingHostOtherThanASafeTailIsNamedAndChecked) {
    test::FakeClock clock;
    FakeSources fake;
    // The first host is harmless by name, so both the reason and the brand here come from the
    // landing host.
    const TrapLook lookalike = fake.look({.host = "mail.example", .final_host = "Paypa1.com."});
    EXPECT_EQ(lookalike.why_link, "land:paypa1.com");
    EXPECT_EQ(lookalike.why_place, "lookalike");
    EXPECT_EQ(lookalike.audience, "PayPal");

    // The brand's real address is no lookalike, and it is not named as a landing either.
    const TrapLook safe = fake.look({.host = "mail.example", .final_host = "www.paypal.com"});
    EXPECT_EQ(safe.why_link, "");
    EXPECT_EQ(safe.why_place, "");

    const TrapLook same = fake.look({.host = "mail.example", .final_host = "www.mail.example"});
    EXPECT_EQ(same.why_link, "");
}

TEST(QuickLook, DeepHopsAndProgramsSayHowThePersonGotHere) {
    test::FakeClock clock;
    FakeSources fake;
    // Three hops count as deep; the look with two hops below leaves how empty.
    const Strings three{"a.example", "b.example", "c.example"};
    const TrapLook deep = fake.look({.host = "c.example", .hops = three});
    EXPECT_EQ(deep.how, "deep_hops");
    // A deep chain gets the shortener intent even though no short link is involved.
    EXPECT_TRUE(has(deep.intents, "shortener"));
    EXPECT_EQ(fake.look({.host = "c.example", .hops = {"a.example", "c.example"}}).how, "");

    const TrapLook program =
        fake.look({.host = "tool.exe", .source = "process", .process_name = "tool.exe"});
    EXPECT_EQ(program.ask, "program");
    EXPECT_EQ(program.how, "process");
    // The process name sets what is asked, but how keeps the clipboard, since the source says how
    // the person arrived.
    const TrapLook copied =
        fake.look({.host = "tool.example", .source = "clipboard", .process_name = "tool.exe"});
    EXPECT_EQ(copied.how, "clipboard");
    EXPECT_EQ(copied.ask, "program");
}

TEST(QuickLook, ARememberedAddressOverridesAndARecalledShapeNeverDoes) {
    test::FakeClock clock;
    FakeSources fake;
    // The address is remembered together with this host, which the two looks below rely on.
    train_check("bit.ly", TrapShape{.ask = "pay", .audience = "Bank"}, "198.51.100.4");
    fake.route = RouteLook{.could_not_see = true, .error = "rate_limited"};
    // The link cannot be seen through and the address is padded, so the look has to trim the
    // address and then let the memory of it replace "could_not_see".
    const TrapBlock copied{.host = "bit.ly",
                           .url = "https://bit.ly/abc123",
                           .source = "clipboard",
                           .ip = " 198.51.100.4 "};
    EXPECT_EQ(fake.look(copied).status, "ip_seen");
    TrapBlock elsewhere = copied;
    // Same address, other host: nothing is remembered for that pair, so the unseen status stays.
    elsewhere.host = "other.example";
    EXPECT_EQ(fake.look(elsewhere).status, "could_not_see");

    const TrapBlock visit{.host = "paypa1.com"};
    // Asked before the training below, to show that the status changes because of what was taught.
    EXPECT_EQ(fake.look(visit).status, "");
    // Taught under another host with the same brand and reason, the fields that a look at
    // paypa1.com fills in, so the shape is recognised across hosts.
    train_check("paypa1.net", TrapShape{.audience = "PayPal", .why_place = "lookalike"});
    EXPECT_EQ(fake.look(visit).status, "shape_seen");
    // The next two looks share this shape and differ only in whether the landing could be seen.
    // The unseen one keeps its status; the seen one becomes "shape_seen".
    train_check("t.co", TrapShape{.how = "tab", .why_link = "land:far.example"});
    const TrapLook unseen =
        fake.look({.host = "bit.ly",
                   .url = "https://bit.ly/abc123",
                   .source = "tab",
                   .route = RouteLook{.could_not_see = true, .why_link = "land:far.example"}});
    EXPECT_EQ(unseen.status, "could_not_see");
    const TrapLook seen = fake.look({.host = "bit.ly",
                                     .url = "https://bit.ly/abc123",
                                     .source = "tab",
                                     .route = RouteLook{.why_link = "land:far.example"}});
    EXPECT_EQ(seen.status, "shape_seen");
}

TEST(QuickLook, AWatchedCloneShapeSpeaksOnlyForClones) {
    test::FakeClock clock;
    // Being familiar makes coolshop.example a host that others can imitate, which the
    // coolshop-login look below needs.
    persist::save_state({{"familiar_hosts", {{"coolshop.example", 3}}}});
    ASSERT_TRUE(shapes_watching(1).ok());  // the clone seeds go in now
    // The pause dates the taught shape after the seeds, so the two are not tied in time.
    clock.advance(60);
    train_check("pay-clone.example",
                TrapShape{.ask = "pay", .audience = "Bank", .why_place = "clone"});
    FakeSources fake;

    // A watched clone shape must not leak its ask or reason into a host with no sign of being a
    // clone.
    const TrapLook unrelated = fake.look({.host = "news.example.org"});
    EXPECT_EQ(unrelated.ask, "");
    EXPECT_EQ(unrelated.why_place, "");
    EXPECT_EQ(unrelated.status, "");

    // The host name supplies only the clone reason; "pay" is taken over from the watched shape,
    // and the completed shape is then recognised.
    const TrapLook labelled = fake.look({.host = "bank-clone.example"});
    EXPECT_EQ(labelled.why_place, "clone");
    EXPECT_EQ(labelled.ask, "pay");
    EXPECT_EQ(labelled.status, "shape_seen");
    EXPECT_TRUE(has(labelled.intents, "clone"));

    // No clone label here: the name imitates a host familiar on this PC, so it carries both
    // intents.
    const TrapLook this_pc_clone = fake.look({.host = "coolshop-login.example"});
    EXPECT_EQ(this_pc_clone.why_place, "clone");
    EXPECT_EQ(this_pc_clone.ask, "pay");
    EXPECT_TRUE(has(this_pc_clone.intents, "lookalike") && has(this_pc_clone.intents, "clone"));

    // The look already has an ask of its own, so the watched shape's "pay" does not replace it.
    const TrapLook program = fake.look({.host = "shop-clone.example", .process_name = "a.exe"});
    EXPECT_EQ(program.ask, "program");
}

TEST(QuickLook, TheTrapMemorysFailuresReachTheCallerAndTheCloneWatchsDoNot) {
    test::FakeClock clock;
    const Status busy = Status::failure(ErrorCode::timeout, "database is locked");
    FakeSources fake;
    // The lambdas here refer to the local status, so it has to be declared before them and outlive
    // every look.
    fake.sources.shapes_watching = [&](int) { return Result<ShapesWatched>{busy, {}}; };
    // A failing clone watch is treated as having nothing to say: the look succeeds, but the clone
    // label alone gives no reason.
    EXPECT_EQ(fake.look({.host = "bank-clone.example"}).why_place, "");

    QuickLookSources failing = fake.sources;
    failing.is_forgotten = [&](std::string_view) { return Result<bool>{busy, false}; };
    // The error code must arrive unchanged, so that the caller can tell a timeout from another
    // failure.
    EXPECT_EQ(compose({.host = "a.example"}, failing).status.code, ErrorCode::timeout);

    // Starting again from the fake's sources undoes the previous replacement, so each block adds
    // only one failing memory call.
    failing = fake.sources;
    failing.recall_ip = [&](std::string_view, std::string_view) {
        return Result<bool>{busy, false};
    };
    // Without an address the memory is not asked about one, so its failure goes unnoticed; with an
    // address the same failure ends the look.
    EXPECT_TRUE(compose({.host = "a.example"}, failing).ok());
    EXPECT_FALSE(compose({.host = "a.example", .ip = "198.51.100.4"}, failing).ok());

    failing = fake.sources;
    failing.recall_shape = [&](const TrapShape&) { return Result<bool>{busy, false}; };
    // The shape is looked up even for a plain host, so this failure always reaches the caller in
    // this setup.
    EXPECT_FALSE(compose({.host = "a.example"}, failing).ok());
}

TEST(QuickLook, TheNicheAndItsIntentsJoinTheLook) {
    test::FakeClock clock;
    FakeSources fake;
    // The word "bank" sits in the middle of a longer name and still gives the niche, which also
    // becomes the only intent.
    const TrapLook bank = fake.look({.host = "riverbankpark.com"});
    EXPECT_EQ(bank.niche, "bankish");
    EXPECT_EQ(bank.intents, Strings{"bankish"});
    EXPECT_EQ(fake.look({.host = "quiet-garden.example"}).niche, "");
}

TEST(CloneLabel, IsAWholeLabelOrADashedEnd) {
    // The word must fill a label or be set off by a dash at either end of it, and the last label
    // counts too. "clones", "cyclone" and "bankclone" only contain it.
    const std::pair<const char*, bool> cases[] = {
        {"clone.example", true},      {"bank-clone.example", true},
        {"clone-bank.example", true}, {"a.b.clone", true},
        {"clones.example", false},    {"cyclone.example", false},
        {"bankclone.example", false}, {"", false},
    };
    for (const auto& [host, expected] : cases) EXPECT_EQ(has_clone_label(host), expected) << host;
}

}  // namespace
}  // namespace kiv::sense
