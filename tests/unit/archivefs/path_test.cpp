// path_test.cpp -- the key form of paths: CopyPath, ConcatPath, CanonicalPath, LastComponent.
#include "archivefs/path.h"

#include <gtest/gtest.h>

namespace bootnest::archivefs {
namespace {

TEST(CopyPathTest, LowersAsciiCapitalsOnly) {
    EXPECT_EQ(CopyPath("/Setup/README.TXT", false), "/Setup/README.TXT");
    EXPECT_EQ(CopyPath("/Setup/README.TXT", true), "/setup/readme.txt");
    // Bytes outside A-Z, UTF-8 letters included, pass through unchanged.
    EXPECT_EQ(CopyPath("/\xC3\x84@[Z]\\", true), "/\xC3\x84@[z]\\");
    EXPECT_EQ(CopyPath("", true), "");
}

struct ConcatCase {
    const char *base;
    const char *name;
    const char *want;
};

TEST(ConcatPathTest, FoldsNameBelowBase) {
    const ConcatCase cases[] = {
        {"/mnt", "a/b", "/mnt/a/b"},
        {"/mnt/", "a", "/mnt/a"},
        {"/", "a", "/a"},
        {"/mnt", "a//b", "/mnt/a/b"},
        {"/mnt", "a\\b\\c", "/mnt/a/b/c"},
        // "\" folds as "/" does: runs of either kind shrink to one.
        {"/mnt", "a\\/b", "/mnt/a/b"},
        {"/mnt", "a/\\b", "/mnt/a/b"},
        {"/mnt", "a\\\\b", "/mnt/a/b"},
        {"/mnt", "./a/./b/.", "/mnt/a/b"},
        {"/mnt", "a/.hidden/...", "/mnt/a/.hidden/..."},
        {"/mnt", "a/..b/b..", "/mnt/a/..b/b.."},
        // A "." is a component when a separator or the end follows it.
        {"/mnt", "a/.\\b", "/mnt/a/b"},
        {"/mnt", ".\\x", "/mnt/x"},
        {"/mnt", "a/.x\\b", "/mnt/a/.x/b"},
        {"/mnt", "", "/mnt/"},
        {"/", "", "/"},
        {"", "", "/"},
        {"C:/Work", "x", "C:/Work/x"},
    };
    for (const ConcatCase &c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.name);
        EXPECT_EQ(ConcatPath(c.base, c.name), c.want);
    }
}

TEST(ConcatPathTest, RootedNamesReplaceTheBase) {
    const ConcatCase cases[] = {
        {"/mnt", "C:/x", "/x"},
        {"/mnt", "\\\\server\\share", "/server/share"},
        {"/mnt", "\\x", "/x"},
        {"/mnt", "//x", "/x"},
        {"/mnt", "///x", "/x"},
        {"/mnt", "\\/x", "/x"},
        {"/mnt", "c:\\x\\y", "/x/y"},
        {"/mnt", "C:/", "/"},
        // A drive letter alone drops the letter but keeps the base.
        {"/mnt", "C:x", "/mnt/x"},
        // Two leading "\" go; a third is one more separator, which folds.
        {"/mnt", "\\\\\\x", "/x"},
    };
    for (const ConcatCase &c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.name);
        EXPECT_EQ(ConcatPath(c.base, c.name), c.want);
    }
}

TEST(ConcatPathTest, DotDotRemovesTheComponentBefore) {
    const ConcatCase cases[] = {
        {"/mnt", "a/../b", "/mnt/b"},
        {"/mnt", "a/b/../../c", "/mnt/c"},
        {"/mnt", "a/..", "/mnt"},
        {"/mnt", "a/../", "/mnt/"},
        {"/mnt", "a\\..", "/mnt"},
        {"/mnt/sub", "../x", "/mnt/x"},
        {"/mnt", "a/./../b", "/mnt/b"},
        // Never above the root.
        {"/mnt", "..", "/"},
        {"/mnt", "../../../x", "/x"},
        {"/", "..", "/"},
        {"/mnt", "/../x", "/x"},
        {"C:/Work", "..", "C:"},
        {"C:/Work", "../../x", "C:/x"},
        // Components ended by "\" fold as those ended by "/": no name may
        // climb out of its base.
        {"/mnt", "a/\\..", "/mnt"},
        {"/mnt", "..\\x", "/x"},
        {"/mnt", "a\\..\\..\\x", "/x"},
        {"/mnt/sub", "..\\x", "/mnt/x"},
    };
    for (const ConcatCase &c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.name);
        EXPECT_EQ(ConcatPath(c.base, c.name), c.want);
    }
}

struct CanonicalCase {
    const char *path;
    const char *cwd;
    const char *want;
};

TEST(CanonicalPathTest, KeyForm) {
    const CanonicalCase cases[] = {
        {"C:\\Setup\\Data\\", "/", "c:/setup/data"},
        {"/Setup\\Data/", "/", "/setup/data"},
        {"x/./y", "C:/Work", "c:/work/x/y"},
        {"BOOT.TCL", "/BootnestVFS", "/bootnestvfs/boot.tcl"},
        {"lib\\tk", "/bootnestvfs", "/bootnestvfs/lib/tk"},
        {"", "/Mnt", "/mnt"},
        {"..", "/mnt", ""},
        {"../x", "/mnt/sub", "/mnt/x"},
        {"x", "/mnt/", "/mnt/x"},
        {"x/", "/mnt", "/mnt/x"},
        // Absolute paths are folded as well, the drive kept.
        {"/a//b", "/", "/a/b"},
        {"/a/./b/../c", "/", "/a/c"},
        {"C:\\a\\..\\..\\b", "/", "c:/b"},
        {"\\\\Server\\Share", "/", "/server/share"},
        {"c:", "/", "c:"},
        {"C:x", "/mnt", "c:x"},
        // Only one trailing "/" goes; "/" alone becomes "".
        {"/", "/", ""},
        {"\\", "/", ""},
        {"/a//", "/", "/a"},
        {"/\xC3\x84" "B", "/", "/\xC3\x84" "b"},
    };
    for (const CanonicalCase &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " in " + c.cwd);
        EXPECT_EQ(CanonicalPath(c.path, c.cwd), c.want);
    }
}

TEST(LastComponentTest, Table) {
    const struct {
        const char *path;
        const char *want;
    } cases[] = {
        {"/a/b", "b"}, {"/a", "a"}, {"/", "/"}, {"//", "/"}, {"", ""},
        {"a", "a"},    {"/a/b/", "b"}, {"C:/x", "x"}, {"/bootnestvfs/lib/Tk.tcl", "Tk.tcl"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(LastComponent(c.path), c.want);
    }
}

}  // namespace
}  // namespace bootnest::archivefs
