// archive_index_test.cpp -- the process-wide archive index: mounts, implied
// directories, unmounts by pattern, stale entries, reference counts, archives
// that share directories, and use from several threads at once.
#include "archivefs/archive_index.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "archivefs/path.h"

namespace bootnest::archivefs {
namespace {

// An archive file with no bytes: the index only holds it for the mount.
class EmptyFile final : public ArchiveFile {
public:
    int64_t Size() override { return 0; }
    long ReadAt(int64_t, void *, size_t) override { return 0; }
    Status CheckUnchanged() override { return Status::Ok(); }
};

ArchiveFileRef TestFile() { return std::make_shared<EmptyFile>(); }

// A file record's data; the offset tells records apart.
EntryData FileData(int64_t offset) {
    EntryData data;
    data.method = Method::Deflate;
    data.mtime = static_cast<int32_t>(offset * 7);
    data.dataOffset = offset;
    data.uncompressedSize = static_cast<uint32_t>(offset * 3);
    data.compressedSize = static_cast<uint32_t>(offset * 2);
    data.crc = static_cast<uint32_t>(offset * 11);
    return data;
}

EntryData DirectoryData(int64_t offset) {
    EntryData data;
    data.isDirectory = true;
    data.dataOffset = offset;
    return data;
}

std::string Lowered(const std::string &text) { return CopyPath(text, true); }

// What one record of a test archive says: a name below the mount point, as
// the archive spells it, and its data.
struct Record {
    std::string name;
    EntryData data;
};

class ArchiveIndexTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const MountInfo &mount : index.Mounts()) index.Unmount(mount.mountPoint);
        EXPECT_TRUE(index.Mounts().empty());
        EXPECT_EQ(index.EntryCount(), 0u);
    }

    // Mounts archivePath at mountPoint as a mount command does: every
    // record's full path is ConcatPath of the mount point and its name.
    Archive *Mount(const std::string &archivePath, const std::string &mountPoint,
                   const std::vector<Record> &records) {
        bool alreadyMounted = true;
        Archive *archive = index.BeginMount(archivePath, mountPoint, TestFile(), &alreadyMounted);
        EXPECT_FALSE(alreadyMounted) << archivePath << ":" << mountPoint;
        if (!archive) return nullptr;
        for (const Record &record : records) {
            Status added = index.AddEntry(archive, ConcatPath(mountPoint, record.name), record.data);
            EXPECT_TRUE(added.ok()) << record.name << ": " << added.message();
        }
        index.FinishMount(archive);
        return archive;
    }

    // Records named by their paths, each with data of its own.
    static std::vector<Record> Files(const std::vector<std::string> &names, int64_t firstOffset) {
        std::vector<Record> records;
        for (const std::string &name : names) records.push_back({name, FileData(firstOffset++)});
        return records;
    }

    // The listing of a directory by its canonical path, in listing order.
    std::vector<std::string> Children(const std::string &path) {
        std::vector<std::string> names;
        Entry *entry = index.Acquire(path);
        if (!entry) {
            ADD_FAILURE() << "no entry " << path;
            return names;
        }
        std::vector<ChildInfo> children;
        EXPECT_TRUE(index.ListChildren(entry, &children)) << path;
        for (const ChildInfo &child : children) names.push_back(child.name);
        index.Release(entry);
        return names;
    }

    std::vector<std::string> SortedChildren(const std::string &path) {
        std::vector<std::string> names = Children(path);
        std::sort(names.begin(), names.end());
        return names;
    }

    EntryView View(const std::string &path) {
        EntryView view;
        Entry *entry = index.Acquire(path);
        if (!entry) {
            ADD_FAILURE() << "no entry " << path;
            return view;
        }
        EXPECT_TRUE(index.Snapshot(entry, &view)) << path;
        index.Release(entry);
        return view;
    }

    bool Exists(const std::string &path) {
        Entry *entry = index.Acquire(path);
        if (entry) index.Release(entry);
        return entry != nullptr;
    }

    // Follows the listings from the directory at path: every child listed
    // must be found under its own path, be live, name itself by that path and
    // agree with the listing on being a directory. Adds every path reached.
    void Walk(const std::string &path, std::set<std::string> *reached) {
        SCOPED_TRACE("walking " + path);
        Entry *entry = index.Acquire(path);
        ASSERT_NE(entry, nullptr);
        reached->insert(path);
        std::vector<ChildInfo> children;
        EXPECT_TRUE(index.ListChildren(entry, &children));
        index.Release(entry);
        for (const ChildInfo &child : children) {
            std::string childPath = path + "/" + Lowered(child.name);
            Entry *found = index.Acquire(childPath);
            ASSERT_NE(found, nullptr) << "listed but not in the table: " << childPath;
            EXPECT_TRUE(index.IsLive(found)) << childPath;
            EXPECT_EQ(Lowered(index.FullPath(found)), childPath);
            EntryView view;
            EXPECT_TRUE(index.Snapshot(found, &view));
            EXPECT_EQ(view.name, child.name);
            EXPECT_EQ(view.data.isDirectory, child.isDirectory) << childPath;
            index.Release(found);
            Walk(childPath, reached);
        }
    }

    // The table holds exactly the entries that the listings reach from
    // roots: no directory lists a removed entry, no entry is left that no
    // listing reaches.
    void ExpectTree(const std::vector<std::string> &roots, const std::set<std::string> &expected) {
        std::set<std::string> reached;
        for (const std::string &root : roots) Walk(root, &reached);
        EXPECT_EQ(reached, expected);
        EXPECT_EQ(index.EntryCount(), expected.size());
        for (const std::string &path : expected) {
            Entry *entry = index.Acquire(path);
            EXPECT_NE(entry, nullptr) << path;
            if (!entry) continue;
            EXPECT_TRUE(index.IsLive(entry)) << path;
            index.Release(entry);
        }
    }

    ArchiveIndex index;
};

TEST_F(ArchiveIndexTest, MountIndexesTheMountPointAndBelowWithImpliedDirectories) {
    Mount("/setup/run.exe", "/bootnestvfs",
          Files({"lib/tcl/init.tcl", "lib/tk/tk.tcl", "boot.tcl"}, 100));

    ExpectTree({"/bootnestvfs"},
               {"/bootnestvfs", "/bootnestvfs/lib", "/bootnestvfs/lib/tcl", "/bootnestvfs/lib/tk",
                "/bootnestvfs/lib/tcl/init.tcl", "/bootnestvfs/lib/tk/tk.tcl", "/bootnestvfs/boot.tcl"});
    // Nothing above the mount point is indexed: not the root, whose key is
    // the empty string, nor "/".
    EXPECT_FALSE(Exists(""));
    EXPECT_FALSE(Exists("/"));

    EntryView mountView = View("/bootnestvfs");
    EXPECT_EQ(mountView.name, "/bootnestvfs");
    EXPECT_TRUE(mountView.data.isDirectory);
    EXPECT_EQ(mountView.archivePath, "/setup/run.exe");
    EXPECT_EQ(mountView.mountPoint, "/bootnestvfs");
    EXPECT_NE(mountView.file, nullptr);

    EntryView dirView = View("/bootnestvfs/lib/tcl");
    EXPECT_EQ(dirView.name, "tcl");
    EXPECT_TRUE(dirView.data.isDirectory);
    EXPECT_EQ(dirView.data.dataOffset, 0);
    EXPECT_EQ(dirView.data.uncompressedSize, 0u);
    EXPECT_EQ(dirView.data.mtime, 0);

    EntryView fileView = View("/bootnestvfs/lib/tk/tk.tcl");
    EXPECT_EQ(fileView.name, "tk.tcl");
    EXPECT_FALSE(fileView.data.isDirectory);
    EXPECT_EQ(fileView.data.dataOffset, 101);
    EXPECT_EQ(fileView.data.uncompressedSize, 303u);
    EXPECT_EQ(fileView.data.compressedSize, 202u);
    EXPECT_EQ(fileView.data.mtime, 707);
    EXPECT_EQ(fileView.data.crc, 1111u);
    EXPECT_EQ(fileView.data.method, Method::Deflate);
    EXPECT_EQ(fileView.mountPoint, "/bootnestvfs");
}

TEST_F(ArchiveIndexTest, DeepAndRootMountPoints) {
    Mount("/a.crap", "/a/b/m", Files({"x", "d/y"}, 1));
    EXPECT_FALSE(Exists("/a"));
    EXPECT_FALSE(Exists("/a/b"));
    ExpectTree({"/a/b/m"}, {"/a/b/m", "/a/b/m/x", "/a/b/m/d", "/a/b/m/d/y"});

    // Mounted at "/", whose canonical form is the empty string.
    Mount("/r.crap", "", Files({"top", "dir/Sub"}, 10));
    Entry *sub = index.Acquire("/dir/sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(index.FullPath(sub), "/dir/Sub");
    index.Release(sub);
    EXPECT_EQ(Children(""), (std::vector<std::string>{"top", "dir"}));
    index.Unmount("");
    EXPECT_FALSE(Exists("/top"));
    ExpectTree({"/a/b/m"}, {"/a/b/m", "/a/b/m/x", "/a/b/m/d", "/a/b/m/d/y"});
}

TEST_F(ArchiveIndexTest, NamesKeepTheirCaseAndKeysAreLowered) {
    Mount("/a.crap", "/m", Files({"Lib/Tcl/Init.TCL"}, 5));
    EXPECT_TRUE(Exists("/m/lib/tcl/init.tcl"));
    // Lookups take canonical paths, which are lowered already.
    EXPECT_FALSE(Exists("/m/Lib/Tcl/Init.TCL"));
    Entry *entry = index.Acquire("/m/lib/tcl/init.tcl");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(index.FullPath(entry), "/m/Lib/Tcl/Init.TCL");
    index.Release(entry);
    EXPECT_EQ(Children("/m"), std::vector<std::string>{"Lib"});
    EXPECT_EQ(Children("/m/lib"), std::vector<std::string>{"Tcl"});
}

TEST_F(ArchiveIndexTest, RecordDifferingOnlyInCaseReusesTheEntry) {
    Mount("/a.crap", "/m",
          {{"README", FileData(1)}, {"readme", FileData(2)}, {"Docs/a", FileData(3)},
           {"DOCS", DirectoryData(4)}, {"sub/f", FileData(5)}, {"SUB/F", FileData(6)}});
    EXPECT_EQ(index.EntryCount(), 6u);  // /m, README, Docs, Docs/a, sub, sub/f
    EntryView readme = View("/m/readme");
    EXPECT_EQ(readme.name, "README");
    EXPECT_EQ(readme.data.dataOffset, 2);
    EXPECT_EQ(readme.data.uncompressedSize, 6u);

    // An implied directory given its own record later keeps its name and
    // children and takes the record's data.
    EntryView docs = View("/m/docs");
    EXPECT_EQ(docs.name, "Docs");
    EXPECT_TRUE(docs.data.isDirectory);
    EXPECT_EQ(docs.data.dataOffset, 4);
    EXPECT_EQ(Children("/m/docs"), std::vector<std::string>{"a"});

    EntryView f = View("/m/sub/f");
    EXPECT_EQ(f.name, "f");
    EXPECT_EQ(f.data.dataOffset, 6);
    EXPECT_EQ(Children("/m"), (std::vector<std::string>{"README", "Docs", "sub"}));
}

TEST_F(ArchiveIndexTest, RefusesPathsNotStrictlyBelowTheMountPoint) {
    bool alreadyMounted = false;
    Archive *archive = index.BeginMount("/a.crap", "/m", TestFile(), &alreadyMounted);
    ASSERT_NE(archive, nullptr);
    const std::string refused[] = {
        "/m",
        "/m/",
        "/m//",
        "/M",
        "/",
        "",
        "/x",
        "/mx/y",
        "/m2/a",
        "m/a",
        ConcatPath("/m", "../x"),
        ConcatPath("/m", "a/../../x"),
        ConcatPath("/m", ".."),
        ConcatPath("/m", "a/.."),
        ConcatPath("/m", "../m2/x"),
        ConcatPath("/m", "C:/x"),
        ConcatPath("/m", "/etc/passwd"),
        ConcatPath("/m", "\\\\server\\share"),
    };
    for (const std::string &path : refused) {
        SCOPED_TRACE("\"" + path + "\"");
        Status added = index.AddEntry(archive, path, FileData(1));
        EXPECT_FALSE(added.ok());
        EXPECT_EQ(added.message(), "bad entry name");
    }
    EXPECT_EQ(index.EntryCount(), 1u);
    // Entries show once the mount is complete; records may still follow.
    index.FinishMount(archive);
    EXPECT_FALSE(Exists("/x"));
    EXPECT_FALSE(Exists("/m2"));

    struct Accepted {
        std::string path;
        const char *key;
        const char *name;
    };
    const Accepted accepted[] = {
        {"/m/x/", "/m/x", "x"},
        {"/M/Y", "/m/y", "Y"},
        {ConcatPath("/m", "a/b/../c"), "/m/a/c", "c"},
        {ConcatPath("/m", "./d"), "/m/d", "d"},
    };
    for (const Accepted &c : accepted) {
        SCOPED_TRACE(c.path);
        EXPECT_TRUE(index.AddEntry(archive, c.path, FileData(2)).ok());
        EntryView view = View(c.key);
        EXPECT_EQ(view.name, c.name);
    }
}

TEST_F(ArchiveIndexTest, ChildrenAreListedInTheOrderTheyWereAdded) {
    Mount("/a.crap", "/m",
          {{"c", FileData(1)}, {"a", FileData(2)}, {"b/x", FileData(3)}, {"D", DirectoryData(4)},
           {"b/w", FileData(5)}, {"e", FileData(6)}});
    Entry *root = index.Acquire("/m");
    ASSERT_NE(root, nullptr);
    std::vector<ChildInfo> children;
    ASSERT_TRUE(index.ListChildren(root, &children));
    index.Release(root);
    const ChildInfo want[] = {{"c", false}, {"a", false}, {"b", true}, {"D", true}, {"e", false}};
    ASSERT_EQ(children.size(), std::size(want));
    for (size_t n = 0; n < children.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(children[n].name, want[n].name);
        EXPECT_EQ(children[n].isDirectory, want[n].isDirectory);
    }
    EXPECT_EQ(Children("/m/b"), (std::vector<std::string>{"x", "w"}));
}

TEST_F(ArchiveIndexTest, MountingTheSamePairTwiceChangesNothing) {
    Mount("/a.crap", "/m", Files({"f"}, 1));
    bool alreadyMounted = false;
    EXPECT_EQ(index.BeginMount("/a.crap", "/m", TestFile(), &alreadyMounted), nullptr);
    EXPECT_TRUE(alreadyMounted);
    EXPECT_EQ(index.EntryCount(), 2u);

    // The same archive at a second mount point is a second archive.
    Mount("/a.crap", "/n", Files({"f"}, 1));
    Mount("/b.crap", "/m", Files({"g"}, 2));
    std::vector<MountInfo> mounts = index.Mounts();
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[0].archivePath + ":" + mounts[0].mountPoint, "/a.crap:/m");
    EXPECT_EQ(mounts[1].archivePath + ":" + mounts[1].mountPoint, "/a.crap:/n");
    EXPECT_EQ(mounts[2].archivePath + ":" + mounts[2].mountPoint, "/b.crap:/m");
}

struct UnmountCase {
    const char *mountPoint;
    const char *name;
    int removed;
    const char *matchingName;  // a name this mount point does match
};

TEST_F(ArchiveIndexTest, UnmountTakesTheMountPointAsACaseIgnoringPattern) {
    const UnmountCase cases[] = {
        {"/bootnestvfs", "/bootnestvfs", 1, "/bootnestvfs"},
        {"/bootnestvfs", "/BOOTNESTVFS", 1, "/bootnestvfs"},
        {"/bootnestvfs", "/BootNestVfs", 1, "/bootnestvfs"},
        {"/bootnestvfs", "/bootnestvfs/", 0, "/bootnestvfs"},
        {"/bootnestvfs", "c:/bootnestvfs", 0, "/bootnestvfs"},
        {"/bootnestvfs", "/bootnest", 0, "/bootnestvfs"},
        {"/bootnestvfs", "/bootnestvfs/lib", 0, "/bootnestvfs"},
        // The name is the text, not the pattern.
        {"/bootnestvfs", "*", 0, "/bootnestvfs"},
        {"/bootnestvfs", "/boot*", 0, "/bootnestvfs"},
        // A mount point holding pattern characters matches as a pattern,
        // and so need not match its own name.
        {"/m*", "/mnt/anything", 1, "/m"},
        {"/m*", "/M", 1, "/m"},
        {"/m?", "/mx", 1, "/mx"},
        {"/m?", "/m", 0, "/mx"},
        {"/m[12]", "/M2", 1, "/m1"},
        {"/m[12]", "/m3", 0, "/m1"},
        {"/m[12]", "/m[12]", 0, "/m1"},
    };
    for (const UnmountCase &c : cases) {
        SCOPED_TRACE(std::string(c.mountPoint) + " by " + c.name);
        Mount("/a.crap", c.mountPoint, Files({"lib/f"}, 1));
        EXPECT_EQ(index.Unmount(c.name), c.removed);
        EXPECT_EQ(index.Mounts().size(), c.removed ? 0u : 1u);
        EXPECT_EQ(index.EntryCount(), c.removed ? 0u : 3u);
        EXPECT_EQ(Exists(std::string(c.mountPoint) + "/lib/f"), c.removed == 0);
        if (!c.removed) {
            EXPECT_EQ(index.Unmount(c.matchingName), 1);
        }
        EXPECT_EQ(index.EntryCount(), 0u);
    }
}

TEST_F(ArchiveIndexTest, OneUnmountRemovesEveryMatchingArchive) {
    Mount("/a.crap", "/m", Files({"a/x"}, 1));
    Mount("/b.crap", "/m", Files({"b/y"}, 2));
    Mount("/c.crap", "/n", Files({"c"}, 3));
    EXPECT_EQ(index.Unmount("/M"), 2);
    ASSERT_EQ(index.Mounts().size(), 1u);
    EXPECT_EQ(index.Mounts()[0].mountPoint, "/n");
    ExpectTree({"/n"}, {"/n", "/n/c"});
    EXPECT_EQ(index.Unmount("/m"), 0);
}

TEST_F(ArchiveIndexTest, AbortMountTakesThePartialMountOut) {
    Mount("/a.crap", "/m", Files({"keep/f"}, 1));
    bool alreadyMounted = false;
    Archive *partial = index.BeginMount("/b.crap", "/m", TestFile(), &alreadyMounted);
    ASSERT_NE(partial, nullptr);
    ASSERT_TRUE(index.AddEntry(partial, "/m/new/deep/g", FileData(2)).ok());
    ASSERT_TRUE(index.AddEntry(partial, "/m/keep/h", FileData(3)).ok());
    index.AbortMount(partial);
    EXPECT_EQ(index.Mounts().size(), 1u);
    ExpectTree({"/m"}, {"/m", "/m/keep", "/m/keep/f"});

    // A mount point created by the aborted mount goes with it, and a later
    // mount that adds to the same directories starts from a clean table.
    partial = index.BeginMount("/c.crap", "/p", TestFile(), &alreadyMounted);
    ASSERT_NE(partial, nullptr);
    ASSERT_TRUE(index.AddEntry(partial, "/p/d/x", FileData(4)).ok());
    index.AbortMount(partial);
    EXPECT_FALSE(Exists("/p"));
    EXPECT_FALSE(Exists("/p/d"));
    Mount("/c.crap", "/p", Files({"d/y"}, 5));
    ExpectTree({"/m", "/p"}, {"/m", "/m/keep", "/m/keep/f", "/p", "/p/d", "/p/d/y"});
}

TEST_F(ArchiveIndexTest, HeldEntriesGoStaleAtUnmountButStillNameThemselves) {
    Mount("/a.crap", "/m", Files({"Lib/Tk/tk.tcl", "Lib/x"}, 1));
    Entry *file = index.Acquire("/m/lib/tk/tk.tcl");
    Entry *dir = index.Acquire("/m/lib");
    Entry *mountPoint = index.Acquire("/m");
    ASSERT_TRUE(file && dir && mountPoint);
    index.Retain(file);  // a second path object caching the same entry

    EXPECT_EQ(index.Unmount("/m"), 1);
    EXPECT_EQ(index.EntryCount(), 0u);
    EXPECT_FALSE(Exists("/m/lib/tk/tk.tcl"));
    for (Entry *held : {file, dir, mountPoint}) {
        EntryView view;
        std::vector<ChildInfo> children;
        EXPECT_FALSE(index.IsLive(held));
        EXPECT_FALSE(index.Snapshot(held, &view));
        EXPECT_FALSE(index.ListChildren(held, &children));
    }
    EXPECT_EQ(index.FullPath(file), "/m/Lib/Tk/tk.tcl");
    EXPECT_EQ(index.FullPath(dir), "/m/Lib");

    // Mounting again makes new entries; the held ones stay stale.
    Mount("/a.crap", "/m", Files({"Lib/Tk/tk.tcl"}, 1));
    Entry *fresh = index.Acquire("/m/lib/tk/tk.tcl");
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, file);
    EXPECT_TRUE(index.IsLive(fresh));
    EXPECT_FALSE(index.IsLive(file));
    index.Release(fresh);

    // Parents go before their children: each child holds its own chain.
    index.Release(mountPoint);
    index.Release(dir);
    EXPECT_EQ(index.FullPath(file), "/m/Lib/Tk/tk.tcl");
    index.Release(file);
    EXPECT_EQ(index.FullPath(file), "/m/Lib/Tk/tk.tcl");
    index.Release(file);
}

TEST_F(ArchiveIndexTest, ReleasingBeforeUnmountLeavesTheTableAlone) {
    Mount("/a.crap", "/m", Files({"a/b"}, 1));
    for (int n = 0; n < 3; ++n) {
        Entry *entry = index.Acquire("/m/a/b");
        ASSERT_NE(entry, nullptr);
        index.Retain(entry);
        index.Release(entry);
        index.Release(entry);
    }
    ExpectTree({"/m"}, {"/m", "/m/a", "/m/a/b"});
}

// Two archives at one mount point share its entry and the directories both
// contain. When one of them goes, the other keeps every one of its entries,
// each reachable through the listings, and the shared directories pass to it.
TEST_F(ArchiveIndexTest, TwoArchivesAtOneMountPoint) {
    const std::vector<Record> first = Files({"lib/a.tcl", "lib/sub/x", "aonly/deep/f", "top"}, 1);
    const std::vector<Record> second = Files({"lib/b.tcl", "lib/sub/y", "bonly/g"}, 100);
    struct Case {
        bool firstGoes;
        std::set<std::string> survivors;
    };
    const Case cases[] = {
        {true, {"/m", "/m/lib", "/m/lib/b.tcl", "/m/lib/sub", "/m/lib/sub/y", "/m/bonly", "/m/bonly/g"}},
        {false,
         {"/m", "/m/lib", "/m/lib/a.tcl", "/m/lib/sub", "/m/lib/sub/x", "/m/aonly", "/m/aonly/deep",
          "/m/aonly/deep/f", "/m/top"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.firstGoes ? "the first archive goes" : "the second archive goes");
        Archive *a = Mount("/a.crap", "/m", first);
        Archive *b = Mount("/b.crap", "/m", second);
        ExpectTree({"/m"}, {"/m", "/m/lib", "/m/lib/a.tcl", "/m/lib/b.tcl", "/m/lib/sub", "/m/lib/sub/x",
                            "/m/lib/sub/y", "/m/aonly", "/m/aonly/deep", "/m/aonly/deep/f", "/m/top",
                            "/m/bonly", "/m/bonly/g"});
        EXPECT_EQ(SortedChildren("/m/lib/sub"), (std::vector<std::string>{"x", "y"}));
        Entry *sharedDir = index.Acquire("/m/lib/sub");
        Entry *firstFile = index.Acquire("/m/lib/a.tcl");
        Entry *secondFile = index.Acquire("/m/bonly/g");
        ASSERT_TRUE(sharedDir && firstFile && secondFile);

        // One archive of a shared mount point goes alone when its mount is
        // taken out again (as when a mount fails part way).
        index.AbortMount(c.firstGoes ? a : b);
        const char *survivor = c.firstGoes ? "/b.crap" : "/a.crap";
        ASSERT_EQ(index.Mounts().size(), 1u);
        EXPECT_EQ(index.Mounts()[0].archivePath, survivor);
        ExpectTree({"/m"}, c.survivors);
        for (const char *dir : {"/m", "/m/lib", "/m/lib/sub"}) {
            SCOPED_TRACE(dir);
            EXPECT_EQ(View(dir).archivePath, survivor);
            EXPECT_EQ(View(dir).mountPoint, "/m");
        }
        EXPECT_TRUE(index.IsLive(sharedDir));
        EXPECT_EQ(index.IsLive(firstFile), !c.firstGoes);
        EXPECT_EQ(index.IsLive(secondFile), c.firstGoes);
        EXPECT_EQ(index.FullPath(firstFile), "/m/lib/a.tcl");

        EXPECT_EQ(index.Unmount("/m"), 1);
        EXPECT_EQ(index.EntryCount(), 0u);
        EXPECT_FALSE(index.IsLive(sharedDir));
        for (Entry *held : {sharedDir, firstFile, secondFile}) index.Release(held);
    }
}

// An archive mounted on a directory of another one: whichever is unmounted
// first, the other's entries stay reachable from the outer mount point.
TEST_F(ArchiveIndexTest, ArchiveMountedInsideAnother) {
    struct Case {
        const char *goesFirst;
        std::set<std::string> survivors;
        const char *survivor;
    };
    const Case cases[] = {
        // The outer archive goes: the directories above the inner archive's
        // entries, /a included, stay and pass to the inner archive.
        {"/a", {"/a", "/a/x", "/a/x/q", "/a/x/z", "/a/x/z/v"}, "/b.crap"},
        {"/a/x", {"/a", "/a/x", "/a/x/y", "/a/x/z", "/a/x/z/w", "/a/other", "/a/other/o"}, "/a.crap"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("unmounting ") + c.goesFirst + " first");
        Mount("/a.crap", "/a", Files({"x/y", "x/z/w", "other/o"}, 1));
        Mount("/b.crap", "/a/x", Files({"q", "z/v"}, 100));
        ExpectTree({"/a"}, {"/a", "/a/x", "/a/x/y", "/a/x/z", "/a/x/z/w", "/a/other", "/a/other/o",
                            "/a/x/q", "/a/x/z/v"});
        Entry *inner = index.Acquire("/a/x/z/v");
        ASSERT_NE(inner, nullptr);

        EXPECT_EQ(index.Unmount(c.goesFirst), 1);
        ExpectTree({"/a"}, c.survivors);
        for (const char *dir : {"/a", "/a/x", "/a/x/z"}) {
            SCOPED_TRACE(dir);
            EXPECT_EQ(View(dir).archivePath, c.survivor);
        }
        EXPECT_EQ(index.IsLive(inner), std::string(c.goesFirst) == "/a");
        EXPECT_EQ(index.FullPath(inner), "/a/x/z/v");
        index.Release(inner);

        // Nothing is mounted at the first mount point any more.
        EXPECT_EQ(index.Unmount(c.goesFirst), 0);
        EXPECT_EQ(index.Unmount(std::string(c.goesFirst) == "/a" ? "/a/x" : "/a"), 1);
        EXPECT_EQ(index.EntryCount(), 0u);
    }
}

// The inner archive mounted first: the outer archive's records place a
// directory where the inner mount point already is. The outer archive's
// directory must still list it, or glob shows /a without x while /a/x/y exists.
TEST_F(ArchiveIndexTest, OuterArchiveListsADirectoryThatIsAlreadyAMountPoint) {
    Mount("/b.crap", "/a/x", Files({"q"}, 100));
    Mount("/a.crap", "/a", Files({"x/y", "k"}, 1));
    EXPECT_TRUE(Exists("/a/x/y"));
    EXPECT_EQ(SortedChildren("/a"), (std::vector<std::string>{"k", "x"}));
    ExpectTree({"/a"}, {"/a", "/a/k", "/a/x", "/a/x/q", "/a/x/y"});

    EXPECT_EQ(index.Unmount("/a/x"), 1);
    ExpectTree({"/a"}, {"/a", "/a/k", "/a/x", "/a/x/y"});
    EXPECT_EQ(index.Unmount("/a"), 1);
    EXPECT_EQ(index.EntryCount(), 0u);
}

// A file that two archives both record: the entry must describe one archive's
// record whole. Taking the later record's offsets and sizes while keeping the
// earlier archive would read the later archive's offsets in the earlier file.
TEST_F(ArchiveIndexTest, FileRecordedByTwoArchivesDescribesOneOfThem) {
    struct Case {
        const char *outerMount;
        const char *outerName;
        const char *innerMount;
        const char *innerName;
        const char *path;
    };
    const Case cases[] = {
        {"/m", "f", "/m", "F", "/m/f"},
        {"/a", "x/f", "/a/x", "F", "/a/x/f"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.innerMount) + " over " + c.outerMount);
        Mount("/a.crap", c.outerMount, {{c.outerName, FileData(1)}});
        Mount("/b.crap", c.innerMount, {{c.innerName, FileData(100)}});
        EntryView view = View(c.path);
        if (view.data.dataOffset == 100) {
            EXPECT_EQ(view.archivePath, "/b.crap") << "offset of /b.crap's record, file /a.crap";
            EXPECT_EQ(view.mountPoint, c.innerMount);
        } else {
            EXPECT_EQ(view.archivePath, "/a.crap");
            EXPECT_EQ(view.data.dataOffset, 1);
        }
        if (std::string(c.outerMount) != c.innerMount) {
            // The later archive's record outlives the earlier archive.
            EXPECT_EQ(index.Unmount(c.outerMount), 1);
            EXPECT_TRUE(Exists(c.path)) << "the file of the mount that stays is gone";
            if (Exists(c.path)) {
                EXPECT_EQ(View(c.path).data.dataOffset, 100);
                EXPECT_EQ(View(c.path).archivePath, "/b.crap");
            }
        }
        for (const MountInfo &mount : index.Mounts()) index.Unmount(mount.mountPoint);
        EXPECT_EQ(index.EntryCount(), 0u);
    }
}

// Taking one archive's entries out of a shared directory leaves exactly the
// rest listed (in no particular order: removal does not keep it).
TEST_F(ArchiveIndexTest, ListingAfterTheRemovalOfAnotherArchive) {
    Mount("/a.crap", "/a", Files({"x/a1", "x/a2"}, 1));
    Mount("/b.crap", "/a/x", Files({"b1", "b2", "b3"}, 100));
    EXPECT_EQ(SortedChildren("/a/x"), (std::vector<std::string>{"a1", "a2", "b1", "b2", "b3"}));
    EXPECT_EQ(index.Unmount("/a"), 1);
    EXPECT_EQ(SortedChildren("/a/x"), (std::vector<std::string>{"b1", "b2", "b3"}));
}

TEST_F(ArchiveIndexTest, LookupsWhileOtherThreadsMountAndUnmount) {
    // Writer 0 mounts at /w0/m0../w0/m2; writer 1 mounts inside writer 0's
    // mounts, on their lib directories, with names that meet writer 0's.
    const std::vector<std::string> outerNames = {"lib/tcl/init.tcl", "lib/tk/tk.tcl", "lib/x", "boot.tcl",
                                                 "data/a", "data/b/c", "LIB/Y"};
    const std::vector<std::string> innerNames = {"tcl/init.tcl", "tcl/extra", "own/f", "x", "Own/G"};
    std::vector<std::string> paths;
    for (const char *mountPoint : {"/w0/m0", "/w0/m1", "/w0/m2"}) {
        for (const char *dir : {"", "/lib", "/lib/tcl", "/lib/tk", "/data", "/data/b", "/lib/own"}) {
            paths.push_back(std::string(mountPoint) + dir);
        }
        for (const std::string &name : outerNames) paths.push_back(Lowered(ConcatPath(mountPoint, name)));
        for (const std::string &name : innerNames) {
            paths.push_back(Lowered(ConcatPath(std::string(mountPoint) + "/lib", name)));
        }
    }

    constexpr int kRounds = 600;
    auto mountRounds = [&](int writer) {
        std::mt19937 random(writer);
        const std::vector<std::string> &names = writer == 0 ? outerNames : innerNames;
        const std::string archivePath = "/w" + std::to_string(writer) + ".crap";
        for (int round = 0; round < kRounds; ++round) {
            std::string mountPoint = "/w0/m" + std::to_string(round % 3);
            if (writer == 1) mountPoint += "/lib";
            bool alreadyMounted = false;
            Archive *archive = index.BeginMount(archivePath, mountPoint, TestFile(), &alreadyMounted);
            if (!archive) {
                EXPECT_EQ(index.Unmount(mountPoint), 1);
                continue;
            }
            bool abort = random() % 4 == 0;
            for (size_t n = 0; n < names.size(); ++n) {
                if (abort && n == names.size() / 2) break;
                EXPECT_TRUE(index.AddEntry(archive, ConcatPath(mountPoint, names[n]), FileData(n + 1)).ok());
            }
            if (abort) {
                index.AbortMount(archive);
                continue;
            }
            index.FinishMount(archive);
            if (random() % 2) {
                EXPECT_EQ(index.Unmount(mountPoint), 1);
            }
        }
    };

    std::atomic<bool> stop{false};
    std::atomic<long> found{0};
    auto lookups = [&](int reader) {
        std::mt19937 random(100 + reader);
        std::vector<Entry *> held;
        while (!stop.load()) {
            const std::string &path = paths[random() % paths.size()];
            Entry *entry = index.Acquire(path);
            if (!entry) continue;
            ++found;
            EntryView view;
            std::vector<ChildInfo> children;
            if (index.Snapshot(entry, &view)) {
                EXPECT_FALSE(view.name.empty());
            }
            EXPECT_EQ(Lowered(index.FullPath(entry)), path);
            index.ListChildren(entry, &children);
            index.IsLive(entry);
            index.Retain(entry);
            index.Release(entry);
            held.push_back(entry);
            if (held.size() > 16) {
                index.Release(held.front());
                held.erase(held.begin());
            }
        }
        for (Entry *entry : held) {
            index.FullPath(entry);
            index.Release(entry);
        }
    };

    std::vector<std::thread> readers;
    for (int reader = 0; reader < 3; ++reader) readers.emplace_back(lookups, reader);
    std::thread outer(mountRounds, 0);
    std::thread inner(mountRounds, 1);
    outer.join();
    inner.join();
    stop = true;
    for (std::thread &thread : readers) thread.join();
    EXPECT_GT(found.load(), 0);
}

// Runs what two threads may do in this order: one starts a mount and adds a
// record, the other unmounts that mount point, the first adds another record.
// With holdRecord, a path object holds the first record over the unmount.
// Returns 0 when the index ends consistent: whatever became of the mount,
// unmounting its mount point leaves nothing behind. Otherwise says on stderr
// (which the test shows) what is left, and returns 1.
int UnmountDuringMount(bool holdRecord) {
    auto failure = [](const std::string &what) {
        std::fprintf(stderr, "%s\n", what.c_str());
        return 1;
    };
    ArchiveIndex index;
    bool alreadyMounted = false;
    Archive *archive = index.BeginMount("/a.crap", "/m", TestFile(), &alreadyMounted);
    if (!archive || !index.AddEntry(archive, "/m/x", FileData(1)).ok()) {
        return failure("the mount does not start");
    }
    Entry *held = holdRecord ? index.Acquire("/m/x") : nullptr;
    index.Unmount("/m");  // the other thread
    Status added = index.AddEntry(archive, "/m/y", FileData(2));
    if (added.ok()) {
        index.FinishMount(archive);
    } else {
        index.AbortMount(archive);  // as the mount command does on failure
    }
    index.Unmount("/m");
    if (held) index.Release(held);
    if (index.EntryCount() != 0) {
        return failure(std::to_string(index.EntryCount()) + " entries stay after the last unmount");
    }
    if (!index.Mounts().empty()) return failure("a mount stays after the last unmount");
    return 0;
}

// Child processes, so that a use after free or leftover entries fail these
// tests alone.
TEST(ArchiveIndexDeathTest, UnmountWhileAMountIsInProgress) {
    EXPECT_EXIT(std::_Exit(UnmountDuringMount(false)), ::testing::ExitedWithCode(0), "")
        << "the mount's archive record is used after the unmount freed it";
    EXPECT_EXIT(std::_Exit(UnmountDuringMount(true)), ::testing::ExitedWithCode(0), "")
        << "records added after the unmount stay in the table, unreachable by any unmount";
}

TEST_F(ArchiveIndexTest, AMountInProgressIsHiddenUntilItCompletes) {
    bool alreadyMounted = false;
    Archive *archive = index.BeginMount("/a.crap", "/m", TestFile(), &alreadyMounted);
    ASSERT_NE(archive, nullptr);
    ASSERT_TRUE(index.AddEntry(archive, "/m/d/f", FileData(1)).ok());
    EXPECT_FALSE(Exists("/m"));
    EXPECT_FALSE(Exists("/m/d/f"));
    EXPECT_TRUE(index.Mounts().empty());
    // Nor can an unmount take it out from under its mounting thread.
    EXPECT_EQ(index.Unmount("/m"), 0);
    index.FinishMount(archive);
    EXPECT_TRUE(Exists("/m/d/f"));
    EXPECT_EQ(index.Mounts().size(), 1u);
}

// A second mount of the same pair, from another thread, waits for the first
// to end: it is told "mounted already" only once the first succeeded, and
// mounts afresh when the first failed.
TEST_F(ArchiveIndexTest, ASecondMountOfThePairWaitsForTheFirst) {
    for (bool firstFails : {false, true}) {
        SCOPED_TRACE(firstFails ? "first fails" : "first succeeds");
        bool alreadyMounted = false;
        Archive *first = index.BeginMount("/a.crap", "/m", TestFile(), &alreadyMounted);
        ASSERT_NE(first, nullptr);
        std::atomic<bool> secondReturned{false};
        Archive *second = nullptr;
        bool secondAlready = false;
        std::thread other([&] {
            second = index.BeginMount("/a.crap", "/m", TestFile(), &secondAlready);
            secondReturned = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(secondReturned.load());
        ASSERT_TRUE(index.AddEntry(first, "/m/f", FileData(1)).ok());
        if (firstFails) {
            index.AbortMount(first);
        } else {
            index.FinishMount(first);
        }
        other.join();
        if (firstFails) {
            ASSERT_NE(second, nullptr);
            EXPECT_FALSE(secondAlready);
            ASSERT_TRUE(index.AddEntry(second, "/m/g", FileData(2)).ok());
            index.FinishMount(second);
            EXPECT_TRUE(Exists("/m/g"));
            EXPECT_FALSE(Exists("/m/f"));
        } else {
            EXPECT_EQ(second, nullptr);
            EXPECT_TRUE(secondAlready);
            EXPECT_TRUE(Exists("/m/f"));
        }
        EXPECT_EQ(index.Unmount("/m"), 1);
    }
}

TEST_F(ArchiveIndexTest, UnmountLetsGoOfTheArchiveFileAtOnce) {
    ArchiveFileRef file = TestFile();
    bool alreadyMounted = false;
    Archive *archive = index.BeginMount("/a.crap", "/m", file, &alreadyMounted);
    ASSERT_NE(archive, nullptr);
    ASSERT_TRUE(index.AddEntry(archive, "/m/f", FileData(1)).ok());
    index.FinishMount(archive);
    // A path object still holds an entry; the file goes with the unmount all
    // the same, while the view taken before keeps its own reference.
    Entry *held = index.Acquire("/m/f");
    ASSERT_NE(held, nullptr);
    EntryView view;
    ASSERT_TRUE(index.Snapshot(held, &view));
    EXPECT_EQ(view.file, file);
    EXPECT_EQ(index.Unmount("/m"), 1);
    EXPECT_EQ(file.use_count(), 2);  // this test's and the view's
    index.Release(held);
}

}  // namespace
}  // namespace bootnest::archivefs
