/*
 * Runs the alert inbox from raw input to finished items. Notes are parsed from JSON text, while
 * catches are built from hand-made event rows, and inbox() merges the two into items with an
 * unread count and a lead line. Read marks and the open quiet-site ask live in shared persisted
 * state, so the order of mark_seen(), consider_quiet_site() and inbox() calls matters. A fake
 * clock fixes the times that the read marks are compared with.
 */
#include "core/act/alerts.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/act/quiet_site_ask.h"
#include "core/persist/app_state.h"
#include "core/voice/kiv_voice_tray.h"
#include "support/fake_clock.h"

namespace kiv::act {
namespace {

persist::EventRow event(std::string type, std::string domain, std::string category, double at) {
    persist::EventRow row;
    row.type = std::move(type);
    row.domain = std::move(domain);
    row.category = std::move(category);
    row.timestamp = at;
    return row;
}

std::vector<std::string> ids(const std::vector<AlertNote>& notes) {
    std::vector<std::string> out;
    for (const AlertNote& note : notes) out.push_back(note.id);
    return out;
}

// Times decide the order: zone is 01:00:40 at +01:00, so 40 seconds, then iso at 30, the long id
// at 20 given as a string, and dup at 10. The first dup has no body and is dropped without
// claiming the id. The second claims it, so the third is refused although its time of 99 is newer.
// An id with a blank is dropped, while one of 81 characters is cut to 80.
TEST(AlertNotes, OnlyWellFormedNotesAreTakenNewestFirst) {
    const std::string long_id(81, 'a');
    const std::vector<AlertNote> notes = notes_from_text(R"({"notes": [
        {"id": "dup", "title": "No body"},
        {"id": "dup", "title": "Second", "body": "Kept", "at": 10},
        {"id": "dup", "title": "Third", "body": "Taken already", "at": 99},
        {"id": "has blank", "title": "T", "body": "B"},
        {"id": ")" + long_id + R"(", "title": "Long", "body": "Cut to 80", "at": "20"},
        {"id": "iso", "title": "T", "body": "B", "at": "1970-01-01T00:00:30Z"},
        "not an object",
        {"id": "zone", "title": "T", "body": "B", "at": "1970-01-01T01:00:40+01:00"}
    ]})");
    EXPECT_EQ(ids(notes), (std::vector<std::string>{"zone", "iso", std::string(80, 'a'), "dup"}));
    EXPECT_EQ(notes.back().title, "Second");
    EXPECT_TRUE(notes_from_text("not json").empty());
    // A bare array is read like one under "notes", and a note without a time is still taken.
    EXPECT_EQ(ids(notes_from_text(R"([{"id": "bare", "title": "T", "body": "B"}])")),
              std::vector<std::string>{"bare"});
}

// A time without a zone is read as UTC. A date alone means its midnight, 1709294400 - 43200 =
// 1709251200. Text that is no time, and null, both give 0.
TEST(AlertNotes, TimesReadAlikeInEveryForm) {
    const struct {
        Json value;
        double at;
    } cases[] = {{Json("2024-03-01T12:00:00Z"), 1709294400},
                 {Json(1709294400), 1709294400},
                 {Json("1709294400"), 1709294400},
                 {Json("2024-03-01T12:00:00"), 1709294400},
                 {Json("2024-03-01T12:00:00.5Z"), 1709294400.5},
                 {Json("2024-03-01"), 1709251200},
                 {Json("soon"), 0},
                 {Json(nullptr), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_DOUBLE_EQ(read_note_time(c.value), c.at);
    }
}

// Catches group per kind and host, whatever the host's case, and are named by the newest event.
TEST(AlertInbox, CatchesGroupPerKindAndHost) {
    std::vector<persist::EventRow> events;
    // The five blocks run from time 100 down to 96, and just the newest has capitals. The group's
    // id is therefore lower case while its site keeps the spelling "Ads.Example".
    for (int i = 0; i < 5; ++i)
        events.push_back(
            event("dns_block", i == 0 ? "Ads.Example" : "ads.example", "tracker", 100.0 - i));
    events.push_back(event("dns_allow", "fine.example", "browse", 90));
    events.push_back(event("kiv_learn", "learnt.example", "learn", 89));
    events.push_back(event("dns_block", "typed.example", "ads", 88));
    events.push_back(event("dns_block", "coin.example", "miner", 87));
    events.push_back(event("anomaly_flag", "", "anomaly", 86));

    const AlertInbox box = inbox(events, {});
    // Ten events make four items: five fold into one, and the allowed and learnt hosts are left
    // out.
    ASSERT_EQ(box.items.size(), 4u);
    const AlertItem& quiet = box.items[0];
    EXPECT_EQ(quiet.id, "catch:quiet:ads.example");
    EXPECT_EQ(quiet.count, 5);
    EXPECT_EQ(quiet.site, "Ads.Example");
    EXPECT_NE(quiet.title.find(voice::catch_times(5)), std::string::npos) << quiet.title;
    EXPECT_EQ(quiet.tab, "events");
    EXPECT_EQ(box.items[1].id, "catch:quiet:typed.example");  // "ads" is a block by its type
    EXPECT_EQ(box.items[2].kind, "unsafe");
    EXPECT_EQ(box.items[3].kind, "glance");
    EXPECT_EQ(box.items[3].site, "This PC");
    EXPECT_EQ(box.items[3].kicker, voice::alert_kicker("look"));  // the quick look is reachable
    EXPECT_EQ(box.unread, 4);
}

TEST(AlertInbox, SeenMarksNotesAndOlderCatchesRead) {
    test::FakeClock clock(1000);
    const std::vector<AlertNote> notes = {{.id = "n1", .title = "Hi", .body = "B", .at = 500}};
    const std::vector<persist::EventRow> old = {event("dns_block", "a.example", "tracker", 900)};
    // Nothing has been marked seen yet, so the note and the catch both count as unread.
    EXPECT_EQ(inbox(old, notes).unread, 2);
    ASSERT_TRUE(mark_seen());
    persist::patch(persist::state::NOTES_SEEN_IDS, Json::array({"n1"}));  // no notes file here
    const AlertInbox after = inbox(old, notes);
    EXPECT_EQ(after.unread, 0);
    EXPECT_EQ(after.lead, "A note from Kiv, plus what Kiv stopped. Trackers included.");
    // The seen mark was set at 1000, so a catch at 1010 is unread again even though its host was
    // already read.
    clock.advance(10);
    EXPECT_TRUE(inbox({event("dns_block", "a.example", "tracker", clock.now())}, notes)
                    .items.front()
                    .unread);
}

TEST(AlertInbox, ManyCatchesKeepTheNewestThirty) {
    std::vector<persist::EventRow> events;
    for (int i = 0; i < 40; ++i)
        events.push_back(
            event("dns_block", "h" + std::to_string(i) + ".example", "tracker", 100 - i));
    // The times fall from 100 to 61 over 40 different hosts, so nothing groups. Keeping the newest
    // thirty leaves h0 to h29.
    const AlertInbox box = inbox(events, {});
    ASSERT_EQ(box.items.size(), MAX_CATCHES);
    EXPECT_EQ(box.items.back().site, "h29.example");
    const AlertInbox empty = inbox({}, {});
    EXPECT_TRUE(empty.items.empty());
    EXPECT_EQ(empty.lead, "Nothing yet. Kiv will leave a note here.");
}

// An open quiet-site ask is an unread check item that leads to the hold tab, above older catches,
// and it leaves the inbox once answered.
TEST(AlertInbox, AnOpenQuietSiteAskIsACheckItem) {
    test::FakeClock clock(5000);
    ASSERT_EQ(consider_quiet_site("www.bakery-town.com", "tracker").choice, "ask");
    clock.advance(5);
    const std::vector<persist::EventRow> events = {
        event("dns_block", "a.example", "tracker", clock.now())};
    // Marking at 5005 makes the catch of that same second read, but the ask from 5000 stays
    // unread. That is why the unread count below is 1, and why the older ask still comes first.
    ASSERT_TRUE(mark_seen());
    const AlertInbox box = inbox(events, {});
    ASSERT_EQ(box.items.size(), 2u);
    const AlertItem& ask = box.items.front();
    EXPECT_EQ(ask.id, "check:quiet-site:bakery-town.com");
    EXPECT_EQ(ask.kind, "check");
    EXPECT_EQ(ask.title, "This looks like a real site");
    EXPECT_EQ(ask.site, "bakery-town.com");
    EXPECT_EQ(ask.at, 5000);
    EXPECT_TRUE(ask.unread);
    EXPECT_EQ(ask.tab, "hold");
    EXPECT_EQ(box.unread, 1);

    // Answering takes the ask out of the stored state, so the same events now give the catch
    // alone.
    ASSERT_TRUE(choose_block("bakery-town.com").ok);
    EXPECT_EQ(inbox(events, {}).items.size(), 1u);
}

}  // namespace
}  // namespace kiv::act
