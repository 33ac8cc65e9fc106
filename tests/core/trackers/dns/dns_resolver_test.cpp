/*
 * Checks the DNS server's decisions by handing query bytes straight to handle_query, with no
 * socket open, and reading back the reply, the events, the counters and the remembered answers.
 * make() takes the hooks over, so a test changes them before that call; `listed`, `upstream` and
 * `park` are read through the harness and can change later. A name not answered locally goes to
 * the forward hook, and its answer passes the cloak test before it is sent back. Tests about time
 * create a FakeClock, which is not handed to the resolver: it works through shared state, as does
 * dns_look::peek.
 */
#include "core/trackers/dns/dns_resolver.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "common/logging.h"
#include "common/text.h"
#include "core/settings/settings.h"
#include "core/trackers/dns/dns_look.h"
#include "core/trackers/dns/dns_message.h"
#include "core/trackers/dns/dns_resolver_harness.h"
#include "platform/atomic_file.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/test_data.h"

namespace kiv::trackers {
namespace {
using test::make_answer;
using test::make_query;
using test::read16;
using test_support::answer_address;
using test_support::Harness;

TEST(DnsResolver, AnswersItBuildsAndTheEventsTheyRaise) {
    struct Case {
        const char* name;
        std::uint16_t qtype;
        std::uint16_t flags;
        std::uint16_t answers;
        const char* address;  // of the one answer record
        const char* event;    // "" for none
        const char* category;
        bool upstream;
    };
    const Case cases[] = {
        {"ads.tracker.example", 1, 0x8180, 1, "0.0.0.0", "dns_block", "tracker", false},
        {"Ads.Tracker.Example", 15, 0x8180, 1, "0.0.0.0", "dns_block", "tracker",
         false},  // MX gets an A
        {"bad.example", 1, 0x8180, 1, "127.0.0.1", "dns_block", "malware", false},
        {"www.bad.example", 65, 0x8180, 1, "127.0.0.1", "dns_block", "malware",
         false},  // HTTPS too
        {"bad.example", 28, 0x8180, 0, "", "dns_block", "malware", false},
        {"gift.invalid", 1, 0x8183, 0, "", "", "", false},
        {"x.tracker.example.invalid", 1, 0x8183, 0, "", "", "", false},
        {"pay.shop.invalid", 1, 0x8180, 1, "0.0.0.0", "dns_block", "tracker",
         false},  // the verdict comes first
        {"kiv.local.probe", 1, 0x8180, 1, "0.0.0.0", "", "", false},
        {"a.kiv.local.probe", 28, 0x8180, 1, "0.0.0.0", "", "", false},
        {"plain.example", 1, 0x8180, 1, "192.0.2.1", "dns_allow", "browse", true},
    };
    std::uint16_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(c.qtype));
        Harness h;
        h.listed["shop.invalid"] = "tracker";
        h.make();
        const std::string query = make_query(id++, c.name, c.qtype);
        const std::optional<std::string> reply = h.ask(query, "::1");
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(read16(*reply, 0), id - 1);
        EXPECT_EQ(read16(*reply, 2), c.flags);
        EXPECT_EQ(read16(*reply, 6), c.answers);
        if (c.answers == 1) {
            EXPECT_EQ(answer_address(*reply, query.size()), c.address);
        }
        EXPECT_EQ(h.upstream_calls, c.upstream ? 1 : 0);
        const std::vector<flow::FlowEvent> events = h.take_events();
        if (std::string_view(c.event).empty()) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].event_type, c.event);
        EXPECT_EQ(events[0].domain, to_lower_ascii(c.name));
        EXPECT_EQ(events[0].category, c.category);
        EXPECT_EQ(events[0].client_ip, "::1");
        EXPECT_EQ(flow::to_json(events[0].details).at("query_type"), c.qtype);
    }
}

// The loop hands block events on bare: the flow words them on its own thread.
TEST(DnsResolver, BlockEventsLeaveTheLoopWithoutSentences) {
    Harness h;
    h.make();
    h.ask(make_query(1, "ads.tracker.example"));
    h.ask(make_query(2, "ads.tracker.example", 28));
    h.ask(make_query(3, "bad.example"));
    const std::vector<flow::FlowEvent> events = h.take_events();
    ASSERT_EQ(events.size(), 3u);
    // The whole object is compared, so a sentence field added on the loop would fail here; an
    // allowed look-up's event does carry such fields.
    EXPECT_EQ(flow::to_json(events[0].details), (Json{{"query_type", 1}}));
    EXPECT_EQ(flow::to_json(events[1].details), (Json{{"query_type", 28}}));
    EXPECT_EQ(flow::to_json(events[2].details), (Json{{"query_type", 1}}));
    EXPECT_EQ(events[2].category, "malware");
    EXPECT_EQ(h.stats().at("blocked_queries"), 3);
}

TEST(DnsResolver, PausedHostIsStillResolvedAndNotLoggedAsAllowed) {
    Harness h;
    DNSResolverHooks hooks = h.hooks();
    // The hook gives a reason and no category: "money" in the event below comes from the resolver.
    hooks.pause_check = [](const std::string& host, const auto&) {
        return host == "pay.shop.example" ? PauseVerdict{true, "rush", true} : PauseVerdict{};
    };
    h.make(hooks);
    const std::string query = make_query(2, "pay.shop.example");
    EXPECT_EQ(h.ask(query), make_answer(query, {{1, "192.0.2.1"}}));
    const std::vector<flow::FlowEvent> events = h.take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event_type, "hold_pause");
    EXPECT_EQ(events[0].category, "money");
    EXPECT_EQ(flow::to_json(events[0].details), (Json{{"query_type", 1}, {"reason", "rush"}}));
    EXPECT_EQ(h.stats().at("paused_queries"), 1);
    // The hold_pause event takes the place of the allow event, so the allow log stays at 0.
    EXPECT_EQ(h.stats().at("allow_logged"), 0);
}

// A hook that fails never leaves a query unanswered: the name goes upstream as if nothing had
// blocked it, and the failure is logged at debug.
TEST(DnsResolver, FailingHooksFailOpen) {
    log::set_levels(log::Level::debug);
    struct Case {
        const char* what;
        std::function<void(DNSResolverHooks&)> break_it;
        const char* log_line;
    };
    // The host is listed, so a working verdict would block it before the later hooks mattered. The
    // cases after the first therefore swap in a verdict that blocks nothing, then break the hook
    // they test. An empty log_line means that no log text is checked.
    const Case cases[] = {
        {"verdict",
         [&](DNSResolverHooks& k) {
             k.verdict = [](std::string_view) -> BlockVerdict { throw std::runtime_error("boom"); };
         },
         "[DEBUG] dns_resolver: DNS verdict failed for ads.tracker.example: boom"},
        {"cloak test",
         [&](DNSResolverHooks& k) {
             k.verdict = [](std::string_view) { return BlockVerdict{}; };
             k.hidden_tracker = [](std::string_view, std::string_view) -> std::optional<CloakHit> {
                 throw std::runtime_error("boom");
             };
         },
         "[DEBUG] dns_resolver: DNS cloak check failed for ads.tracker.example: boom"},
        {"pause check",
         [&](DNSResolverHooks& k) {
             k.verdict = [](std::string_view) { return BlockVerdict{}; };
             k.pause_check = [](const std::string&, const auto&) -> PauseVerdict {
                 throw std::runtime_error("boom");
             };
         },
         "DNS pause check failed for ads.tracker.example: boom"},
        {"practice test",
         [&](DNSResolverHooks& k) {
             k.verdict = [](std::string_view) { return BlockVerdict{}; };
             k.practice_test = [](std::string_view) -> bool { throw std::runtime_error("boom"); };
         },
         ""},
        {"event hand-off",
         [&](DNSResolverHooks& k) {
             k.verdict = [](std::string_view) { return BlockVerdict{}; };
             k.on_event = [](flow::FlowEvent) { throw std::runtime_error("boom"); };
         },
         "DNS event hand-off failed: boom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Created inside the loop, so a case can't pass on a line that an earlier case logged.
        test::LogCapture logs;
        Harness h;
        DNSResolverHooks hooks = h.hooks();
        c.break_it(hooks);
        h.make(hooks);
        const std::string query = make_query(3, "ads.tracker.example");
        // The upstream's own answer, which shows that the failed hook neither blocked the name nor
        // stopped the query.
        EXPECT_EQ(h.ask(query), make_answer(query, {{1, "192.0.2.1"}}));
        EXPECT_EQ(h.upstream_calls, 1);
        if (*c.log_line != '\0') {
            EXPECT_TRUE(logs.contains(c.log_line)) << logs.text();
        }
    }

    // A failing notice test gives the plain starve answer.
    Harness h;
    DNSResolverHooks hooks = h.hooks();
    hooks.offers_notice = [](std::string_view) -> bool { throw std::runtime_error("boom"); };
    h.make(hooks);
    const std::string query = make_query(4, "bad.example");
    EXPECT_EQ(answer_address(h.ask(query).value(), query.size()), "0.0.0.0");
}

TEST(DnsResolver, TrackerHiddenBehindACnameIsBlocked) {
    struct Case {
        const char* what;
        CloakHit cloak;
        std::optional<CloakHit> shape;
        bool shape_fails;
        const char* hide;
        const char* address;
    };
    const Case cases[] = {
        {"listed target",
         {"t.tracker.example", "tracker"},
         std::nullopt,
         false,
         "cname_hide",
         "0.0.0.0"},
        {"shape names the same target",
         {"t.tracker.example", "tracker"},
         CloakHit{"t.tracker.example", "tracker"},
         false,
         "shape_hide",
         "0.0.0.0"},
        {"shape names another target",
         {"t.tracker.example", "tracker"},
         CloakHit{"x.example", "tracker"},
         false,
         "cname_hide",
         "0.0.0.0"},
        {"shape test fails",
         {"t.tracker.example", "tracker"},
         std::nullopt,
         true,
         "cname_hide",
         "0.0.0.0"},
        {"notice category",
         {"evil.example", "malware"},
         std::nullopt,
         false,
         "cname_hide",
         "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        std::vector<std::string> remembered, hides;
        DNSResolverHooks hooks = h.hooks();
        hooks.hidden_tracker = [&](std::string_view name,
                                   std::string_view wire) -> std::optional<CloakHit> {
            EXPECT_EQ(first_a_ip(wire), "192.0.2.1");
            if (name == "metrics.shop.example") return c.cloak;
            return std::nullopt;
        };
        hooks.shape_hide = [&](std::string_view, std::string_view) -> std::optional<CloakHit> {
            if (c.shape_fails) throw std::runtime_error("boom");
            return c.shape;
        };
        hooks.remember_cloak = [&](std::string_view host, std::string_view category) {
            remembered.push_back(std::string(host) + " " + std::string(category));
        };
        hooks.from_hide = [&](std::string_view name, std::string_view target,
                              std::string_view category, std::string_view kind) {
            hides.push_back(std::string(name) + " " + std::string(target) + " " +
                            std::string(category) + " " + std::string(kind));
        };
        h.make(hooks);
        const std::string query = make_query(5, "metrics.shop.example");
        const std::optional<std::string> reply = h.ask(query);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(answer_address(*reply, query.size()), c.address);
        // Kiv's own answer, not the upstream one.
        EXPECT_EQ(*reply, std::string_view(c.address) == "0.0.0.0"
                              ? starve_a(query, "metrics.shop.example", query.size())
                              : sinkhole_a(query, "metrics.shop.example", query.size()));
        const std::vector<flow::FlowEvent> events = h.take_events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].event_type, "dns_block");
        EXPECT_EQ(events[0].category, c.cloak.category);
        EXPECT_EQ(std::get<flow::DnsFacts>(events[0].details).cloak,
                  (flow::DnsCloak{c.cloak.target, c.hide}));
        // Kept under the name that was asked, not under the tracker it leads to.
        EXPECT_EQ(remembered, std::vector<std::string>{"metrics.shop.example " + c.cloak.category});
        EXPECT_EQ(hides, std::vector<std::string>{"metrics.shop.example " + c.cloak.target + " " +
                                                  c.cloak.category + " " + c.hide});
        const Json stats = h.stats();
        EXPECT_EQ(stats.at("cloaked_queries"), 1);
        EXPECT_EQ(stats.at("blocked_queries"), 1);
        // The cloak shows in the upstream's answer, so the query counts as forwarded as well as
        // blocked and cloaked.
        EXPECT_EQ(stats.at("forwarded_queries"), 1);
        EXPECT_TRUE(trackers::dns_look::peek("metrics.shop.example").empty());
    }
}

TEST(DnsResolver, CacheCountersAndLatencyAddUp) {
    test::FakeClock clock;
    Harness h;
    h.upstream = [&clock](const std::string& query) {
        // Moves the clock between the forward and its answer, so the resolver measures exactly 250
        // ms; 0.25 has an exact binary form.
        clock.advance(0.25);  // the upstream takes 250 ms
        return std::optional<std::string>(make_answer(query, {{1, "192.0.2.1"}}));
    };
    h.make();
    const std::string first = make_query(10, "shop.example");
    const std::string answer = make_answer(first, {{1, "192.0.2.1"}});
    EXPECT_EQ(h.ask(first), answer);
    EXPECT_EQ(h.ask(first), answer);                     // the same bytes again: the cache
    EXPECT_TRUE(h.ask(make_query(11, "shop.example")));  // a new ID goes upstream
    // Past the 60-second life of the answer but well inside the ten minutes of the allow log,
    // which is why allow_logged stays at 1.
    clock.advance(61);
    EXPECT_EQ(h.ask(first), answer);  // expired: upstream again
    h.ask(make_query(12, "ads.tracker.example"));
    h.ask(make_query(13, "kiv.local.probe"));
    h.ask(make_query(14, "gift.invalid"));
    // One byte short of a DNS header: counted in total_queries but not as forwarded or blocked.
    h.ask(std::string(11, '\0'));
    EXPECT_EQ(h.upstream_calls, 3);

    const Json stats = h.stats();
    // Eight datagrams: four for shop.example, then the listed name, the probe, the practice name
    // and the short one. All four shop.example queries count as forwarded, the cached one
    // included, but three went upstream, which gives three samples of 250 ms, 750 in all.
    EXPECT_EQ(stats.at("total_queries"), 8);
    EXPECT_EQ(stats.at("forwarded_queries"), 4);
    EXPECT_EQ(stats.at("cache_hits"), 1);
    EXPECT_EQ(stats.at("blocked_queries"), 1);
    EXPECT_EQ(stats.at("doh_samples"), 3);
    EXPECT_DOUBLE_EQ(stats.at("doh_latency_ms_total").get<double>(), 750.0);
    EXPECT_DOUBLE_EQ(stats.at("avg_dns_latency_ms").get<double>(), 250.0);
    EXPECT_EQ(stats.at("forwards_no_slot"), 0);
    EXPECT_EQ(stats.at("forwards_fast_failed"), 0);
    EXPECT_EQ(stats.at("allow_logged"), 1);
    EXPECT_TRUE(stats.at("doh").contains("endpoints"));

    Harness fresh;
    fresh.make();
    EXPECT_EQ(fresh.stats().at("avg_dns_latency_ms"), 0.0);
}

// A flood of new sites grows the allow log past its pruning bound: each site is still logged once
// in ten minutes, and an early one again once its ten minutes are over.
TEST(DnsResolver, AFloodOfNewSitesKeepsTheAllowLogOncePerSite) {
    test::FakeClock clock;
    Harness h;
    h.make();
    // Three times the bound, so the log goes past it while all its entries are still fresh: the
    // clock stands still during the flood.
    constexpr int SITES = 3 * static_cast<int>(ALLOW_LOG_PRUNE_ABOVE);
    for (int i = 0; i < SITES; ++i)
        h.ask(make_query(static_cast<std::uint16_t>(i), "s" + std::to_string(i) + ".example"));
    h.ask(make_query(1, "www.s0.example"));
    EXPECT_EQ(h.stats().at("allow_logged"), SITES);
    // Exactly the window and no more, so an entry has to count as expired once its age reaches
    // ALLOW_LOG_SECONDS.
    clock.advance(ALLOW_LOG_SECONDS);
    h.ask(make_query(2, "s0.example"));
    h.ask(make_query(3, "s1.example"));
    EXPECT_EQ(h.stats().at("allow_logged"), SITES + 2);
}

TEST(DnsResolver, AllowedLookUpsAreLoggedOncePerSiteInTenMinutes) {
    test::FakeClock clock;
    Harness h;
    h.make();
    std::uint16_t id = 20;
    for (const char* name :
         {"shop.example", "www.shop.example", "img.shop.example", "a.b.shop.example",
          "x.shop.example", "y.shop.example", "z.shop.example", "cdn.shop.example",
          "api.shop.example", "m.shop.example"}) {
        // All ten names share the site shop.example, so the first one is logged and the other nine
        // are not.
        h.ask(make_query(id++, name));
    }
    // Registrable names, not the last two labels: two sites under co.uk are two keys.
    h.ask(make_query(id++, "one.co.uk"));
    h.ask(make_query(id++, "www.two.co.uk"));
    h.ask(make_query(id++, "mail.two.co.uk"));
    h.ask(make_query(id++, "localhost"));
    std::vector<flow::FlowEvent> events = h.take_events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].domain, "shop.example");
    EXPECT_EQ(events[0].category, "browse");
    EXPECT_EQ(flow::to_json(events[0].details),
              (Json{{"query_type", 1},
                    {"soft_what", "Kiv let shop.example load."},
                    {"soft_why", "It didn't look like a tracker."},
                    {"soft_line", "Kiv let shop.example load."}}));
    EXPECT_EQ(events[1].domain, "one.co.uk");
    EXPECT_EQ(events[2].domain, "www.two.co.uk");
    EXPECT_EQ(events[3].domain, "localhost");
    EXPECT_EQ(h.stats().at("allow_logged"), 4);

    // 599 seconds is just inside the window and 601 just past it. The silent look-up at 599 must
    // not restart the window, or the one two seconds later would be silent too.
    clock.advance(599);
    h.ask(make_query(id++, "new.shop.example"));
    EXPECT_TRUE(h.take_events().empty());
    clock.advance(2);
    h.ask(make_query(id++, "new.shop.example"));
    EXPECT_EQ(h.take_events().size(), 1u);
}

TEST(DnsResolver, NoUpstreamAnswerGivesServfailAndIsNotCached) {
    Harness h;
    int failures = 0;
    h.upstream = [&failures](const std::string&) {
        ++failures;
        return std::optional<std::string>();
    };
    DNSResolverHooks hooks = h.hooks();
    h.make(hooks);
    const std::string query = make_query(30, "down.example");
    // The same bytes twice: a cached failure would leave `failures` at 1. One failure must not
    // start the upstream pause either, so this needs UPSTREAM_FAILURES_BEFORE_PAUSE to be at least
    // 2.
    for (int i = 0; i < 2; ++i) {
        const std::optional<std::string> reply = h.ask(query);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(read16(*reply, 2), 0x8182);
        EXPECT_EQ(*reply, servfail(query, query.size()));
    }
    EXPECT_EQ(failures, 2);
    EXPECT_TRUE(h.take_events().empty());

    // An upstream that throws.
    Harness t;
    DNSResolverHooks throwing = t.hooks();
    // Throws without ever calling its ForwardDone, so the resolver itself has to turn the
    // exception into a reply.
    throwing.forward = [](std::string, ForwardDone) { throw std::runtime_error("no route"); };
    t.make(throwing);
    EXPECT_EQ(read16(t.ask(query).value(), 2), 0x8182);
}

// A query handed in whose reply may never come (a parked forward); `replies` gets it if it does.
void send_unanswered(Harness& h, const std::string& query,
                     std::vector<std::optional<std::string>>& replies) {
    h.resolver->handle_query(query, "127.0.0.1", [&replies](std::optional<std::string> a) {
        replies.push_back(std::move(a));
    });
    // poll() runs what is ready and returns. run_until would wait 20 seconds for a parked forward
    // and then fail the test.
    h.loop.poll();
}

// With N for UPSTREAM_FAILURES_BEFORE_PAUSE, N failures in a row start a pause in which forwards
// get SERVFAIL without a call upstream. When it is over a single query goes out as a probe, and
// its outcome either starts a new pause or opens the way again. upstream_calls shows which queries
// really went out.
TEST(DnsResolver, AFailingUpstreamIsPausedThenProbedOnce) {
    test::FakeClock clock;
    Harness h;
    bool upstream_answers = false;
    h.upstream = [&](const std::string& query) {
        return upstream_answers ? std::optional<std::string>(make_answer(query, {{1, "192.0.2.1"}}))
                                : std::nullopt;
    };
    h.make();
    std::uint16_t id = 600;
    // A new ID each time makes the bytes differ, so a repeated name is not answered from the
    // cache.
    const auto flags_of = [&](const std::string& name) {
        return read16(h.ask(make_query(id++, name)).value(), 2);
    };
    for (int i = 0; i < UPSTREAM_FAILURES_BEFORE_PAUSE; ++i)
        EXPECT_EQ(flags_of("down.example"), 0x8182);
    EXPECT_EQ(h.upstream_calls, UPSTREAM_FAILURES_BEFORE_PAUSE);

    // Paused: forwards fail at once without going upstream; local answers go on.
    EXPECT_EQ(flags_of("down.example"), 0x8182);
    EXPECT_EQ(flags_of("ads.tracker.example"), 0x8180);
    // Half a second short of the end of the pause; the one second added further down puts the
    // clock half a second past it.
    clock.advance(UPSTREAM_PAUSE_SECONDS - 0.5);
    EXPECT_EQ(flags_of("other.example"), 0x8182);
    EXPECT_EQ(h.upstream_calls, UPSTREAM_FAILURES_BEFORE_PAUSE);
    EXPECT_EQ(h.stats().at("forwards_fast_failed"), 2);

    // After the pause one probe goes; the rest fail at once while it is out.
    clock.advance(1);
    h.park = true;
    std::vector<std::optional<std::string>> probe_reply;
    send_unanswered(h, make_query(id++, "probe.example"), probe_reply);
    EXPECT_EQ(h.upstream_calls, UPSTREAM_FAILURES_BEFORE_PAUSE + 1);
    // The probe is parked. Had this query gone upstream, it would be parked too and ask() would
    // time out with no reply.
    EXPECT_EQ(flags_of("while.example"), 0x8182);
    EXPECT_EQ(h.upstream_calls, UPSTREAM_FAILURES_BEFORE_PAUSE + 1);

    // A failed probe starts another pause.
    h.parked.at(0).second(std::nullopt);
    h.parked.clear();
    h.run_until([&] { return probe_reply.size() == 1; });
    EXPECT_EQ(read16(probe_reply.at(0).value(), 2), 0x8182);
    h.park = false;
    EXPECT_EQ(flags_of("down.example"), 0x8182);
    EXPECT_EQ(h.upstream_calls, UPSTREAM_FAILURES_BEFORE_PAUSE + 1);

    // An answered probe ends it: every forward goes upstream again.
    clock.advance(UPSTREAM_PAUSE_SECONDS);
    // The clock has moved by exactly one pause since the probe failed, so the next query is let
    // through as a probe, this time with an upstream that answers.
    upstream_answers = true;
    EXPECT_EQ(flags_of("probe.example"), 0x8180);
    EXPECT_EQ(flags_of("next.example"), 0x8180);
    EXPECT_EQ(flags_of("last.example"), 0x8180);
    // N for the first run, 1 for the failed probe and 3 for the queries just answered.
    EXPECT_EQ(h.upstream_calls, UPSTREAM_FAILURES_BEFORE_PAUSE + 4);
    EXPECT_EQ(h.stats().at("forwards_fast_failed"), 4);

    // Failures that are not in a row do not pause.
    upstream_answers = false;
    // One failure short of a pause. The answer for up.example sets the count back, so the second
    // run falls short of it as well.
    for (int i = 0; i < UPSTREAM_FAILURES_BEFORE_PAUSE - 1; ++i) flags_of("down.example");
    upstream_answers = true;
    EXPECT_EQ(flags_of("up.example"), 0x8180);
    upstream_answers = false;
    for (int i = 0; i < UPSTREAM_FAILURES_BEFORE_PAUSE - 1; ++i) flags_of("down.example");
    // Nothing was refused: both runs of N - 1 and the one answer between them went upstream, on
    // top of the N + 4 from before.
    EXPECT_EQ(h.upstream_calls,
              UPSTREAM_FAILURES_BEFORE_PAUSE + 4 + 2 * (UPSTREAM_FAILURES_BEFORE_PAUSE - 1) + 1);
    EXPECT_EQ(h.stats().at("forwards_fast_failed"), 4);
}

TEST(DnsResolver, UpstreamsComeFromTheSettingsFile) {
    // Goes the whole way from YAML text to a built resolver and reads the endpoints back from its
    // stats; no query is sent.
    const auto upstreams_for = [](const std::string& text) {
        const std::filesystem::path path = test::scratch_dir() / "settings.yaml";
        EXPECT_TRUE(write_file_atomic(path, text).ok());
        const core::ConfigLoad load = core::load_config(path);
        EXPECT_TRUE(load.ok) << load.error;
        Harness h;
        DNSResolverOptions options = Harness::any_port();
        options.doh = doh::settings_from_config(load.config);
        h.make(h.hooks(), options);
        return h.stats().at("doh").at("endpoints");
    };
    // Leaving the fallbacks key out adds a default endpoint after the configured one; an empty
    // list turns that off.
    const std::string own = "upstream_doh: https://127.0.0.1:9/dns-query\n";
    EXPECT_EQ(upstreams_for(own + "upstream_doh_fallbacks: []\n"),
              Json::array({"https://127.0.0.1:9/dns-query"}));
    EXPECT_EQ(upstreams_for(own),
              Json::array({"https://127.0.0.1:9/dns-query", "https://9.9.9.9/dns-query"}));
}

TEST(DnsResolver, ForwardedAnswersAreRememberedForLaterLooks) {
    test::FakeClock clock;
    Harness h;
    h.make();
    const std::string query = make_query(40, "www.shop.example");
    const std::string answer = h.ask(query).value();
    const trackers::dns_look::DnsLook look = trackers::dns_look::peek("shop.example");
    EXPECT_EQ(look.ip, "192.0.2.1");
    EXPECT_EQ(look.dns_wire, answer);
    // One second past the answer's 60-second life, after which the look must be gone.
    clock.advance(61);
    EXPECT_TRUE(trackers::dns_look::peek("shop.example").empty());
}

// The trap's hand-off sees each fresh A answer once, after the answer went out; a cached, AAAA,
// blocked or cloaked answer is not handed on.
TEST(DnsResolver, AFreshAnswerIsHandedOnOnceItHasGoneOut) {
    test::FakeClock clock;
    Harness h;
    struct Seen {
        std::string name, answer;
        bool replied;
    };
    std::vector<Seen> seen;
    bool replied = false;
    DNSResolverHooks hooks = h.hooks();
    hooks.hidden_tracker = [](std::string_view name, std::string_view) {
        return name == "cloaked.shop.example"
                   ? std::optional(CloakHit{"t.tracker.example", "tracker"})
                   : std::nullopt;
    };
    hooks.on_answer = [&](std::string_view name, std::string_view answer) {
        seen.push_back({std::string(name), std::string(answer), replied});
    };
    h.make(std::move(hooks));

    const std::string query = make_query(50, "shop.example");
    std::optional<std::string> answer;
    // Called directly, not through ask(), since the flag has to be set inside the reply callback
    // for on_answer to see it.
    h.resolver->handle_query(query, "127.0.0.1", [&](std::optional<std::string> a) {
        replied = true;
        answer = std::move(a);
    });
    // No poll() follows, so the hand-off must run in the same step as the reply and not in a later
    // handler.
    h.run_until([&] { return replied; });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, "shop.example");
    EXPECT_EQ(seen[0].answer, answer.value());
    EXPECT_TRUE(seen[0].replied);

    h.ask(query);                                  // from the cache
    h.ask(make_query(51, "shop.example", 28));     // AAAA
    h.ask(make_query(52, "ads.tracker.example"));  // listed
    h.ask(make_query(53, "cloaked.shop.example"));
    EXPECT_EQ(seen.size(), 1u);
    h.ask(make_query(54, "other.example"));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].name, "other.example");
}

TEST(DnsResolver, UnusableDatagramsGetNoReply) {
    Harness h;
    h.make();
    std::string no_question = make_query(50, "x.example");
    // Byte 5 is the low byte of the question count, so the header now promises no question
    // although one follows.
    no_question[5] = 0;
    for (const std::string& datagram : {std::string(), std::string(11, 'x'), no_question}) {
        // ask() returns because the reply callback is still called, with no value; that is how a
        // drop is told.
        EXPECT_FALSE(h.ask(datagram).has_value());
    }
    EXPECT_EQ(h.stats().at("total_queries"), 3);
    EXPECT_EQ(h.upstream_calls, 0);
}

}  // namespace
}  // namespace kiv::trackers
