// The trap's records as they are served, and the decision over recording fakes of its
// collaborators: the hide test on a real DNS answer, the spikes, the page text and the finish.
#include "core/sense/trap/trap.h"

#include <gtest/gtest.h>

#include <set>

#include "core/persist/app_state.h"
#include "core/sense/trap/trap_hide.h"
#include "core/sense/trap/trap_memory.h"
#include "core/trackers/lists/running_verdict.h"
#include "core/voice/kiv_voice_notices.h"
#include "support/dns_packets.h"
#include "support/json_keys.h"

namespace kiv::sense {
namespace {

using Strings = std::vector<std::string>;

using test::keys_of;

// A default result pins the served contract: these keys appear even when nothing was found. The
// expected list is a vector in serving order, so a moved key fails here just as an added or
// dropped one does.
TEST(TrapResult, AWalkServesOnlyTheKeysEveryResultCarries) {
    const Json out = TrapResult{}.to_json();
    EXPECT_EQ(keys_of(out),
              (Strings{"decision", "act", "surface", "starve", "check", "starve_hosts", "reasons",
                       "backed", "look", "niche", "intents", "you_ip", "site_ip"}));
    EXPECT_EQ(out["decision"], "walk");
    // The niche has a word for not knowing rather than an empty string, which is why it belongs to
    // the keys a plain walk still carries.
    EXPECT_EQ(out["niche"], "unknown");
    EXPECT_EQ(keys_of(out["look"]), (Strings{"source", "host", "how", "ask", "audience",
                                             "why_place", "why_link", "hide", "error", "status"}));
    // A look that names no source counts as a visit, so a reader of the JSON finds a usable source
    // even on an untouched result.
    EXPECT_EQ(out["look"]["source"], "visit");
}

// Each optional field is given a value so that its key must show up, and in its fixed place:
// cloaked_as comes between look and niche, not at the end. A new optional field needs a value here
// and a slot in the list below.
TEST(TrapResult, ServesThePathFieldsWhenSet) {
    TrapResult result;
    result.decision = tissue::Decision::starve;
    result.starve = true;
    result.starve_hosts = {"px.example"};
    result.cloaked_as = "metrics.example";
    result.category = "tracker";
    result.foresee = true;
    result.functions = {"login", "money"};
    result.page_stack_hint = "kit";
    result.alone_line = "You're not alone.";
    result.repel = true;
    result.look.hide = "cname:metrics.example";
    result.look.forgotten = true;
    result.look.learned = true;
    // The niche, intents, functions and stack hint exist on both the result and its look. These
    // fill the look's own copies, which are served inside "look" independently of the result's.
    result.look.niche = "bank";
    result.look.intents = {"lookalike"};
    result.look.functions = "login,money";
    result.look.page_stack_hint = "kit";
    const Json out = result.to_json();
    EXPECT_EQ(keys_of(out),
              (Strings{"decision",        "act",     "surface",   "starve",     "check",
                       "starve_hosts",    "reasons", "backed",    "look",       "cloaked_as",
                       "category",        "foresee", "functions", "niche",      "intents",
                       "page_stack_hint", "you_ip",  "site_ip",   "alone_line", "repel"}));
    EXPECT_EQ(out["starve_hosts"], Json::array({"px.example"}));
    EXPECT_EQ(out["functions"], Json::array({"login", "money"}));
    EXPECT_EQ(out["repel"], true);
    // Inside the look the functions are one comma-joined string, while the result serves them as
    // an array; the two forms are checked apart so that neither is changed to match the other by
    // accident.
    const Json& look = out["look"];
    EXPECT_EQ(look["hide"], "cname:metrics.example");
    for (const char* key :
         {"forgotten", "learned", "niche", "intents", "functions", "page_stack_hint"})
        EXPECT_TRUE(look.contains(key)) << key;
    EXPECT_EQ(look["functions"], "login,money");
}

// Recording fakes: every collaborator answers from a field and notes what it was asked.
struct Fakes {
    // The prepared look that compose hands out. Its host is overwritten with the normalised asked
    // host, so a test sets just the spikes it wants to see judged.
    TrapLook look;
    // Travels with the look out of compose; a failing status here stands for a memory that could
    // not be read.
    Status look_status;
    std::set<std::string> listed;  // hosts the list check blocks as trackers
    std::vector<std::string> page_trackers;
    // Answer of look_page. When set, it settles the result as a page claim, ahead of the face
    // below.
    std::optional<sense::DeceptionHit> claim;
    std::optional<sense::DeceptionHit> face;
    voice::SiteNiche niche;
    std::set<std::string> never_block;
    // Left unset, the moment decision has no opinion and the trap's own decision stands; set, it
    // replaces that decision.
    std::optional<tissue::DecideVerdict> verdict;
    // Matches the depth used when nothing is configured; "full" additionally lets a fetched body
    // be read.
    std::string depth = "look";
    bool stack = false;
    bool safe = false;
    std::vector<tissue::TrapAsk> asks;  // what the moment decision was asked

    // Counts compose calls, so a test can prove that a block was turned away before any look was
    // made.
    int composed = 0;
    std::vector<std::vector<std::string>> starved;
    std::vector<std::optional<double>> lifetimes;  // one a starve call
    struct FaceAsk {
        std::string host, title, body, landing;
    };
    std::vector<FaceAsk> faces_asked;
    // What one train call received. The whole look is copied, so it shows the state at the time of
    // learning, which may differ from the final result.
    struct Trained {
        std::string host, decision, ip;
        TrapLook look;
    };
    std::vector<Trained> trained;
    std::vector<std::vector<std::string>> signals;  // kind, domain, reason, rail
    std::vector<PairAsk> pairs;

    // The lambdas capture this and read the fields when called. The Fakes must therefore outlive
    // the returned sources, and a field changed after this call still takes effect on the next
    // question.
    TrapSources sources() {
        return {
            .compose =
                [this](const TrapBlock& block) {
                    ++composed;
                    TrapLook out = look;
                    // Uses the real normaliser, so the result's look carries the same spelling of
                    // the host that the decision works with.
                    out.host = trap_host(block.host);
                    return Result<TrapLook>{look_status, out};
                },
            .list_check =
                [this](std::string_view host) {
                    // The category is fixed to "tracker", which is the word that later shows up as
                    // the second reason and as the result's category for a listed CNAME target.
                    return listed.contains(std::string(host))
                               ? trackers::BlockVerdict::block("tracker")
                               : trackers::BlockVerdict::pass();
                },
            .page_trackers = [this](std::string_view, std::string_view) { return page_trackers; },
            .look_page = [this](std::string_view, const PageSeen&) { return claim; },
            .face =
                [this](std::string_view host, const PageSeen& page) {
                    faces_asked.push_back({std::string(host), std::string(page.title),
                                           std::string(page.body), std::string(page.final_host)});
                    return face;
                },
            .never_block =
                [this](std::string_view host) { return never_block.contains(std::string(host)); },
            .starve =
                [this](const Strings& hosts, std::optional<double> lifetime_seconds) {
                    starved.push_back(hosts);
                    lifetimes.push_back(lifetime_seconds);
                    // Echoes the request as if every host had been cut, so starve_hosts in a
                    // result shows exactly what was asked for.
                    return hosts;
                },
            .train =
                [this](std::string_view host, const TrapLook& seen, std::string_view decision,
                       std::string_view ip) {
                    trained.push_back(
                        {std::string(host), std::string(decision), std::string(ip), seen});
                    return Result<bool>{{}, true};
                },
            .last_dns_ip = [](std::string_view) { return std::string("203.0.113.7"); },
            .pair =
                [this](const PairAsk& ask) {
                    pairs.push_back(ask);
                    // The pair is built from the addresses already in the question, with no
                    // lookup; both is true just when neither of them is empty.
                    return WirePair{.you_ip = ask.you_ip,
                                    .site_ip = ask.known_site_ip,
                                    .host = ask.host,
                                    .both = !ask.you_ip.empty() && !ask.known_site_ip.empty()};
                },
            .niche = [this](std::string_view, std::string_view, std::string_view,
                            const Strings&) { return niche; },
            .stack_active = [this] { return stack; },
            .safe = [this](std::string_view) { return safe; },
            .from_trap =
                [this](const tissue::TrapAsk& ask) {
                    asks.push_back(ask);
                    return verdict;
                },
            .record_signal =
                [this](std::string_view kind, std::string_view domain, std::string_view reason,
                       std::string_view rail) {
                    signals.push_back({std::string(kind), std::string(domain), std::string(reason),
                                       std::string(rail)});
                },
            .look_depth = [this] { return depth; },
        };
    }

    // Fresh sources are built for each call, but the records pile up in this object, so two
    // notices on one Fakes share their lists. A failing status is reported without stopping the
    // test; a test that expects failure calls sense::notice directly.
    TrapResult notice(const TrapBlock& block) {
        auto result = sense::notice(block, sources());
        EXPECT_TRUE(result.ok()) << result.status.text();
        return result.value;
    }
};

TEST(TrapNotice, AHostWithoutADotWalksWithoutLookingOrLearning) {
    Fakes fakes;
    // The blank string becomes empty once trimmed, so it lands in the same early exit as the empty
    // one.
    for (const char* host : {"localhost", "", "  "}) {
        SCOPED_TRACE(host);
        const TrapResult result = fakes.notice({.host = host});
        EXPECT_EQ(result.decision, tissue::Decision::walk);
        // The empty look host shows the default look is returned untouched: compose, which would
        // have filled in the host, was not reached.
        EXPECT_TRUE(result.look.host.empty());
    }
    EXPECT_EQ(fakes.composed, 0);
    EXPECT_TRUE(fakes.trained.empty());
    EXPECT_TRUE(fakes.starved.empty());
    EXPECT_TRUE(fakes.signals.empty());
}

// Every later comparison by host relies on one spelling. The cases cover outer blanks, upper case,
// several trailing dots, and a full address whose scheme, user, port, path and query have to go.
TEST(TrapNotice, NormalisesTheAskedHost) {
    EXPECT_EQ(trap_host("  WWW.Shop.Example.. "), "shop.example");
    EXPECT_EQ(trap_host("https://user@www.shop.example:8443/pay?x=1"), "shop.example");
    EXPECT_EQ(trap_host("www.www.shop.example"), "www.shop.example");
}

// Follows a cloaked tracker from the wire answer to each effect: the decision, the cut, the
// learning and the signal. The asked host looks like part of the shop; just its CNAME target is on
// the list.
TEST(TrapNotice, ACnameToAListedTrackerStarvesAndIsTrained) {
    Fakes fakes;
    fakes.listed = {"edge.vendor-cdn.example"};
    const TrapResult result = fakes.notice(
        {.host = "data.shop.example",
         .source = "dns",
         .dns_wire = test::cname_answer("data.shop.example", {"edge.vendor-cdn.example"}),
         .ip = "198.51.100.4"});
    EXPECT_EQ(result.decision, tissue::Decision::starve);
    EXPECT_EQ(result.act, "hide");
    EXPECT_TRUE(result.starve);
    EXPECT_FALSE(result.check);
    // The first reason names how the hide was found and the second is the list's category. The
    // order matters because the signal below carries the first one.
    EXPECT_EQ(result.reasons, (Strings{"cname_hide", "tracker"}));
    EXPECT_EQ(result.cloaked_as, "edge.vendor-cdn.example");
    EXPECT_EQ(result.look.hide, "cname:edge.vendor-cdn.example");
    // The cut falls on the asked host and not on the CNAME target, since the asked name is the one
    // the page will request again.
    EXPECT_EQ(result.starve_hosts, (Strings{"data.shop.example"}));
    ASSERT_EQ(fakes.starved.size(), 1u);
    EXPECT_EQ(fakes.starved[0], (Strings{"data.shop.example"}));
    EXPECT_EQ(fakes.lifetimes[0], std::nullopt);  // the answer's own hide does not lapse
    ASSERT_EQ(fakes.trained.size(), 1u);
    EXPECT_EQ(fakes.trained[0].decision, "starve");
    EXPECT_EQ(fakes.trained[0].ip, "198.51.100.4");
    ASSERT_EQ(fakes.signals.size(), 1u);
    EXPECT_EQ(fakes.signals[0], (Strings{"trap", "data.shop.example", "cname_hide", "trap"}));
    EXPECT_FALSE(result.alone_line.empty());
}

// With a list check that passes everything, a hit can come just from the shape of the target's
// name. The first three cases each fail for a different reason: an edge network, a target under
// the asked host's own apex, and a plain label.
TEST(TrapHide, TheLabelPatternSkipsOwnApexAndContentNetworks) {
    struct Case {
        const char* host;
        std::vector<std::string> targets;
        std::optional<std::string> target;
    };
    // "ingest" would look telling elsewhere, but ingest.shop.example shares its apex with
    // a.shop.example. "eu-metrics" shows that a telling word counts as one hyphenated part of a
    // label, not just as the whole label.
    const Case cases[] = {
        {"a.shop.example", {"a.shop.example.edgekey.net"}, std::nullopt},
        {"a.shop.example", {"ingest.shop.example"}, std::nullopt},
        {"a.shop.example", {"web.other.example"}, std::nullopt},
        {"a.shop.example", {"tag.other.example"}, "tag.other.example"},
        {"a.shop.example", {"eu-metrics.other.example"}, "eu-metrics.other.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + std::string(" -> ") + c.targets.front());
        const auto hit = hide_test(c.host, test::cname_answer(c.host, c.targets),
                                   [](std::string_view) { return trackers::BlockVerdict::pass(); });
        // Just the target is compared, with no hit mapped to nullopt, so each case needs one
        // optional string rather than a full hit.
        EXPECT_EQ(hit ? std::optional(hit->target) : std::nullopt, c.target);
    }
    // The label is matched without regard to case, and as a whole word: "tagged" starts with "tag"
    // and still does not count.
    EXPECT_TRUE(tracker_label("Metrics.example"));
    EXPECT_FALSE(tracker_label("tagged.example"));
}

// A content network's edge name says nothing by its shape; the lists still name edges.
TEST(TrapHide, AContentNetworkEdgeHidesOnlyWhenListed) {
    struct Case {
        const char* name;
        const char* host;
        std::vector<std::string> targets;
        std::set<std::string> listed;
        std::optional<HideHit> hit;
    };
    // The last case walks a chain of two targets. The azureedge name is passed over despite its
    // "tag" part, and the search goes on to metrics.vendor.example, so an edge in front cannot end
    // the test early.
    const Case cases[] = {
        {"a shaped customer name on an edge",
         "assets.shop.example",
         {"shop-tag.azureedge.net"},
         {},
         std::nullopt},
        {"a shaped name on the DNS-over-HTTPS edge",
         "dns.shop.example",
         {"stats.cloudflare-dns.com"},
         {},
         std::nullopt},
        {"a listed edge name",
         "a.shop.example",
         {"px-edge.cloudfront.net"},
         {"px-edge.cloudfront.net"},
         HideHit{"px-edge.cloudfront.net", "tracker", "cname_hide"}},
        {"a shaped name behind an edge",
         "a.shop.example",
         {"shop-tag.azureedge.net", "metrics.vendor.example"},
         {},
         HideHit{"metrics.vendor.example", "tracker", "shape_hide"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hit =
            hide_test(c.host, test::cname_answer(c.host, c.targets), [&](std::string_view host) {
                return c.listed.contains(std::string(host))
                           ? trackers::BlockVerdict::block("tracker")
                           : trackers::BlockVerdict::pass();
            });
        // Compares target, category and reason together. A shape hit gets the category "tracker"
        // though no list named it, and just its reason, shape_hide instead of cname_hide, tells
        // the two apart.
        EXPECT_EQ(hit, c.hit);
    }
}

// The program's own hide test asks the running lists, so a listed CNAME target that no shape
// gives away still hides.
TEST(TrapHide, TheProgramsHideTestAsksTheRunningLists) {
    const std::string answer = test::cname_answer("a.shop.example", {"serve.partner.example"});
    // Taken before any verdict is bound and used again afterwards. The second answer differs, so
    // the check must ask for the running verdict at each call; a copy of the lists made at this
    // point would fail below.
    const trackers::CheckFn& program_lists = default_trap_sources().list_check;
    EXPECT_EQ(hide_test("a.shop.example", answer, program_lists), std::nullopt);
    trackers::bind_running_verdict([](std::string_view host) {
        return host == "serve.partner.example" ? trackers::BlockVerdict::block("ad")
                                               : trackers::BlockVerdict::pass();
    });
    // The category comes from the bound verdict, "ad" here, so the hit passes on the list's word
    // instead of a fixed one.
    EXPECT_EQ(hide_test("a.shop.example", answer, program_lists),
              (HideHit{"serve.partner.example", "ad", "cname_hide"}));
    // The binding outlives this scope, so it is emptied again; otherwise later tests using the
    // program's list check would still see serve.partner.example blocked.
    trackers::bind_running_verdict({});
}

// A program's label ("anydesk.exe") is no DNS name: the address pair never looks it up.
TEST(TrapNotice, AProgramsLabelIsNeverLookedUp) {
    // Same host text in both rows, so the source alone decides: "process" turns the lookup off,
    // although "anydesk.exe" has a dot and would pass for a host name.
    for (const auto& [source, look_up] :
         std::vector<std::pair<std::string, bool>>{{"process", false}, {"visit", true}}) {
        SCOPED_TRACE(source);
        Fakes fakes;
        fakes.notice({.host = "anydesk.exe", .source = source});
        ASSERT_EQ(fakes.pairs.size(), 1u);
        EXPECT_EQ(fakes.pairs.front().look_up, look_up);
    }
}

// Each row gives one look and the outcome it must lead to, with no CNAME answer, page text or
// moment verdict to interfere. The act equals the first reason, so reordering reasons would also
// change the act.
TEST(TrapNotice, TheSpikesDecide) {
    struct Case {
        const char* name;
        TrapLook look;
        std::string decision, act, surface;
        Strings reasons;
    };
    // Single weak signs walk and pairs of them check. "fresh" alone walks, but "fresh" with
    // could_not_see checks with both as reasons; "ip_seen" alone walks, but a why_link of
    // "land:other.example" adds odd_route and makes it a check. A lookalike or a program needs no
    // second sign.
    const Case cases[] = {
        {"no spikes", {}, "walk", "", "", {}},
        {"soft only", {.how = "clipboard", .why_place = "fresh"}, "walk", "", "", {}},
        {"lookalike pay",
         {.ask = "pay", .why_place = "lookalike"},
         "check",
         "lookalike",
         "pay",
         {"lookalike"}},
        {"fresh and unseen",
         {.why_place = "fresh", .status = "could_not_see"},
         "check",
         "fresh",
         "link",
         {"fresh", "could_not_see"}},
        {"remembered address alone", {.status = "ip_seen"}, "walk", "", "", {}},
        {"remembered address with an odd route",
         {.why_link = "land:other.example", .status = "ip_seen"},
         "check",
         "ip_seen",
         "link",
         {"ip_seen", "odd_route"}},
        {"program",
         {.how = "process", .ask = "program"},
         "check",
         "program",
         "download",
         {"program"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes fakes;
        fakes.look = c.look;
        const TrapResult result = fakes.notice({.host = "pay.example", .ip = "198.51.100.9"});
        EXPECT_EQ(tissue::to_text(result.decision), c.decision);
        EXPECT_EQ(result.act, c.act);
        // The surface follows the ask: "pay" stays pay, "program" becomes download, and a check
        // without an ask falls back to link. A walk leaves it empty.
        EXPECT_EQ(result.surface, c.surface);
        EXPECT_EQ(result.reasons, c.reasons);
        EXPECT_EQ(result.check, c.decision == "check");
        // A walk teaches the memory nothing, so just the checks leave a trained record.
        EXPECT_EQ(fakes.trained.size(), c.decision == "check" ? 1u : 0u);
        if (!fakes.trained.empty()) {
            EXPECT_EQ(fakes.trained[0].ip, c.look.ask == "program" ? "" : "198.51.100.9");
        }
    }
}

// Both the lookalike spike and the listed CNAME target would decide against this host on their
// own, so a walk proves that forgetting outranks them.
TEST(TrapNotice, AForgottenHostGoesStraightToTheEnd) {
    Fakes fakes;
    fakes.look = {.why_place = "lookalike", .forgotten = true};
    fakes.listed = {"px.vendor.example"};
    const TrapResult result =
        fakes.notice({.host = "a.shop.example",
                      .dns_wire = test::cname_answer("a.shop.example", {"px.vendor.example"})});
    EXPECT_EQ(result.decision, tissue::Decision::walk);
    EXPECT_TRUE(fakes.trained.empty());
    // An empty hide means the DNS answer was not even judged, rather than judged and then ignored.
    EXPECT_TRUE(result.look.hide.empty());
}

TEST(TrapNotice, TheMomentDecisionHasTheFinalWord) {
    Fakes fakes;
    fakes.look = {.why_place = "fresh", .status = "could_not_see"};
    // The spikes alone would give a check here; the verdict differs on purpose so that its effect
    // on the result can be seen.
    fakes.verdict =
        tissue::DecideVerdict{.decision = tissue::Decision::could_not_see, .backed = true};
    const TrapResult result = fakes.notice({.host = "new.example"});
    EXPECT_EQ(result.decision, tissue::Decision::could_not_see);
    // The act is rewritten to go with the new decision, while the reasons below keep the spikes
    // that were found.
    EXPECT_EQ(result.act, "could_not_see");
    EXPECT_FALSE(result.check);
    EXPECT_FALSE(result.starve);
    EXPECT_EQ(result.reasons, (Strings{"fresh", "could_not_see"}));
    ASSERT_EQ(fakes.trained.size(), 1u);
    // The memory is taught the trap's own check and not the replaced decision, so changing the
    // order of learning and the final word would alter what is remembered.
    EXPECT_EQ(fakes.trained[0].decision, "check");

    // The opposite direction: a verdict can also raise a check to a starve, and then the asked
    // host itself has to be cut although no hide was found.
    fakes.verdict = tissue::DecideVerdict{.decision = tissue::Decision::starve};
    const TrapResult starved = fakes.notice({.host = "new.example"});
    EXPECT_EQ(starved.decision, tissue::Decision::starve);
    EXPECT_EQ(starved.starve_hosts, (Strings{"new.example"}));
}

// The moment decision sees just what is put in its question. The result's findings have to be
// copied in beforehand, along with the two flags that come from separate sources; a field left out
// would silently weigh nothing.
TEST(TrapNotice, TheMomentDecisionReadsTheResultAndBothFlags) {
    Fakes fakes;
    fakes.listed = {"edge.vendor-cdn.example"};
    fakes.stack = true;
    fakes.safe = true;
    fakes.notice(
        {.host = "data.shop.example",
         .dns_wire = test::cname_answer("data.shop.example", {"edge.vendor-cdn.example"})});
    ASSERT_EQ(fakes.asks.size(), 1u);
    const tissue::TrapAsk& ask = fakes.asks[0];
    EXPECT_EQ(ask.reasons, (Strings{"cname_hide", "tracker"}));
    EXPECT_EQ(ask.act, "hide");
    EXPECT_EQ(ask.decision, tissue::Decision::starve);
    EXPECT_TRUE(ask.starve);
    EXPECT_EQ(ask.cloaked_as, "edge.vendor-cdn.example");
    EXPECT_EQ(ask.category, "tracker");
    EXPECT_EQ(ask.look.hide, "cname:edge.vendor-cdn.example");
    EXPECT_TRUE(ask.stack);
    EXPECT_TRUE(ask.safe);

    // The fused word on that result: a safe host walks, any other starves.
    EXPECT_EQ(tissue::from_trap(ask).decision, tissue::Decision::walk);
    // The recorded question is reused with one flag turned, so the different outcome can be due to
    // safe alone; stack stays true in both.
    tissue::TrapAsk unsafe = ask;
    unsafe.safe = false;
    EXPECT_EQ(tissue::from_trap(unsafe).decision, tissue::Decision::starve);
}

// The body handed over in the block is read at the default depth, unlike a fetched one. The link
// sets both the act and the look's ask to off_chrome, and the signal carries the same word.
TEST(TrapNotice, AChatLinkInThePageChecks) {
    Fakes fakes;
    const TrapResult result = fakes.notice(
        {.host = "help.example", .body = "<a href=\"https://wa.me/15550001\">chat</a>"});
    EXPECT_EQ(result.decision, tissue::Decision::check);
    EXPECT_EQ(result.act, "off_chrome");
    EXPECT_EQ(result.look.ask, "off_chrome");
    EXPECT_EQ(fakes.signals.at(0), (Strings{"trap", "help.example", "off_chrome", "trap"}));
    // Covers a bare host and path, an app scheme, an onion address ended by a slash, and mixed
    // case.
    for (const char* text : {"t.me/x", "see tg://resolve", "abc.onion/'", "Telegram.me/kiv"})
        EXPECT_TRUE(off_browser_link(text)) << text;
    // "chat.me/x" and "what.me" both contain the letters "t.me", so a plain substring search would
    // wrongly hit; the match has to start at a name boundary. "onion" without its dot is just a
    // word.
    for (const char* text : {"chat.me/x", "what.me", "onion rings", ""})
        EXPECT_FALSE(off_browser_link(text)) << text;
    // The blanks fill the whole scanned stretch, so the link starts right behind it. Text past
    // PAGE_TEXT_SCAN is not read, which bounds the work on a huge page.
    EXPECT_FALSE(off_browser_link(std::string(PAGE_TEXT_SCAN, ' ') + "wa.me/1"));
}

TEST(TrapNotice, TheLookDepthIsLookUnlessSetToFull) {
    EXPECT_EQ(look_depth(), "look");
    // The stored text is trimmed and lowered before it is compared. An unknown word or a number
    // gives "look", even right after "full" was stored, so a bad value does not keep the last good
    // one.
    const std::pair<Json, const char*> cases[] = {
        {" FULL ", "full"}, {"deep", "look"}, {7, "look"}, {"look", "look"}};
    for (const auto& [stored, depth] : cases) {
        SCOPED_TRACE(stored.dump());
        persist::save_state({{"trap_look_depth", stored}});  // any shape, as a hand edit
        EXPECT_EQ(look_depth(), depth);
    }
}

TEST(TrapNotice, AFetchedBodyIsReadOnlyAtFullDepth) {
    for (const char* depth : {"look", "full"}) {
        SCOPED_TRACE(depth);
        Fakes fakes;
        fakes.depth = depth;
        net::FetchResult fetch;
        fetch.ok = true;
        // The link arrives through the fetch and the block's own body stays empty, so the depth
        // alone decides whether it is found: at "look" the same page walks.
        fetch.body = "join us at t.me/room";
        const TrapResult result = fakes.notice({.host = "help.example", .fetch = fetch});
        EXPECT_EQ(result.decision,
                  std::string(depth) == "full" ? tissue::Decision::check : tissue::Decision::walk);
    }
}

TEST(TrapNotice, ACloakedFetchMarksTheLook) {
    Fakes fakes;
    net::FetchResult fetch;
    // A cloaked fetch is evidence about the host rather than a failure of the notice: the call
    // still succeeds, and the look records the error together with could_not_see.
    fetch.error = "cloaked";
    const TrapResult result = fakes.notice({.host = "help.example", .fetch = fetch});
    EXPECT_EQ(result.look.error, "cloaked");
    EXPECT_EQ(result.look.status, "could_not_see");
}

TEST(TrapNotice, PageNamedHostsAreRecheckedAndCapped) {
    Fakes fakes;
    // The page itself and the never-blocked login host come first on purpose. With the ten names
    // added below there are 13, of which 11 may be cut; if the cap were applied before the filter,
    // the two dropped names would use up places and the cut would fall short of the limit.
    fakes.page_trackers = {"help.example", "login.idp.example", "px.ads.example"};
    for (int i = 0; i < 10; ++i)
        fakes.page_trackers.push_back("t" + std::to_string(i) + ".example");
    fakes.never_block = {"login.idp.example"};
    // The chat link is what makes this a check; the trackers come from the fake and do not depend
    // on what the body says.
    const TrapResult result =
        fakes.notice({.host = "help.example", .body = "<a href=\"https://wa.me/1\">x</a>"});
    ASSERT_EQ(fakes.starved.size(), 1u);
    const Strings& cut = fakes.starved[0];
    EXPECT_EQ(cut.size(), PAGE_TRACKERS_MAX);
    EXPECT_EQ(std::count(cut.begin(), cut.end(), "login.idp.example"), 0);
    EXPECT_EQ(std::count(cut.begin(), cut.end(), "help.example"), 0);
    // The first host that survives the filter stays in front, so the cap keeps the page's own
    // order and drops names from the end.
    EXPECT_EQ(cut.front(), "px.ads.example");
    // Hosts named by page text are cut for a limited time, in contrast to a host hidden behind its
    // own DNS answer, whose cut has no lifetime.
    EXPECT_EQ(fakes.lifetimes[0], PAGE_STARVE_SECONDS);
    EXPECT_TRUE(result.repel);
}

TEST(TrapNotice, StarvingFromPageTextSparesTheNeverBlockedAndThePageItself) {
    Fakes fakes;
    fakes.page_trackers = {"www.help.example", "px.ads.example", "login.idp.example", ""};
    fakes.never_block = {"login.idp.example"};
    EXPECT_EQ(starve_hosts_from_back("help.example", "<script src=x>", fakes.sources()),
              (Strings{"px.ads.example"}));
    EXPECT_EQ(fakes.lifetimes.at(0), PAGE_STARVE_SECONDS);
    // The fake would still name px.ads.example here, so the empty result comes from the empty page
    // text alone.
    EXPECT_TRUE(starve_hosts_from_back("help.example", "", fakes.sources()).empty());
    fakes.page_trackers = {"login.idp.example"};
    EXPECT_TRUE(starve_hosts_from_back("help.example", "<script>", fakes.sources()).empty());
    // Still the one call from the first step: when no host is left, starve is not called at all,
    // rather than called with an empty list.
    EXPECT_EQ(fakes.starved.size(), 1u);
}

// Both rows give the user the same check; they differ just in what is kept. An unbacked claim must
// not teach the memory, or a mere guess would count as evidence at the next visit.
TEST(TrapNotice, APageClaimThatNothingBacksIsNotLearned) {
    for (const bool backed : {true, false}) {
        SCOPED_TRACE(backed);
        Fakes fakes;
        fakes.claim = sense::DeceptionHit{
            .kind = "clone", .brand = "Bank", .clone_kind = "claim", .backed = backed};
        const TrapResult result =
            fakes.notice({.host = "bank-help.example", .title = "Bank sign in"});
        EXPECT_EQ(result.act, "claim");
        // The claim is folded into the look before learning: its kind becomes why_place and its
        // brand becomes the audience.
        EXPECT_EQ(result.look.why_place, "clone");
        EXPECT_EQ(result.look.audience, "Bank");
        ASSERT_TRUE(result.hit);
        // Marks the hit as coming from the page's claim, which sets it apart from one found by the
        // page face.
        EXPECT_TRUE(result.hit->page_claim);
        EXPECT_TRUE(fakes.faces_asked.empty());  // the claim answers before the page face
        EXPECT_EQ(fakes.trained.size(), backed ? 1u : 0u);
    }
}

TEST(TrapNotice, AHideStarvesTheHostAndIsLearnedByTheRealMemory) {
    Fakes fakes;
    fakes.listed = {"edge.vendor-cdn.example"};
    TrapSources sources = fakes.sources();
    // Just the learning is swapped for the program's own; the rest still answers from the fakes.
    // What is learned can then be read back through the real recall calls.
    sources.train = default_trap_sources().train;
    const auto result = sense::notice(
        {.host = "data.shop.example",
         .source = "dns",
         .dns_wire = test::cname_answer("data.shop.example", {"edge.vendor-cdn.example"}),
         .ip = "198.51.100.4"},
        sources);
    ASSERT_TRUE(result.ok()) << result.status.text();
    EXPECT_EQ(result.value.decision, tissue::Decision::starve);
    EXPECT_EQ(result.value.act, "hide");
    EXPECT_EQ(fakes.signals.at(0), (Strings{"trap", "data.shop.example", "cname_hide", "trap"}));
    const auto remembered = recall_ip("data.shop.example", "198.51.100.4");
    ASSERT_TRUE(remembered.ok()) << remembered.status.text();
    EXPECT_TRUE(remembered.value);
    // The shape is derived from the finished look, hide included, so recall works only if learning
    // used a look of the same shape.
    const auto shape = recall_shape(TrapShape::of(result.value.look));
    ASSERT_TRUE(shape.ok());
    EXPECT_TRUE(shape.value);
}

sense::DeceptionHit face_hit(bool foresee, std::string why, std::string surface) {
    sense::DeceptionHit hit;
    hit.kind = "deception";
    hit.brand = "Bank";
    hit.signal = "W1";
    hit.strength = "strong";
    hit.why = std::move(why);
    hit.surface = std::move(surface);
    hit.foresee = foresee;
    // Ten functions, two more than the look keeps, so that a caller can see the result carry the
    // full list while the look is cut to eight.
    hit.functions = {"password", "login", "money",    "urgent", "card",
                     "remote",   "prize", "download", "iframe", "refresh"};
    return hit;
}

// The face is the last reader of the page, and a hit from it fills the result, the look, the
// memory and the signal at once. The two rows compare a full hit with one that leaves why and
// surface empty.
TEST(TrapNotice, APageFaceChecksWithWhatThePageIsBuiltFor) {
    struct Case {
        const char* name;
        sense::DeceptionHit hit;
        std::string act, surface, reason, ask;
    };
    // An empty why gives the act "intercept" as the reason, and an empty surface gives "link". The
    // ask is "pay" in both rows, so it is not simply copied from the surface. The first row's why
    // stays one reason, comma included.
    const Case cases[] = {
        {"a foreseen pay page", face_hit(true, "password_money,urgent_money", "pay"), "foresee",
         "pay", "password_money,urgent_money", "pay"},
        {"a face without why or surface", face_hit(false, "", ""), "intercept", "link", "intercept",
         "pay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes fakes;
        fakes.face = c.hit;
        // The look and the niche both hold "bankish"; the result must list it once, followed by
        // "gift".
        fakes.look.intents = {"bankish"};
        fakes.niche.niche = "bankish";
        fakes.niche.intents = {"bankish", "gift"};
        fakes.niche.page_stack_hint = "WordPress";
        fakes.page_trackers = {"px.ads.example"};
        const TrapResult result = fakes.notice({.host = "secure-bank.example",
                                                .ip = "198.51.100.5",
                                                .body = "<form><input type=password></form>",
                                                .title = "Sign in",
                                                .final_host = "landing.example"});
        ASSERT_EQ(fakes.faces_asked.size(), 1u);
        EXPECT_EQ(fakes.faces_asked[0].host, "secure-bank.example");
        EXPECT_EQ(fakes.faces_asked[0].title, "Sign in");
        EXPECT_EQ(fakes.faces_asked[0].body, "<form><input type=password></form>");
        // The landing host is passed on separately from the asked one, so a face can compare where
        // the visit began with where it ended.
        EXPECT_EQ(fakes.faces_asked[0].landing, "landing.example");

        EXPECT_EQ(result.decision, tissue::Decision::check);
        EXPECT_TRUE(result.check);
        EXPECT_EQ(result.act, c.act);
        EXPECT_EQ(result.surface, c.surface);
        EXPECT_EQ(result.reasons, Strings{c.reason});
        EXPECT_TRUE(result.backed);
        EXPECT_EQ(result.foresee, c.hit.foresee);
        EXPECT_EQ(result.functions, c.hit.functions);  // all of them
        EXPECT_EQ(result.niche, "bankish");
        EXPECT_EQ(result.intents, (Strings{"bankish", "gift"}));
        EXPECT_EQ(result.page_stack_hint, "WordPress");
        ASSERT_TRUE(result.hit);
        ASSERT_FALSE(result.hit->page_claim);
        EXPECT_EQ(result.hit->found.why, c.hit.why);
        // A check on the page face also cuts the trackers the page names, though the page's own
        // host is not cut.
        EXPECT_EQ(result.starve_hosts, Strings{"px.ads.example"});

        EXPECT_EQ(result.look.ask, c.ask);
        EXPECT_EQ(result.look.audience, "Bank");
        EXPECT_EQ(result.look.functions,
                  "password,login,money,urgent,card,remote,prize,download");  // the first 8
        EXPECT_EQ(result.look.niche, "bankish");
        EXPECT_EQ(result.look.page_stack_hint, "WordPress");
        ASSERT_EQ(fakes.trained.size(), 1u);
        EXPECT_EQ(fakes.trained[0].decision, "check");
        EXPECT_EQ(fakes.trained[0].ip, "198.51.100.5");
        EXPECT_EQ(fakes.signals.at(0), (Strings{"trap", "secure-bank.example", c.reason, "trap"}));
        // An empty why is served as null instead of an empty string, so a reader can tell that no
        // reason was given. The reason "intercept" used above is not written back into the hit.
        EXPECT_EQ(result.to_json()["hit"]["why"], c.hit.why.empty() ? Json() : Json(c.hit.why));
    }
}

// A strong face is ready to answer, so the walk shows that it was not consulted. A look with no
// spikes and no page text leaves nothing else to decide on.
TEST(TrapNotice, APageFaceIsNotAskedWithoutPageText) {
    Fakes fakes;
    fakes.face = face_hit(true, "password_urgent", "link");
    const TrapResult result = fakes.notice({.host = "secure-bank.example"});
    EXPECT_EQ(result.decision, tissue::Decision::walk);
    EXPECT_TRUE(fakes.faces_asked.empty());
}

TEST(TrapCheckHit, TheCardFollowsTheActAndTheSurface) {
    struct Case {
        const char* act;
        const char* surface;
        std::string headline, plain, card_surface;
    };
    // The act picks the wording for leaving the browser, which wins over the link surface. The
    // other rows follow the surface: download and pay have their own headline, and an empty
    // surface is treated as link.
    const Case cases[] = {
        {"off_chrome", "link", "Hang on. This wants you out of the browser",
         "help.example is trying to pull you off Chrome. If it's you, go on.", "link"},
        {"program", "download", "Hang on. This download may not be the real one",
         "help.example doesn't look like the usual place for that. If it's you, go on.",
         "download"},
        {"lookalike", "pay", "Hang on. This may not be the real place to pay",
         "help.example doesn't look like the usual place to pay. If it's you, go on.", "pay"},
        {"odd_route", "", "Hang on. This link may not be the real one",
         "help.example doesn't match what it claims. If it's you, go on.", "link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.act);
        TrapResult result;
        result.decision = tissue::Decision::check;
        result.act = c.act;
        result.surface = c.surface;
        result.reasons = {"lookalike", "odd_route"};
        result.intents = {"bankish"};
        result.you_ip = "192.0.2.10";
        result.site_ip = "198.51.100.5";
        const sense::DeceptionHit hit = trap_check_hit("https://WWW.Help.Example./x", result);
        EXPECT_EQ(hit.kind, "deception");
        EXPECT_EQ(hit.domain, "help.example");
        EXPECT_EQ(hit.who, "help.example");
        EXPECT_EQ(hit.glass, false);
        // The reasons are joined with a bare comma, the same form in which a page face's why
        // arrives.
        EXPECT_EQ(hit.why, "lookalike,odd_route");
        EXPECT_EQ(hit.signal, "W1");
        EXPECT_EQ(hit.strength, "strong");
        EXPECT_EQ(hit.surface, c.card_surface);
        EXPECT_EQ(hit.headline, c.headline);
        EXPECT_EQ(hit.plain, c.plain);
        EXPECT_FALSE(hit.foresee);
        EXPECT_EQ(hit.intents, Strings{"bankish"});
        EXPECT_EQ(hit.you_ip, "192.0.2.10");
        EXPECT_EQ(hit.site_ip, "198.51.100.5");
    }
}

TEST(TrapCheckHit, AForeseenPageSaysWhatItIsBuiltForAndThatYouAreNotAlone) {
    TrapResult result;
    result.decision = tissue::Decision::check;
    result.act = "foresee";
    result.surface = "pay";
    result.reasons = {"password_money"};
    result.foresee = true;
    result.functions = {"password", "money"};
    result.page_stack_hint = "WordPress";
    // The outer blanks are deliberate: the line is trimmed and then joined to the plain text with
    // one space, as the comparison below shows.
    result.alone_line = " You're not alone. ";
    const sense::DeceptionHit hit = trap_check_hit("bank.example", result);
    // The expected copy comes from the same voice call instead of fixed text, so rewording the
    // notice does not break this. The last argument is "unknown" because the result's niche was
    // not set.
    const voice::NoticeCopy voice =
        voice::foresee_functions("bank.example", result.functions, "pay", "unknown");
    EXPECT_EQ(hit.headline, voice.headline);
    EXPECT_EQ(hit.plain, voice.plain + " You're not alone.");
    EXPECT_TRUE(hit.foresee);
    EXPECT_EQ(hit.functions, result.functions);
    EXPECT_EQ(hit.niche, "unknown");
    EXPECT_EQ(hit.page_stack_hint, "WordPress");
    const Json out = hit.to_json();
    EXPECT_EQ(out["why"], "password_money");
    EXPECT_EQ(out["surface"], "pay");
    EXPECT_EQ(out["foresee"], true);
    EXPECT_EQ(out["niche"], "unknown");
    EXPECT_EQ(out["functions"], Json::array({"password", "money"}));
    EXPECT_FALSE(out.contains("you_ip"));  // an unknown address is left out
}

// A look that could not be composed must not pass for a harmless walk. The direct call is needed
// because the helper in Fakes would itself report the failed status.
TEST(TrapNotice, AFailingMemoryReachesTheCaller) {
    Fakes fakes;
    fakes.look_status = Status::failure(ErrorCode::general_failure, "busy");
    EXPECT_FALSE(sense::notice({.host = "pay.example"}, fakes.sources()).ok());
}

}  // namespace
}  // namespace kiv::sense
