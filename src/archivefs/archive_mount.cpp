// archive_mount.cpp -- the mount sequence every archive file system runs, and
// the mount table as scripts see it: unmounting, listing, finding.
#include "archivefs/archive_filesystem.h"

#include "archivefs/archive_file_open.h"
#include "common/args.h"

namespace bootnest::archivefs {

namespace {

Tcl_Obj *NewString(const std::string &text) {
    return Tcl_NewStringObj(text.data(), static_cast<int>(text.size()));
}

}  // namespace

// The end record is read before BeginMount, so an archive that fails there never enters the index.
// When the same archive is already mounted at the same point, TCL_OK comes back with nothing
// added, and the mount point is the result only when spec_ says so.
int ArchiveFilesystem::Mount(Tcl_Interp *interp, const char *file, const char *mountPoint,
                             Tcl_Obj *const *optionValues) {
    RegisterOnce();
    std::unique_ptr<RecordWalker> walker = spec_.newWalker(interp, optionValues);

    if (!CheckMountPoint(interp, mountPoint)) return TCL_ERROR;
    // Opened once, and read through this handle for the life of the mount.
    ArchiveFileRef archiveFile = OpenArchiveFile(interp, file);
    if (!archiveFile) return TCL_ERROR;
    WindowedSource source(*archiveFile);
    if (Status end = walker->ReadEnd(source); !end) return SetError(interp, end.message());

    bool alreadyMounted = false;
    Archive *archive = BeginMount(file, mountPoint, archiveFile, &alreadyMounted);
    if (alreadyMounted) {
        if (spec_.repeatMountNamesMountPoint) Tcl_SetObjResult(interp, Tcl_NewStringObj(mountPoint, -1));
        return TCL_OK;
    }
    // The count comes from the end record; the index caps what it reserves at it.
    index_.Reserve(walker->ExpectedRecords());
    Status walked = walker->Walk(source, [&](std::string_view name, const EntryData &data) {
        return index_.AddRecord(archive, name, data);
    });
    // From BeginMount until EndMount, the archive's entries exist in the index but are neither
    // found nor listed.
    if (EndMount(interp, archive, walked) != TCL_OK) return TCL_ERROR;
    Tcl_SetObjResult(interp, Tcl_NewStringObj(mountPoint, -1));
    return TCL_OK;
}

bool ArchiveFilesystem::CheckMountPoint(Tcl_Interp *interp, const char *mountPoint) {
    std::string canonical = Canonical(mountPoint);
    // An empty canonical path or a drive such as "C:" (two characters, a colon second) counts as a
    // volume root.
    bool volumeRoot = canonical.empty() || (canonical.size() == 2 && canonical[1] == ':');
    if (!volumeRoot) return true;
    if (interp) Tcl_SetObjResult(interp, Tcl_NewStringObj("cannot mount at a volume root", -1));
    return false;
}

Archive *ArchiveFilesystem::BeginMount(const char *file, const char *mountPoint, ArchiveFileRef archiveFile,
                                       bool *alreadyMounted) {
    return index_.BeginMount(Canonical(file), Canonical(mountPoint), std::move(archiveFile), alreadyMounted);
}

// MountsChanged runs after a failure too, because BeginMount had already put the archive in the
// table and AbortMount took it out again.
int ArchiveFilesystem::EndMount(Tcl_Interp *interp, Archive *archive, const Status &walked) {
    if (walked) {
        index_.FinishMount(archive);
    } else {
        index_.AbortMount(archive);
    }
    MountsChanged();
    if (!walked) return SetError(interp, walked.message());
    return TCL_OK;
}

int ArchiveFilesystem::Unmount(Tcl_Interp *interp, const char *name) {
    // name is a case-blind glob over canonical mount points. A mount still in progress never
    // matches, so it can give the "not a mount" error.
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

// The first completed mount of that canonical archive path, in mount order, gives the answer.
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

}  // namespace bootnest::archivefs
