// system_tables_test.cpp -- the system commands' tables and value forms.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "windows/system_tables.h"

namespace bootnest::windows {
namespace {

// Counts entries up to the terminating null pointer that ends each of these tables.
size_t Count(const char *const *table) {
    size_t n = 0;
    while (table[n]) n++;
    return n;
}

TEST(FolderTables, ShellVersionChoosesTheTable) {
    struct Case {
        uint32_t version;
        size_t names;
    } cases[] = {{0, 30}, {0x40000, 30}, {0x4FFFF, 30}, {0x50000, 57}, {0x60000, 57}, {0xFFFFFFFF, 57}};
    for (const Case &c : cases) {
        // Any version below 0x50000 gets the 30-name table and any at or above it the 57-name one;
        // 0x50000 is MakeVersion(5, 0), where IsOldShell draws the same line.
        EXPECT_EQ(Count(FolderNames(c.version)), c.names) << std::hex << c.version;
    }
    // The old table is the start of the new one.
    for (size_t i = 0; i < kOldShellFolderCount; i++) {
        EXPECT_STREQ(FolderNames(0)[i], FolderNames(0x60000)[i]);
    }
    EXPECT_STREQ(FolderNames(0)[kOldShellFolderCount - 1], "HISTORY");
    EXPECT_STREQ(FolderNames(0x60000)[kOldShellFolderCount], "MYDOCUMENTS");
}

TEST(FolderTables, NamesMapToTheirCsidlNumbers) {
    const char *const *names = FolderNames(0x60000);
    struct Case {
        const char *name;
        int csidl;
    } cases[] = {{"DESKTOP", 0},          {"STARTMENU", 11},        {"DESKTOPDIRECTORY", 16},
                 {"HISTORY", 34},         {"MYDOCUMENTS", 12},      {"LOCAL_APPDATA", 28},
                 {"PROGRAM_FILES", 38},   {"CONNECTIONS", 49},      {"COMMON_MUSIC", 53},
                 {"COMPUTERSNEARME", 61}, {"COMMON_ALTSTARTUP", 30}, {"RESOURCES_LOCALIZED", 57}};
    for (const Case &c : cases) {
        bool found = false;
        for (size_t i = 0; names[i]; i++) {
            if (std::strcmp(names[i], c.name) == 0) {
                // FolderCsidl takes the index in the name table, not the name, so both tables must
                // keep the same order.
                EXPECT_EQ(FolderCsidl(i), c.csidl) << c.name;
                found = true;
            }
        }
        EXPECT_TRUE(found) << c.name;
    }
    // Every number once, none past the table.
    std::set<int> numbers;
    for (size_t i = 0; i < kFolderCount; i++) numbers.insert(FolderCsidl(i));
    EXPECT_EQ(numbers.size(), kFolderCount);
    // An index at or past kFolderCount gives -1.
    EXPECT_EQ(FolderCsidl(kFolderCount), -1);
}

TEST(VersionText, SplitsLikeStrtokAndReadsLikeAtoi) {
    struct Case {
        const char *text;
        bool ok;
        int major, minor;
    } cases[] = {
        {"6.00.2900.2180 (xpsp_sp2_rtm.040803-2158)", true, 6, 0},
        {"5.1.2600.0", true, 5, 1},
        {"5", false, 0, 0},
        {"5, 1, 2600, 0", false, 0, 0},
        {"..6...1..", true, 6, 1},
        {"", false, 0, 0},
        {"...", false, 0, 0},
        {"a.b", true, 0, 0},
        {" 7.12x", true, 7, 12},
    };
    // The text is split on "." with empty pieces skipped, as strtok does, and the first two pieces
    // are read as atoi reads them: leading blanks skipped, trailing non-digits ignored, no digits
    // giving 0; fewer than two pieces fails.
    for (const Case &c : cases) {
        int major = -1, minor = -1;
        EXPECT_EQ(ParseVersionText(c.text, &major, &minor), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(major, c.major) << c.text;
            EXPECT_EQ(minor, c.minor) << c.text;
        }
    }
    EXPECT_EQ(MakeVersion(6, 0), 0x60000u);
    // The minor part is masked to its low 16 bits, so 0x12345 contributes 0x2345 below the major's
    // 5 << 16.
    EXPECT_EQ(MakeVersion(5, 0x12345), 0x52345u);
    EXPECT_EQ(FormatVersion(6, 0), "6.0");
    EXPECT_EQ(FormatVersion(-1, 10), "-1.10");
    EXPECT_TRUE(IsOldShell(0x4FFFF));
    EXPECT_FALSE(IsOldShell(0x50000));
}

TEST(Drives, RootPathsAndTypeNames) {
    // A backslash is appended unless the text already ends with one; a forward slash does not
    // count, and empty text gives a lone backslash.
    EXPECT_EQ(DriveRootPath("C:"), "C:\\");
    EXPECT_EQ(DriveRootPath("C:\\"), "C:\\");
    EXPECT_EQ(DriveRootPath(""), "\\");
    EXPECT_EQ(DriveRootPath("C:/"), "C:/\\");
    const char *names[] = {"unknown", "no root dir", "removable", "fixed", "remote", "cdrom", "ramdisk"};
    for (int i = 0; i < kDriveTypeCount; i++) EXPECT_STREQ(DriveTypeName(i), names[i]);
    // Numbers outside 0 to kDriveTypeCount - 1 give "unknown".
    EXPECT_STREQ(DriveTypeName(7), "unknown");
    EXPECT_STREQ(DriveTypeName(-1), "unknown");
    EXPECT_EQ(ForwardSlashes("C:\\Users\\x y\\"), "C:/Users/x y/");
}

TEST(Shortcuts, ShowCommandsBothWays) {
    struct Case {
        const char *word;
        int number;
    } cases[] = {{"hidden", 0}, {"maximized", 3}, {"minimized", 7}, {"normal", 1}};
    for (size_t i = 0; i < 4; i++) {
        // kShowCommands is in alphabetical order and ShowCommandNumber maps each index to its
        // number; 2 has no name and gives nullptr.
        EXPECT_STREQ(kShowCommands[i], cases[i].word);
        EXPECT_EQ(ShowCommandNumber(i), cases[i].number);
        EXPECT_STREQ(ShowCommandName(cases[i].number), cases[i].word);
    }
    EXPECT_EQ(ShowCommandName(2), nullptr);
    EXPECT_EQ(Count(kShortcutOptions), 6u);
    EXPECT_EQ(kLongestShortcutValue, 8190u);
}

TEST(Guids, RandomUuidText) {
    uint8_t bytes[16];
    for (int i = 0; i < 16; i++) bytes[i] = static_cast<uint8_t>(0xF0 + i);
    // MarkRandomUuid sets the high nibble of byte 6 to 4 and the top two bits of byte 8 to 10, so
    // 0xF6 becomes 0x46 and 0xF8 becomes 0xB8, while other bytes stay.
    MarkRandomUuid(bytes);
    std::string text = FormatUuid(bytes);
    EXPECT_EQ(text, "f0f1f2f3-f4f5-46f7-b8f9-fafbfcfdfeff");
    // The braced form adds two characters to the 36 of the text.
    EXPECT_EQ(BracedGuid(text).size(), 38u);
    uint8_t zero[16] = {};
    MarkRandomUuid(zero);
    EXPECT_EQ(FormatUuid(zero), "00000000-0000-4000-8000-000000000000");
}

}  // namespace
}  // namespace bootnest::windows
