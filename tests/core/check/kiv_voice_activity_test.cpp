/*
 * Checks the words shown for activity events: the one-line translation, the two-part tip, the
 * short names for sites and trackers, and the copy on the list's seal. Table rows pass an event's
 * type, domain, category and details through and compare whole strings, so a change in spacing or
 * punctuation fails too. The short names are tested on their own as well, because they turn up
 * inside the longer lines, as in "Stopped Google ads." The rows share no state and can be
 * reordered freely.
 */
#include <gtest/gtest.h>

#include "core/check/kiv_voice.h"

namespace kiv::check {
namespace {

// One event and the line it should give. The details are kept as text so that a row stays
// readable, and are parsed just before the call.
struct EventCase {
    const char* type;
    const char* domain;
    const char* category;
    const char* details;  // JSON text
    const char* expected;
};

// An event without details must be written as "{}", because empty text is not valid JSON.
Json details_of(const char* text) { return Json::parse(text); }

// The type chooses the family of wording first, then the category or the details narrow it. An
// unlisted kind of learning gets a general line and takes its site from the details when the
// domain is empty. "AD" counts as an ad whatever its case, but "ads" is another word and gets the
// plain block line. Where a hold has both a shortener and a lookalike signal, the lookalike is
// told, though it comes second.
TEST(KivVoiceActivity, TranslateWordsEachKindOfEvent) {
    const EventCase cases[] = {
        {"kiv_learn", "shop.example", "learn", R"({"kind":"trust_site"})",
         "I'll let this site load: shop.example"},
        {"kiv_learn", "this-pc", "learn", R"({"kind":"quiet_fix"})",
         "I learnt this page needs to load"},
        {"kiv_learn", "", "learn", R"({"kind":"odd_new_kind","host":"a.example"})",
         "I learnt something here: a.example"},
        {"user_block", "bad.example", "custom", "{}", "You blocked bad.example."},
        {"proxy_block", "bad.example", "custom", "{}", "You blocked bad.example."},
        {"dns_block", "www.doubleclick.net", "tracker", "{}", "Stopped Google ads."},
        {"dns_block", "cdn.tracker-co.co.uk", "AD", "{}", "Stopped Tracker-co."},
        {"proxy_block", "x.bank.example", "tracker", R"({"cloaked_as":"metrics.other.example"})",
         "Stopped a tracker hiding as Bank."},
        {"dns_block", "evil.example", "malware", "{}",
         "Something tried evil.example. Kiv blocked it. You're okay."},
        {"dns_block", "pool.example", "miner", "{}", "Blocked pool.example. You're okay."},
        {"dns_block", "odd.example", "ads", "{}", "Blocked odd.example."},
        {"hold_pause", "pay.example", "money", R"({"signals":["shortener_hop","lookalike_brand"]})",
         "Lookalike: pay.example."},
        {"dns_allow", "", "browse", "{}", "Kiv let that site load."},
        {"anomaly_flag", "odd.example", "anomaly", "{}",
         "odd.example still opened. I just glanced. You're good."},
        {"device_use", "meet.example", "sensor",
         R"({"label":"microphone","app":"Browser","site":"meet.example"})",
         "Browser used your microphone. You were on meet.example."},
        {"device_use", "x", "sensor", R"({"hid":true})",
         "I turned camera, mic, and location off for this site. Hang on."},
        {"other", "shop.example", "money", "{}", "I stayed with you at shop.example."},
        // The type is compared exactly: capitals fall through to the last line.
        {"DNS_BLOCK", "x.example", "general", "{}", "I noted DNS_BLOCK for x.example."},
    };
    for (const auto& c : cases) {
        // The trace names the event, since many rows share one type and the line number alone
        // would not tell them apart.
        SCOPED_TRACE(std::string(c.type) + " " + c.domain + " " + c.category);
        EXPECT_EQ(translate(c.type, c.domain, c.category, details_of(c.details)), c.expected);
    }
}

// A tip tries its most telling reason first. For a hold, a lookalike signal beats a shortener,
// then the reason field is used, and with neither the tip is the general "Kiv Check." For a
// tracker, a known one such as Google Analytics gets its own account of what it collects, while an
// unknown one is explained by its full address.
TEST(KivVoiceActivity, ActivityTipChoosesTheRightRung) {
    const struct {
        const char* type;
        const char* domain;
        const char* category;
        const char* details;
        const char* what;
        const char* why;
    } cases[] = {
        {"hold_pause", "pay.example", "money", R"({"signals":["shortener","lookalike"]})",
         "Lookalike: pay.example.", "The name looks like a real brand, but it isn\u2019t."},
        {"hold_pause", "pay.example", "", R"({"reason":"short_hide"})", "Redirect on pay.example.",
         "The link bounced somewhere that doesn\u2019t match the claim."},
        {"hold_pause", "pay.example", "", "{}", "Kiv Check.",
         "This looked like a rushed link, pay, or download."},
        {"dns_block", "c2.evil.example", "malware", "{}", "Stopped Evil.",
         "That name is used by bad software to call home."},
        {"dns_block", "google-analytics.com", "tracker", "{}", "Stopped Google Analytics.",
         "Google Analytics was collecting page views, device details, and how long you stayed. Kiv "
         "stopped that "
         "report from leaving this PC."},
        {"dns_block", "t.unknown.example", "tracker", "{}", "Stopped Unknown.",
         "Unknown tried to open a tracking address (t.unknown.example) from this page. Kiv blocked "
         "that name lookup "
         "so the tracker couldn't load or send data from this PC."},
        // Only tracker and ad take the tracker wording; the alias ads falls to the generic block.
        {"proxy_block", "ads.example", "ads", "{}", "Blocked ads.example.",
         "This PC tried to reach ads.example, a tracking address. Kiv blocked the name lookup so "
         "that tracker "
         "couldn't load or send data from here."},
        {"device_use", "app.exe", "sensor", R"({"label":"screen"})", "Screen: app.exe",
         "Kiv watches Windows access records. Kiv does not see the picture, the sound, or the "
         "page."},
        {"dns_allow", "", "", "{}", "Kiv let that site through.", "It didn't look like a tracker."},
        {"whatever", "x.example", "", "{}", "Kiv noted x.example.", "Just a note. Nothing to do."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.domain);
        // Both halves come from one call and are compared apart, so a failure shows whether the
        // headline or the reason went wrong.
        const ActivityTip tip = activity_tip(c.type, c.domain, c.category, details_of(c.details));
        EXPECT_EQ(tip.what, c.what);
        EXPECT_EQ(tip.why, c.why);
    }
}

TEST(KivVoiceActivity, ShortSiteNamesAndTrackerLabels) {
    EXPECT_EQ(short_site_name("shop.example.co.uk"), "Example");
    EXPECT_EQ(short_site_name("WWW.Example.com."), "Example");
    // A numeric address has no owner label; cutting it like a name would leave "1". It gets the
    // general phrase, as does an empty host.
    EXPECT_EQ(short_site_name("192.168.1.20"), "a tracking site");
    EXPECT_EQ(short_site_name(""), "a tracking site");
    // Outer spaces are dropped before the lookup, and a name with no plainer form is returned as
    // it stands.
    EXPECT_EQ(plain_who("  Google Tag Manager "), "Google tags");
    EXPECT_EQ(plain_who("Hotjar"), "Hotjar");
    EXPECT_EQ(quiet_who("static.hotjar.com."), "Hotjar");
    // The text ends in "hotjar.com" but is another domain. A match must start at a dot or at the
    // beginning of the host, or a stranger would be named as a known tracker.
    EXPECT_EQ(quiet_who("nothotjar.com"), "");
    // A cloaked tracker is named by the blocked host's own brand, not the name it hid behind.
    EXPECT_EQ(quiet_cut_line("metrics.shop.example", Json{{"cloaked_as", "cdn.tracker.example"}}),
              "Stopped a tracker hiding as Shop");
}

// The status is matched without regard to case, so "BROKEN" still gives the warning that the list
// was changed.
TEST(KivVoiceActivity, SealStatusCopy) {
    const struct {
        const char* status;
        const char* line;
    } cases[] = {
        {"BROKEN", "Hang on. This list was changed outside Kiv."},
        {"unsigned", "Older lines were written before Kiv sealed this list. New lines are sealed."},
        {"empty", "Nothing here yet. New lines Kiv writes are sealed."},
        {"sealed", "This list is sealed. Kiv can tell if someone changed it."},
        {"anything", "This list is sealed. Kiv can tell if someone changed it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const SealCopy copy = seal_status_copy(c.status);
        EXPECT_EQ(copy.line, c.line);
        // The limit of what the seal can promise goes with each status, the good one included, so
        // the line above is not read as more than it says.
        EXPECT_EQ(copy.limit,
                  "Sealed on this PC. Someone using this Windows account could still re-seal it. "
                  "Kiv is not antivirus.");
    }
}

}  // namespace
}  // namespace kiv::check
