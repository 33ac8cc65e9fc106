/*
 * Checks the two sides of file protection: restrict_to_owner, which narrows a file or folder to
 * its owner, and trusted_file, which resolves a path and accepts it only if others could not have
 * changed what it leads to. Cases are built on disk under the scratch folder with explicit modes,
 * then compared by status code, detail text and resolved path. Tables written in permission bits
 * are skipped where the platform has no POSIX modes.
 */
#include "platform/file_access.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/file_mode.h"
#include "support/test_data.h"
#include "support/test_os.h"

namespace kiv::platform {
namespace {
namespace fs = std::filesystem;

using test::mode_of;

TEST(FileAccess, FilesAndFoldersBecomeOwnerOnly) {
    const fs::path folder = test::scratch_dir() / "shared";
    fs::create_directories(folder);
    const fs::path file = folder / "events.db";
    std::ofstream(file) << "x";
    // Both start out readable by everyone, so the owner-only checks below can pass only if the
    // calls really removed access.
    fs::permissions(folder, fs::perms(0755));
    fs::permissions(file, fs::perms(0666));

    EXPECT_TRUE(restrict_to_owner(file).ok());
    EXPECT_TRUE(restrict_to_owner(folder).ok());
    EXPECT_TRUE(test::owner_only(file));
    EXPECT_TRUE(test::owner_only(folder));
    // A path that does not exist counts as success, so callers need not test for the file first.
    EXPECT_TRUE(restrict_to_owner(folder / "missing").ok());
}

TEST(FileAccess, SymbolicLinksAreRefusedAndTheirTargetLeftAlone) {
    const fs::path target = test::scratch_dir() / "elsewhere";
    std::ofstream(target) << "x";
    // A call that followed the link would narrow this 0644 to an owner-only mode, which the check
    // on the target would catch.
    fs::permissions(target, fs::perms(0644));
    const fs::path link = test::scratch_dir() / "link";
    ASSERT_TRUE(test::make_symlink(target, link));

    EXPECT_EQ(restrict_to_owner(link).code, ErrorCode::access_denied);
    if (test::posix_modes()) {
        EXPECT_EQ(mode_of(target), 0644u);
    }
}

TEST(FileAccess, TrustedFilesAreOnlyOnesOthersCannotChange) {
    if (!test::posix_modes()) GTEST_SKIP() << "the cases are written in POSIX permission bits";
    struct Case {
        const char* name;
        unsigned file_mode, folder_mode;
        bool trusted;
        const char* detail;
    };
    // Write permission for group (020) or others (002) on either the file or its folder is enough
    // to refuse: 0775 has the first, 0646 the second, 0755 neither. Reading and executing by
    // others is accepted. A writable folder matters even when the file is not writable, because
    // whoever can write there can replace the file.
    const Case cases[] = {
        {"private", 0700, 0700, true, ""},
        {"readable", 0755, 0755, true, ""},
        {"group-writable", 0775, 0755, false, "file writable by others"},
        {"world-writable", 0646, 0755, false, "file writable by others"},
        {"open-folder", 0755, 0777, false, "folder writable by others"},
        {"group-folder", 0755, 0775, false, "folder writable by others"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = test::scratch_dir() / c.name;
        fs::create_directories(folder);
        const fs::path file = folder / "tool";
        std::ofstream(file) << "x";
        // Modes are set after creation because the umask applies to new files and folders: with
        // 022, a folder asked for as 0777 would come out as 0755 and the case would test nothing.
        fs::permissions(file, fs::perms(c.file_mode));
        fs::permissions(folder, fs::perms(c.folder_mode));
        const auto trusted = trusted_file(file);
        EXPECT_EQ(trusted.ok(), c.trusted);
        EXPECT_EQ(trusted.status.detail, c.detail);
        if (c.trusted) {
            // The value is the resolved path, so it is compared with the canonical form, which
            // also holds when the scratch folder is itself reached through a link.
            EXPECT_EQ(trusted.value, fs::canonical(file));
        } else {
            EXPECT_EQ(trusted.status.code, ErrorCode::access_denied);
        }
    }
    // A link is followed to the file it names, which is then what is judged and run.
    const fs::path link = test::scratch_dir() / "link-to-tool";
    // This relies on the "readable" case of the loop above having left its tool and folder at
    // 0755.
    ASSERT_TRUE(test::make_symlink(test::scratch_dir() / "readable" / "tool", link));
    EXPECT_EQ(trusted_file(link).value, fs::canonical(test::scratch_dir() / "readable" / "tool"));
    EXPECT_EQ(trusted_file(test::scratch_dir() / "missing").status.code, ErrorCode::file_not_found);
    EXPECT_EQ(trusted_file(test::scratch_dir()).status.detail, "not a regular file");

    // Only root can give a file away; as anyone else the file is ours whatever its mode.
    if (test::running_as_root()) {
        // Kept last, since giving the tool away changes the file that the link check above needs
        // to be trusted.
        const fs::path given = test::scratch_dir() / "readable" / "tool";
        ASSERT_TRUE(test::give_away(given));
        EXPECT_EQ(trusted_file(given).status.detail, "file owned by another user");
    }
}

// scratch/<name>/bin/tool, with the two folders in the given modes.
fs::path tool_under(const std::string& name, unsigned grandparent_mode, unsigned parent_mode) {
    const fs::path bin = test::scratch_dir() / name / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "tool") << "x";
    fs::permissions(bin / "tool", fs::perms(0755));
    fs::permissions(bin, fs::perms(parent_mode));
    // Set explicitly, as create_directories is subject to the umask and would drop the write bits
    // that a case such as 0777 depends on.
    fs::permissions(bin.parent_path(), fs::perms(grandparent_mode));
    return bin / "tool";
}

// A link scratch/<name>/tool to `target`, in a folder of the given mode.
fs::path link_in(const std::string& name, unsigned folder_mode, const fs::path& target) {
    const fs::path folder = test::scratch_dir() / name;
    fs::create_directories(folder);
    const fs::path link = folder / "tool";
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_TRUE(test::make_symlink(target, link));
    fs::permissions(folder, fs::perms(folder_mode));
    return link;
}

// Every folder up to the root counts, of the file a link leads to and of the link itself; above
// the file's own folder a shared one with the sticky bit is fine.
TEST(FileAccess, EveryFolderAboveTheFileAndItsLinkCounts) {
    if (!test::posix_modes()) GTEST_SKIP() << "the cases are written in POSIX permission bits";
    // These two are built before the table because its link cases point at them again.
    const fs::path trusted_tool = tool_under("kept", 0755, 0755);
    const fs::path open_above = tool_under("open-above", 0777, 0755);
    // Builds the full expected detail, which names the offending folder by its resolved path: for
    // "open-above" it is "folder above it writable by others: " followed by that folder.
    const auto above = [](const char* why, const char* name) {
        return std::string("folder above it ") + why + ": " +
               fs::canonical(test::scratch_dir() / name).string();
    };
    struct Case {
        const char* what;
        fs::path given;
        std::string detail;  // "" when trusted
    };
    // With the sticky bit, only an entry's owner, the folder's owner or root may rename or delete
    // the entry, so others cannot swap "bin" inside a 01777 grandparent. The tool's own folder
    // gets no such allowance: 01777 there is refused. The link cases vary one side at a time:
    // "link-open" has a good target in a bad folder, "link-to-open" a good folder and a bad
    // target.
    const Case cases[] = {
        {"trusted folders", trusted_tool, ""},
        {"a world-writable grandparent", open_above, above("writable by others", "open-above")},
        {"a group-writable grandparent", tool_under("group-above", 0775, 0755),
         above("writable by others", "group-above")},
        {"a sticky shared grandparent", tool_under("sticky-above", 01777, 0755), ""},
        {"a sticky shared folder of its own", tool_under("sticky-own", 0755, 01777),
         "folder writable by others"},
        {"a link in a trusted folder", link_in("link-kept", 0755, trusted_tool), ""},
        {"a link in a world-writable folder", link_in("link-open", 0777, trusted_tool),
         "folder writable by others"},
        {"a link to a file under a world-writable grandparent",
         link_in("link-to-open", 0755, open_above), above("writable by others", "open-above")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto trusted = trusted_file(c.given);
        EXPECT_EQ(trusted.status.detail, c.detail);
        // An empty detail doubles as the mark of a trusted case; for a link, the canonical path is
        // that of its target.
        if (c.detail.empty()) {
            EXPECT_EQ(trusted.value, fs::canonical(c.given));
        } else {
            EXPECT_EQ(trusted.status.code, ErrorCode::access_denied);
        }
    }
}

}  // namespace
}  // namespace kiv::platform
