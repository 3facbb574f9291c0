// zip_mount.cpp -- mounting ZIP archives: reads the end record and the
// central directory into the zvfs file system's index.
#include "zvfs/zip_mount.h"

#include <ctime>

#include "archivefs/archive_file_open.h"
#include "common/args.h"
#include "platform/platform.h"
#include "zvfs/zip_directory.h"
#include "zvfs/zip_filesystem.h"

namespace bootnest::zvfs {

namespace {

archivefs::EntryData DataOf(const CentralRecord &record, DosClock *clock) {
    archivefs::EntryData data;
    data.isDirectory = record.isDirectory;
    data.method = record.method;
    data.mtime = clock->ToUnix(record.dosDate, record.dosTime);
    data.dataOffset = record.localHeaderOffset;
    data.uncompressedSize = record.uncompressedSize;
    data.compressedSize = record.compressedSize;
    data.encrypted = (record.flags & kFlagEncrypted) != 0;
    data.crc = record.crc;
    return data;
}

// The broken-down local time of the present moment, whose daylight-saving
// flag every converted time takes.
std::tm LocalNow() {
    std::time_t now = std::time(nullptr);
    std::tm fields{};
    // The reentrant form: mounts may run in several threads at once.
    if (!platform::LocalTime(now, &fields)) return std::tm{};
    return fields;
}

}  // namespace

int zipMount(Tcl_Interp *interp, const char *file, const char *mountPoint, bool *mounted) {
    *mounted = false;
    archivefs::ArchiveFilesystem &filesystem = ZipFilesystem();
    filesystem.RegisterOnce();

    if (!archivefs::ArchiveFilesystem::CheckMountPoint(interp, mountPoint)) return TCL_ERROR;
    archivefs::ArchiveFileRef archiveFile = archivefs::OpenArchiveFile(interp, file);
    if (!archiveFile) return TCL_ERROR;
    archivefs::WindowedSource source(*archiveFile);
    Result<ZipEndRecord> end = ReadEndRecord(source);
    if (!end) return SetError(interp, end.message());

    bool alreadyMounted = false;
    archivefs::Archive *archive = filesystem.BeginMount(file, mountPoint, archiveFile, &alreadyMounted);
    if (alreadyMounted) return TCL_OK;

    DosClock clock(LocalNow());
    Status walked = WalkCentralDirectory(source, *end, [&](const CentralRecord &record) {
        return filesystem.index().AddRecord(archive, record.name, DataOf(record, &clock));
    });
    *mounted = walked.ok();
    return filesystem.EndMount(interp, archive, walked);
}

int zipUnmount(Tcl_Interp *interp, const char *name) { return ZipFilesystem().Unmount(interp, name); }

}  // namespace bootnest::zvfs
