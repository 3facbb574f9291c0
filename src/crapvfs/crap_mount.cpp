// crap_mount.cpp -- mounting and unmounting CRAP archives: reads the end and
// FILE records into the CRAP file system's index.
#include "crapvfs/crap_mount.h"

#include <cstring>
#include <string>

#include "archivefs/archive_file_open.h"
#include "common/args.h"
#include "crapvfs/commands.h"
#include "crapvfs/crap_filesystem.h"
#include "crapvfs/crap_record.h"

namespace bootnest::crapvfs {

namespace {

constexpr char kBootScript[] = "boot.tcl";  // with its zero, the name field's first nine bytes

// Maps the method letter to the index's numbers: 'Z' to 1, 'L' to 2 and any other letter to 0. The
// walk has already rejected negative sizes and mtimes outside 32 bits, so these casts keep the
// values.
archivefs::EntryData DataOf(const WalkedRecord &walked) {
    const FileRecord &record = walked.record;
    archivefs::EntryData data;
    data.isDirectory = false;
    data.method = record.method == 'Z' ? 1 : record.method == 'L' ? 2 : 0;
    data.mtime = static_cast<int32_t>(record.mtime);
    data.dataOffset = walked.dataOffset;
    data.uncompressedSize = static_cast<uint64_t>(record.fileSize);
    data.compressedSize = static_cast<uint64_t>(record.storedSize);
    data.encrypted = record.encrypted;
    return data;
}

// Collects the boot information while the records go by.
class BootInfo {
public:
    BootInfo(Tcl_Interp *interp, Tcl_Obj *arrayName) : interp_(interp), arrayName_(arrayName) {}

    // Returns at once without an array or after the boot script's record. As a result, headers
    // ends with the boot script's record.
    void Record(const WalkedRecord &walked) {
        if (!arrayName_ || done_) return;
        Tcl_Obj *headers = Tcl_NewStringObj("headers", -1);
        Tcl_IncrRefCount(headers);
        // TCL_APPEND_VALUE adds each record's 256 raw bytes to the end of element headers, so the
        // element grows by one record per call.
        Tcl_ObjSetVar2(interp_, arrayName_, headers,
                       Tcl_NewByteArrayObj(walked.raw, static_cast<int>(kRecordSize)), TCL_APPEND_VALUE);
        Tcl_DecrRefCount(headers);
        // Comparing the terminating zero as well matches a name that is exactly boot.tcl, not one
        // that merely begins with it.
        if (std::memcmp(walked.raw + file_field::kName.offset, kBootScript, sizeof kBootScript) == 0) {
            Tcl_Obj *offset = Tcl_NewStringObj("offset", -1);
            Tcl_IncrRefCount(offset);
            Tcl_ObjSetVar2(interp_, arrayName_, offset,
                           Tcl_NewWideIntObj(walked.dataOffset + walked.record.storedSize), 0);
            Tcl_DecrRefCount(offset);
            done_ = true;
        }
    }

private:
    Tcl_Interp *interp_;
    Tcl_Obj *arrayName_;
    bool done_ = false;
};

}  // namespace

int crapMount(Tcl_Interp *interp, const char *file, const char *mountPoint, Tcl_Obj *infoArray) {
    archivefs::ArchiveFilesystem &filesystem = CrapFilesystem();
    // Registers the file system on demand, so a mount works even before the package's init has
    // run.
    if (!filesystem.registered() && Crapvfs_Init(interp) != TCL_OK) {
        return SetError(interp, "failed to initialize crapvfs");
    }

    if (!archivefs::ArchiveFilesystem::CheckMountPoint(interp, mountPoint)) return TCL_ERROR;
    archivefs::ArchiveFileRef archiveFile = archivefs::OpenArchiveFile(interp, file);
    if (!archiveFile) return TCL_ERROR;
    archivefs::WindowedSource source(*archiveFile);

    // The end record is checked here so that a file without one fails before BeginMount is
    // reached. WalkArchive checks it again.
    uint8_t end[kRecordSize];
    int64_t size = source.Size();
    if (size < static_cast<int64_t>(kRecordSize) ||
        source.ReadAt(size - static_cast<int64_t>(kRecordSize), end, kRecordSize) !=
            static_cast<long>(kRecordSize) ||
        !IsEndRecord(end)) {
        return SetError(interp, "bad end of central directory record");
    }

    bool alreadyMounted = false;
    // When this file is already mounted at this mount point, the call succeeds with the mount
    // point as its result and no walk.
    archivefs::Archive *archive = filesystem.BeginMount(file, mountPoint, archiveFile, &alreadyMounted);
    if (alreadyMounted) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(mountPoint, -1));
        return TCL_OK;
    }

    BootInfo bootInfo(interp, infoArray);
    EndRecord endRecord;
    // Each record goes into the index before BootInfo sees it. A failed add returns its status,
    // which stops the walk there.
    Status walked = WalkArchive(source, &endRecord, [&](const WalkedRecord &record) -> Status {
        Status added = filesystem.index().AddRecord(archive, record.record.name, DataOf(record));
        if (added) bootInfo.Record(record);
        return added;
    });
    // The walk's status, failed or not, is handed to EndMount. Any TCL_ERROR from it is passed on
    // with the interpreter result EndMount left.
    if (filesystem.EndMount(interp, archive, walked) != TCL_OK) return TCL_ERROR;
    Tcl_SetObjResult(interp, Tcl_NewStringObj(mountPoint, -1));
    return TCL_OK;
}

// Unmounting goes straight to the shared CRAP file system.
int crapUnmount(Tcl_Interp *interp, const char *name) { return CrapFilesystem().Unmount(interp, name); }

}  // namespace bootnest::crapvfs
