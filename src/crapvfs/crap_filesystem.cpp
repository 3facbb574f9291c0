// crap_filesystem.cpp -- the "crapvfs" Tcl file system: CRAP attributes and
// entry channels (stored, deflate, LZMA; RC4-encrypted when a password is set).
#include "crapvfs/crap_filesystem.h"

#include <cstring>
#include <memory>
#include <string>

#include "archivefs/entry_channel.h"
#include "crapvfs/crap_walker.h"
#include "crapvfs/info_array.h"
#include "crapvfs/password.h"
#include "crapvfs/rc4.h"

namespace bootnest::crapvfs {

namespace {

using archivefs::EntryView;

// Compressed entries read the archive in blocks of this size.
constexpr size_t kInputBufferSize = 16384;

// RC4 keyed with the password stored when the channel was opened, started
// afresh at the entry's first stored byte.
class Rc4Keystream final : public archivefs::Keystream {
public:
    explicit Rc4Keystream(std::string key) : key_(std::move(key)) { Restart(); }
    // Rerunning the key schedule from key_ returns the keystream to its first byte. The
    // constructor calls this, so state_ is keyed before any Apply or Skip.
    void Restart() override {
        Rc4KeySchedule(reinterpret_cast<const uint8_t *>(key_.data()), key_.size(), &state_);
    }
    void Apply(uint8_t *buf, size_t n) override { Rc4Crypt(&state_, buf, static_cast<long>(n)); }
    // Advances the keystream by n bytes without producing output. Scratch chunks of at most 4096
    // bytes are run through the cipher and thrown away. Example: n = 10000 runs 4096, 4096 and
    // 1808.
    void Skip(uint64_t n) override {
        uint8_t scratch[4096];
        while (n > 0) {
            size_t step = n < sizeof scratch ? static_cast<size_t>(n) : sizeof scratch;
            Rc4Crypt(&state_, scratch, static_cast<long>(step));
            n -= step;
        }
    }

private:
    std::string key_;
    Rc4State state_;
};

// Null-terminated word table of the attributes this file system reports.
const char *const kAttributeNames[] = {"-archive", "-compressedsize", "-method", "-mount",
                                      "-offset", "-uncompressedsize", nullptr};

// Only -method is answered here, as the name of the entry's method. Every other attribute is left
// to the shared CommonAttributeValue.
Tcl_Obj *AttributeValue(const char *name, const EntryView &view) {
    if (std::strcmp(name, "-method") == 0) return Tcl_NewStringObj(archivefs::MethodName(view.data.method), -1);
    return archivefs::CommonAttributeValue(name, view);
}

// The enum's values index both this table and the optionValues array given to NewWalker, so their
// order must match.
const char *const kMountOptions[] = {"-infoarray", nullptr};
enum MountOption { kInfoArray };

// optionValues may be null when no options were given. Without -infoarray, the walker gets a null
// observer.
std::unique_ptr<archivefs::RecordWalker> NewWalker(Tcl_Interp *interp, Tcl_Obj *const *optionValues) {
    Tcl_Obj *infoArray = optionValues ? optionValues[kInfoArray] : nullptr;
    return std::make_unique<CrapRecordWalker>(infoArray ? InfoArrayObserver(interp, infoArray) : nullptr);
}

bool DecryptNow() { return HasPassword(); }

// A function-local static, built on first use, so one channel type serves every entry channel.
archivefs::EntryChannelType &ChannelType() {
    static archivefs::EntryChannelType type("crapvfs", DecryptNow);
    return type;
}

Tcl_Channel OpenEntry(Tcl_Interp *interp, const archivefs::Entry *, const EntryView &view) {
    archivefs::EntryLayout layout;
    layout.method = view.data.method;
    layout.dataOffset = view.data.dataOffset;
    layout.uncompressedSize = view.data.uncompressedSize;
    layout.storedSize = view.data.compressedSize;
    layout.inputBufferSize = kInputBufferSize;
    layout.encrypted = view.data.encrypted;

    std::unique_ptr<archivefs::Keystream> keystream;
    // The password is read when the channel opens, so it is the key stored at that moment. An
    // encrypted entry opened while no password is stored gets no keystream.
    std::string password = Password();
    if (view.data.encrypted && !password.empty()) {
        keystream = std::make_unique<Rc4Keystream>(std::move(password));
    }
    return ChannelType().Create(interp, view.file, layout, std::move(keystream));
}

const archivefs::FilesystemSpec kCrapSpec = {
    "crapvfs", "CRAP", "crapFile", kMountOptions, NewWalker, /*repeatMountNamesMountPoint=*/true,
    kAttributeNames, AttributeValue, OpenEntry, /*mountBitWantsDirectory=*/true,
};

}  // namespace

// Constructed on the first call. Every caller, MountWithInfo included, shares this one instance.
archivefs::ArchiveFilesystem &CrapFilesystem() {
    static archivefs::ArchiveFilesystem filesystem =
        archivefs::FilesystemCallbacks<CrapFilesystem>::Make(kCrapSpec);
    return filesystem;
}

}  // namespace bootnest::crapvfs

namespace bootnest::crapvfs {

// A one-slot option array in kMountOptions order. Slot kInfoArray carries infoArray, which may be
// null.
int MountWithInfo(Tcl_Interp *interp, const char *file, const char *mountPoint, Tcl_Obj *infoArray) {
    Tcl_Obj *optionValues[] = {infoArray};
    return CrapFilesystem().Mount(interp, file, mountPoint, optionValues);
}

}  // namespace bootnest::crapvfs
