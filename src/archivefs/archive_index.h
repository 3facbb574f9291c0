// archive_index.h -- the process-wide index of one archive file system.
//
// Each archive file system (CRAP, ZIP) owns one ArchiveIndex: the table of
// mounted archives, keyed by "archive path:mount point", and the table of
// entries, keyed by lowered full path, with the directory tree that links
// them. Entries are reference-counted by the table and by every Tcl path
// object that caches one. One mutex guards the tables, the tree and the
// counts, since Thread interpreters may use mounted paths from several
// threads at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archivefs/archive_file.h"
#include "archivefs/method.h"
#include "common/result.h"

namespace bootnest::archivefs {

// What a directory record gives an entry. Implied directories have all zeros.
// Ordered by size: one is kept per entry.
struct EntryData {
    int64_t dataOffset = 0;         // where the entry's bytes (or local header) begin
    uint64_t uncompressedSize = 0;  // 64-bit: CRAP entries may exceed 4 GiB
    uint64_t compressedSize = 0;
    uint32_t crc = 0;
    int32_t mtime = 0;              // seconds since 1970
    uint16_t formatMethod = 0;      // the method as the format numbers it, for messages
    Method method = Method::Stored;
    bool isDirectory = false;
    bool encrypted = false;
};

struct Archive;
struct Entry;
class EntryTable;

// A copy of what a live entry holds, taken under the lock.
struct EntryView {
    EntryData data;
    std::string name;         // last component, case as stored (a mount point: the whole path)
    std::string archivePath;  // canonical path of the archive file
    std::string mountPoint;   // canonical mount point
    ArchiveFileRef file;      // the archive file, held open by the mount
};

struct ChildInfo {
    std::string name;
    bool isDirectory;
};

struct MountInfo {
    std::string archivePath;
    std::string mountPoint;
};

class ArchiveIndex {
public:
    ArchiveIndex();
    ~ArchiveIndex();
    ArchiveIndex(const ArchiveIndex &) = delete;
    ArchiveIndex &operator=(const ArchiveIndex &) = delete;

    // Starts a mount of the archive at canonical archivePath on the canonical
    // mountPoint; file is the archive, open for the life of the mount.
    // Returns null and sets *alreadyMounted when that pair is mounted
    // already. While another thread is still mounting the same pair, waits
    // for its outcome first: a mount that failed leaves the pair free.
    Archive *BeginMount(std::string archivePath, std::string mountPoint, ArchiveFileRef file,
                        bool *alreadyMounted);

    // Adds one record of the archive. fullPath is the folded absolute path of
    // the entry (ConcatPath of the mount point and the record's name); it must
    // lie strictly below the mount point, else the record is refused with
    // "bad entry name". Directories on the way are implied. An existing entry
    // of the same lowered path is reused: its name, archive and parent stay,
    // its data is replaced. Fails with "archive was unmounted while being
    // mounted" when another thread unmounted the archive meanwhile.
    Status AddEntry(Archive *archive, std::string_view fullPath, const EntryData &data);

    // Adds a record by its name in the archive: AddEntry of ConcatPath(mount
    // point, name). A name that would not lie below the mount point fails
    // with `bad entry name "NAME"`, except that a directory record naming
    // the archive's own root ("/", "./") adds nothing.
    Status AddRecord(Archive *archive, std::string_view name, const EntryData &data);

    // Ends a mount whose records are all added.
    void FinishMount(Archive *archive);
    // Takes a mount that failed part way out again, as Unmount would (also
    // one already finished, as long as its caller still knows the record).
    void AbortMount(Archive *archive);

    // Removes every archive whose canonical mount point, taken as a glob
    // pattern with letter case ignored, matches name. Returns how many went.
    // A directory that another mounted archive still has entries below stays
    // and passes to that archive, so no surviving entry loses its parent.
    int Unmount(std::string_view name);

    // The entry under a canonical path, with one reference added for the
    // caller (a path object), or null. Entries of a mount still in progress
    // are not found (nor listed): a mount appears whole when it completes.
    Entry *Acquire(std::string_view canonicalPath);
    void Retain(Entry *entry);
    void Release(Entry *entry);
    // Whether a canonical path lies below the mount point of a completed
    // mount, whether or not an entry exists there.
    bool BelowMountPoint(std::string_view canonicalPath);

    // Whether no archive is mounted or mounting: then no path is ours, and
    // the file system need not look at it. Takes no lock.
    bool Empty() const { return archiveCount_.load(std::memory_order_acquire) == 0; }

    // Copies what a live entry holds into *view; false when the entry is
    // stale (its archive was unmounted).
    bool Snapshot(const Entry *entry, EntryView *view);
    bool IsLive(const Entry *entry);

    // The entry's full path: a mount point gives its own name, any other entry
    // its parent's full path joined with its name.
    std::string FullPath(const Entry *entry);

    // Lists a live directory's children, in no particular order; false when
    // the entry is stale.
    bool ListChildren(const Entry *entry, std::vector<ChildInfo> *children);

    // Every mounted archive, in table order (completed mounts only).
    std::vector<MountInfo> Mounts();

    // Makes room for count more entries, when a mount knows how many
    // records it brings.
    void Reserve(size_t count);

    // Number of entries in the table (for tests and benchmarks).
    size_t EntryCount();

private:
    // Why AddEntryLocked refused a record.
    enum class AddOutcome { Added, BadName, Unmounted };
    static Status StatusOf(AddOutcome outcome);
    AddOutcome AddEntryLocked(Archive *archive, std::string_view fullPath, const EntryData &data);
    Entry *NewEntry(std::string_view path, Archive *archive, Entry *parent, bool isDirectory);
    void LinkChild(Entry *parent, Entry *child);
    void AdoptMountPoint(Entry *parent, Entry *entry);
    void UnlinkChild(Entry *child);
    void ReleaseLocked(Entry *entry);
    void RetainArchive(Archive *archive);
    void ReleaseArchive(Archive *archive);
    void ReleaseMountHold(Archive *archive);
    void RemoveArchiveLocked(Archive *archive);
    // Closes the files of archives taken out, outside the lock (closing a
    // channel may reach into other file systems).
    void CloseRetired(std::unique_lock<std::mutex> &lock);
    std::string FullPathLocked(const Entry *entry) const;

    std::mutex mutex_;
    std::condition_variable mountEnded_;                   // a mount in progress finished or failed
    std::vector<ArchiveFileRef> retired_;                  // files of archives taken out
    std::unordered_map<std::string, Archive *> archives_;  // "archive:mount" -> archive
    std::unique_ptr<EntryTable> entries_;                  // lowered full path -> entry
    std::vector<Archive *> archiveOrder_;                  // mount order, for listings
    std::atomic<size_t> archiveCount_{0};                  // archiveOrder_'s size, for Empty
    // The directory the previous AddEntry ended in, so that records of one
    // directory do not walk their prefixes again.
    Archive *lastArchive_ = nullptr;
    std::string lastDirKey_;
    Entry *lastDir_ = nullptr;
    std::string loweredScratch_;  // AddEntryLocked's lowered path
};

}  // namespace bootnest::archivefs
