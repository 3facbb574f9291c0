// zip_filesystem.cpp -- the "zvfs" Tcl file system: ZIP attributes and entry
// channels over stored and deflated members.
#include "zvfs/zip_filesystem.h"

#include <cstring>
#include <memory>

#include "archivefs/entry_channel.h"
#include "common/args.h"
#include "zvfs/zip_directory.h"
#include "zvfs/zip_walker.h"

namespace bootnest::zvfs {

namespace {

using archivefs::EntryView;

// Deflated members read the archive in blocks of this size.
constexpr size_t kInputBufferSize = 8192;

const char *const kAttributeNames[] = {"-archive", "-compressedsize", "-crc", "-mount",
                                      "-offset", "-uncompressedsize", nullptr};

Tcl_Obj *AttributeValue(const char *name, const EntryView &view) {
    // Scripts see CRCs as signed 32-bit integers.
    if (std::strcmp(name, "-crc") == 0) return Tcl_NewIntObj(static_cast<int32_t>(view.data.crc));
    return archivefs::CommonAttributeValue(name, view);
}

std::unique_ptr<archivefs::RecordWalker> NewWalker(Tcl_Interp *, Tcl_Obj *const *) {
    return std::make_unique<ZipRecordWalker>();
}

archivefs::EntryChannelType &ChannelType() {
    static archivefs::EntryChannelType type("zvfs", nullptr);
    return type;
}

// Finds a file member's data through its local header. Directories, implied
// ones included, have no data of their own: they open as empty channels.
Result<archivefs::EntryLayout> LayoutOf(const EntryView &view) {
    archivefs::EntryLayout layout;
    layout.inputBufferSize = kInputBufferSize;
    if (view.data.isDirectory) return layout;

    MemberInfo member;
    member.localHeaderOffset = view.data.dataOffset;
    member.method = view.data.formatMethod;
    member.encrypted = view.data.encrypted;
    member.compressedSize = view.data.compressedSize;
    member.uncompressedSize = view.data.uncompressedSize;
    archivefs::ArchiveStreamSource source(view.file);
    Result<MemberData> data = LocateMemberData(source, member);
    if (!data) return data.error();
    layout.method = MethodOfCode(data->method);
    layout.dataOffset = data->dataOffset;
    layout.uncompressedSize = data->uncompressedSize;
    layout.storedSize = data->compressedSize;
    return layout;
}

Tcl_Channel OpenEntry(Tcl_Interp *interp, const archivefs::Entry *, const EntryView &view) {
    Result<archivefs::EntryLayout> layout = LayoutOf(view);
    if (!layout) {
        SetError(interp, layout.message());
        return nullptr;
    }
    return ChannelType().Create(interp, view.file, *layout, nullptr);
}

const archivefs::FilesystemSpec kZipSpec = {
    "zvfs", "zip", "zipFile", /*mountOptions=*/nullptr, NewWalker, /*repeatMountNamesMountPoint=*/false,
    kAttributeNames, AttributeValue, OpenEntry, /*mountBitWantsDirectory=*/false,
};

}  // namespace

archivefs::ArchiveFilesystem &ZipFilesystem() {
    static archivefs::ArchiveFilesystem filesystem = archivefs::FilesystemCallbacks<ZipFilesystem>::Make(kZipSpec);
    return filesystem;
}

}  // namespace bootnest::zvfs
