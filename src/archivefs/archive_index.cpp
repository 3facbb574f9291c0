// archive_index.cpp -- the process-wide index of one archive file system.
#include "archivefs/archive_index.h"

#include <algorithm>

#include "archivefs/entry_table.h"
#include "archivefs/glob.h"
#include "archivefs/path.h"
#include "common/ascii.h"

namespace bootnest::archivefs {

struct Archive {
    int refCount = 1;  // the archive table's, plus one per entry
    bool mounted = true;
    bool mounting = true;  // the mount in progress still holds a reference
    std::string key;
    std::string archivePath;
    std::string mountPoint;
    ArchiveFileRef file;  // dropped when the archive is taken out
};

namespace {

size_t Depth(std::string_view path) { return static_cast<size_t>(std::count(path.begin(), path.end(), '/')); }

}  // namespace

ArchiveIndex::ArchiveIndex() : entries_(std::make_unique<EntryTable>()) {}

// Entries still in the table at the end of the process are left to it.
ArchiveIndex::~ArchiveIndex() = default;

void ArchiveIndex::Reserve(size_t count) {
    // A damaged end record may promise anything, and the table keeps its
    // size after an unmount: room for more than this is made as records
    // come.
    constexpr size_t kMostReserved = size_t{1} << 18;
    std::lock_guard<std::mutex> lock(mutex_);
    entries_->Reserve(std::min(count, kMostReserved));
}

Archive *ArchiveIndex::BeginMount(std::string archivePath, std::string mountPoint,
                                  ArchiveFileRef file, bool *alreadyMounted) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::string key = archivePath + ":" + mountPoint;
    for (;;) {
        auto found = archives_.find(key);
        if (found == archives_.end()) break;
        if (!found->second->mounting) {
            *alreadyMounted = true;
            return nullptr;
        }
        mountEnded_.wait(lock);
    }
    *alreadyMounted = false;

    auto *archive = new Archive;
    archive->refCount++;  // the mount in progress holds it until FinishMount or AbortMount
    archive->key = key;
    archive->archivePath = std::move(archivePath);
    archive->mountPoint = std::move(mountPoint);
    archive->file = std::move(file);
    archives_.emplace(key, archive);
    archiveOrder_.push_back(archive);
    archiveCount_.store(archiveOrder_.size(), std::memory_order_release);

    // The mount point's entry; one that exists already (another archive at
    // the same place, or a directory of another mount) is used unchanged.
    uint32_t hash = HashKey(archive->mountPoint);
    if (!entries_->Find(archive->mountPoint, hash)) {
        entries_->Insert(NewEntry(archive->mountPoint, archive, nullptr, true), hash);
    }
    return archive;
}

Entry *ArchiveIndex::NewEntry(std::string_view path, Archive *archive, Entry *parent, bool isDirectory) {
    Entry *entry = Entry::New(path);
    entry->archive = archive;
    RetainArchive(archive);
    entry->data.isDirectory = isDirectory;
    if (parent) LinkChild(parent, entry);
    return entry;
}

void ArchiveIndex::LinkChild(Entry *parent, Entry *child) {
    child->parent = parent;
    parent->refCount++;
    child->prevSibling = parent->lastChild;
    child->nextSibling = nullptr;
    if (parent->lastChild) {
        parent->lastChild->nextSibling = child;
    } else {
        parent->firstChild = child;
    }
    parent->lastChild = child;
}

void ArchiveIndex::UnlinkChild(Entry *child) {
    Entry *parent = child->parent;
    if (!parent) return;
    bool linked = child->prevSibling ? child->prevSibling->nextSibling == child : parent->firstChild == child;
    if (!linked) return;
    (child->prevSibling ? child->prevSibling->nextSibling : parent->firstChild) = child->nextSibling;
    (child->nextSibling ? child->nextSibling->prevSibling : parent->lastChild) = child->prevSibling;
    child->prevSibling = child->nextSibling = nullptr;
    // The child keeps its parent pointer (and its reference) until it is
    // freed, so that a stale path can still name itself.
}

Status ArchiveIndex::StatusOf(AddOutcome outcome) {
    switch (outcome) {
    case AddOutcome::Added: break;
    case AddOutcome::BadName: return MakeError("bad entry name");
    case AddOutcome::Unmounted: return MakeError("archive was unmounted while being mounted");
    }
    return Status::Ok();
}

Status ArchiveIndex::AddEntry(Archive *archive, std::string_view fullPath, const EntryData &data) {
    std::lock_guard<std::mutex> lock(mutex_);
    return StatusOf(AddEntryLocked(archive, fullPath, data));
}

ArchiveIndex::AddOutcome ArchiveIndex::AddEntryLocked(Archive *archive, std::string_view fullPath,
                                                      const EntryData &data) {
    // Another thread unmounted it while its records were being read.
    if (!archive->mounted) return AddOutcome::Unmounted;
    const std::string &mountPoint = archive->mountPoint;

    // The record must name something strictly below the mount point: an
    // archive may not place entries elsewhere in the process's namespace.
    std::string_view path = fullPath;
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    std::string &lowered = loweredScratch_;  // reused: no allocation per record
    lowered.clear();
    AppendLowerAscii(&lowered, path);
    if (lowered.size() <= mountPoint.size() + 1 ||
        lowered.compare(0, mountPoint.size(), mountPoint) != 0 || lowered[mountPoint.size()] != '/') {
        return AddOutcome::BadName;
    }

    // Find or make the directory the entry lies in, from the mount point down.
    size_t lastSlash = lowered.rfind('/');
    std::string_view dirKey(lowered.data(), lastSlash);
    Entry *parent = nullptr;
    if (lastDir_ && lastArchive_ == archive && dirKey == lastDirKey_) {
        parent = lastDir_;
    } else {
        uint32_t mountHash = HashKey(mountPoint);
        parent = entries_->Find(mountPoint, mountHash);
        if (!parent) {
            // Another archive's mount point entry went with its unmount.
            parent = NewEntry(mountPoint, archive, nullptr, true);
            entries_->Insert(parent, mountHash);
        }
        size_t pos = mountPoint.size() + 1;
        while (pos < lastSlash) {
            size_t next = lowered.find('/', pos);
            if (next > lastSlash) next = lastSlash;
            if (next > pos) {  // empty components (from "\" after a separator) are skipped
                std::string_view key(lowered.data(), next);
                uint32_t hash = HashKey(key);
                Entry *directory = entries_->Find(key, hash);
                if (!directory) {
                    directory = NewEntry(path.substr(0, next), archive, parent, true);
                    entries_->Insert(directory, hash);
                } else {
                    AdoptMountPoint(parent, directory);
                }
                parent = directory;
            }
            pos = next + 1;
        }
        lastArchive_ = archive;
        lastDirKey_.assign(dirKey);
        lastDir_ = parent;
    }

    uint32_t hash = HashKey(lowered);
    Entry *entry = entries_->Find(lowered, hash);
    if (!entry) {
        entry = NewEntry(path, archive, parent, data.isDirectory);
        entries_->Insert(entry, hash);
    } else {
        AdoptMountPoint(parent, entry);
        if (entry->archive != archive) {
            // The record describes this archive's data: the entry passes to
            // it whole, so that no read mixes one archive's offsets with
            // another's file.
            RetainArchive(archive);
            ReleaseArchive(entry->archive);
            entry->archive = archive;
        }
    }
    entry->data = data;
    return AddOutcome::Added;
}

Status ArchiveIndex::AddRecord(Archive *archive, std::string_view name, const EntryData &data) {
    // The mount point of a started mount never changes, so it is read
    // without the lock.
    std::string fullPath = ConcatPath(archive->mountPoint, name);
    if (data.isDirectory && ConcatPath("", name) == "/") return Status::Ok();
    std::lock_guard<std::mutex> lock(mutex_);
    AddOutcome outcome = AddEntryLocked(archive, fullPath, data);
    if (outcome == AddOutcome::BadName) return MakeError("bad entry name \"" + std::string(name) + "\"");
    return StatusOf(outcome);
}

void ArchiveIndex::AdoptMountPoint(Entry *parent, Entry *entry) {
    // Another archive's mount point lies where this archive has a
    // directory: list it there, under its last component.
    if (entry->parent || entry == parent) return;
    LinkChild(parent, entry);
}

void ArchiveIndex::FinishMount(Archive *archive) {
    std::lock_guard<std::mutex> lock(mutex_);
    ReleaseMountHold(archive);
}

void ArchiveIndex::AbortMount(Archive *archive) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (archive->mounted) RemoveArchiveLocked(archive);
    ReleaseMountHold(archive);
    CloseRetired(lock);
}

void ArchiveIndex::ReleaseMountHold(Archive *archive) {
    if (!archive->mounting) return;
    archive->mounting = false;
    mountEnded_.notify_all();
    ReleaseArchive(archive);
}

void ArchiveIndex::CloseRetired(std::unique_lock<std::mutex> &lock) {
    std::vector<ArchiveFileRef> files;
    files.swap(retired_);
    lock.unlock();
    files.clear();
}

int ArchiveIndex::Unmount(std::string_view name) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::vector<Archive *> matched;
    for (Archive *archive : archiveOrder_) {
        // A mount still in progress is its mounting thread's to end.
        if (!archive->mounting && GlobMatchNoCase(archive->mountPoint, name)) matched.push_back(archive);
    }
    for (Archive *archive : matched) RemoveArchiveLocked(archive);
    CloseRetired(lock);
    return static_cast<int>(matched.size());
}

void ArchiveIndex::RemoveArchiveLocked(Archive *archive) {
    lastDir_ = nullptr;
    lastArchive_ = nullptr;

    // Deepest first, so that a directory is judged after its children went.
    std::vector<std::pair<size_t, Entry *>> owned;
    entries_->ForEach([&](Entry *entry) {
        if (entry->archive == archive) owned.emplace_back(Depth(entry->Path()), entry);
    });
    std::sort(owned.begin(), owned.end(),
              [](const auto &a, const auto &b) { return a.first > b.first; });
    for (auto &[depth, entry] : owned) {
        if (entry->firstChild) {
            // Another archive still has entries below: the directory stays
            // and passes to that archive.
            Archive *heir = entry->firstChild->archive;
            RetainArchive(heir);
            entry->archive = heir;
            ReleaseArchive(archive);
            continue;
        }
        entries_->Erase(entry);
        UnlinkChild(entry);
        ReleaseLocked(entry);
    }

    archive->mounted = false;
    // Entry channels still open keep the file; the mount lets go of it now,
    // whatever path objects still name its entries.
    if (archive->file) retired_.push_back(std::move(archive->file));
    archives_.erase(archive->key);
    archiveOrder_.erase(std::remove(archiveOrder_.begin(), archiveOrder_.end(), archive),
                        archiveOrder_.end());
    archiveCount_.store(archiveOrder_.size(), std::memory_order_release);
    ReleaseArchive(archive);
}

Entry *ArchiveIndex::Acquire(std::string_view canonicalPath) {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry *entry = entries_->Find(canonicalPath);
    if (!entry || entry->archive->mounting) return nullptr;
    entry->refCount++;
    return entry;
}

bool ArchiveIndex::BelowMountPoint(std::string_view canonicalPath) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Archive *archive : archiveOrder_) {
        const std::string &mountPoint = archive->mountPoint;
        if (!archive->mounting && canonicalPath.size() > mountPoint.size() &&
            canonicalPath.compare(0, mountPoint.size(), mountPoint) == 0 &&
            canonicalPath[mountPoint.size()] == '/') {
            return true;
        }
    }
    return false;
}

void ArchiveIndex::Retain(Entry *entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entry->refCount++;
}

void ArchiveIndex::Release(Entry *entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    ReleaseLocked(entry);
}

void ArchiveIndex::ReleaseLocked(Entry *entry) {
    // Iterative: freeing an entry releases its parent, which may go too.
    while (entry && --entry->refCount == 0) {
        Entry *parent = entry->parent;
        ReleaseArchive(entry->archive);
        Entry::Free(entry);
        entry = parent;
    }
}

void ArchiveIndex::RetainArchive(Archive *archive) { archive->refCount++; }

void ArchiveIndex::ReleaseArchive(Archive *archive) {
    if (--archive->refCount == 0) delete archive;
}

bool ArchiveIndex::IsLive(const Entry *entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    return entry->archive->mounted;
}

bool ArchiveIndex::Snapshot(const Entry *entry, EntryView *view) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Archive *archive = entry->archive;
    if (!archive->mounted) return false;
    view->data = entry->data;
    view->name.assign(entry->Name());
    view->archivePath = archive->archivePath;
    view->mountPoint = archive->mountPoint;
    view->file = archive->file;
    return true;
}

std::string ArchiveIndex::FullPath(const Entry *entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    return FullPathLocked(entry);
}

std::string ArchiveIndex::FullPathLocked(const Entry *entry) const {
    std::vector<const Entry *> chain;
    for (const Entry *e = entry; e; e = e->parent) chain.push_back(e);
    std::string path(chain.back()->Name());
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
        if (path.empty() || path.back() != '/') path += '/';
        path += (*it)->Name();
    }
    return path;
}

bool ArchiveIndex::ListChildren(const Entry *entry, std::vector<ChildInfo> *children) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!entry->archive->mounted) return false;
    children->clear();
    for (const Entry *child = entry->firstChild; child; child = child->nextSibling) {
        if (child->archive->mounting) continue;
        children->push_back({std::string(child->Name()), child->data.isDirectory});
    }
    return true;
}

std::vector<MountInfo> ArchiveIndex::Mounts() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<MountInfo> mounts;
    for (const Archive *archive : archiveOrder_) {
        if (!archive->mounting) mounts.push_back({archive->archivePath, archive->mountPoint});
    }
    return mounts;
}

size_t ArchiveIndex::EntryCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_->size();
}

}  // namespace bootnest::archivefs
