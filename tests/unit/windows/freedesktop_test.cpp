// freedesktop_test.cpp -- folders, drives and Desktop Entry files off Windows.
#include <gtest/gtest.h>

#include <string>

#include "windows/freedesktop.h"
#include "windows/system_tables.h"

namespace bootnest::windows {
namespace {

// Builds an environment with only home set and every other field default-constructed, so each
// folder takes its default form.
XdgEnvironment Home(const char *home = "/home/u") {
    XdgEnvironment env;
    env.home = home;
    return env;
}

TEST(FreedesktopFolders, DefaultsBelowHome) {
    XdgEnvironment env = Home();
    struct Case {
        int csidl;
        const char *path;
    } cases[] = {
        {0, "/home/u/Desktop"},       {16, "/home/u/Desktop"},
        {5, "/home/u/Documents"},     {12, "/home/u/Documents"},
        {13, "/home/u/Music"},        {39, "/home/u/Pictures"},
        {14, "/home/u/Videos"},       {21, "/home/u/Templates"},
        {2, "/home/u/.local/share/applications"}, {11, "/home/u/.local/share/applications"},
        {22, "/usr/share/applications"}, {23, "/usr/share/applications"},
        {7, "/home/u/.config/autostart"}, {24, "/etc/xdg/autostart"},
        {26, "/home/u/.config"},      {28, "/home/u/.local/share"},
        {35, "/usr/share"},           {20, "/home/u/.local/share/fonts"},
        {40, "/home/u"},              {38, "/opt"},
        {32, "/home/u/.cache"},
        // No place on a freedesktop system.
        {1, ""}, {3, ""}, {10, ""}, {17, ""}, {36, ""}, {61, ""},
    };
    // Per-user folders hang below home and system-wide ones are fixed paths; a number with no
    // freedesktop place yields the empty string.
    for (const Case &c : cases) EXPECT_EQ(FreedesktopFolder(c.csidl, env), c.path) << c.csidl;
}

TEST(FreedesktopFolders, BaseVariablesOnlyWhenAbsolute) {
    XdgEnvironment env = Home();
    env.configHome = "/cfg";
    env.dataHome = "/data";
    env.cacheHome = "/cache";
    EXPECT_EQ(FreedesktopFolder(26, env), "/cfg");
    EXPECT_EQ(FreedesktopFolder(7, env), "/cfg/autostart");
    EXPECT_EQ(FreedesktopFolder(2, env), "/data/applications");
    EXPECT_EQ(FreedesktopFolder(28, env), "/data");
    EXPECT_EQ(FreedesktopFolder(32, env), "/cache");
    // The user-dirs file is looked up in the config home, here the overridden "/cfg".
    EXPECT_EQ(UserDirsFile(env), "/cfg/user-dirs.dirs");
    // Base variables count only when absolute: a relative path, an empty value or one starting
    // with "~" is ignored, and the default below home is used instead.
    env.configHome = "relative/cfg";
    env.dataHome = "";
    env.cacheHome = "~/.cache2";
    EXPECT_EQ(FreedesktopFolder(26, env), "/home/u/.config");
    EXPECT_EQ(FreedesktopFolder(28, env), "/home/u/.local/share");
    EXPECT_EQ(FreedesktopFolder(32, env), "/home/u/.cache");
    // With no usable home, what hangs below it has no path.
    XdgEnvironment homeless = Home("");
    EXPECT_EQ(FreedesktopFolder(0, homeless), "");
    EXPECT_EQ(FreedesktopFolder(40, homeless), "");
    // A system-wide folder does not depend on home, so it keeps its path even with home empty.
    EXPECT_EQ(FreedesktopFolder(22, homeless), "/usr/share/applications");
}

// HOME is "/" for many service accounts and containers, and variables are
// often set with a trailing slash: no "//" in what the folders give.
TEST(FreedesktopFolders, TrailingSlashesAreNotDoubled) {
    struct Case {
        const char *home;
        const char *configHome;
        int csidl;
        const char *path;
    };
    // Trailing slashes, repeated ones too, are trimmed before a name is joined, but a home of "/"
    // stays "/" as the home folder itself rather than becoming empty.
    const Case cases[] = {
        {"/", "", 0, "/Desktop"},
        {"/", "", 26, "/.config"},
        {"/", "", 7, "/.config/autostart"},
        {"/", "", 20, "/.local/share/fonts"},
        {"/", "", 40, "/"},
        {"/home/u/", "", 0, "/home/u/Desktop"},
        {"/home/u//", "", 2, "/home/u/.local/share/applications"},
        {"/home/u/", "", 40, "/home/u"},
        {"/home/u", "/cfg/", 7, "/cfg/autostart"},
        {"/home/u", "/", 7, "/autostart"},
    };
    for (const Case &c : cases) {
        XdgEnvironment env = Home(c.home);
        env.configHome = c.configHome;
        EXPECT_EQ(FreedesktopFolder(c.csidl, env), c.path) << c.home << " " << c.configHome << " " << c.csidl;
    }
    XdgEnvironment root = Home("/");
    root.userDirs = "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\nXDG_MUSIC_DIR=\"$HOME\"\n";
    // $HOME in the user-dirs file is replaced by the trimmed home, so "/" and "/Bureau" give
    // "/Bureau", not "//Bureau".
    EXPECT_EQ(FreedesktopFolder(0, root), "/Bureau");
    EXPECT_EQ(FreedesktopFolder(13, Home("/home/u/")), "/home/u/Music");
    // A value of just "$HOME" gives the home with its trailing slash trimmed.
    EXPECT_EQ(UserDirFromFile(root.userDirs, "XDG_MUSIC_DIR", "/home/u/"), "/home/u");
}

TEST(FreedesktopFolders, UserDirsFile) {
    XdgEnvironment env = Home();
    env.userDirs =
        "# written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
        "XDG_DOCUMENTS_DIR=\"/data/docs \\\"x\\\"\"\n"
        "XDG_MUSIC_DIR=\"$HOME\"\n"
        "XDG_PICTURES_DIR=\"relative/pics\"\n"
        "XDG_VIDEOS_DIR=$HOME/unquoted\n"
        "XDG_TEMPLATES_DIR=\"$HOMEX/t\"\n"
        "  XDG_DESKTOP_DIRX=\"/wrong\"\n";
    // A quoted value starting with "$HOME/" or "/" is taken, with backslash escapes inside the
    // quotes removed; the later XDG_DESKTOP_DIRX line has a different key, so Schreibtisch stands.
    EXPECT_EQ(FreedesktopFolder(0, env), "/home/u/Schreibtisch");
    EXPECT_EQ(FreedesktopFolder(5, env), "/data/docs \"x\"");
    EXPECT_EQ(FreedesktopFolder(13, env), "/home/u");
    // Forms the file may not use fall back to the default.
    EXPECT_EQ(FreedesktopFolder(39, env), "/home/u/Pictures");
    // The unquoted value and the "$HOMEX" prefix are refused like the relative path, each leaving
    // the default.
    EXPECT_EQ(FreedesktopFolder(14, env), "/home/u/Videos");
    EXPECT_EQ(FreedesktopFolder(21, env), "/home/u/Templates");
    // The last assignment wins.
    EXPECT_EQ(UserDirFromFile("XDG_X=\"/a\"\nXDG_X=\"/b\"\n", "XDG_X", "/h"), "/b");
    // A quote never closed yields no value at all.
    EXPECT_FALSE(UserDirFromFile("XDG_X=\"/a", "XDG_X", "/h"));
}

TEST(Mounts, ParseMountInfo) {
    // The lines follow the layout of Linux's mountinfo: mount id, parent id, major:minor, root,
    // mount point, options, optional fields up to "-", then file system type, source and super
    // options.
    std::string text =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "23 22 0:21 / /proc rw - proc proc rw\n"
        "24 22 8:17 / /media/My\\040Stick rw shared:5 master:2 - vfat /dev/sdb1 rw\n"
        "25 22 0:40 / /net rw - nfs4 server:/export rw\n"
        "garbage line\n"
        "26 22 x:1 / /bad rw - ext4 /dev/x rw\n"
        "27 22 0:50 / /tmp rw - tmpfs tmpfs rw\n"
        "28 22 11:0 / /media/cd ro - iso9660 /dev/sr0 ro";
    // "garbage line" and the line whose device number is not numeric are dropped, so eight lines
    // give six entries; the last is parsed though no newline ends it.
    std::vector<MountEntry> mounts = ParseMountInfo(text);
    ASSERT_EQ(mounts.size(), 6u);
    EXPECT_EQ(mounts[0].mountPoint, "/");
    EXPECT_EQ(mounts[0].major, 8u);
    EXPECT_EQ(mounts[0].minor, 1u);
    // The octal escape \040 in the mount point is decoded to a space.
    EXPECT_EQ(mounts[2].mountPoint, "/media/My Stick");
    EXPECT_EQ(mounts[2].fsType, "vfat");
    EXPECT_EQ(mounts[2].source, "/dev/sdb1");
    EXPECT_TRUE(IsPseudoFileSystem(mounts[1].fsType));
    EXPECT_FALSE(IsPseudoFileSystem(mounts[0].fsType));
    // tmpfs is not taken as a pseudo file system, though proc is.
    EXPECT_FALSE(IsPseudoFileSystem("tmpfs"));

    // The type comes from the entry and the second argument: with it true the vfat and iso9660
    // mounts give removable and cdrom; with it false ext4 gives fixed, nfs4 remote and tmpfs
    // ramdisk.
    EXPECT_EQ(MountDriveType(mounts[0], false), kDriveFixed);
    EXPECT_EQ(MountDriveType(mounts[2], true), kDriveRemovable);
    EXPECT_EQ(MountDriveType(mounts[3], false), kDriveRemote);
    EXPECT_EQ(MountDriveType(mounts[4], false), kDriveRamdisk);
    EXPECT_EQ(MountDriveType(mounts[5], true), kDriveCdrom);

    // MountHolding picks the mount whose point is the longest whole-component prefix of the path,
    // so "/tmpx" falls to "/" rather than "/tmp"; an empty list gives nullptr.
    EXPECT_EQ(MountHolding(mounts, "/home/u")->mountPoint, "/");
    EXPECT_EQ(MountHolding(mounts, "/tmp")->mountPoint, "/tmp");
    EXPECT_EQ(MountHolding(mounts, "/tmp/a/b")->mountPoint, "/tmp");
    EXPECT_EQ(MountHolding(mounts, "/tmpx")->mountPoint, "/");
    EXPECT_EQ(MountHolding(mounts, "/media/My Stick/f")->fsType, "vfat");
    EXPECT_EQ(MountHolding({}, "/x"), nullptr);
    // A later mount on the same point hides the earlier one.
    std::vector<MountEntry> stacked = ParseMountInfo(
        "1 0 8:1 / / rw - ext4 a rw\n2 1 0:5 / /m rw - ext4 b rw\n3 2 0:6 / /m rw - tmpfs c rw\n");
    EXPECT_EQ(MountHolding(stacked, "/m/x")->source, "c");
}

TEST(DesktopEntries, ExecArgumentQuoting) {
    struct Case {
        const char *argument;
        const char *quoted;
    } cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"a\"b", "\"a\\\"b\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"$HOME", "\"\\$HOME\""},
        {"`cmd`", "\"\\`cmd\\`\""},
        {"it's", "\"it's\""},
        {"50%", "50%%"},
        {"%f", "%%f"},
        {"a;b", "\"a;b\""},
        {"~", "\"~\""},
    };
    // An argument with no special character stays bare; any other, the empty one included, goes in
    // double quotes with a backslash before ", \, $ and `, while a single quote, ";" and "~" are
    // only quoted; "%" is doubled whether quoted or not.
    for (const Case &c : cases) EXPECT_EQ(QuoteExecArgument(c.argument), c.quoted) << c.argument;
}

TEST(DesktopEntries, StringEscapes) {
    // Backslash, newline, tab and carriage return become two-character escapes, and only a leading
    // space becomes "\s"; UTF-8 bytes pass unchanged, while any other control character fails the
    // whole value.
    EXPECT_EQ(*EscapeDesktopValue("a\\b"), "a\\\\b");
    EXPECT_EQ(*EscapeDesktopValue("l1\nl2\tx\r"), "l1\\nl2\\tx\\r");
    EXPECT_EQ(*EscapeDesktopValue(" lead"), "\\slead");
    EXPECT_EQ(*EscapeDesktopValue("in side"), "in side");
    EXPECT_EQ(*EscapeDesktopValue("\xc3\xa9t\xc3\xa9"), "\xc3\xa9t\xc3\xa9");
    Result<std::string> bad = EscapeDesktopValue(std::string("a\x01", 2));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.message(), "a Desktop Entry cannot hold control characters");
}

TEST(DesktopEntries, WholeFile) {
    DesktopEntry entry;
    entry.fileName = "My App.desktop";
    // With no description, Name is the file name without ".desktop", and no keys follow the three
    // lines.
    EXPECT_EQ(*DesktopEntryText(entry), "[Desktop Entry]\nType=Application\nName=My App\n");

    entry.target = "/opt/my app/run";
    entry.arguments = "-x \"a b\" c\\\"d";
    entry.description = "Runs it";
    entry.iconPath = "/opt/my app/icon.png";
    entry.iconIndex = 2;
    entry.workingDirectory = "/opt/my app";
    entry.showCommand = 7;
    // Name takes the description once one is set; the arguments come out as -x, a b and c"d, each
    // quoted as QuoteExecArgument does, and the value escape then doubles the backslash before the
    // quote; show command 7 is written as "minimized" and the icon index kept under its own X-
    // key.
    EXPECT_EQ(*DesktopEntryText(entry),
              "[Desktop Entry]\nType=Application\nName=Runs it\nComment=Runs it\n"
              "Exec=\"/opt/my app/run\" -x \"a b\" \"c\\\\\"d\"\n"
              "Icon=/opt/my app/icon.png\nPath=/opt/my app\n"
              "X-Bootnest-ShowCommand=minimized\nX-Bootnest-IconIndex=2\n");
    entry.description = std::string("bad\x02", 4);
    // A control character in the description fails the whole text.
    EXPECT_FALSE(DesktopEntryText(entry));
}

}  // namespace
}  // namespace bootnest::windows
