// archive_filesystem.cpp -- a read-only Tcl virtual file system over an
// ArchiveIndex, shared by the CRAP and ZIP file systems.
#include "archivefs/archive_filesystem.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "archivefs/glob.h"
#include "archivefs/path.h"
#include "common/tcl_handles.h"

namespace bootnest::archivefs {

namespace {

constexpr int kDirectoryMode = 040555;
constexpr int kFileMode = 0100555;
constexpr int kWriteOrExecute = 2 | 1;

Tcl_Obj *NewString(const std::string &text) {
    return Tcl_NewStringObj(text.data(), static_cast<int>(text.size()));
}

}  // namespace

Tcl_Obj *CommonAttributeValue(const char *name, const EntryView &view) {
    std::string_view attribute(name);
    if (attribute == "-archive") return NewString(view.archivePath);
    if (attribute == "-compressedsize") return Tcl_NewWideIntObj(view.data.compressedSize);
    if (attribute == "-mount") return NewString(view.mountPoint);
    if (attribute == "-offset") return Tcl_NewWideIntObj(view.data.dataOffset);
    if (attribute == "-uncompressedsize") return Tcl_NewWideIntObj(view.data.uncompressedSize);
    return nullptr;
}

bool ArchiveFilesystem::RegisterOnce() {
    bool didIt = false;
    std::call_once(registerOnce_, [&] {
        Tcl_FSRegister(nullptr, &tclFilesystem_);
        didIt = true;
    });
    return didIt;
}

std::string ArchiveFilesystem::Canonical(const char *path) {
    if (IsAbsolutePath(path)) return CanonicalPath(path, "");
    ObjRef cwd = ObjRef::Adopt(Tcl_FSGetCwd(nullptr));  // comes with a reference for us
    return CanonicalPath(path, cwd ? Tcl_GetString(cwd.get()) : "");
}

int ArchiveFilesystem::PathInFilesystem(Tcl_Obj *pathPtr, ClientData *clientDataPtr) {
    // Every path of a program that mounts nothing passes here first.
    if (index_.Empty()) return -1;
    std::string canonical = Canonical(Tcl_GetString(pathPtr));
    Entry *entry = index_.Acquire(canonical);
    // A name below a mount point that no entry has is claimed all the same
    // (with no entry behind it): creating it must fail as on any read-only
    // file system, not fall through to the native file system.
    if (!entry && !index_.BelowMountPoint(canonical)) return -1;
    *clientDataPtr = entry;
    return TCL_OK;
}

ClientData ArchiveFilesystem::CreateInternalRep(Tcl_Obj *pathPtr) {
    return index_.Acquire(Canonical(Tcl_GetString(pathPtr)));
}

ClientData ArchiveFilesystem::DupInternalRep(ClientData clientData) {
    if (clientData) index_.Retain(static_cast<Entry *>(clientData));
    return clientData;
}

void ArchiveFilesystem::FreeInternalRep(ClientData clientData) {
    if (clientData) index_.Release(static_cast<Entry *>(clientData));
}

Tcl_Obj *ArchiveFilesystem::InternalToNormalized(ClientData clientData) {
    if (!clientData) return nullptr;
    return NewString(index_.FullPath(static_cast<Entry *>(clientData)));
}

Tcl_Obj *ArchiveFilesystem::FilesystemPathType(Tcl_Obj *) {
    return Tcl_NewStringObj(spec_.pathType, -1);
}

Tcl_Obj *ArchiveFilesystem::FilesystemSeparator(Tcl_Obj *) { return Tcl_NewStringObj("/", 1); }

Entry *ArchiveFilesystem::LiveEntry(Tcl_Obj *pathPtr, EntryView *view) {
    auto *entry = static_cast<Entry *>(Tcl_FSGetInternalRep(pathPtr, &tclFilesystem_));
    if (!entry || !index_.Snapshot(entry, view)) return nullptr;
    return entry;
}

int ArchiveFilesystem::Stat(Tcl_Obj *pathPtr, Tcl_StatBuf *buf) {
    EntryView view;
    if (!LiveEntry(pathPtr, &view)) {
        Tcl_SetErrno(ENOENT);
        return -1;
    }
    std::memset(buf, 0, sizeof *buf);
    buf->st_mode = view.data.isDirectory ? kDirectoryMode : kFileMode;
    buf->st_size = view.data.uncompressedSize;
    buf->st_atime = view.data.mtime;
    buf->st_mtime = view.data.mtime;
    buf->st_ctime = view.data.mtime;
    return 0;
}

int ArchiveFilesystem::Access(Tcl_Obj *pathPtr, int mode) {
    EntryView view;
    if (!LiveEntry(pathPtr, &view)) {
        Tcl_SetErrno(ENOENT);
        return -1;
    }
    if (mode & kWriteOrExecute) {
        Tcl_SetErrno(mode & 2 ? EROFS : EACCES);
        return -1;
    }
    return 0;
}

Tcl_Channel ArchiveFilesystem::OpenFileChannel(Tcl_Interp *interp, Tcl_Obj *pathPtr, int mode, int) {
    // Any mode that could write or create is refused, whether or not the
    // entry exists.
    const bool writes = (mode & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0;
    EntryView view;
    Entry *entry = writes ? nullptr : LiveEntry(pathPtr, &view);
    if (!entry) {
        Tcl_SetErrno(writes ? EROFS : ENOENT);
        if (interp) {
            Tcl_SetObjResult(interp, Tcl_ObjPrintf("couldn't open \"%s\": %s", Tcl_GetString(pathPtr),
                                                   Tcl_PosixError(interp)));
        }
        return nullptr;
    }
    return spec_.openChannel(interp, entry, view);
}

bool ArchiveFilesystem::PassesTypes(const Tcl_GlobTypeData *types, const std::string &name,
                                    bool isDirectory) const {
    if (!types) return true;
    // Several type letters mean any of them; entries are only ever files
    // and directories.
    int kinds = types->type & ~TCL_GLOB_TYPE_MOUNT;
    if (spec_.mountBitWantsDirectory && (types->type & TCL_GLOB_TYPE_MOUNT)) kinds |= TCL_GLOB_TYPE_DIR;
    if (kinds) {
        bool matches = isDirectory ? (kinds & TCL_GLOB_TYPE_DIR) : (kinds & TCL_GLOB_TYPE_FILE);
        if (!matches) return false;
    }
    // Every permission asked for must hold. Entries are readable and
    // executable (mode 0555) and can never be written.
    if (types->perm & TCL_GLOB_PERM_W) return false;
    if ((types->perm & TCL_GLOB_PERM_HIDDEN) && (name.empty() || name[0] != '.')) return false;
    return true;
}

int ArchiveFilesystem::MatchInDirectory(Tcl_Interp *interp, Tcl_Obj *result, Tcl_Obj *pathPtr,
                                        const char *pattern, Tcl_GlobTypeData *types) {
    if (types && (types->type & TCL_GLOB_TYPE_MOUNT)) {
        // Tcl lists a directory of some file system and asks for the mount
        // points that lie in it. Only those directly in it: a "*" would
        // also match a deeper one, which Tcl would then list as if it were
        // a name in the directory.
        std::string directory = Canonical(Tcl_GetString(pathPtr)) + "/";
        std::string wanted = directory + (pattern ? pattern : "");
        for (const MountInfo &mount : index_.Mounts()) {
            if (GlobMatchNoCase(wanted, mount.mountPoint) &&
                mount.mountPoint.find('/', directory.size()) == std::string::npos) {
                Tcl_ListObjAppendElement(nullptr, result, NewString(mount.mountPoint));
            }
        }
        return TCL_OK;
    }
    // A name below a mount point with no entry: nothing to list.
    if (!Tcl_FSGetInternalRep(pathPtr, &tclFilesystem_)) return TCL_OK;
    EntryView view;
    Entry *entry = LiveEntry(pathPtr, &view);
    if (!entry) {
        if (interp) Tcl_SetObjResult(interp, Tcl_NewStringObj("stale file handle", -1));
        return TCL_ERROR;
    }
    if (!pattern) {
        std::string name(LastComponent(view.name));
        if (PassesTypes(types, name, view.data.isDirectory)) Tcl_ListObjAppendElement(nullptr, result, pathPtr);
        return TCL_OK;
    }
    std::vector<ChildInfo> children;
    if (!index_.ListChildren(entry, &children)) return TCL_OK;
    for (const ChildInfo &child : children) {
        if (!PassesTypes(types, child.name, child.isDirectory) || !GlobMatchNoCase(pattern, child.name)) continue;
        ObjRef name(NewString(GlobJoinName(child.name)));
        Tcl_Obj *nameObj = name.get();
        Tcl_Obj *joined = Tcl_FSJoinToPath(pathPtr, 1, &nameObj);
        Tcl_ListObjAppendElement(nullptr, result, joined);
    }
    return TCL_OK;
}

Tcl_Obj *ArchiveFilesystem::ListVolumes() {
    Tcl_Obj *volumes = Tcl_NewListObj(0, nullptr);
    for (const MountInfo &mount : index_.Mounts()) {
        Tcl_ListObjAppendElement(nullptr, volumes, NewString(mount.mountPoint));
    }
    Tcl_IncrRefCount(volumes);  // Tcl releases the list of volumes it is given
    return volumes;
}

const char *const *ArchiveFilesystem::FileAttrStrings(Tcl_Obj *, Tcl_Obj **) {
    return spec_.attributeNames;
}

int ArchiveFilesystem::FileAttrsGet(Tcl_Interp *, int index, Tcl_Obj *pathPtr, Tcl_Obj **objPtrRef) {
    EntryView view;
    if (!LiveEntry(pathPtr, &view)) return TCL_ERROR;
    int count = 0;
    while (spec_.attributeNames[count]) ++count;
    if (index < 0 || index >= count) return TCL_ERROR;
    Tcl_Obj *value = spec_.attributeValue(spec_.attributeNames[index], view);
    if (!value) return TCL_ERROR;
    *objPtrRef = value;
    return TCL_OK;
}

int ArchiveFilesystem::FileAttrsSet(Tcl_Interp *, int, Tcl_Obj *, Tcl_Obj *) { return TCL_ERROR; }

int ArchiveFilesystem::RefuseCopy(Tcl_Obj *destination, Tcl_Obj **errorPtr) {
    // Tcl names the path it is given back in its message, and releases it.
    Tcl_IncrRefCount(destination);
    *errorPtr = destination;
    return RefuseChange();
}

int ArchiveFilesystem::RefuseChange() {
    Tcl_SetErrno(EROFS);
    return -1;
}

int ArchiveFilesystem::Chdir(Tcl_Obj *pathPtr) {
    // Tcl keeps the new directory in its normalized form. On Windows, Tcl
    // takes a path for absolute only when it begins with a volume as listed,
    // and mount points are listed in their canonical form: "/Mount/x" is
    // relative to the current drive there and normalizes to "C:/Mount/x",
    // which is not below the mount. Refused, rather than leaving the
    // directory silently where it was.
    Tcl_Obj *normalized = Tcl_FSGetNormalizedPath(nullptr, pathPtr);
    if (!normalized) return -1;
    ObjRef kept(Tcl_DuplicateObj(normalized));
    if (Tcl_FSGetFileSystemForPath(kept.get()) != &tclFilesystem_) {
        Tcl_SetErrno(ENOENT);
        return -1;
    }
    EntryView view;
    return LiveEntry(pathPtr, &view) && view.data.isDirectory ? 0 : -1;
}

}  // namespace bootnest::archivefs
