// archive_filesystem.cpp -- a read-only Tcl virtual file system over an
// ArchiveIndex, shared by the CRAP and ZIP file systems.
#include "archivefs/archive_filesystem.h"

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
        registered_ = true;
        didIt = true;
    });
    return didIt;
}

void ArchiveFilesystem::InitInterp(Tcl_Interp *interp, const char *package, Tcl_ObjCmdProc *mount,
                                   Tcl_ObjCmdProc *unmount) {
    RegisterOnce();
    Tcl_PkgProvide(interp, package, "1.0");
    if (Tcl_IsSafe(interp)) return;
    for (auto [command, proc] : {std::pair{"::mount", mount}, std::pair{"::unmount", unmount}}) {
        std::string name = std::string(package) + command;
        Tcl_CreateObjCommand(interp, name.c_str(), proc, nullptr, nullptr);
    }
}

bool ArchiveFilesystem::registered() {
    RegisterOnce();
    return registered_;
}

std::string ArchiveFilesystem::Canonical(const char *path) {
    if (IsAbsolutePath(path)) return CanonicalPath(path, "");
    Tcl_Obj *cwd = Tcl_FSGetCwd(nullptr);  // comes with a reference for us
    std::string canonical = CanonicalPath(path, cwd ? Tcl_GetString(cwd) : "");
    if (cwd) Tcl_DecrRefCount(cwd);
    return canonical;
}

bool ArchiveFilesystem::CheckMountPoint(Tcl_Interp *interp, const char *mountPoint) {
    std::string canonical = Canonical(mountPoint);
    bool volumeRoot = canonical.empty() || (canonical.size() == 2 && canonical[1] == ':');
    if (!volumeRoot) return true;
    if (interp) Tcl_SetObjResult(interp, Tcl_NewStringObj("cannot mount at a volume root", -1));
    return false;
}

Archive *ArchiveFilesystem::BeginMount(const char *file, const char *mountPoint, ArchiveFileRef archiveFile,
                                       bool *alreadyMounted) {
    return index_.BeginMount(Canonical(file), Canonical(mountPoint), std::move(archiveFile), alreadyMounted);
}

int ArchiveFilesystem::EndMount(Tcl_Interp *interp, Archive *archive, const Status &walked) {
    if (walked) {
        index_.FinishMount(archive);
    } else {
        index_.AbortMount(archive);
    }
    MountsChanged();
    if (!walked) {
        if (interp) Tcl_SetObjResult(interp, NewString(walked.message()));
        return TCL_ERROR;
    }
    return TCL_OK;
}

int ArchiveFilesystem::Unmount(Tcl_Interp *interp, const char *name) {
    if (index_.Unmount(name) > 0) {
        MountsChanged();
        return TCL_OK;
    }
    if (interp) Tcl_AppendResult(interp, name, " is not a ", spec_.typeName, " mount", nullptr);
    return TCL_ERROR;
}

Tcl_Obj *ArchiveFilesystem::ArchivePaths() {
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (const MountInfo &mount : index_.Mounts()) {
        Tcl_ListObjAppendElement(nullptr, list, NewString(mount.archivePath));
    }
    return list;
}

bool ArchiveFilesystem::FindMountPoint(const char *file, std::string *mountPoint) {
    std::string archivePath = Canonical(file);
    for (const MountInfo &mount : index_.Mounts()) {
        if (mount.archivePath == archivePath) {
            *mountPoint = mount.mountPoint;
            return true;
        }
    }
    return false;
}

int ArchiveFilesystem::PathInFilesystem(Tcl_Obj *pathPtr, ClientData *clientDataPtr) {
    Entry *entry = index_.Acquire(Canonical(Tcl_GetString(pathPtr)));
    if (!entry) return -1;
    *clientDataPtr = entry;
    return TCL_OK;
}

ClientData ArchiveFilesystem::CreateInternalRep(Tcl_Obj *pathPtr) {
    return index_.Acquire(Canonical(Tcl_GetString(pathPtr)));
}

ClientData ArchiveFilesystem::DupInternalRep(ClientData clientData) {
    index_.Retain(static_cast<Entry *>(clientData));
    return clientData;
}

void ArchiveFilesystem::FreeInternalRep(ClientData clientData) {
    index_.Release(static_cast<Entry *>(clientData));
}

Tcl_Obj *ArchiveFilesystem::InternalToNormalized(ClientData clientData) {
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
    if (!LiveEntry(pathPtr, &view)) return -1;
    std::memset(buf, 0, sizeof *buf);
    buf->st_mode = view.data.isDirectory ? kDirectoryMode : kFileMode;
    buf->st_size = view.data.uncompressedSize;
    buf->st_atime = view.data.mtime;
    buf->st_mtime = view.data.mtime;
    buf->st_ctime = view.data.mtime;
    return 0;
}

int ArchiveFilesystem::Access(Tcl_Obj *pathPtr, int mode) {
    if (mode & kWriteOrExecute) return -1;
    EntryView view;
    return LiveEntry(pathPtr, &view) ? 0 : -1;
}

Tcl_Channel ArchiveFilesystem::OpenFileChannel(Tcl_Interp *interp, Tcl_Obj *pathPtr, int, int) {
    EntryView view;
    Entry *entry = LiveEntry(pathPtr, &view);
    if (!entry) return nullptr;
    return spec_.openChannel(interp, entry, view);
}

bool ArchiveFilesystem::PassesTypes(const Tcl_GlobTypeData *types, bool isDirectory) const {
    if (!types) return true;
    if ((types->type & TCL_GLOB_TYPE_FILE) && isDirectory) return false;
    int wantsDirectory = TCL_GLOB_TYPE_DIR | (spec_.mountBitWantsDirectory ? TCL_GLOB_TYPE_MOUNT : 0);
    if ((types->type & wantsDirectory) && !isDirectory) return false;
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
    EntryView view;
    Entry *entry = LiveEntry(pathPtr, &view);
    if (!entry) {
        if (interp) Tcl_SetObjResult(interp, Tcl_NewStringObj("stale file handle", -1));
        return TCL_ERROR;
    }
    if (!pattern) {
        if (PassesTypes(types, view.data.isDirectory)) Tcl_ListObjAppendElement(nullptr, result, pathPtr);
        return TCL_OK;
    }
    std::vector<ChildInfo> children;
    if (!index_.ListChildren(entry, &children)) return TCL_OK;
    for (const ChildInfo &child : children) {
        if (!PassesTypes(types, child.isDirectory) || !GlobMatchNoCase(pattern, child.name)) continue;
        ObjRef name(NewString(child.name));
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
    Tcl_Obj *value = spec_.attributeValue(index, view);
    if (!value) return TCL_ERROR;
    *objPtrRef = value;
    return TCL_OK;
}

int ArchiveFilesystem::FileAttrsSet(Tcl_Interp *, int, Tcl_Obj *, Tcl_Obj *) { return TCL_ERROR; }

int ArchiveFilesystem::RefuseChange() {
    Tcl_SetErrno(EROFS);
    return -1;
}

int ArchiveFilesystem::Chdir(Tcl_Obj *pathPtr) {
    EntryView view;
    return LiveEntry(pathPtr, &view) && view.data.isDirectory ? 0 : -1;
}

}  // namespace bootnest::archivefs
