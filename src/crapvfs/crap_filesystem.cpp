// crap_filesystem.cpp -- the "crapvfs" Tcl file system: CRAP attributes and
// entry channels (stored, deflate, LZMA; RC4-encrypted when a password is set).
#include "crapvfs/crap_filesystem.h"

#include <string>

#include "archivefs/entry_channel.h"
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
    void Restart() override {
        Rc4KeySchedule(reinterpret_cast<const uint8_t *>(key_.data()), key_.size(), &state_);
    }
    void Apply(uint8_t *buf, size_t n) override { Rc4Crypt(&state_, buf, static_cast<long>(n)); }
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

const char *const attributeNames[] = {"-archive", "-compressedsize", "-method", "-mount",
                                      "-offset", "-uncompressedsize", nullptr};
constexpr int kAttributeCount = 6;
constexpr int kMethodAttribute = 2;

Tcl_Obj *AttributeValue(int index, const EntryView &view) {
    if (index < 0 || index >= kAttributeCount) return nullptr;
    if (index == kMethodAttribute) {
        static const char *const methodNames[] = {"none", "zlib", "lzma"};
        int method = view.data.method;
        return Tcl_NewStringObj(method >= 0 && method <= 2 ? methodNames[method] : "unknown", -1);
    }
    return archivefs::CommonAttributeValue(attributeNames[index], view);
}

bool DecryptNow() { return HasPassword(); }

archivefs::EntryChannelType &ChannelType() {
    static archivefs::EntryChannelType type("crapvfs", DecryptNow);
    return type;
}

Tcl_Channel OpenEntry(Tcl_Interp *interp, const archivefs::Entry *, const EntryView &view) {
    archivefs::EntryLayout layout;
    layout.method = static_cast<archivefs::Method>(view.data.method);
    layout.dataOffset = view.data.dataOffset;
    layout.uncompressedSize = view.data.uncompressedSize;
    layout.storedSize = view.data.compressedSize;
    layout.inputBufferSize = kInputBufferSize;
    layout.encrypted = view.data.encrypted;

    std::unique_ptr<archivefs::Keystream> keystream;
    std::string password = Password();
    if (view.data.encrypted && !password.empty()) {
        keystream = std::make_unique<Rc4Keystream>(std::move(password));
    }
    return ChannelType().Create(interp, view.file, layout, std::move(keystream));
}

const archivefs::FilesystemSpec crapSpec = {
    "crapvfs", "CRAP", attributeNames, AttributeValue, OpenEntry, /*mountBitWantsDirectory=*/true,
};

}  // namespace

archivefs::ArchiveFilesystem &CrapFilesystem() {
    static archivefs::ArchiveFilesystem filesystem =
        archivefs::FilesystemCallbacks<CrapFilesystem>::Make(crapSpec);
    return filesystem;
}

}  // namespace bootnest::crapvfs
