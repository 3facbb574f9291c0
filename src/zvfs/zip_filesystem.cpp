// zip_filesystem.cpp -- the "zvfs" Tcl file system: ZIP attributes and entry
// channels over stored and deflated members.
#include "zvfs/zip_filesystem.h"

#include "archivefs/entry_channel.h"
#include "common/args.h"
#include "zvfs/zip_directory.h"

namespace bootnest::zvfs {

namespace {

using archivefs::EntryView;

// Deflated members read the archive in blocks of this size.
constexpr size_t kInputBufferSize = 8192;

const char *const attributeNames[] = {"-archive", "-compressedsize", "-crc", "-mount",
                                      "-offset", "-uncompressedsize", nullptr};
constexpr int kCrcAttribute = 2;
constexpr int kAttributeCount = 6;

Tcl_Obj *AttributeValue(int index, const EntryView &view) {
    if (index < 0 || index >= kAttributeCount) return nullptr;
    // Scripts see CRCs as signed 32-bit integers.
    if (index == kCrcAttribute) return Tcl_NewIntObj(static_cast<int32_t>(view.data.crc));
    return archivefs::CommonAttributeValue(attributeNames[index], view);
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
    member.method = static_cast<uint16_t>(view.data.method);
    member.encrypted = view.data.encrypted;
    member.compressedSize = view.data.compressedSize;
    member.uncompressedSize = view.data.uncompressedSize;
    archivefs::ArchiveStreamSource source(view.file);
    Result<MemberData> data = LocateMemberData(source, member);
    if (!data) return data.error();
    layout.method = data->method == kMethodStored ? archivefs::Method::Stored : archivefs::Method::Deflate;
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

const archivefs::FilesystemSpec zipSpec = {
    "zvfs", "zip", attributeNames, AttributeValue, OpenEntry, /*mountBitWantsDirectory=*/false,
};

}  // namespace

archivefs::ArchiveFilesystem &ZipFilesystem() {
    static archivefs::ArchiveFilesystem filesystem = archivefs::FilesystemCallbacks<ZipFilesystem>::Make(zipSpec);
    return filesystem;
}

}  // namespace bootnest::zvfs
