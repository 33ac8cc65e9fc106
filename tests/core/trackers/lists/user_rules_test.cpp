/*
 * Drives BlocklistManager through a person's own block rules and approved sites, and checks its
 * answers, the two text files and the edit log after the changes. An edit is read as a site name,
 * written to its file and then shown in the verdicts and the compact set; if a write fails, all of
 * these stay as they were. A site is either a rule or an approval, so adding one takes away the
 * other. The manager reads its files when it is built, which is why tests prepare files first and
 * build a second manager to act out a restart.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/trackers/hostset/kivset.h"
#include "core/trackers/lists/blocklist_files.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "platform/atomic_file.h"
#include "support/log_capture.h"
#include "support/test_data.h"

namespace kiv::trackers {
namespace {
namespace fs = std::filesystem;

// The marker keeps a missing file apart from an empty one, so a test that expects text fails with
// a readable message.
std::string text_of(const fs::path& path) { return read_file(path).value_or("<missing>"); }

// Turns a file into a folder with something in it, so renaming a new copy over it fails.
void block_writes_to(const fs::path& path) {
    // The file has to go first, because a folder cannot be created where a file of that name
    // stands.
    fs::remove(path);
    fs::create_directories(path / "in-the-way");
}

// The files in the blocklists folder, to see no temporary sibling is left behind.
std::vector<std::string> folder_names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(blocklists_dir()))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives entries in no fixed order, so they are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(UserRules, AddRemoveAndClearWriteTheFileAndTheEditLog) {
    BlocklistManager manager(Json::object());
    EXPECT_TRUE(manager.add_custom_rule("Shop.Example.", "too many ads").ok);
    // The same site in another spelling is a repeat, since both read as shop.example. Such an
    // answer is a refusal and not a failure: ok is false, but failed() stays false because no
    // write went wrong.
    const RuleResult again = manager.add_custom_rule("shop.example");
    EXPECT_FALSE(again.ok);
    EXPECT_FALSE(again.failed());
    EXPECT_EQ(again.refusal, "Already in your rules: shop.example");
    EXPECT_TRUE(manager.add_custom_rule("https://b.example/page").ok);  // a pasted URL
    EXPECT_EQ(manager.get_custom_rules(), (std::vector<std::string>{"b.example", "shop.example"}));
    EXPECT_EQ(text_of(custom_rules_path()),
              "# Custom block rules - managed via dashboard\nb.example\nshop.example\n");
    // The rule names shop.example and also covers hosts under it. The compact set is asked
    // separately because it has to follow each edit without a rebuild.
    EXPECT_EQ(manager.is_blocked("cdn.shop.example"), BlockVerdict::block("custom"));
    EXPECT_TRUE(manager.compact_set_blocks("cdn.shop.example"));

    EXPECT_TRUE(manager.remove_custom_rule("SHOP.example").ok);
    EXPECT_FALSE(manager.remove_custom_rule("shop.example").ok);
    EXPECT_FALSE(manager.compact_set_blocks("cdn.shop.example"));

    const RuleResult cleared = manager.clear_custom_rules();
    EXPECT_TRUE(cleared.ok);
    // One rule was left to clear, since shop.example had already been removed. The second clear
    // finds none and still leaves the heading in the file.
    EXPECT_EQ(cleared.count, 1u);
    EXPECT_EQ(manager.clear_custom_rules().count, 0u);
    EXPECT_EQ(text_of(custom_rules_path()), "# Custom block rules - managed via dashboard\n");
    EXPECT_EQ(manager.is_blocked("b.example"), BlockVerdict{});
    // Lines stand in the order of the edits, with the removal by clearing included. The repeated
    // add, the repeated remove and the empty clear changed nothing and left no line.
    EXPECT_EQ(text_of(edit_log_path()),
              "+ shop.example\n+ b.example\n- shop.example\n- b.example\n");
    // The edit log is kept outside this folder, and no approvals file appears because nothing was
    // approved.
    EXPECT_EQ(folder_names(), (std::vector<std::string>{"custom_rules.txt"}));
}

TEST(UserRules, RefusesNamesThatAreNoSites) {
    BlocklistManager manager(Json::object());
    // With the ending this is 254 characters, over the 253 that a host name may have, and its
    // first label is over the 63 of a label.
    const std::string too_long = std::string(250, 'a') + ".com";
    for (const std::string name :
         {"a b.example", "a/b.example", "under_score.example", "-lead.example", "", ".",
          too_long.c_str(), "com", "co.uk", "localhost", "a..b", "8.8.8.8", "\x01\x02\x03"}) {
        SCOPED_TRACE(name);
        const RuleResult added = manager.add_custom_rule(name);
        EXPECT_FALSE(added.ok);
        EXPECT_FALSE(added.failed());
        EXPECT_NE(added.refusal, "");
        const RuleResult approved = manager.approve_site(name);
        EXPECT_FALSE(approved.ok);
        // Adding a rule and approving a site read the name in the same way, so the person sees the
        // same words from both.
        EXPECT_EQ(approved.refusal, added.refusal);
    }
    EXPECT_TRUE(manager.get_custom_rules().empty());
    // A rule for "com" would block this host, so the check shows that the refused suffix left no
    // trace in the verdicts.
    EXPECT_EQ(manager.is_blocked("anything.com"), BlockVerdict{});
    EXPECT_FALSE(fs::exists(custom_rules_path()));
    EXPECT_FALSE(fs::exists(approved_sites_path()));
}

// A file edited by hand, or damaged, must not turn stray bytes or a whole suffix into rules.
TEST(UserRules, LinesThatNameNoSiteAreSkippedWithOneWarningPerFile) {
    ASSERT_TRUE(make_private_dirs(blocklists_dir()));
    ASSERT_TRUE(write_file_atomic(custom_rules_path(),
                                  "# Custom block rules - managed via dashboard\n"
                                  "kept.example\n"
                                  "\x01\x02\x7f\xff\xfe\n"
                                  "com\n"
                                  "8.8.8.8\n"
                                  "a..b\n"
                                  "\n"
                                  "Also.Kept.Example.\n")
                    .ok());
    ASSERT_TRUE(write_file_atomic(approved_sites_path(), "co.uk\nfine.example\n").ok());
    test::LogCapture log;
    BlocklistManager manager(Json::object());
    // The accepted lines are put in normal form and sorted, so "Also.Kept.Example." comes first
    // although it was last in the file.
    EXPECT_EQ(manager.get_custom_rules(),
              (std::vector<std::string>{"also.kept.example", "kept.example"}));
    EXPECT_EQ(manager.get_approved_sites(), (std::vector<std::string>{"fine.example"}));
    EXPECT_EQ(manager.is_blocked("anything.com"), BlockVerdict{});
    EXPECT_TRUE(log.contains(
        "[WARNING] blocklist: Skipped 4 lines of custom_rules.txt that name no site\n"));
    EXPECT_TRUE(log.contains(
        "[WARNING] blocklist: Skipped 1 lines of approved_sites.txt that name no site\n"));
    EXPECT_TRUE(log.contains("Loaded 2 custom rules"));
    EXPECT_TRUE(log.contains("Loaded 1 approved sites"));
    // One line per file, however many lines it skipped.
    const std::string text = log.text();
    std::size_t warnings = 0;
    for (std::size_t at = text.find("that name no site"); at != std::string::npos;
         at = text.find("that name no site", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 2u);
}

TEST(UserRules, ApprovalsAndRulesDisplaceEachOther) {
    test::LogCapture log;
    BlocklistManager manager(Json::object());
    ASSERT_TRUE(manager.add_custom_rule("shop.example").ok);
    // Approving a site that has a rule removes the rule, so the two lists cannot contradict each
    // other. Approving it again succeeds, unlike a repeated rule, which is refused.
    EXPECT_TRUE(manager.approve_site("shop.example").ok);
    EXPECT_TRUE(manager.approve_site("shop.example").ok);  // twice is still true
    EXPECT_TRUE(manager.get_custom_rules().empty());
    EXPECT_EQ(manager.get_approved_sites(), (std::vector<std::string>{"shop.example"}));
    EXPECT_EQ(text_of(approved_sites_path()),
              "# Approved (allowed) sites - override blocklists\nshop.example\n");
    EXPECT_EQ(manager.is_blocked("pixel.shop.example"),
              BlockVerdict{});  // approval beats the shape too
    EXPECT_TRUE(manager.is_approved("a.b.shop.example"));
    // An approval reaches down to hosts under the site, but the match needs a dot in front of the
    // name, so "myshop.example" is another site.
    EXPECT_FALSE(manager.is_approved("myshop.example"));

    EXPECT_TRUE(manager.add_custom_rule("shop.example").ok);  // a rule takes the approval away
    EXPECT_TRUE(manager.get_approved_sites().empty());
    EXPECT_EQ(text_of(approved_sites_path()), "# Approved (allowed) sites - override blocklists\n");
    EXPECT_TRUE(log.contains("Added custom rule: shop.example (reason: )"));
    EXPECT_TRUE(log.contains("Approved site (allow): shop.example"));
}

TEST(UserRules, AFailedWriteLeavesEveryRuleAsItWas) {
    BlocklistManager manager(Json::object());
    ASSERT_TRUE(manager.add_custom_rule("kept.example").ok);
    ASSERT_TRUE(manager.approve_site("fine.example").ok);
    const std::string rules_before = text_of(custom_rules_path());
    // Both texts are taken before any path is blocked, as the proof that the failed edits below
    // change neither file nor log.
    const std::string log_before = text_of(edit_log_path());

    block_writes_to(approved_sites_path());
    // Approving a rule rewrites both files: the second fails, so the first is put back.
    const RuleResult approved = manager.approve_site("kept.example");
    EXPECT_FALSE(approved.ok);
    EXPECT_TRUE(approved.failed());
    EXPECT_NE(approved.error.find("approved_sites.txt"), std::string::npos);
    EXPECT_EQ(text_of(custom_rules_path()), rules_before);
    EXPECT_EQ(manager.get_custom_rules(), (std::vector<std::string>{"kept.example"}));
    // The verdict must still come from the rule, which shows that memory was put back along with
    // the file.
    EXPECT_EQ(manager.is_blocked("kept.example"), BlockVerdict::block("custom"));
    // Revoking has to rewrite the blocked file too. It fails, so the approval stays in force
    // instead of vanishing until the next restart.
    EXPECT_TRUE(manager.revoke_approval("fine.example").failed());
    EXPECT_TRUE(manager.is_approved("fine.example"));

    // From here on the rules file is a folder, so its text can no longer be compared and the
    // checks turn to the rules in memory.
    block_writes_to(custom_rules_path());
    const RuleResult added = manager.add_custom_rule("new.example");
    EXPECT_TRUE(added.failed());
    EXPECT_NE(added.error.find("custom_rules.txt"), std::string::npos);
    EXPECT_EQ(manager.is_blocked("new.example"), BlockVerdict{});
    EXPECT_FALSE(manager.compact_set_blocks("new.example"));
    EXPECT_TRUE(manager.remove_custom_rule("kept.example").failed());
    EXPECT_TRUE(manager.clear_custom_rules().failed());
    EXPECT_EQ(manager.get_custom_rules(), (std::vector<std::string>{"kept.example"}));
    EXPECT_TRUE(manager.compact_set_blocks("kept.example"));
    // An edit reaches the log once its write has succeeded, so none of the failed edits above left
    // a line.
    EXPECT_EQ(text_of(edit_log_path()), log_before);
}

TEST(UserRules, RevokingPutsBackOnlyHostsSomethingStillLists) {
    BlocklistManager manager(Json::object());
    manager.replace_tracker_sets({"listed.example"}, {});
    ASSERT_TRUE(manager.approve_site("listed.example").ok);
    ASSERT_TRUE(manager.approve_site("free.example").ok);
    // The rebuild leaves the approved host out of the compact set although the tracker list still
    // has it. The assertion after it makes sure that the later return of the host is the work of
    // the revocation.
    manager.rebuild_kivset();
    ASSERT_FALSE(manager.compact_set_blocks("listed.example"));

    EXPECT_TRUE(manager.revoke_approval("listed.example").ok);
    EXPECT_TRUE(manager.revoke_approval("free.example").ok);
    EXPECT_FALSE(manager.revoke_approval("free.example").ok);
    // The tracker list still names listed.example, so it goes back into the compact set. No list
    // or rule names free.example, and putting it back as well would block a site that nobody
    // listed.
    EXPECT_TRUE(manager.compact_set_blocks("listed.example"));
    EXPECT_FALSE(manager.compact_set_blocks("free.example"));
    EXPECT_EQ(manager.is_blocked("listed.example"), BlockVerdict::block("tracker"));
    EXPECT_EQ(manager.is_blocked("free.example"), BlockVerdict{});
    // The log follows the compact set, so revoking free.example, which put nothing back, adds no
    // line.
    EXPECT_EQ(text_of(edit_log_path()), "+ listed.example\n");
}

TEST(UserRules, ReloadFromTheirFilesAfterARestart) {
    {
        // This manager is gone before the next one is built, so what the second knows can have
        // come from nowhere but the files.
        BlocklistManager manager(Json::object());
        ASSERT_TRUE(manager.add_custom_rule("rule.example").ok);
        ASSERT_TRUE(manager.approve_site("site.example").ok);
    }
    // Capture starts after the first manager has done its work, so the loading messages checked
    // below belong to the second.
    test::LogCapture log;
    BlocklistManager manager(Json::object());
    EXPECT_EQ(manager.get_custom_rules(), (std::vector<std::string>{"rule.example"}));
    EXPECT_EQ(manager.get_approved_sites(), (std::vector<std::string>{"site.example"}));
    EXPECT_TRUE(manager.compact_set_blocks("x.rule.example"));
    EXPECT_TRUE(log.contains("Loaded 1 custom rules"));
    EXPECT_TRUE(log.contains("Loaded 1 approved sites"));
}

}  // namespace
}  // namespace kiv::trackers
