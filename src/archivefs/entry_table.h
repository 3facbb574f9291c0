// entry_table.h -- an ArchiveIndex's entries and the hash table that finds
// them by lowered full path.
//
// An entry is one allocation: its fields, then its full path as the archive
// spelled it (letter case kept). The table keeps no copy of the key: it
// holds each entry's hash next to its pointer and compares the entry's own
// path, ASCII case folded, only when the hashes agree. Open addressing with
// linear probing keeps a lookup to one or two cache lines, and growing the
// table never touches the entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "archivefs/archive_index.h"

namespace bootnest::archivefs {

struct Entry {
    Archive *archive = nullptr;
    Entry *parent = nullptr;       // holds a reference on the parent
    Entry *firstChild = nullptr;   // children in the order they were linked
    Entry *lastChild = nullptr;
    Entry *nextSibling = nullptr;
    Entry *prevSibling = nullptr;
    EntryData data;
    int refCount = 1;  // the entry table's, plus one per path object and per child
    uint32_t pathLength = 0;

    // A new entry for path, with one reference; freed by Free.
    static Entry *New(std::string_view path);
    static void Free(Entry *entry);

    // The full path the entry was made with: its key, case kept.
    std::string_view Path() const { return {reinterpret_cast<const char *>(this + 1), pathLength}; }
    // A mount point without a parent directory: its whole path; any other
    // entry: the last component of its path.
    std::string_view Name() const;
};

// The hash a key (a lowered path) is filed under.
uint32_t HashKey(std::string_view key);

class EntryTable {
public:
    EntryTable() = default;
    EntryTable(const EntryTable &) = delete;
    EntryTable &operator=(const EntryTable &) = delete;

    // The entry whose path, case folded, is key (lowered already); null when
    // there is none. hash is HashKey(key).
    Entry *Find(std::string_view key, uint32_t hash) const;
    Entry *Find(std::string_view key) const { return Find(key, HashKey(key)); }
    // Files an entry whose key is not in the table yet; hash is the
    // HashKey of its key.
    void Insert(Entry *entry, uint32_t hash);
    // Takes an entry out of the table.
    void Erase(Entry *entry);
    // Makes room for count more entries at once.
    void Reserve(size_t count);
    size_t size() const { return count_; }

    // Calls visit(entry) for every entry, in no particular order. visit may
    // not change the table.
    template <class F>
    void ForEach(F &&visit) const {
        for (Entry *entry : entries_) {
            if (entry) visit(entry);
        }
    }

private:
    size_t Home(uint32_t hash) const { return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> shift_); }
    void Rehash(size_t capacity);

    std::vector<uint32_t> hashes_;
    std::vector<Entry *> entries_;  // null: a free slot
    size_t count_ = 0;
    unsigned shift_ = 64;
};

}  // namespace bootnest::archivefs
