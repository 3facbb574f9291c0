// entry_table_test.cpp -- the index's entry table against a std::map kept
// alongside: lookups with case folded, inserts, erases and growth.
#include "archivefs/entry_table.h"

#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ascii.h"

namespace bootnest::archivefs {
namespace {

class TableWithReference {
public:
    ~TableWithReference() {
        for (auto &[key, entry] : reference_) Entry::Free(entry);
    }
    void Insert(const std::string &path) {
        Entry *entry = Entry::New(path);
        table_.Insert(entry, HashKey(LoweredAscii(path)));
        reference_[LoweredAscii(path)] = entry;
    }
    void Erase(const std::string &key) {
        Entry *entry = reference_.at(key);
        table_.Erase(entry);
        reference_.erase(key);
        Entry::Free(entry);
    }
    // Every key finds its own entry, and the absent ones find nothing.
    void Check(const std::vector<std::string> &absent) const {
        ASSERT_EQ(table_.size(), reference_.size());
        for (const auto &[key, entry] : reference_) ASSERT_EQ(table_.Find(key), entry) << key;
        for (const std::string &key : absent) {
            if (!reference_.count(key)) {
                ASSERT_EQ(table_.Find(key), nullptr) << key;
            }
        }
        size_t visited = 0;
        table_.ForEach([&](Entry *) { ++visited; });
        ASSERT_EQ(visited, reference_.size());
    }
    const std::map<std::string, Entry *> &reference() const { return reference_; }
    EntryTable &table() { return table_; }

private:
    EntryTable table_;
    std::map<std::string, Entry *> reference_;
};

TEST(EntryTableTest, FindsByFoldedPathAndKeepsTheCaseStored) {
    TableWithReference t;
    t.Insert("/M/Dir/ReadMe.TXT");
    t.Insert("/m/dir");
    Entry *file = t.table().Find("/m/dir/readme.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Path(), "/M/Dir/ReadMe.TXT");
    EXPECT_EQ(t.table().Find("/m/dir/readme.tx"), nullptr);
    EXPECT_EQ(t.table().Find("/m/dir/readme.txt/"), nullptr);
    // Only ASCII letters fold: "É" and "é" stay apart.
    t.Insert("/m/\xC3\x89t\xC3\xA9");
    EXPECT_EQ(t.table().Find("/m/\xC3\xA9t\xC3\xA9"), nullptr);
    EXPECT_NE(t.table().Find("/m/\xC3\x89t\xC3\xA9"), nullptr);
}

TEST(EntryTableTest, NameIsTheLastComponentBelowAParent) {
    Entry *mountPoint = Entry::New("/mnt/app");
    Entry *child = Entry::New("/mnt/app/Sub");
    child->parent = mountPoint;
    EXPECT_EQ(mountPoint->Name(), "/mnt/app");  // no parent: the whole path
    EXPECT_EQ(child->Name(), "Sub");
    Entry::Free(child);
    Entry::Free(mountPoint);
}

// Random inserts and erases, in a table kept small (so that runs wrap
// around its end and erases shift entries back across it) and in one that
// grows to many thousands.
TEST(EntryTableTest, AgreesWithAMapThroughInsertsErasesAndGrowth) {
    std::mt19937 random(20240601);
    for (size_t keep : {size_t{10}, size_t{5000}}) {
        SCOPED_TRACE(keep);
        TableWithReference t;
        std::vector<std::string> probes;
        for (int step = 0; step < 20000; ++step) {
            std::string path = "/m/d" + std::to_string(random() % 7) + "/F" + std::to_string(random() % (keep * 3));
            std::string key = LoweredAscii(path);
            probes.push_back(key);
            if (t.reference().count(key)) {
                t.Erase(key);
            } else if (t.reference().size() < keep) {
                t.Insert(path);
            }
            if (step % 997 == 0) t.Check(probes);
        }
        t.Check(probes);
        while (!t.reference().empty()) t.Erase(t.reference().begin()->first);
        t.Check(probes);
    }
}

}  // namespace
}  // namespace bootnest::archivefs
