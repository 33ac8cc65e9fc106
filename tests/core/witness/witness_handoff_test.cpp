/*
 * Checks the texts and links that build_handoffs derives from a finished bank note: title and
 * steps for the bank, an email draft, wording for the police and local addresses. note_for
 * supplies a filled-in note, and the tests then blank or stretch the fields they care about. Many
 * expected strings are spelled out word for word, so a change of wording in the handoff code has
 * to be made here as well.
 */
#include "core/witness/witness_handoff.h"

#include <string>

#include <gtest/gtest.h>

#include "common/text.h"

namespace kiv::witness {
namespace {

BankNote note_for(std::string bank, std::string pack) {
    BankNote note;
    note.ok = true;
    note.bank_label = std::move(bank);
    note.host = "secure-chase-login.example";
    note.witness_id = std::string(64, 'a');
    note.claim_hash = std::string(64, 'b');
    note.install_id = "e3cacd5c2d931295";
    note.human_text = pack;
    // The copy text carries the start of a signed block so that a test can tell whether a draft
    // was made from it. An empty pack leaves both texts empty, which stands for a note with
    // nothing to send.
    note.copy_text = pack.empty() ? pack : pack + "\n\n-----BEGIN KIV WITNESS-----";
    return note;
}

TEST(WitnessHandoff, EachBankGetsItsOwnStartingPoint) {
    struct Case {
        std::string bank;
        std::string step;
        std::string official_url;
    };
    const Case cases[] = {
        {"GTBank",
         "Use GTBank's official fraud / dispute channel (app, *737#, or branch). Do not use a "
         "number from the scammer.",
         ""},
        {"Barclays", "Official starting point: https://www.barclays.co.uk/fraud-and-scams/",
         "https://www.barclays.co.uk/fraud-and-scams/"},
        {"Wise", "Use the fraud number on the back of your card or inside your banking app.", ""},
        {"", "Use the fraud number on the back of your card or inside your banking app.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bank);
        const WitnessHandoffs out = build_handoffs(note_for(c.bank, "KIV NOTE FOR THE BANK"));
        // Without a label the title and the steps speak of "your bank", while a named bank with no
        // hint of its own, such as Wise, keeps its name and gets the general hint.
        const std::string who = c.bank.empty() ? "your bank" : c.bank;
        EXPECT_EQ(out.bank_title, "Raise with " + who);
        // Stops the case here on a wrong count, because the lines below index into the steps.
        ASSERT_EQ(out.bank_steps.size(), 8u);
        EXPECT_EQ(out.bank_steps[2],
                  "Open " + who +
                      "'s official fraud / APP report channel only. Not a link from "
                      "the scammer.");
        EXPECT_EQ(out.bank_steps[3], "File this WID: " + std::string(64, 'a'));
        EXPECT_EQ(out.bank_steps[4], c.step);
        EXPECT_EQ(out.official_url, c.official_url);
    }
    // Only the prefix is checked, so these addresses may change without touching the test.
    for (const std::string_view bank : {"Chase", "Bank of America", "Monzo", "Revolut"})
        EXPECT_TRUE(bank_fraud_hint(bank).starts_with("https://")) << bank;
}

TEST(WitnessHandoff, TheDraftCarriesWhereTheProofIsNotHalfABlock) {
    // Two-byte letters: a cut by bytes would split one.
    std::string accented = "KIV NOTE FOR THE BANK ";
    // 1900 letters are 3800 bytes, and 11400 characters once each byte is written as a
    // three-character escape.
    for (int i = 0; i < 1900; ++i) accented += "\xc3\xa9";
    const WitnessHandoffs out = build_handoffs(note_for("Chase", accented));
    ASSERT_TRUE(out.mailto.starts_with("mailto:?subject=APP%20Witness%20Cover%20WID%20aaaa"));
    const std::string body = out.mailto.substr(out.mailto.find("&body=") + 6);
    // The draft names the proof by its WID and CLH instead of quoting the block, so no part of the
    // marker may show up.
    EXPECT_EQ(body.find("BEGIN"), std::string::npos);
    EXPECT_NE(body.find("attached.%20WID%20" + std::string(64, 'a')), std::string::npos);
    EXPECT_NE(body.find("CLH%20" + std::string(64, 'b')), std::string::npos);
    // Whole letters only: every escape of the accented run pairs C3 with A9.
    EXPECT_EQ(body.find("%C3%0A"), std::string::npos);
    // A C3 directly before an escaped line break or space would mean that the cut fell inside a
    // letter.
    EXPECT_EQ(body.find("%C3%20"), std::string::npos);
    EXPECT_TRUE(build_handoffs(note_for("", "")).mailto.empty());
}

TEST(WitnessHandoff, PoliceAndLinks) {
    // With these fields empty the result has to fall back: the lookup path keeps its placeholder,
    // the police text says "see pack" for the install, and the steps drop from eight to seven.
    BankNote bare = note_for("", "KIV NOTE FOR THE BANK");
    bare.host.clear();
    bare.install_id.clear();
    bare.witness_id.clear();
    const WitnessHandoffs out = build_handoffs(bare, 51999);
    EXPECT_EQ(out.verify_url, "http://127.0.0.1:51999/verify");
    EXPECT_EQ(out.lookup_path, "/api/witness/lookup/{witness_id}");
    EXPECT_EQ(out.bank_steps.size(), 7u) << "no WID step";
    EXPECT_EQ(out.police_intro,
              "I am reporting a possible online fraud / scam. I have a signed Kiv Witness pack "
              "from my PC (install see pack) describing a rushed payment moment. The signed KIV "
              "WITNESS block is attached below or in my separate copy.");
    const Json served = out.to_json();
    ASSERT_EQ(served["police"]["regions"].size(), 4u);
    EXPECT_EQ(served["police"]["regions"][3]["url"], "");
    EXPECT_NE(served["police"]["regions"][2]["hint"].get<std::string>().find("ic3.gov"),
              std::string::npos);
    EXPECT_EQ(served["partner_spec"], "/api/witness/spec");
    // Called without a port, the address uses 8000 rather than the 51999 passed above.
    EXPECT_EQ(verify_page_url(), "http://127.0.0.1:8000/verify");
}

}  // namespace
}  // namespace kiv::witness
