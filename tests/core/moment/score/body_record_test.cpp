// The body record: calm records, the spoken line, sealing, the sensor cover and the keep step.
#include "core/moment/score/body_record.h"

#include <gtest/gtest.h>

#include "core/sense/trap/trap_memory.h"
#include "core/trackers/pac/repel.h"
#include "support/dns_packets.h"
#include "support/fake_body_sources.h"

namespace kiv::moment {
namespace {

using Strings = std::vector<std::string>;
using test::FakeBodySources;

// Starts from a complete calm record, so the change can reach into each limb without first
// creating it, and a case only has to name what differs from calm.
BodyRecord sealed_with(std::function<void(BodyRecord&)> change) {
    BodyRecord record = body::blank("site.example");
    change(record);
    return body::seal(record);
}

TEST(BodyRecord, BlankIsTheCalmRecordForTheNormalisedHost) {
    const BodyRecord record = body::blank("  Shop.Example.COM.. ");
    // Outer spaces and both trailing dots go, and capitals are lowered. Other tests compare hosts
    // in this form.
    EXPECT_EQ(record.host, "shop.example.com");
    EXPECT_EQ(record.line, "You're good.");
    EXPECT_EQ(record.limbs, (Strings{"program", "tracker", "device", "moment"}));
    const Json out = record.to_json();
    EXPECT_EQ(out["moment"]["fact_line"], "I only step in when a link or pay page looks rushed.");
    EXPECT_EQ(out["device"]["fact_line"], "I only step in when camera or mic is actually on.");
    EXPECT_EQ(out["device"]["fact"], "none_spiked");
    EXPECT_EQ(out["device"]["walk"], true);
    EXPECT_EQ(out["device"]["kicker"], "YOU'RE GOOD");
    // A record without a trap still has the key, with null as its value, while a calm moment
    // leaves its domain out altogether.
    EXPECT_TRUE(out["trap"].is_null());
    EXPECT_FALSE(out["moment"].contains("domain"));
}

TEST(BodyRecord, SpeaksTheFirstLineThatApplies) {
    struct Case {
        const char* name;
        std::function<void(BodyRecord&)> change;
        const char* line;
    };
    // Each case changes only what its sentence needs. Where a fallback sentence is expected, the
    // device line is emptied too, because the calm record already carries a line that could be
    // spoken instead.
    const std::vector<Case> cases = {
        {"camera hid, nothing else", [](BodyRecord& r) { r.device->hidden = true; },
         "Kiv's on it. camera's hid."},
        {"someone on the PC and a tracker",
         [](BodyRecord& r) {
             r.program->live = true;
             r.tracker->fire = true;
         },
         "Kiv's on it. someone else is on this PC, a tracker tried."},
        {"all three",
         [](BodyRecord& r) {
             // The parts are joined in a fixed order, program, tracker, device, whichever limbs
             // are lit.
             r.program->live = true;
             r.tracker->fire = true;
             r.device->hidden = true;
         },
         "Kiv's on it. someone else is on this PC, a tracker tried, camera's hid."},
        {"moment check, both lines empty",
         [](BodyRecord& r) {
             // Both lines have to be empty to reach the stock sentence. With only the moment's
             // line empty, the device line is spoken in its place, as the sealing test below
             // shows.
             r.moment->check = true;
             r.moment->line = "";
             r.device->line = "";
         },
         "Hang on. Kiv's with you."},
        {"moment check with its own line",
         [](BodyRecord& r) {
             r.moment->check = true;
             r.moment->line = "This pay page looks rushed.";
         },
         "This pay page looks rushed."},
        {"unwanted landing with a line",
         [](BodyRecord& r) {
             r.moment->unwanted_land = true;
             r.moment->line = "This page is not where the link said.";
         },
         "This page is not where the link said."},
        {"device check, device line spoken",
         [](BodyRecord& r) {
             // The spaces around the line are trimmed before it is spoken.
             r.device->decision = tissue::Decision::check;
             r.device->line = "  Camera wants on. Kiv's checking.  ";
         },
         "Camera wants on. Kiv's checking."},
        {"starve",
         [](BodyRecord& r) {
             r.device->decision = tissue::Decision::starve;
             r.device->line = "";
         },
         "I hid camera from this site."},
        {"could not see",
         [](BodyRecord& r) {
             r.device->decision = tissue::Decision::could_not_see;
             r.device->line = "";
         },
         "Couldn't see this. That's not a pass."},
        {"known call",
         [](BodyRecord& r) {
             r.device->known_call = true;
             r.device->line = "";
         },
         "You're on a call. You're good."},
        {"hidden but not walked is not spoken",
         [](BodyRecord& r) {
             // The "camera's hid" wording belongs to a device limb that still walks. With starve
             // as the decision the hidden flag is passed over and the starve sentence is used.
             r.device->decision = tissue::Decision::starve;
             r.device->hidden = true;
             r.device->line = "";
         },
         "I hid camera from this site."},
        {"nothing, no device line", [](BodyRecord& r) { r.device->line = " "; },
         "Nothing needs you."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BodyRecord record = sealed_with(c.change);
        EXPECT_EQ(record.line, c.line);
        // Asking a sealed record for its line again gives the same sentence, so sealing does not
        // alter anything the choice depends on.
        EXPECT_EQ(body::line(record), c.line);
    }
}

TEST(BodyRecord, SealingAlwaysCompletesTheRecord) {
    BodyRecord bare;
    // A default record has no limbs at all, unlike one from blank. Only the host and the moment
    // are set here, and sealing must add the program, tracker and device limbs in their calm form.
    bare.host = "site.example";
    bare.moment = MomentLimb{};
    bare.moment->check = true;
    bare.moment->line = "";
    const BodyRecord sealed = body::seal(bare);
    ASSERT_TRUE(sealed.program && sealed.tracker && sealed.device && sealed.moment);
    EXPECT_EQ(sealed.device->decision, tissue::Decision::walk);
    EXPECT_EQ(sealed.limbs.size(), 4u);
    // The calm device line answers the moment's check.
    EXPECT_EQ(sealed.line, "You're good.");

    // Nothing is set here, not even a host, and sealing still ends with the calm sentence.
    const BodyRecord empty = body::seal(BodyRecord{});
    EXPECT_EQ(empty.line, "You're good.");
}

TEST(BodyRecord, LookBuildsEveryLimbFromItsSource) {
    FakeBodySources s;
    // Eight names, the first empty. The empty one is dropped and the rest is cut to six, so
    // AnyDesk up to d stay and e is lost. The first name kept becomes the limb's name.
    s.access.remote_tools = {"", "AnyDesk", "TeamViewer", "a", "b", "c", "d", "e"};
    s.access.remote_live = true;
    s.trap = sense::TrapResult{};
    // A starve decision from the trap is enough to light the tracker limb. Its empty host is
    // filtered out, and the hide text is taken from the trap's look.
    s.trap->decision = tissue::Decision::starve;
    s.trap->starve_hosts = {"px.example", ""};
    s.trap->look.hide = "cdn.example";
    s.camera.decision = tissue::Decision::check;
    s.camera.needed = true;
    s.camera.line = "Camera wants on.";
    s.camera.host = "meet.example";
    s.moment.band = "hold";
    s.moment.score = 64;
    s.moment.reason = "gift card rush";
    s.moment.domain = "site.example";
    s.moment_line = "Hang on. This pay page is rushed.";
    const BodyRecord record = body::look({.host = "Site.Example."}, s);

    EXPECT_EQ(record.host, "site.example");
    EXPECT_EQ(record.program->tools, (Strings{"AnyDesk", "TeamViewer", "a", "b", "c", "d"}));
    EXPECT_EQ(record.program->name, "AnyDesk");
    EXPECT_TRUE(record.program->live);
    EXPECT_EQ(record.tracker->starve_hosts, Strings{"px.example"});
    EXPECT_EQ(record.tracker->hide, "cdn.example");
    EXPECT_TRUE(record.tracker->fire);
    EXPECT_EQ(record.device->decision, tissue::Decision::check);
    EXPECT_TRUE(record.device->check);
    // The flags follow from the decision: check turns walk off and changes the kicker from the
    // calm one.
    EXPECT_FALSE(record.device->walk);
    EXPECT_EQ(record.device->host, "meet.example");
    EXPECT_EQ(record.device->kicker, "WALK ON");
    EXPECT_EQ(record.moment->band, "hold");
    EXPECT_EQ(record.moment->score, 64);
    // The moment source gives only a band, a score and a reason; the check flag is worked out
    // while the limb is built.
    EXPECT_TRUE(record.moment->check);
    EXPECT_EQ(record.moment->domain, "site.example");
    ASSERT_TRUE(record.trap);
    EXPECT_EQ(record.to_json()["trap"]["look"]["hide"], "cdn.example");
    // A live remote tool and a tracker are lit in this record as well, yet the moment's line is
    // spoken. A moment that asks for a check goes before the "Kiv's on it" list.
    EXPECT_EQ(record.line, "Hang on. This pay page is rushed.");
}

// The record's trap is the real one: the quick look, the hide test and the trap memory in this
// test's data folder, with only the list check, the DNS glance, the address pair and the risk
// signal faked.
class RealTrapSources : public FakeBodySources {
public:
    // Public, so that a test can replace single functions and leave the others at their defaults.
    sense::TrapSources trap_sources = sense::default_trap_sources();
    // A failed notice is reported as a test failure with its status text and then handed on as no
    // trap, so the cause shows up here and not only as a calm record further on.
    std::optional<sense::TrapResult> trap_notice(const sense::TrapBlock& block) override {
        auto result = sense::notice(block, trap_sources);
        EXPECT_TRUE(result.ok()) << result.status.text();
        if (!result.ok()) return std::nullopt;
        return std::move(result.value);
    }
};

TEST(BodyRecord, TheRealTrapFeedsTheTrackerLimbFromACnameHide) {
    RealTrapSources s;
    std::vector<Strings> signals;
    // Only the alias target is on the list. The host that was asked for passes, so the hide can
    // only come from following the CNAME in the packet.
    s.trap_sources.list_check = [](std::string_view host) {
        return host == "edge.vendor-cdn.example" ? trackers::BlockVerdict::block("tracker")
                                                 : trackers::BlockVerdict::pass();
    };
    s.trap_sources.last_dns_ip = [](std::string_view) { return std::string("198.51.100.4"); };
    // Hands the known site address straight back and adds no other, so the address pair gives the
    // trap nothing further to act on.
    s.trap_sources.pair = [](const sense::PairAsk& ask) {
        return sense::WirePair{.site_ip = ask.known_site_ip, .host = ask.host};
    };
    s.trap_sources.record_signal = [&](std::string_view kind, std::string_view domain,
                                       std::string_view reason, std::string_view rail) {
        signals.push_back(
            {std::string(kind), std::string(domain), std::string(reason), std::string(rail)});
    };
    // The host comes with capitals and a trailing dot while the packet carries the plain form.
    // Both have to meet as data.shop.example for the answer to count for this host.
    const BodyRecord record = body::look(
        {.host = "Data.Shop.Example.",
         .source = "dns",
         .dns_wire = test::cname_answer("data.shop.example", {"edge.vendor-cdn.example"})},
        s);

    ASSERT_TRUE(record.trap);
    EXPECT_EQ(record.trap->decision, tissue::Decision::starve);
    EXPECT_EQ(record.trap->act, "hide");
    EXPECT_EQ(record.trap->site_ip, "198.51.100.4");
    EXPECT_TRUE(record.tracker->fire);
    // The host to cut is the name the site used, and the hide text names the alias target behind
    // it. Mixing up the two would cut a name the page never asks for.
    EXPECT_EQ(record.tracker->starve_hosts, Strings{"data.shop.example"});
    EXPECT_EQ(record.tracker->hide, "cname:edge.vendor-cdn.example");
    // Exactly one signal for one hide, carrying the host in its normalised form.
    EXPECT_EQ(signals, (std::vector<Strings>{{"trap", "data.shop.example", "cname_hide", "trap"}}));
    // Cut through the fire tails, and learned by the trap memory.
    EXPECT_EQ(trackers::repel::fire_hosts(nullptr), Strings{"data.shop.example"});
    // The shape is taken from the look in the finished record, so this also shows that the record
    // carries the same look the trap learned from.
    const auto learned = sense::recall_shape(sense::TrapShape::of(record.trap->look));
    ASSERT_TRUE(learned.ok());
    EXPECT_TRUE(learned.value);
    // The fire hosts are kept outside the sources object and would outlive this test, so they are
    // reset here.
    trackers::repel::reset();
}

// One soft snapshot and one moment look per record, whatever the other limbs say.
TEST(BodyRecord, LookBuildsTheMomentLimbOnce) {
    struct Case {
        const char* name;
        bool remote_live;
        bool trap_asks_check;
    };
    // Two conditions in other limbs, neither, each alone and both together. None of them may lead
    // to a second reading of the moment.
    const std::vector<Case> cases = {
        {"calm", false, false},
        {"a live remote tool", true, false},
        {"a trap that asks for a check", false, true},
        {"both", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBodySources s;
        s.access.remote_tools = {"AnyDesk"};
        s.access.remote_live = c.remote_live;
        if (c.trap_asks_check) {
            s.trap = sense::TrapResult{};
            s.trap->decision = tissue::Decision::check;
        }
        // The record itself is not looked at; the fake's log of calls is the result here. The
        // counts are exact, so a missing call fails as well as a repeated one.
        body::look({.host = "site.example"}, s);
        EXPECT_EQ(std::count(s.calls.begin(), s.calls.end(), "snapshot:soft"), 1);
        EXPECT_EQ(std::count(s.calls.begin(), s.calls.end(), "look"), 1);
    }
}

TEST(BodyRecord, FailingSourcesLeaveCalmLimbs) {
    FakeBodySources s;
    // Every source fails at once, and look must still return a full record with no limb missing.
    s.everything_breaks = true;
    const BodyRecord record = body::look({.host = "site.example"}, s);
    EXPECT_FALSE(record.program->live);
    EXPECT_FALSE(record.tracker->fire);
    EXPECT_EQ(record.device->decision, tissue::Decision::walk);
    // Not the "You're good." of a blank record: when the camera source gives nothing, the device
    // limb speaks a more guarded sentence, and the record's line follows it.
    EXPECT_EQ(record.device->line, "Nothing needs you.");
    EXPECT_EQ(record.moment->band, "quiet");
    EXPECT_FALSE(record.trap);
    EXPECT_EQ(record.line, "Nothing needs you.");

    // The record for the whole PC has an empty host and keeps its four limbs even when the sources
    // fail.
    const BodyRecord pc = body::snapshot(std::nullopt, std::nullopt, s);
    EXPECT_EQ(pc.host, "");
    EXPECT_EQ(pc.limbs.size(), 4u);
}

TEST(BodyRecord, ARecentCutLightsTheTrackerLimb) {
    FakeBodySources s;
    // No trap result is set, so the recent cut alone lights the limb and gives it the hide text.
    s.cut = "pixel.example";
    const BodyRecord record = body::look({.host = "site.example"}, s);
    EXPECT_TRUE(record.tracker->fire);
    EXPECT_EQ(record.tracker->hide, "pixel.example");
    EXPECT_EQ(record.line, "Kiv's on it. a tracker tried.");
}

TEST(BodyRecord, AHideRowCoversItsSiteAndItsSubdomainsOnly) {
    struct Case {
        const char* host;
        const char* row;
        bool hidden;
    };
    // The host is first taken out of a full address, without its port and path. A row then covers
    // its own name and names that end in a dot plus that name, so notexample.com does not match
    // although its text ends in example.com. A row for a subdomain does not cover the parent.
    const std::vector<Case> cases = {
        {"example.com", "example.com", true},
        {"cam.example.com", "example.com", true},
        {"https://www.Example.com:443/path", "example.com", true},
        {"example.com", "cam.example.com", false},
        {"notexample.com", "example.com", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " under " + c.row);
        FakeBodySources s;
        // The first row belongs to another site and is the only one that hides the microphone. If
        // rows were merged without looking at the host, the mic flag would show it.
        s.hides = {{.host = "other.example", .mic = true},
                   {.host = c.row, .camera = true, .location = true}};
        const BodyRecord record = body::look({.host = c.host}, s);
        EXPECT_EQ(record.device->hidden, c.hidden);
        EXPECT_EQ(record.device->camera, c.hidden);
        EXPECT_EQ(record.device->location, c.hidden);
        EXPECT_FALSE(record.device->mic);
    }
    // For the PC as a whole every row counts.
    FakeBodySources s;
    // The microphone comes from one site and the camera from the other, so both flags are set only
    // if the rows are joined. The spoken line mentions just the camera.
    s.hides = {{.host = "a.example", .mic = true}, {.host = "b.example", .camera = true}};
    const BodyRecord pc = body::snapshot(std::nullopt, s.hides, s);
    EXPECT_TRUE(pc.device->mic && pc.device->camera && pc.device->hidden);
    EXPECT_EQ(pc.line, "Kiv's on it. camera's hid.");
}

TEST(BodyRecord, KeepHidesSensorsOnlyWhenTheRecordCallsForIt) {
    // Starts from a blank record and sets the three values that keep decides on, so the cases
    // differ in nothing else.
    auto record_with = [](std::string decision, std::string band, std::string reason) {
        BodyRecord r = body::blank("shop.example");
        r.device->decision = tissue::decision_from_text(decision).value();
        r.moment->band = band;
        r.moment->reason = reason;
        return r;
    };
    struct Case {
        const char* name;
        BodyRecord record;
        bool call_host;
        Strings asked;
        Strings not_asked;
        bool hidden;
    };
    // A hide is asked for on two grounds: a starve decision, or a hold band whose reason is risky.
    // Neither half of the second is enough alone, as "young name" on hold and "crypto" on quiet
    // show. A check on a call service hides nothing, since that would break the call.
    const std::vector<Case> cases = {
        {"check on a call service",
         record_with("check", "quiet", ""),
         true,
         {},
         {"hide_need:shop.example", "hide_check:shop.example"},
         false},
        {"starve on an ordinary host",
         record_with("starve", "quiet", ""),
         false,
         {"hide_need:shop.example", "feed_hide:shop.example"},
         {"hide_check:shop.example"},
         true},
        {"hold with a gift reason",
         record_with("walk", "hold", "Gift card PIN copied"),
         false,
         {"hide_check:shop.example"},
         {"hide_need:shop.example"},
         true},
        {"hold without a risky reason",
         record_with("walk", "hold", "young name"),
         false,
         {},
         {"hide_check:shop.example", "hide_need:shop.example"},
         false},
        {"quiet walk",
         record_with("walk", "quiet", "crypto"),
         false,
         {},
         {"hide_check:shop.example", "hide_need:shop.example"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBodySources s;
        s.call_host = c.call_host;
        // Hides succeed in this test, so the hidden flag at the end tells whether one was made.
        // With failing hides it would stay off and the cases could not be told apart.
        s.hide_ok = true;
        const BodyRecord kept = body::keep(c.record, s);
        for (const std::string& call : c.asked) EXPECT_TRUE(s.asked(call)) << call;
        for (const std::string& call : c.not_asked) EXPECT_FALSE(s.asked(call)) << call;
        EXPECT_EQ(kept.device->hidden, c.hidden);
        EXPECT_FALSE(kept.line.empty());
    }
}

TEST(BodyRecord, KeepStarvesTheTrackerHostsItIsGiven) {
    FakeBodySources s;
    // The fake accepts only this host of the two that are offered below.
    s.taken = {"px.example"};
    BodyRecord r = body::blank();
    r.tracker->starve_hosts = {"px.example", "login.example"};
    const BodyRecord kept = body::keep(r, s);
    // The number is how many hosts were handed over, so both were offered in a single call.
    EXPECT_TRUE(s.asked("starve:2"));
    // The list is replaced by the hosts really taken. The refused login.example drops out, so the
    // record does not claim a cut that was not made.
    EXPECT_EQ(kept.tracker->starve_hosts, Strings{"px.example"});
    EXPECT_TRUE(kept.tracker->fire);
    EXPECT_EQ(kept.line, "Kiv's on it. a tracker tried.");
    // A failing hide leaves the record as it was.
    FakeBodySources broken;
    // Here the hide cannot be carried out, and the failure must neither escape from keep nor
    // soften the starve decision.
    broken.everything_breaks = true;
    BodyRecord starving = body::blank("site.example");
    starving.device->decision = tissue::Decision::starve;
    EXPECT_EQ(body::keep(starving, broken).device->decision, tissue::Decision::starve);
}

TEST(BodyRecord, AttachPutsTheSealedRecordUnderBody) {
    FakeBodySources s;
    // Without a host of its own, the record takes it from the snapshot's domain, normalised from
    // Pay.Example to pay.example. The moment limb takes its band from the snapshot too.
    BodyRecord r = body::blank();
    r.trap = sense::TrapResult{.decision = tissue::Decision::check};
    moment::MomentSnapshot snapshot;
    snapshot.band = "hold";
    snapshot.score = 70;
    snapshot.domain = "Pay.Example";
    const Json attached = body::attach(snapshot, r, s);
    EXPECT_EQ(attached["band"], "hold");
    EXPECT_EQ(attached["body"]["host"], "pay.example");
    EXPECT_EQ(attached["body"]["moment"]["band"], "hold");
    EXPECT_EQ(attached["body"]["limbs"].size(), 4u);
    // The snapshot has no trap, so the record's trap is copied up beside the body.
    EXPECT_EQ(attached["trap"]["decision"], "check");

    moment::MomentSnapshot with_trap;
    // A trap already in the snapshot wins: it says starve while the record says check, and starve
    // must remain.
    with_trap.trap = sense::TrapResult{.decision = tissue::Decision::starve};
    const Json kept_trap = body::attach(with_trap, r, s);
    EXPECT_EQ(kept_trap["trap"]["decision"], "starve");
}

}  // namespace
}  // namespace kiv::moment
