// entry_table.cpp -- an ArchiveIndex's entries and the hash table that finds
// them by lowered full path.
#include "archivefs/entry_table.h"

#include <cstring>
#include <new>

#include "common/ascii.h"

namespace bootnest::archivefs {

namespace {

// Whether path, ASCII case folded, is key (which is lowered already).
bool FoldedEquals(std::string_view path, std::string_view key) {
    if (path.size() != key.size()) return false;
    for (size_t i = 0; i < path.size(); ++i) {
        if (LowerAscii(path[i]) != key[i]) return false;
    }
    return true;
}

}  // namespace

Entry *Entry::New(std::string_view path) {
    void *memory = ::operator new(sizeof(Entry) + path.size());
    auto *entry = new (memory) Entry;
    entry->pathLength = static_cast<uint32_t>(path.size());
    if (!path.empty()) std::memcpy(entry + 1, path.data(), path.size());
    return entry;
}

void Entry::Free(Entry *entry) {
    entry->~Entry();
    ::operator delete(entry);
}

std::string_view Entry::Name() const {
    std::string_view path = Path();
    if (!parent) return path;
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

uint32_t HashKey(std::string_view key) {
    // Eight bytes at a time, each word multiplied in; Home() spreads the
    // result's bits over the table.
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    uint64_t hash = key.size() * kMultiplier;
    size_t i = 0;
    for (; i + 8 <= key.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, key.data() + i, 8);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    }
    uint64_t tail = 0;
    std::memcpy(&tail, key.data() + i, key.size() - i);
    hash = (hash ^ tail) * kMultiplier;
    hash ^= hash >> 32;
    return static_cast<uint32_t>(hash);
}

Entry *EntryTable::Find(std::string_view key, uint32_t hash) const {
    if (count_ == 0) return nullptr;
    size_t mask = entries_.size() - 1;
    for (size_t i = Home(hash);; i = (i + 1) & mask) {
        Entry *entry = entries_[i];
        if (!entry) return nullptr;
        if (hashes_[i] == hash && FoldedEquals(entry->Path(), key)) return entry;
    }
}

void EntryTable::Insert(Entry *entry, uint32_t hash) {
    Reserve(1);
    size_t mask = entries_.size() - 1;
    size_t i = Home(hash);
    while (entries_[i]) i = (i + 1) & mask;
    entries_[i] = entry;
    hashes_[i] = hash;
    ++count_;
}

void EntryTable::Erase(Entry *entry) {
    if (count_ == 0) return;
    size_t mask = entries_.size() - 1;
    size_t i = Home(HashKey(LoweredAscii(entry->Path())));
    while (entries_[i] != entry) {
        if (!entries_[i]) return;  // not in the table
        i = (i + 1) & mask;
    }
    // Backward shift: move up every later entry of the run that may live in
    // the freed slot, so that no probe stops short of it.
    for (size_t j = (i + 1) & mask; entries_[j]; j = (j + 1) & mask) {
        size_t home = Home(hashes_[j]);
        // Whether home lies cyclically in (i, j]: then the entry stays.
        bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (stays) continue;
        entries_[i] = entries_[j];
        hashes_[i] = hashes_[j];
        i = j;
    }
    entries_[i] = nullptr;
    --count_;
}

void EntryTable::Reserve(size_t count) {
    // At most three quarters full.
    size_t needed = count_ + count;
    size_t capacity = entries_.empty() ? 16 : entries_.size();
    while (needed > capacity / 4 * 3) capacity *= 2;
    if (capacity != entries_.size()) Rehash(capacity);
}

void EntryTable::Rehash(size_t capacity) {
    std::vector<uint32_t> oldHashes(capacity);
    std::vector<Entry *> oldEntries(capacity, nullptr);
    oldHashes.swap(hashes_);
    oldEntries.swap(entries_);
    shift_ = 64;
    for (size_t c = capacity; c > 1; c >>= 1) --shift_;
    size_t mask = capacity - 1;
    for (size_t k = 0; k < oldEntries.size(); ++k) {
        if (!oldEntries[k]) continue;
        size_t i = Home(oldHashes[k]);
        while (entries_[i]) i = (i + 1) & mask;
        entries_[i] = oldEntries[k];
        hashes_[i] = oldHashes[k];
    }
}

}  // namespace bootnest::archivefs
