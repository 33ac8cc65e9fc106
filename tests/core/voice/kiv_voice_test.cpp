// The voice library as one table: every picker's rungs and edge cases as (call, expected) rows,
// and the named lines as a golden list. The expected texts are written out here on purpose, so a
// change to a line shows up as a failing row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/voice/kiv_voice.h"
#include "core/voice/kiv_voice_card.h"
#include "core/voice/kiv_voice_lines.h"
#include "core/voice/kiv_voice_notices.h"
#include "core/voice/kiv_voice_speech.h"
#include "core/voice/kiv_voice_tray.h"

namespace kiv::voice {
namespace {

using Words = std::vector<std::string>;

// One check of a single string. The picker has already run when the row is built, so actual holds
// finished text. The macro fills the members by position, so their order here must match it.
struct TextRow {
    const char* call;
    std::string actual;
    std::string expected;
};

// The same check for pickers that return several strings, or for results flattened by parts.
struct ListRow {
    const char* call;
    Words actual;
    Words expected;
};

// The call is kept as written, so a failing row names itself.
#define ROW(call, expected) \
    TextRow { #call, call, expected }
// The arguments after the call are gathered into one Words, so a row can expect any number of
// strings; the sensor_chips row for empty text passes none and expects an empty list. Commas
// inside the call's own parentheses do not split the macro argument, which is why braces with
// several fields can be written as they are.
#define LIST(call, ...)                    \
    ListRow {                              \
#call, call, Words { __VA_ARGS__ } \
    }

// These overloads flatten the two-field results to heading first and body second, so notices,
// toasts and tips can share ListRow. The picker's return type selects the overload, and only the
// two fields read here are compared.
Words parts(const NoticeCopy& copy) { return {copy.headline, copy.plain}; }
Words parts(const ToastText& toast) { return {toast.title, toast.body}; }
Words parts(const ActivityTip& tip) { return {tip.what, tip.why}; }

// Lets a row write its event details as JSON text inside the call, so the failure label shows them
// too.
Json details(const char* text) { return Json::parse(text); }

// The braced list is built before this body starts, so the pickers of the whole table have run, in
// written order, before the first comparison. An exception in one of them ends the test with no
// row compared, whereas a plain mismatch lets the later rows still report.
void expect_rows(std::initializer_list<TextRow> rows) {
    for (const auto& row : rows) {
        // The label lasts until the end of the loop body, so it is attached to this row's failure
        // and not to the next.
        SCOPED_TRACE(row.call);
        EXPECT_EQ(row.actual, row.expected);
    }
}

void expect_lists(std::initializer_list<ListRow> rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.call);
        // Vector equality covers length and order too, so an extra, missing or swapped line fails
        // as well as a changed one.
        EXPECT_EQ(row.actual, row.expected);
    }
}

// Holds views and not strings, because the rows name constants and literals that outlive the
// table. Text built on the fly would need a row type that owns its characters, as TextRow does.
struct Golden {
    const char* name;
    std::string_view value;
    std::string_view expected;
};

// The constant's own name becomes the label, so a failure reports HOLD_TITLE and not just two
// sentences.
#define GOLD(name, expected) \
    Golden { #name, name, expected }

void expect_golden(std::initializer_list<Golden> lines) {
    for (const auto& line : lines) {
        SCOPED_TRACE(line.name);
        EXPECT_EQ(line.value, line.expected);
    }
}

// ---- Named lines ----

TEST(KivVoiceLines, TheFortyFiveNamedLines) {
    // The list has a name so that its size and its text can both be checked; the array behind it
    // lives as long as this variable. Two constants may share a text, as HOLD_TITLE and
    // SORRY_TITLE do, and each still has its own row so that changing one alone is noticed.
    const std::initializer_list<Golden> lines = {
        GOLD(HOLD_TITLE, "Hang on"),
        GOLD(HOLD_LINE, "Wait a second. This doesn't look right."),
        GOLD(FREE_TITLE, "You're good"),
        GOLD(FREE_LINE, "Go on. Trackers can't land here."),
        GOLD(LOOK_LINE, "That looks a bit off. I'm right here."),
        GOLD(CTA_GO, "Go on"),
        GOLD(KICKER_CHECK, "KIV"),
        GOLD(SITE_NOT_TRUSTED, "This site is not trusted."),
        GOLD(COMPANION, "No rush. I got you."),
        GOLD(COMPANION_GOOD, "You're good. Go ahead."),
        GOLD(COMPANION_NOT_WATCHING, "I'm not covering this PC right now. One tap to fix."),
        GOLD(COMPANION_QUIET, "That tracker didn't get through. You're fine."),
        GOLD(ASK_KIV_CLOSE, "This site is not trusted. Go on if you started this."),
        GOLD(ASK_KIV_NOTHING, "You're good. Nothing needs you right now."),
        GOLD(ASK_KIV_COULD_NOT_SEE_PUBLIC, "Kiv tried the public page and didn't get it back."),
        GOLD(ASK_KIV_COULD_NOT_SEE_SCREEN, "Kiv couldn't read the screen just now."),
        GOLD(LOOKING_TITLE, "Looking"),
        GOLD(LOOKING_LINE, "I'm looking at the name."),
        GOLD(LOOKED_LINE, "I looked at the name. You're good."),
        GOLD(LOOK_STEP_NAME, "Looking at the name"),
        GOLD(LOOK_STEP_SHORT, "Following the short link"),
        GOLD(LOOK_STEP_TAB, "Not opening your tab"),
        GOLD(REACH_NAME, "Kiv looked at the name. HTTPS stays locked."),
        GOLD(REACH_PUBLIC, "Kiv opened the public page itself. Not your tab."),
        GOLD(REACH_COULD_NOT_SEE, "Couldn't get a clear look"),
        GOLD(REACH_COULD_NOT_SEE_HOW,
             "Kiv tried to open the public page and didn't get it back. That's not a pass."),
        GOLD(ACTUAL_LINKS_LINE, "That doesn't look like a website."),
        GOLD(ACTUAL_LINKS_PLAIN,
             "Paste a full link, like https://shop.example/checkout. Kiv can't check a scrap of "
             "letters."),
        GOLD(FOG_NEXT_LINE,
             "If you have the full link, paste it. If someone is rushing you, hang on."),
        GOLD(SHORT_HIDE_LINE,
             "This short link hides where you'll land. Paste the full link, or Go on."),
        GOLD(SHORT_PASTE_HINT, "Paste the full short link so Kiv can Check the land."),
        GOLD(SENSORS_HARD_LINE, "I turned camera, mic, and location off for this site. Hang on."),
        GOLD(SENSORS_EAVES_LINE,
             "This site wanted your camera or mic. That can listen in, so I turned it off."),
        GOLD(SENSORS_DRAIN_LINE,
             "This tab is lagging your PC with camera/mic on. I turned them off."),
        GOLD(DEVICE_FACT_QUIET, "I only step in when camera or mic is actually on."),
        GOLD(DEVICE_FACT_CALL, "Meet and Zoom stay on."),
        GOLD(MOMENT_FACT_QUIET, "I only step in when a link or pay page looks rushed."),
        GOLD(MOMENT_FACT_STACK, "Kiv stacks what happened in the last few minutes. Not one beep."),
        GOLD(SORRY_TITLE, "Hang on"),
        GOLD(GLAD_LINE, "You're okay. I got you."),
        GOLD(FIRST_RUN, "Hey. I'm Kiv. You can go. I'll tap you if a rush looks fake."),
        GOLD(FIRST_RUN_HINT, "That's it. You can go."),
        GOLD(FIRST_RUN_LIMIT,
             "HTTPS stays locked. Kiv cannot cancel a bank or hear a phone call. A real site name "
             "in the address bar does not prove the next page is safe. Kiv reads the link, not "
             "your logged-in tab."),
        GOLD(DECOY_LIMIT,
             "Kiv read the link address, not your logged-in tab. A trusted name in the link does "
             "not vouch for where it sends you."),
        GOLD(WELCOME_BACK, "Welcome home. I kept an eye out."),
    };
    // Counts the rows of this table, so a row lost in an edit fails even when the remaining ones
    // match. Adding or removing a line means changing this number as well.
    EXPECT_EQ(lines.size(), 45u);
    expect_golden(lines);
}

// The four mood words are values as well as text: the tray test expects mood to return the same
// spellings and passes them on to tray_title. Changing one here alone would leave the two tests in
// disagreement.
TEST(KivVoiceLines, SealLimitMoodWordsAndSpeechLabels) {
    expect_golden({
        GOLD(SEAL_LIMIT,
             "Sealed on this PC. Someone using this Windows account could still re-seal it. Kiv "
             "is not antivirus."),
        GOLD(MOOD_WITH, "with_you"),
        GOLD(MOOD_HOLD, "hold"),
        GOLD(MOOD_SORRY, "sorry"),
        GOLD(MOOD_GLAD, "glad"),
        GOLD(DECISION_HANG_ON, "Hang on"),
        GOLD(DECISION_KEEP_SAFE, "Keep me safe"),
        GOLD(DECISION_GO_ON, "Go on"),
        GOLD(DECISION_ASK_KIV, "Ask Kiv"),
        GOLD(DECISION_YOURE_GOOD, "You're good"),
        GOLD(DECISION_COULDNT_SEE, "Couldn't see"),
        GOLD(KICKER_KIV, "KIV"),
        GOLD(EASE_LET_LOAD, "Let this load"),
        GOLD(EASE_STILL_STUCK, "Still stuck?"),
        GOLD(EASE_ALWAYS, "Always let this load"),
        GOLD(LOOK_QUICK, "Quick look"),
        GOLD(LOOK_CLOSER, "Closer look"),
        GOLD(EDGE_SIDE_NOTE, "Side note"),
        GOLD(REWARDS_LOOKS, "Looks"),
        GOLD(STARVE_KEPT_QUIET, "Blocked"),
    });
    // Each entry refers to the real table and does not copy it. The size is part of the array
    // type, so adding a fourth mode to one of the tables stops this from compiling until the
    // expected words are extended.
    const struct {
        const std::array<ModeText, 3>& table;
        Words expected;
    } tables[] = {
        {MODE_LABELS, {"soft", "Stay safe", "normal", "Balanced", "strict", "Hardcore"}},
        {MODE_DETAILS,
         {"soft", "Only when it stacks.", "normal", "A bit more tapping.", "strict",
          "More Hang on."}},
        {MODE_TIPS,
         {"soft", "Kiv stays quiet on this PC. It only taps you when a few warning signs stack.",
          "normal", "Kiv taps a bit sooner when a rush looks fake, still soft by default.",
          "strict", "Kiv hangs on more often so you get a clear pause before you go."}},
    };
    for (const auto& t : tables) {
        // Key and text are laid out in turn, so three rows become six strings. That pins the keys
        // and their order (soft, normal, strict) along with the wording.
        Words flat;
        for (const auto& row : t.table) {
            flat.emplace_back(row.mode);
            flat.emplace_back(row.text);
        }
        EXPECT_EQ(flat, t.expected);
    }
}

// ---- Cards ----

TEST(KivVoiceCard, ScamKitWarning) {
    // The opening sentence is fixed and one reason at most follows it. In the first row the
    // link-out host replaces the prize reason, and its two end dots go before the sentence gets
    // its own. Tags match in either case, as OFF_HOST_FORM shows. With "prize,CRYPTO" the wallet
    // rung is reached before the prize one, although prize is written first. An unknown tag leaves
    // just the opening, and the host passed with it is not mentioned. Fields left out of the
    // braces keep their defaults.
    expect_rows({
        // A link-out host wins over any tag, trimmed, lower-cased and without end dots.
        ROW(kit_warn_plain({.why = "prize", .link_out = " Pay.Evil.Example.. "}),
            "This site is not trusted. That page was sending you to pay.evil.example."),
        ROW(kit_warn_plain({.why = "meta_refresh"}),
            "This site is not trusted. Something on this page is pulling you somewhere else."),
        ROW(kit_warn_plain({.why = "OFF_HOST_FORM"}),
            "This site is not trusted. Something on this page is pulling you somewhere else."),
        ROW(kit_warn_plain({.why = "investment"}),
            "This site is not trusted. This page looks like an investment rush."),
        ROW(kit_warn_plain({.why = "romance"}),
            "This site is not trusted. This page looks like a romance money ask."),
        ROW(kit_warn_plain({.why = "tech_support"}),
            "This site is not trusted. This page looks like a tech-support scare."),
        ROW(kit_warn_plain({.why = "delivery"}),
            "This site is not trusted. This page looks like a delivery fee trap."),
        ROW(kit_warn_plain({.why = "wallet_in_job"}),
            "This site is not trusted. This page wants wallet access."),
        ROW(kit_warn_plain({.why = "job_fee"}),
            "This site is not trusted. This page looks like a job fee kit."),
        ROW(kit_warn_plain({.why = "quiz_pay"}),
            "This site is not trusted. This page looks like a quiz-to-pay kit."),
        ROW(kit_warn_plain({.why = "subscribe_trap"}),
            "This site is not trusted. This page looks like a subscribe trap."),
        ROW(kit_warn_plain({.why = "earn_watch"}),
            "This site is not trusted. This page looks like a pay-to-earn kit."),
        ROW(kit_warn_plain({.why = "sideload"}),
            "This site is not trusted. This page wants a sideload install."),
        ROW(kit_warn_plain({.why = "young_name"}), "This site is not trusted. This name is new."),
        ROW(kit_warn_plain({.why = "power_miner"}),
            "This site is not trusted. This page is using your PC to mine."),
        ROW(kit_warn_plain({.why = "remote_money"}),
            "This site is not trusted. Remote access is open near a money ask."),
        ROW(kit_warn_plain({.why = "lookalike"}),
            "This site is not trusted. The name on this page does not match a real brand."),
        ROW(kit_warn_plain({.why = "deadline_take"}),
            "This site is not trusted. This page is rushing you into handing something over."),
        ROW(kit_warn_plain({.why = "visual_stack"}),
            "This site is not trusted. Several rush signs stacked on this page."),
        ROW(kit_warn_plain({.why = "card_harvest"}),
            "This site is not trusted. This page looks like a scam kit."),
        ROW(kit_warn_plain({.why = "game_kit"}),
            "This site is not trusted. This page looks like a scam kit."),
        // Rung order decides, not the order of the tags in the text.
        ROW(kit_warn_plain({.why = "prize,CRYPTO"}),
            "This site is not trusted. This page wants wallet access."),
        ROW(kit_warn_plain({.why = "identity young_name"}),
            "This site is not trusted. This name is new."),
        ROW(kit_warn_plain({.why = "odd_tag", .host = "shop.example"}),
            "This site is not trusted."),
        ROW(kit_warn_plain({}), "This site is not trusted."),
    });
}

// Facts come out in a fixed order: host, reason, link-out, wallets, then the closing line. The
// \"sealed from backed facts\" line is a filler for when there is nothing else to show, so a
// single wallet is enough to remove it, while a reason made only of spaces counts as no reason.
// Host, reason and link-out are trimmed and lower-cased, and the host loses its end dot.
TEST(KivVoiceCard, AskProofLines) {
    // An address is shown as its first ten characters and an ellipsis: 0x1234567890abcdef becomes
    // 0x12345678…. The third entry is there to show that the list stops after two.
    const Words three_wallets{"0x1234567890abcdef", "bc1qxyzxyzxyzxyz", "0xthirdwallet00"};
    // The blank comes first so that the limit can be seen to count places and not printed lines.
    // If blanks were removed before counting, 0xthirdwallet00 would show up in the result.
    const Words first_empty{"", "0xabcdefabcdef99", "0xthirdwallet00"};
    expect_lists({
        LIST(ask_kiv_kit_proof({}), "Kiv sealed Know from backed facts only.",
             "Kiv does not invent. Fog means could not see."),
        LIST(ask_kiv_kit_proof({.why = " Prize,Kit_Face ",
                                .host = " Shop.Example. ",
                                .link_out = "PAY.example",
                                .wallets = three_wallets}),
             "Host Kiv saw: shop.example", "Why Kiv sealed Know: prize,kit_face",
             "Link-out Kiv backed: pay.example", "Wallet shape on the page: 0x12345678…",
             "Wallet shape on the page: bc1qxyzxyz…",
             "Kiv does not invent. Fog means could not see."),
        // An empty first address still uses up its place: the third is never shown.
        LIST(ask_kiv_kit_proof({.wallets = first_empty}), "Wallet shape on the page: 0xabcdefab…",
             "Kiv does not invent. Fog means could not see."),
        LIST(ask_kiv_kit_proof({.why = "   "}), "Kiv sealed Know from backed facts only.",
             "Kiv does not invent. Fog means could not see."),
    });
}

// Three pickers read the same moment but rank its fields differently. For the kicker, a required
// ritual or a full band comes first, then hold, check or unwanted, then whisper, so a whisper that
// is also unwanted reads HANG ON. For the line, a script's own words come first, then the reason,
// and the band is used only when no reason matches. The fact line ignores check when the band is
// empty and gives the quiet text, although the other two pickers react to that flag.
TEST(KivVoiceCard, MomentCard) {
    // Reasons and bands match in either case, and a reason is trimmed too, as \" LookAlike \"
    // shows. A missing host is replaced by \"this site\". Some lines leave the host out even when
    // it is given: short_hide and bank_during_rush are passed one and do not print it. In the fact
    // rows a whisper changes meaning with stacked: with it the text speaks of the last few
    // minutes, without it of one signal alone.
    expect_rows({
        ROW(moment_kicker({.require_ritual = true}), "KIV"),
        ROW(moment_kicker({.band = "FULL"}), "KIV"),
        ROW(moment_kicker({.band = "hold"}), "HANG ON"),
        ROW(moment_kicker({.check = true}), "HANG ON"),
        ROW(moment_kicker({.band = "whisper", .unwanted = true}), "HANG ON"),
        ROW(moment_kicker({.band = "Whisper"}), "HEADS UP"),
        ROW(moment_kicker({.band = ""}), "YOU'RE GOOD"),
        ROW(moment_kicker({}), "YOU'RE GOOD"),

        ROW(moment_line({.band = "full", .reason = "clone", .script_line = "  Said by a script. "}),
            "Said by a script."),
        ROW(moment_line({.reason = "clone"}), "This looks like a copy of another site: this site."),
        ROW(moment_line({.reason = " LookAlike ", .host = " pay.example "}),
            "This link doesn't look like the real site: pay.example."),
        ROW(moment_line({.reason = "punycode", .host = "xn--pypal-4ve.example"}),
            "This link doesn't look like the real site: xn--pypal-4ve.example."),
        ROW(moment_line({.reason = "ip_literal", .host = "203.0.113.9"}),
            "This link doesn't look like the real site: 203.0.113.9."),
        ROW(moment_line({.reason = "deception", .host = "a.example"}),
            "This link doesn't look like the real site: a.example."),
        ROW(moment_line({.reason = "short_hide", .host = "bit.example"}),
            "That short link hid where it goes. Hang on."),
        ROW(moment_line({.reason = "shortener_cloaked"}),
            "That short link hid where it goes. Hang on."),
        ROW(moment_line({.reason = "email_site", .host = "mail.example"}),
            "This doesn't look like a real sign-in page: mail.example."),
        ROW(moment_line({.reason = "cname_hide", .host = "shop.example"}),
            "Something odd is hiding behind shop.example."),
        ROW(moment_line({.reason = "trap"}), "Something odd is hiding behind this site."),
        ROW(moment_line({.reason = "bank_during_rush", .host = "bank.example"}),
            "Your bank opened while remote control is live. Hang on."),
        ROW(moment_line({.reason = "sensor_drain", .host = "meet.example"}),
            "meet.example wanted camera or mic while things looked rushed."),
        ROW(moment_line({.reason = "sensor_stack"}),
            "this site wanted camera or mic while things looked rushed."),
        // Reasons are whole words: a longer word falls to the band.
        ROW(moment_line({.reason = "clone_kit", .check = true}),
            "Hang on. This moment looks rushed."),
        ROW(moment_line({.band = "FULL"}), "Hang on. This moment looks rushed."),
        ROW(moment_line({.band = "quiet", .unwanted = true}), "Hang on. This moment looks rushed."),
        ROW(moment_line({.band = "whisper"}), "Just so you know. Something's worth a second look."),
        ROW(moment_line({}), "You're good."),

        ROW(moment_fact_line({.band = "full", .unwanted = true}),
            "Kiv saw a sketchy land on this PC. Not a guess."),
        ROW(moment_fact_line({.band = "whisper", .stacked = true}),
            "Kiv stacks what happened in the last few minutes. Not one beep."),
        ROW(moment_fact_line({.band = "Hold"}),
            "Kiv stacks what happened in the last few minutes. Not one beep."),
        ROW(moment_fact_line({.band = "whisper"}), "One signal alone isn't a full Check on Soft."),
        ROW(moment_fact_line({.band = "", .check = true}),
            "I only step in when a link or pay page looks rushed."),
    });
}

// The decision word is tried before the call flag. With the flag set, check still gives the camera
// or mic line, and only a word with no line of its own, such as walk, gives the call line. Words
// are compared exactly, so \"Starve\" with a capital is treated like an unknown word and lands on
// the call line as well.
TEST(KivVoiceCard, DeviceCardAndSensorLines) {
    // For the address line, drain outranks eaves when both are set, and with neither set the text
    // is the same as sensors_hidden_line. A device line with no host says \"this site\", and a
    // given host is trimmed first.
    expect_rows({
        ROW(device_kicker("could_not_see"), "COULDN'T SEE"),
        ROW(device_kicker("check"), "KIV"),
        ROW(device_kicker("starve"), "HIDDEN"),
        ROW(device_kicker("walk"), "YOU'RE GOOD"),
        ROW(device_kicker(""), "YOU'RE GOOD"),
        ROW(device_kicker("Check"), "YOU'RE GOOD"),  // compared exactly
        ROW(device_kicker(), "YOU'RE GOOD"),

        ROW(device_line("could_not_see"), "Couldn't see this. That's not a pass."),
        ROW(device_line("check", "meet.example", true),
            "This site wanted your camera or mic. That can listen in, so I turned it off."),
        ROW(device_line("starve", " cam.example "), "I turned camera off for cam.example."),
        ROW(device_line("starve"), "I turned camera off for this site."),
        ROW(device_line("walk", "meet.example", true), "You're on a call. You're good."),
        ROW(device_line("Starve", "x.example", true), "You're on a call. You're good."),
        ROW(device_line("walk"), "You're good."),

        ROW(device_fact_line("could_not_see"),
            "Kiv tried the public page and didn't get it back. That's not a pass."),
        ROW(device_fact_line("check"), "Camera or mic can listen. Kiv Check, not a guess."),
        ROW(device_fact_line("starve"), "Meet and Zoom stay on."),
        ROW(device_fact_line("walk", true), "Meet and Zoom stay on."),
        ROW(device_fact_line("other"), "I only step in when camera or mic is actually on."),

        ROW(sensors_hidden_line(),
            "I turned camera, mic, and location off for this site. Hang on."),
        ROW(sensors_address_line({.drain = true, .eaves = true}),
            "This tab is lagging your PC with camera/mic on. I turned them off."),
        ROW(sensors_address_line({.eaves = true}),
            "This site wanted your camera or mic. That can listen in, so I turned it off."),
        ROW(sensors_address_line({}),
            "I turned camera, mic, and location off for this site. Hang on."),
    });
}

// The word is trimmed and then looked up with its case kept, so \" Timeout \" finds its sentence
// while \"timeout\" does not. An unknown or empty word gets the same sentence as fetch_failed, so
// that text alone does not tell which of them was passed. Several words may share a sentence, as
// the three timeout spellings do.
TEST(KivVoiceCard, FogReasonForEveryErrorWord) {
    const struct {
        const char* error;
        const char* sentence;
    } reasons[] = {
        {"cloaked", "A check page hid where it goes."},
        {"rate_limited", "The site asked Kiv to wait, so Kiv stopped."},
        {"private_or_local_ip", "This points at a private address Kiv will not open."},
        {"resolve_failed", "The internet doesn't know this name."},
        {"no_public_ip", "This name has no public address Kiv can open."},
        {"need_dns_name", "Kiv couldn't look this name up."},
        {"Timeout", "The site didn't answer in time."},
        {"ConnectTimeout", "The site didn't answer in time."},
        {"ReadTimeout", "The site didn't answer in time."},
        {"ConnectionError", "Kiv couldn't connect."},
        {"tls_fail_or_unreachable", "Kiv couldn't connect."},
        {"SSLError", "The secure connection failed."},
        {"unreachable", "Kiv couldn't reach it."},
        {"too_many_hops", "The link bounced too many times."},
        {"fetch_failed", "Kiv didn't get a page back."},
        {"no_host", "That isn't a website name."},
        {"empty", "That isn't a website name."},
        {"https_only", "Kiv will not open this over a plain connection."},
        {"denied", "Kiv was not allowed to open this."},
        {"gate_denied", "Kiv was not allowed to open this."},
        {"redirect_missing", "The link didn't say where it goes."},
        {"credentials", "This address isn't something Kiv will open."},
        {"scheme", "This address isn't a web link Kiv can open."},
        {"demo_host", "This is only practice."},
        // Trimmed but compared with its case: other spellings are no key.
        {" Timeout ", "The site didn't answer in time."},
        {"timeout", "Kiv didn't get a page back."},
        {"CLOAKED", "Kiv didn't get a page back."},
        {"", "Kiv didn't get a page back."},
    };
    for (const auto& r : reasons) {
        SCOPED_TRACE(r.error);
        EXPECT_EQ(fog_why_line(r.error), r.sentence);
    }
}

// The fog text is put together from the name, the sentence fog_why_line gives for the error, and a
// fixed ending. For \" x.example \" with SSLError the name is trimmed and the middle reads \"The
// secure connection failed.\" With no arguments the name becomes \"this\" and the error falls back
// to the general sentence.
TEST(KivVoiceCard, FogCardAndReachLines) {
    // The reach word is trimmed and matched in either case, unlike the error words. A word that is
    // not known, such as \"deep\", or an empty one gives the line that claims least: only the name
    // was looked at.
    expect_rows({
        ROW(fog_plain(" x.example ", "SSLError"),
            "Kiv tried to open x.example. The secure connection failed. That's not a pass."),
        ROW(fog_plain(), "Kiv tried to open this. Kiv didn't get a page back. That's not a pass."),
        ROW(fog_next_line(),
            "If you have the full link, paste it. If someone is rushing you, hang on."),

        ROW(reach_line("public_page"), "Kiv opened the public page itself. Not your tab."),
        ROW(reach_line(" PUBLIC_PAGE "), "Kiv opened the public page itself. Not your tab."),
        ROW(reach_line("could_not_see"),
            "Kiv tried to open the public page and didn't get it back. That's not a pass."),
        ROW(reach_line(""), "Kiv looked at the name. HTTPS stays locked."),
        ROW(reach_line("deep"), "Kiv looked at the name. HTTPS stays locked."),
        ROW(feed_reach_line("public_page"), "Kiv Check opened the public page (not your tab)."),
        ROW(feed_reach_line("Could_Not_See"),
            "Kiv Check tried the public page and didn't get it back."),
        ROW(feed_reach_line(), "Kiv Check looked at the name. HTTPS stays locked."),
    });
    // These two lines close the list whatever was found, and clean comes first. At most four lines
    // are returned, so three findings leave room for clean and push hold_off out.
    const std::string clean = "Kiv won't call this clean, and won't call it a scam either.";
    const std::string hold_off = "Don't pay, sign in, or download here for now.";
    // The output order is fixed and does not follow the input: Clone is passed before the TLS
    // word, yet the TLS line is printed first. Each finding appears once, so three mentions of
    // cloaking, two in the facts and one as the error, give one line. Matching ignores case but
    // differs by kind: \"cloaked\" counts anywhere in a fact, shortener and the name words only at
    // its start, and the TLS word only as a whole.
    expect_lists({
        LIST(fog_facts(), clean, hold_off),
        // Three findings push the last of the always-lines out.
        LIST(fog_facts(Words{"shortener:bit.example", "tls_name_mismatch", "lookalike_brand"}),
             "This short link hid where it goes.", "The security name on this site didn't match.",
             "The name itself already looks off.", clean),
        LIST(fog_facts(Words{}, "Cloaked"), "This short link hid where it goes.", clean, hold_off),
        LIST(fog_facts(Words{"page_CLOAKED_as_bank", "cloaked"}, "cloaked"),
             "This short link hid where it goes.", clean, hold_off),
        LIST(fog_facts(Words{"Clone:bank.example", "TLS_NAME_MISMATCH"}),
             "The security name on this site didn't match.", "The name itself already looks off.",
             clean, hold_off),
        // Neither a near miss of the TLS word nor a shortener later in the text counts.
        LIST(fog_facts(Words{"tls_name_mismatch_soft", "via_shortener", "the_lookalike"}), clean,
             hold_off),
    });
}

// Named functions come first, and three at most are listed, so prize is dropped from the first
// row. Blank and unknown words are skipped without using up a place: in the second row login,
// LOGIN and urgent fill the three, and remote is cut. When no function is usable the niche is
// tried next, so gift wins over the pay surface. After that comes the surface, and last a general
// sentence. An empty site name reads \"this page\".
TEST(KivVoiceCard, PageFunctionsNotice) {
    // The site niche's labels are not built yet: every niche reads "this kind of page".
    expect_lists({
        LIST(parts(foresee_functions("shop.example", Words{"login", "money", "card", "prize"})),
             "Hang on",
             "Hang on. shop.example is built for a login, a money ask, a card form, before "
             "anything bad lands. If it's you, go on."),
        LIST(parts(foresee_functions(" shop.example ",
                                     Words{"login", "", "LOGIN", "junk", "urgent", "remote"})),
             "Hang on",
             "Hang on. shop.example is built for a login, a login, urgency, before anything bad "
             "lands. If it's you, go on."),
        LIST(parts(foresee_functions("bank.example", Words{"password"}, "pay", "bankish")),
             "Hang on",
             "Hang on. bank.example sits in banking or pay and is built for a password ask, "
             "before anything bad lands. If it's you, go on."),
        LIST(
            parts(foresee_functions("gift.example", Words{}, "pay", "gift")), "Hang on",
            "Hang on. gift.example is built for gift cards. Kiv stays with this path. If it's you, "
            "go on."),
        LIST(parts(foresee_functions("pay.example", Words{"other"}, "pay", "unknown")), "Hang on",
             "Hang on. pay.example is built to take money. If it's you, go on."),
        LIST(parts(foresee_functions("", Words{}, "download")), "Hang on",
             "Hang on. this page is built to push a download. If it's you, go on."),
        // The surface is compared exactly.
        LIST(parts(foresee_functions("pay.example", Words{}, "Pay")), "Hang on",
             "Hang on. Kiv can see what pay.example is built to do. If it's you, go on."),
        LIST(parts(foresee_functions()), "Hang on",
             "Hang on. Kiv can see what this page is built to do. If it's you, go on."),
    });
}

// Both the surface and the reason are searched, and the order of the rungs settles conflicts. A
// code in the reason beats the pay surface, so pay with otp_paste asks about a code. A live remote
// session beats the download surface in the same way. Words within the reason count in either
// case, as in clipboard_CODE, but clipboard by itself matches nothing and gets the general line.
TEST(KivVoiceCard, SurfaceAskAndAcknowledgements) {
    // The four acknowledgements at the end take no input, so these rows pin only their wording.
    expect_rows({
        ROW(ask_surface_line("pay", "otp_paste"), "Hang on. Something wants a code from you."),
        ROW(ask_surface_line("", "clipboard_CODE"), "Hang on. Something wants a code from you."),
        ROW(ask_surface_line("pay", "remote"), "Hang on. This is trying to get money moving."),
        ROW(ask_surface_line("MONEY"), "Hang on. This is trying to get money moving."),
        ROW(ask_surface_line("", "wire_now"), "Hang on. This is trying to get money moving."),
        ROW(ask_surface_line("link", "gift_card"), "Hang on. This is trying to get money moving."),
        ROW(ask_surface_line("download", "remote_live"),
            "Hang on. Someone else is on this PC near your bank."),
        ROW(ask_surface_line("", "bank_during_rush"),
            "Hang on. Someone else is on this PC near your bank."),
        ROW(ask_surface_line("Download"), "Hang on. This wants a program on this PC."),
        ROW(ask_surface_line("", "program_drop"), "Hang on. This wants a program on this PC."),
        ROW(ask_surface_line("", "power_miner"),
            "Hang on. Something tried to use this PC hard. I cut it. You're okay."),
        ROW(ask_surface_line("", "clipboard"), "Hang on. Someone’s trying to get something."),
        ROW(ask_surface_line(), "Hang on. Someone’s trying to get something."),

        ROW(after_keep_safe(), "I got you. You're okay. Go on."),
        ROW(after_this_was_me(), "Got it. I won't tap you like that here again."),
        ROW(after_trust(), "Alright. This one's with you."),
        ROW(after_continue(), "Okay. You can go."),
    });
}

// The three mode pickers share one lookup: the word is trimmed and matched in either case, and an
// unknown or empty word is read as soft, the quietest mode. A damaged setting therefore gives
// fewer taps and not more.
TEST(KivVoiceSpeech, QuietModeWording) {
    expect_rows({
        ROW(mode_label("soft"), "Stay safe"),
        ROW(mode_label("normal"), "Balanced"),
        ROW(mode_label(" STRICT "), "Hardcore"),
        ROW(mode_label("loud"), "Stay safe"),
        ROW(mode_label(""), "Stay safe"),
        ROW(mode_detail("Normal"), "A bit more tapping."),
        ROW(mode_detail("strict"), "More Hang on."),
        ROW(mode_detail(""), "Only when it stacks."),
        ROW(mode_tip("normal"),
            "Kiv taps a bit sooner when a rush looks fake, still soft by default."),
        ROW(mode_tip("strict"), "Kiv hangs on more often so you get a clear pause before you go."),
        ROW(mode_tip("none"),
            "Kiv stays quiet on this PC. It only taps you when a few warning signs stack."),
    });
    const std::vector<ModeChoice> choices = mode_choices();
    // The checks below index up to 2, and reading past the end of a shorter vector is undefined,
    // so the test has to stop here if the size is wrong.
    ASSERT_EQ(choices.size(), 3u);
    // Comparing the whole object pins the key names and rules out extra keys. The tip is taken
    // from mode_tip because its wording is already fixed above; what matters here is that the
    // choice carries the same text.
    EXPECT_EQ(choices[0].to_json(), (Json{{"id", "soft"},
                                          {"label", "Stay safe"},
                                          {"detail", "Only when it stacks."},
                                          {"tip", mode_tip("soft")}}));
    EXPECT_EQ(choices[1].id, "normal");
    EXPECT_EQ(choices[1].label, "Balanced");
    EXPECT_EQ(choices[2].id, "strict");
    EXPECT_EQ(choices[2].detail, "More Hang on.");
    EXPECT_EQ(choices[2].tip, "Kiv hangs on more often so you get a clear pause before you go.");
}

// ---- Activity, tracker names and the work panel ----

TEST(KivVoiceActivity, TrackerNames) {
    // A site name is the label in front of the public suffix, capitalised: shop.example.co.uk
    // drops co.uk and gives Example. Empty labels are skipped. A single letter, a number or an IP
    // address is no use as a name and gives \"a tracking site\". Vendor names are mapped to short
    // plain ones, and an unknown vendor is returned trimmed. A host matches a vendor only at a
    // label boundary, so nothotjar.com is not taken for hotjar.com. A cloaked_as value made only
    // of spaces counts as no cloak, so the vendor name is used.
    expect_rows({
        ROW(short_site_name("shop.example.co.uk"), "Example"),
        ROW(short_site_name("WWW.Example.com."), "Example"),
        ROW(short_site_name("www.bbc.co.uk"), "Bbc"),
        ROW(short_site_name("www.www.example.org"), "Example"),  // one www is dropped
        ROW(short_site_name("cdn..example..net"), "Example"),
        ROW(short_site_name("localhost"), "Localhost"),
        ROW(short_site_name("ac.uk"), "Ac"),
        ROW(short_site_name("x.y"), "a tracking site"),
        ROW(short_site_name("123.com"), "a tracking site"),
        ROW(short_site_name("192.168.1.20"), "a tracking site"),
        ROW(short_site_name(""), "a tracking site"),

        ROW(plain_who("Google Beacons"), "Google tracking"),
        ROW(plain_who("google advertising"), "Google ads"),
        ROW(plain_who("Google Ads"), "Google ads"),
        ROW(plain_who("Google Analytics"), "Google Analytics"),
        ROW(plain_who("  Google Tag Manager "), "Google tags"),
        ROW(plain_who("Microsoft Advertising / Bing"), "Microsoft ads"),
        ROW(plain_who("LinkedIn / Microsoft"), "LinkedIn ads"),
        ROW(plain_who("X (Twitter)"), "X ads"),
        ROW(plain_who("Twilio Segment"), "Segment tracking"),
        ROW(plain_who("The Trade Desk"), "ad tracking"),
        ROW(plain_who(" Hotjar "), "Hotjar"),
        ROW(plain_who("  "), ""),

        ROW(quiet_who("static.hotjar.com."), "Hotjar"),
        ROW(quiet_who("nothotjar.com"), ""),
        ROW(quiet_label("Google Ads", "x.example"), "Google ads"),
        ROW(quiet_label("", "pixel.tracker.example"), "Tracker"),
        // A cloaked tracker is named by the blocked host's own brand, not the name it hid behind.
        ROW(quiet_cut_line("metrics.shop.example", Json{{"cloaked_as", "cdn.tracker.example"}}),
            "Stopped a tracker hiding as Shop"),
        ROW(quiet_cut_line("www.doubleclick.net", Json{{"cloaked_as", "  "}}),
            "Stopped Google ads"),
        ROW(quiet_cut_line("pixel.tracker.example"), "Stopped Tracker"),
    });
}

// Covers the lines that count or list what was stopped, where the wording changes with the number
// of items, and the fixed lines shown beside them.
TEST(KivVoiceActivity, WorkPanelLines) {
    const std::vector<NamedTracker> none;
    // Names are compared without case and the first spelling is kept, so this list gives one
    // tracker, written hotjar. The host in the second entry plays no part because a name is
    // present.
    const std::vector<NamedTracker> same_but_case{{"hotjar", ""}, {"Hotjar", "x.example"}};
    const std::vector<NamedTracker> two{{"Google Ads", ""}, {"", "pixel.tracker.example"}};
    const std::vector<NamedTracker> five{{"Hotjar", ""},     {"", "www.doubleclick.net"},
                                         {"Mixpanel", ""},   {"", "a.criteo.example"},
                                         {"Google Ads", ""}, {"", "b.criteo.example"}};
    // Held counts below two, zero and negatives included, read as \"once\"; 2 to 5 show the
    // number, and from 6 on the number is left out. The unsafe line prints its count even at zero
    // and uses the singular only for 1. For a cloak, a page that equals the target after trimming
    // and case folding reads \"hiding as\", a different page reads \"hiding near\", and with no
    // page the target is named. With both blank the text falls back to \"Blocked this page.\"
    expect_rows({
        ROW(work_named_quiet(none), "Blocking is on. No trackers yet"),
        ROW(work_named_quiet(same_but_case), "Stopped hotjar"),
        ROW(work_named_quiet(two), "Stopped Google ads and Tracker"),
        ROW(work_named_quiet(five), "Stopped Hotjar, Doubleclick, and 3 more"),

        ROW(why_daily(), "You can live your day. A rush can't walk you from this PC."),
        ROW(work_quiet(), "You're good. Keep going."),
        ROW(work_quiet_watching(), "Blocking is on. No trackers yet"),
        ROW(work_quiet_clears(), "Stopped trackers on this PC"),
        ROW(trust_story(),
            "You can go. HTTPS can stay locked. I watch the rush on this PC. Trackers stay off "
            "this PC, and I ask sites not to sell or share. If a pasted login code, lookalike "
            "name, or someone else on this PC looks fake, I'll tap you once."),
        ROW(session_free(), "You're good. Keep going."),
        ROW(still_here(), "I'm still here. Kiv's in the tray."),

        ROW(work_held(), "Hung on once when a link looked fake"),
        ROW(work_held(0), "Hung on once when a link looked fake"),
        ROW(work_held(-4), "Hung on once when a link looked fake"),
        ROW(work_held(1), "Hung on once when a link looked fake"),
        ROW(work_held(2), "Hung on 2 times when links looked fake"),
        ROW(work_held(5), "Hung on 5 times when links looked fake"),
        ROW(work_held(6), "Hung on when links looked fake"),
        ROW(work_unsafe(0), "Stopped something unsafe on this PC 0 times"),
        ROW(work_unsafe(1), "Stopped something unsafe on this PC 1 time"),
        ROW(work_unsafe(7), "Stopped something unsafe on this PC 7 times"),

        ROW(junk_burst_line(" news.example ", 3), "Stopped a tracker near news.example."),
        ROW(junk_burst_line("news.example", 1), "Blocked news.example."),
        ROW(junk_burst_line("", 0), "Blocked this page."),
        ROW(junk_cloak_line("shop.example", "cdn.tracker.example"),
            "Stopped a tracker hiding near shop.example."),
        ROW(junk_cloak_line("Shop.Example", " shop.example "),
            "Stopped a tracker hiding as shop.example."),
        ROW(junk_cloak_line("", "cdn.tracker.example"),
            "Stopped a tracker hiding as cdn.tracker.example."),
        ROW(junk_cloak_line(" ", ""), "Blocked this page."),
    });
}

// The category picks the wording in either case, and the host is cut to its short name, so
// c2.evil.example becomes Evil. Tracker and ad events also use the known vendor names and the
// cloak wording that quiet_cut_line gives. A sensor event without a label is shown as Camera.
// Other categories, the empty one included, get the \"stayed with you\" line.
TEST(KivVoiceActivity, EventHeadlines) {
    // These texts have no closing full stop, while translate ends its sentences with one, so the
    // two sets cannot be swapped for each other.
    expect_rows({
        ROW(event_headline("malware", "c2.evil.example"), "Stopped Evil"),
        ROW(event_headline("MINER", "pool.example"), "Stopped Pool"),
        ROW(event_headline("money", "pay.example"), "Hang on. Pay"),
        ROW(event_headline("tracker", "www.doubleclick.net"), "Stopped Google ads"),
        ROW(event_headline("ad", "pixel.tracker.example"), "Stopped Tracker"),
        // ads is the other spelling of ad.
        ROW(event_headline("ads", "pixel.tracker.example"), "Stopped Tracker"),
        ROW(event_headline("Ads", "x.bank.example", details(R"({"cloaked_as":"cdn.example"})")),
            "Stopped a tracker hiding as Bank"),
        ROW(event_headline("sensor", "meet.example", details(R"({"label":"microphone"})")),
            "Mic: Meet"),
        ROW(event_headline("sensor", "meet.example", details(R"({"label":"screen"})")),
            "Screen: Meet"),
        ROW(event_headline("sensor", "meet.example", details(R"({"label":"location"})")),
            "Location: Meet"),
        ROW(event_headline("sensor", "meet.example"), "Camera: Meet"),
        ROW(event_headline("browse", "shop.example"), "I stayed with you at Shop"),
        ROW(event_headline("", ""), "I stayed with you at a tracking site"),
    });
}

// The type is looked at first and then the category. Trackers and ads are shown by short name,
// while malware, miner and threat rows keep the full host. When several signals are present the
// lookalike wins, although shortener_hop is listed first. A learn event takes its host from the
// details when the domain is empty, and this-pc is not printed as a site. For a sensor event,
// ready-made text in plain is trimmed and used as it is.
TEST(KivVoiceActivity, TranslateWordsEachKindOfEvent) {
    const struct {
        const char* type;
        const char* domain;
        const char* category;
        const char* details;  // JSON text
        const char* expected;
    } cases[] = {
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
        // ads is the other spelling of ad and takes the same wording.
        {"dns_block", "odd.example", "ads", "{}", "Stopped Odd."},
        {"proxy_block", "x.bank.example", "tracker", R"({"cloaked_as":"metrics.other.example"})",
         "Stopped a tracker hiding as Bank."},
        {"dns_block", "evil.example", "malware", "{}",
         "Something tried evil.example. Kiv blocked it. You're okay."},
        {"dns_block", "pool.example", "miner", "{}", "Blocked pool.example. You're okay."},
        {"dns_block", "odd.example", "threat", "{}", "Blocked odd.example."},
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
        {"device_use", "x", "sensor", R"({"plain":" Camera went off. "})", "Camera went off."},
        {"other", "shop.example", "money", "{}", "I stayed with you at shop.example."},
        // The type is compared exactly: capitals fall through to the last line.
        {"DNS_BLOCK", "x.example", "general", "{}", "I noted DNS_BLOCK for x.example."},
    };
    for (const auto& c : cases) {
        // Many rows share the type dns_block, so the label joins the three inputs to tell them
        // apart.
        SCOPED_TRACE(std::string(c.type) + " " + c.domain + " " + c.category);
        // The outer details is the parsing helper and the inner one is this row's JSON text.
        EXPECT_EQ(translate(c.type, c.domain, c.category, details(c.details)), c.expected);
    }
}

// Each tip pairs what happened with why it matters, and both must come from the same rung. For a
// held page the signals, the reason or soft_what can name the trick, and with none of them the tip
// falls back to \"Kiv Check.\" A known tracker such as Google Analytics has its own account of
// what it collects. An unknown one gets a general text filled with both forms of its name: Unknown
// as the brand and t.unknown.example as the address.
TEST(KivVoiceActivity, ActivityTipChoosesTheRightRung) {
    // In the cloaked row the reason names m.shop.example, the name the page used, and not the
    // cloaked_as value. In the stacked device row the plain text replaces the label, and the
    // reason changes from watching access records to having blocked something in the browser.
    expect_lists({
        LIST(parts(activity_tip("kiv_learn", "", "", details(R"({"kind":"forget"})"))),
             "I'll forget this one", "Kiv won't use that old shape here."),
        LIST(parts(activity_tip("hold_pause", "pay.example", "money",
                                details(R"({"signals":["shortener","lookalike"]})"))),
             "Lookalike: pay.example.", "The name looks like a real brand, but it isn’t."),
        LIST(parts(activity_tip("hold_pause", "pay.example", "",
                                details(R"({"reason":"short_hide"})"))),
             "Redirect on pay.example.",
             "The link bounced somewhere that doesn’t match the claim."),
        LIST(parts(activity_tip("moment", "pay.example", "MONEY",
                                details(R"({"soft_what":"Email_Scam page"})"))),
             "Fake-looking site: pay.example.",
             "This page looked like a rush kit, not a real site."),
        LIST(parts(activity_tip("hold_pause", "pay.example", "", details("{}"))), "Kiv Check.",
             "This looked like a rushed link, pay, or download."),
        LIST(parts(activity_tip("dns_block", "c2.evil.example", "malware")), "Stopped Evil.",
             "That name is used by bad software to call home."),
        LIST(parts(activity_tip("proxy_block", "pool.example", "miner")), "Stopped Pool.",
             "It would have used your PC in the background."),
        LIST(parts(activity_tip("user_block", "bad.example", "")), "You blocked this.",
             "You asked Kiv to keep this site away."),
        LIST(parts(activity_tip("dns_block", "google-analytics.com", "tracker")),
             "Stopped Google Analytics.",
             "Google Analytics was collecting page views, device details, and how long you "
             "stayed. Kiv stopped that report from leaving this PC."),
        LIST(parts(activity_tip("dns_block", "t.unknown.example", "tracker")), "Stopped Unknown.",
             "Unknown tried to open a tracking address (t.unknown.example) from this page. Kiv "
             "blocked that name lookup so the tracker couldn't load or send data from this PC."),
        LIST(parts(activity_tip("dns_block", "m.shop.example", "ad",
                                details(R"({"cloaked_as":"cdn.example"})"))),
             "Stopped a tracker hiding as Shop.",
             "A tracker was using the name m.shop.example to hide. Kiv blocked the lookup so it "
             "couldn't load or phone home from this PC."),
        // ads is the other spelling of ad and takes the tracker wording.
        LIST(parts(activity_tip("proxy_block", "ads.example", "ads")), "Stopped Ads.",
             "Ads tried to open a tracking address (ads.example) from this page. Kiv blocked that "
             "name lookup so the tracker couldn't load or send data from this PC."),
        LIST(parts(
                 activity_tip("device_use", "app.exe", "sensor", details(R"({"label":"screen"})"))),
             "Screen: app.exe",
             "Kiv watches Windows access records. Kiv does not see the picture, the sound, or the "
             "page."),
        LIST(parts(activity_tip("device_use", "app.exe", "",
                                details(R"({"stacked":true,"plain":" Hid it. "})"))),
             "Hid it.", "Kiv blocked this in Chrome like you hit Block."),
        LIST(parts(activity_tip("dns_block", "odd.example", "threat")), "Blocked odd.example.",
             "This PC tried to reach odd.example, a tracking address. Kiv blocked the name lookup "
             "so that tracker couldn't load or send data from here."),
        LIST(parts(activity_tip("anomaly_flag", "", "")), "Kiv glanced at that site.",
             "It looked a bit off, but Kiv didn't block it."),
        LIST(parts(activity_tip("dns_allow", "", "")), "Kiv let that site through.",
             "It didn't look like a tracker."),
        LIST(parts(activity_tip("whatever", "x.example", "")), "Kiv noted x.example.",
             "Just a note. Nothing to do."),
    });
}

// The host is added after the heading when there is a real one: first from the argument, otherwise
// from the details. The fillers \"that site\" and \"this-pc\" are not added, since they name no
// site. The kind is trimmed before it is matched.
TEST(KivVoiceActivity, LearnTips) {
    // The last row passes a JSON string where an object is expected. Reading a kind from it must
    // not throw; the tip falls back to the general learn text and still names the host.
    expect_lists({
        LIST(parts(learn_tip(details(R"({"kind":"this_was_me"})"), "shop.example")),
             "I remembered this is yours: shop.example",
             "You said that was you. Kiv will let this load next time."),
        LIST(parts(learn_tip(details(R"({"kind":" trust_site "})"))), "I'll let this site load",
             "You asked Kiv to trust this shop."),
        LIST(parts(learn_tip(details(R"({"kind":"quiet_fix","host":"a.example"})"))),
             "I learnt this page needs to load: a.example",
             "A tracker was in the way. Kiv let this site load."),
        LIST(parts(learn_tip(details(R"({"kind":"rush_shape"})"), "that site")),
             "I learnt that rush shape",
             "If this pattern comes back, Kiv Check can step in faster."),
        LIST(parts(learn_tip(details(R"({"kind":"attack_remember"})"), "this-pc")),
             "I'll remember that hit", "Next time that tracker tries, Kiv stops it sooner."),
        LIST(parts(learn_tip(Json("not a map"), "x.example")), "I learnt something here: x.example",
             "Kiv remembered this on this PC."),
    });
}

// The status chooses the line only. The limit is the same for each status, so the note on what a
// seal can and cannot show stays in view even when the list is reported as changed.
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
        // Written out in full and not compared with SEAL_LIMIT, so a change to that constant shows
        // up here as well.
        EXPECT_EQ(copy.limit,
                  "Sealed on this PC. Someone using this Windows account could still re-seal it. "
                  "Kiv is not antivirus.");
    }
}

// ---- Notices, toasts and the tray ----

TEST(KivVoiceNotices, MalwareNoticeAndToasts) {
    // The trailing flag marks a repeat and adds \"again\". For a miner it also softens the title:
    // the first stop says \"Hang on\", a repeat is kept quiet. Sensor words are put into a fixed
    // order whatever the input order, with webcam read as Camera and GPS as Location, and an empty
    // list gives the general phrase. A site toast keeps its title and takes its body from the
    // plain text, then the headline, then a built sentence. A pattern made only of spaces counts
    // as missing, and without a site the \"near\" part is left out.
    expect_lists({
        LIST(parts(malware_tip("pool.example", "MINER", true)), "I remember this one",
             "Something tried to use this PC hard again (pool.example). I cut it. You're okay."),
        LIST(parts(malware_tip("", "miner")), "Hang on",
             "Hang on. Something tried to use this PC hard (that site). I cut it. You're okay."),
        LIST(parts(malware_tip("evil.example", "malware", true)), "I remember this one",
             "I blocked evil.example again. Kiv grows from past attacks. You're okay."),
        LIST(parts(malware_tip("evil.example", "")), "You're okay",
             "Something tried evil.example. Kiv blocked it. I'll remember this one. You're okay."),

        LIST(parts(notify_malware("evil.example", true)), "Kiv kept this quiet",
             "Kiv stopped evil.example again on this PC."),
        LIST(parts(notify_malware("")), "Kiv kept this quiet", "Kiv stopped that site on this PC."),
        LIST(parts(notify_miner("pool.example", true)), "Kiv kept this quiet",
             "Kiv stopped pool.example again on this PC."),
        LIST(parts(notify_miner("pool.example")), "Kiv. Hang on.",
             "Kiv stopped pool.example on this PC."),
        LIST(parts(notify_visible_stop("")), "Kiv kept this quiet",
             "Kiv stopped this site on this PC."),
        LIST(parts(notify_remote_access("", "remote_download")), "Hang on",
             "A download for someone else landed (someone else). Was that you?"),
        LIST(parts(notify_remote_access("AnyDesk", "Remote_Download")), "Hang on",
             "Someone else opened on this PC (AnyDesk). Was that you?"),
        LIST(parts(notify_sensors_hidden()), "Hang on",
             "I turned camera, mic, and location off for this site. Hang on."),
        LIST(parts(notify_sensor("gps")), "You're good",
             "Location in use on this PC. Kiv's with you."),
        LIST(parts(notify_sensor("Camera, MIC, screen share")), "You're good",
             "Camera, Microphone, Screen in use on this PC. Kiv's with you."),
        LIST(parts(notify_sensor("")), "You're good",
             "Camera, microphone, or location in use on this PC. Kiv's with you."),
        LIST(parts(notify_site("x.example", "Headline", "Plain")), "Kiv · Hang on", "Plain"),
        LIST(parts(notify_site("x.example", "Headline")), "Kiv · Hang on", "Headline"),
        LIST(parts(notify_site("")), "Kiv · Hang on", "That looks a bit off on this site."),
        LIST(parts(notify_site("x.example")), "Kiv · Hang on",
             "That looks a bit off on x.example."),

        LIST(sensor_chips("screen location webcam microphone"), "Camera", "Microphone", "Location",
             "Screen"),
        LIST(sensor_chips("GPS"), "Location"),
        LIST(sensor_chips("")),

        LIST(parts(notify_new_pattern(" shop.example ", " fake invoice ")), "New pattern",
             "New pattern (fake invoice) near shop.example. I'll watch for this shape."),
        LIST(parts(notify_new_pattern()), "New pattern",
             "New pattern (new pattern). I'll watch for this shape."),
        LIST(parts(notify_new_pattern("", "  ")), "New pattern",
             "New pattern (new pattern). I'll watch for this shape."),
    });
    // The object is compared whole, so a key added to the notice's JSON fails here. The text is
    // the one a call with no arguments gives in the card test.
    EXPECT_EQ(foresee_functions().to_json(),
              (Json{{"headline", "Hang on"},
                    {"plain",
                     "Hang on. Kiv can see what this page is built to do. If it's you, go on."}}));
}

// Money and malware are ranked differently by the two pickers. A pending money hold decides the
// mood ahead of recent malware, while the welcome-back line speaks of malware first even when
// money was held too. Lower ranks are ignored once a higher one applies, whatever their counts.
TEST(KivVoiceTray, MoodTitleKickersAndAway) {
    // The count passed to tray_title goes straight after the name, so it has to bring its own
    // leading space: \"Kiv\" and \" (2)\" give \"Kiv (2). Hang on\". When Kiv is not watching, the
    // mood is ignored. Repeat marks start at 2, so a single catch, zero or a negative number
    // prints nothing. The top name is added only when something was counted: in the last row top
    // is set but the counts are zero, and the plain welcome is used.
    expect_rows({
        ROW(mood({.money_pending = true, .malware_recent = 2, .held_recent = 1}), "hold"),
        ROW(mood({.malware_recent = 1, .held_recent = 3}), "sorry"),
        ROW(mood({.held_recent = 1}), "glad"),
        ROW(mood({}), "with_you"),

        ROW(tray_title("hold", " (2)"), "Kiv (2). Hang on"),
        ROW(tray_title("sorry"), "Kiv. You're okay"),
        ROW(tray_title("glad"), "Kiv. You're okay"),
        ROW(tray_title("with_you"), "Kiv. You're good"),
        ROW(tray_title("odd"), "Kiv. You're good"),
        ROW(tray_title("hold", "", false), "Kiv isn't watching"),

        ROW(alert_kicker("note"), "FROM KIV"),
        ROW(alert_kicker("CHECK"), "KIV"),
        ROW(alert_kicker("quiet"), "QUIET"),
        ROW(alert_kicker("unsafe"), "YOU'RE OKAY"),
        ROW(alert_kicker("device"), "DEVICE"),
        ROW(alert_kicker("look"), "QUICK LOOK"),
        ROW(alert_kicker("other"), "NOTE"),

        ROW(catch_times(), ""),
        ROW(catch_times(-2), ""),
        ROW(catch_times(1), ""),
        ROW(catch_times(2), " ×2"),
        ROW(catch_times(31), " ×31"),

        ROW(away_line({.money = 1, .malware = 2, .trackers = 3, .top = "ads.example"}),
            "Something tried while you were out. Kiv blocked it. You're okay. Welcome home. Mostly "
            "ads.example."),
        ROW(away_line({.money = 1, .trackers = 3}),
            "I held something while you were out. I got you."),
        ROW(away_line({.trackers = 4, .top = "Google ads"}),
            "I stopped trackers while you were out. Welcome home. Mostly Google ads."),
        ROW(away_line({.top = "ads.example"}), "Welcome home. I kept an eye out."),
    });
}

}  // namespace
}  // namespace kiv::voice
