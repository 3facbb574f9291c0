// archive_filesystem.h -- a read-only Tcl virtual file system over an
// ArchiveIndex, shared by the CRAP and ZIP file systems.
//
// Each file system supplies what differs (its names, its attributes, how an
// entry is opened, its record walker) in a FilesystemSpec; the mount
// sequence, the mount and unmount commands, the path claims, stat, access,
// glob, volumes, attributes and cd are the same for both.
#pragma once

#include <tcl.h>

#include <memory>
#include <mutex>
#include <string>

#include "archivefs/archive_index.h"
#include "archivefs/record_walker.h"
#include "archivefs/load_library.h"

namespace bootnest::archivefs {

struct FilesystemSpec {
    const char *typeName;              // the file system's and its package's name ("crapvfs")
    const char *pathType;              // what "file system" reports as its type
    const char *archiveWord;           // the archive argument in the mount usage ("crapFile")
    // The mount command's options ("-infoarray"): static, null-terminated;
    // null when the command takes none.
    const char *const *mountOptions;
    // A walker for one mount. optionValues holds the value of each mount
    // option by its index in mountOptions, null where not given (the whole
    // array is null when the mount comes with no options). interp is the
    // mounting interpreter, for a walker that reports into it.
    std::unique_ptr<RecordWalker> (*newWalker)(Tcl_Interp *interp, Tcl_Obj *const *optionValues);
    // Whether a repeated mount of the same archive at the same place has the
    // mount point as its result (else an empty result).
    bool repeatMountNamesMountPoint;
    const char *const *attributeNames; // static, null-terminated
    // The value of the attribute of that name (one of attributeNames) of a
    // live entry, or null when there is none.
    Tcl_Obj *(*attributeValue)(const char *name, const EntryView &view);
    // Opens a live entry as a read-only channel, or returns null (with a
    // message in interp, when given and when there is one).
    Tcl_Channel (*openChannel)(Tcl_Interp *interp, const Entry *entry, const EntryView &view);
    // Whether the mount bit in a glob type filter also rejects non-directories.
    bool mountBitWantsDirectory;
};

// The attributes every archive file system gives, by name: "-archive",
// "-compressedsize", "-mount", "-offset" (EntryData's dataOffset) and
// "-uncompressedsize". Null for any other name.
Tcl_Obj *CommonAttributeValue(const char *name, const EntryView &view);

class ArchiveFilesystem {
public:
    ArchiveFilesystem(const FilesystemSpec &spec, const Tcl_Filesystem &tclFilesystem)
        : spec_(spec), tclFilesystem_(tclFilesystem) {}
    ArchiveFilesystem(const ArchiveFilesystem &) = delete;
    ArchiveFilesystem &operator=(const ArchiveFilesystem &) = delete;

    ArchiveIndex &index() { return index_; }
    const FilesystemSpec &spec() const { return spec_; }
    const Tcl_Filesystem *tclFilesystem() const { return &tclFilesystem_; }

    // Registers the file system with Tcl the first time; returns whether this
    // call did it.
    bool RegisterOnce();
    // The package's initialisation in an interpreter: registers the file
    // system once per process, provides the package (typeName) version 1.0
    // and, in an interpreter that is not safe, creates its mount and unmount
    // commands (typeName::mount, typeName::unmount; mount_commands.cpp).
    void InitInterp(Tcl_Interp *interp);
    // Tells Tcl that cached path claims may no longer hold.
    void MountsChanged() { Tcl_FSMountsChanged(&tclFilesystem_); }

    // The canonical form of a path: absolute paths as they are, relative ones
    // against Tcl's current directory.
    static std::string Canonical(const char *path);

    // Mounts the archive file at mountPoint, both as the caller wrote them:
    // registers the file system, refuses a volume root, opens the file once
    // for the life of the mount (OpenArchiveFile: it may lie in another
    // mounted file system), has the format's walker read the end record,
    // starts the mount, walks the records into the index and ends the mount.
    // optionValues goes to the format's newWalker. The result is mountPoint as
    // given (after a repeated mount, only when the format asks for it). On failure
    // the message is the result and nothing stays mounted.
    int Mount(Tcl_Interp *interp, const char *file, const char *mountPoint,
              Tcl_Obj *const *optionValues = nullptr);
    // Removes every archive whose mount point, taken as a glob pattern with
    // case ignored, matches name. With no match, appends name and " is not
    // a <typeName> mount" to interp's result (when given) and fails.
    int Unmount(Tcl_Interp *interp, const char *name);
    // The canonical path of every mounted archive, in mount order: a new list.
    Tcl_Obj *ArchivePaths();
    // The canonical mount point of the first mount of file (a path
    // canonicalised for the comparison); false when it is not mounted.
    bool FindMountPoint(const char *file, std::string *mountPoint);

    // The callbacks behind tclFilesystem().
    int PathInFilesystem(Tcl_Obj *pathPtr, ClientData *clientDataPtr);
    ClientData DupInternalRep(ClientData clientData);
    void FreeInternalRep(ClientData clientData);
    Tcl_Obj *InternalToNormalized(ClientData clientData);
    ClientData CreateInternalRep(Tcl_Obj *pathPtr);
    Tcl_Obj *FilesystemPathType(Tcl_Obj *pathPtr);
    Tcl_Obj *FilesystemSeparator(Tcl_Obj *pathPtr);
    int Stat(Tcl_Obj *pathPtr, Tcl_StatBuf *buf);
    int Access(Tcl_Obj *pathPtr, int mode);
    Tcl_Channel OpenFileChannel(Tcl_Interp *interp, Tcl_Obj *pathPtr, int mode, int permissions);
    int MatchInDirectory(Tcl_Interp *interp, Tcl_Obj *result, Tcl_Obj *pathPtr,
                         const char *pattern, Tcl_GlobTypeData *types);
    Tcl_Obj *ListVolumes();
    const char *const *FileAttrStrings(Tcl_Obj *pathPtr, Tcl_Obj **objPtrRef);
    int FileAttrsGet(Tcl_Interp *interp, int index, Tcl_Obj *pathPtr, Tcl_Obj **objPtrRef);
    int FileAttrsSet(Tcl_Interp *interp, int index, Tcl_Obj *pathPtr, Tcl_Obj *objPtr);
    int Chdir(Tcl_Obj *pathPtr);
    // Deleting, creating, renaming or copying: always fails with EROFS
    // ("read-only file system"). Tcl takes a file system that offers no
    // such operation for one that found nothing to delete (`file delete`
    // would report success) or nothing to create ("no such file or
    // directory").
    static int RefuseChange();
    // RefuseChange for the operations that name a path in their error: Tcl
    // is given destination back.
    static int RefuseCopy(Tcl_Obj *destination, Tcl_Obj **errorPtr);

private:
    // Whether mountPoint may take a mount: a volume root ("/", "C:/") may
    // not, since a mount there could never be taken out again and would hide
    // every native file. Otherwise leaves "cannot mount at a volume root" in
    // interp (when given) and returns false.
    static bool CheckMountPoint(Tcl_Interp *interp, const char *mountPoint);
    // Starts a mount of the archive file at mountPoint (both as the caller
    // wrote them), reading through archiveFile for the life of the mount.
    // Returns null with *alreadyMounted set when that pair is mounted
    // already; nothing changes then. Waits while another thread is mounting
    // the same pair.
    Archive *BeginMount(const char *file, const char *mountPoint, ArchiveFileRef archiveFile,
                        bool *alreadyMounted);
    // Ends a started mount whose records were read with outcome walked: a
    // failed mount is taken out again, with walked's message in interp.
    // Either way Tcl hears that the mounts changed. Returns TCL_OK or
    // TCL_ERROR.
    int EndMount(Tcl_Interp *interp, Archive *archive, const Status &walked);
    // The entry a path object caches, when it is live.
    Entry *LiveEntry(Tcl_Obj *pathPtr, EntryView *view);
    // Whether an entry (its last name component and kind) passes glob's
    // -types filter.
    bool PassesTypes(const Tcl_GlobTypeData *types, const std::string &name, bool isDirectory) const;

    const FilesystemSpec &spec_;
    Tcl_Filesystem tclFilesystem_;
    ArchiveIndex index_;
    std::once_flag registerOnce_;
};

// Static trampolines from Tcl's callbacks, which carry no file-system
// pointer, to the one ArchiveFilesystem that Instance() returns.
template <ArchiveFilesystem &(*Instance)()>
struct FilesystemCallbacks {
    static int PathIn(Tcl_Obj *p, ClientData *c) noexcept { return Instance().PathInFilesystem(p, c); }
    static ClientData Dup(ClientData c) noexcept { return Instance().DupInternalRep(c); }
    static void Free(ClientData c) noexcept { Instance().FreeInternalRep(c); }
    static Tcl_Obj *ToNormalized(ClientData c) noexcept { return Instance().InternalToNormalized(c); }
    static ClientData Create(Tcl_Obj *p) noexcept { return Instance().CreateInternalRep(p); }
    static Tcl_Obj *PathType(Tcl_Obj *p) noexcept { return Instance().FilesystemPathType(p); }
    static Tcl_Obj *Separator(Tcl_Obj *p) noexcept { return Instance().FilesystemSeparator(p); }
    static int Stat(Tcl_Obj *p, Tcl_StatBuf *b) noexcept { return Instance().Stat(p, b); }
    static int Access(Tcl_Obj *p, int m) noexcept { return Instance().Access(p, m); }
    static Tcl_Channel Open(Tcl_Interp *i, Tcl_Obj *p, int m, int perm) noexcept {
        return Instance().OpenFileChannel(i, p, m, perm);
    }
    static int Match(Tcl_Interp *i, Tcl_Obj *r, Tcl_Obj *p, const char *pat, Tcl_GlobTypeData *t) noexcept {
        return Instance().MatchInDirectory(i, r, p, pat, t);
    }
    static Tcl_Obj *Volumes() noexcept { return Instance().ListVolumes(); }
    static const char *const *AttrStrings(Tcl_Obj *p, Tcl_Obj **o) noexcept {
        return Instance().FileAttrStrings(p, o);
    }
    static int AttrsGet(Tcl_Interp *i, int n, Tcl_Obj *p, Tcl_Obj **o) noexcept {
        return Instance().FileAttrsGet(i, n, p, o);
    }
    static int AttrsSet(Tcl_Interp *i, int n, Tcl_Obj *p, Tcl_Obj *o) noexcept {
        return Instance().FileAttrsSet(i, n, p, o);
    }
    static int Chdir(Tcl_Obj *p) noexcept { return Instance().Chdir(p); }
    static int DeleteFile(Tcl_Obj *) noexcept { return ArchiveFilesystem::RefuseChange(); }
    static int RemoveDirectory(Tcl_Obj *p, int, Tcl_Obj **errorPtr) noexcept {
        return ArchiveFilesystem::RefuseCopy(p, errorPtr);
    }
    static int CreateDirectory(Tcl_Obj *) noexcept { return ArchiveFilesystem::RefuseChange(); }
    static int RenameFile(Tcl_Obj *, Tcl_Obj *) noexcept { return ArchiveFilesystem::RefuseChange(); }
    static int CopyFile(Tcl_Obj *, Tcl_Obj *) noexcept { return ArchiveFilesystem::RefuseChange(); }
    static int CopyDirectory(Tcl_Obj *, Tcl_Obj *destination, Tcl_Obj **errorPtr) noexcept {
        return ArchiveFilesystem::RefuseCopy(destination, errorPtr);
    }

    // The one file system that Instance() gives back is made by
    //   static ArchiveFilesystem fs = FilesystemCallbacks<Instance>::Make(spec);
    static ArchiveFilesystem Make(const FilesystemSpec &spec) {
        return ArchiveFilesystem(spec, Build(spec.typeName));
    }

    // The Tcl_Filesystem record: every slot not named stays empty, so archive
    // paths cannot be linked, and lstat gives what stat gives; deleting,
    // creating, renaming and copying fail outright ("read-only file
    // system"). Libraries are loaded through memory (load_library.h).
    static Tcl_Filesystem Build(const char *typeName) {
        Tcl_Filesystem fs{};
        fs.typeName = typeName;
        fs.structureLength = sizeof(Tcl_Filesystem);
        fs.version = TCL_FILESYSTEM_VERSION_1;
        fs.pathInFilesystemProc = PathIn;
        fs.dupInternalRepProc = Dup;
        fs.freeInternalRepProc = Free;
        fs.internalToNormalizedProc = ToNormalized;
        fs.createInternalRepProc = Create;
        fs.filesystemPathTypeProc = PathType;
        fs.filesystemSeparatorProc = Separator;
        fs.statProc = Stat;
        fs.accessProc = Access;
        fs.openFileChannelProc = Open;
        fs.matchInDirectoryProc = Match;
        fs.listVolumesProc = Volumes;
        fs.fileAttrStringsProc = AttrStrings;
        fs.fileAttrsGetProc = AttrsGet;
        fs.fileAttrsSetProc = AttrsSet;
        fs.chdirProc = Chdir;
        fs.deleteFileProc = DeleteFile;
        fs.removeDirectoryProc = RemoveDirectory;
        fs.createDirectoryProc = CreateDirectory;
        fs.renameFileProc = RenameFile;
        fs.copyFileProc = CopyFile;
        fs.copyDirectoryProc = CopyDirectory;
        // Tcl calls this slot with the flags argument of Tcl_FSLoadFileProc2.
        fs.loadFileProc = reinterpret_cast<Tcl_FSLoadFileProc *>(
            reinterpret_cast<void (*)()>(LoadFromArchive));
        return fs;
    }
};

}  // namespace bootnest::archivefs
