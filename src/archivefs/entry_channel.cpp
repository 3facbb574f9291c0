// entry_channel.cpp -- read-only Tcl channels over archive entries.
#include "archivefs/entry_channel.h"

#include <cerrno>
#include <climits>
#include <cstdio>

namespace bootnest::archivefs {

namespace {

// The channel's buffer: as large as the entry (up to Tcl's 1 MiB limit), so
// that copying a large entry costs few trips through the layers, while a
// small script does not get a large buffer.
int BufferSizeFor(uint64_t bytes) {
    constexpr uint64_t kMin = 4096;
    constexpr uint64_t kMax = 1024 * 1024;
    uint64_t rounded = bytes < kMax ? (bytes + kMin - 1) / kMin * kMin : kMax;
    return static_cast<int>(rounded < kMin ? kMin : rounded);
}

struct EntryChannelState {
    EntryChannelState(const EntryChannelType &type, ArchiveFileRef archiveFile, const EntryLayout &layout,
                      std::unique_ptr<Keystream> keystream)
        : type(type),
          archive(std::move(archiveFile)),
          source(archive),
          reader(source, layout, std::move(keystream)) {}

    const EntryChannelType &type;
    ArchiveFileRef archive;
    ArchiveStreamSource source;
    EntryReader reader;
    Tcl_Channel chan = nullptr;
};

// Gives the channel's next error its message. Tcl takes a channel error as
// return options followed by the message, so the text goes last in a list.
void SetMessage(Tcl_Channel chan, const char *message) {
    Tcl_Obj *options[] = {Tcl_NewStringObj("-errorcode", -1), Tcl_NewStringObj("POSIX EIO {input/output error}", -1),
                          Tcl_NewStringObj(message, -1)};
    Tcl_SetChannelError(chan, Tcl_NewListObj(3, options));
}

// Reports a failure through the channel: its message for scripts, EIO (or
// EINVAL for a seek outside the entry) as the error code.
int Fail(EntryChannelState *state, ReadError error, int *errorCodePtr) {
    if (const char *message = ReadErrorMessage(error)) SetMessage(state->chan, message);
    *errorCodePtr = error == ReadError::BadSeek ? EINVAL : EIO;
    return -1;
}

int CloseProc(ClientData instanceData, Tcl_Interp *) noexcept {
    delete static_cast<EntryChannelState *>(instanceData);
    return 0;
}

int InputProc(ClientData instanceData, char *buf, int toRead, int *errorCodePtr) noexcept {
    auto *state = static_cast<EntryChannelState *>(instanceData);
    Status unchanged = state->archive->CheckUnchanged();
    if (!unchanged) {
        SetMessage(state->chan, unchanged.message().c_str());
        *errorCodePtr = EIO;
        return -1;
    }
    ReadError error = ReadError::None;
    int n = state->reader.Read(reinterpret_cast<uint8_t *>(buf), toRead, state->type.DecryptNow(), &error);
    if (n < 0) return Fail(state, error, errorCodePtr);
    *errorCodePtr = 0;
    return n;
}

int OutputProc(ClientData, const char *, int, int *errorCodePtr) noexcept {
    *errorCodePtr = EINVAL;
    return -1;
}

Tcl_WideInt WideSeekProc(ClientData instanceData, Tcl_WideInt offset, int mode, int *errorCodePtr) noexcept {
    auto *state = static_cast<EntryChannelState *>(instanceData);
    ReadError error = ReadError::None;
    int64_t position = state->reader.Seek(offset, mode, state->type.DecryptNow(), &error);
    if (position < 0) return Fail(state, error, errorCodePtr);
    *errorCodePtr = 0;
    return position;
}

// Only for callers that know no wide seek: a position beyond what an int
// holds cannot be reported.
int SeekProc(ClientData instanceData, long offset, int mode, int *errorCodePtr) noexcept {
    Tcl_WideInt position = WideSeekProc(instanceData, offset, mode, errorCodePtr);
    if (position > INT_MAX) {
        *errorCodePtr = EOVERFLOW;
        return -1;
    }
    return static_cast<int>(position);
}

void WatchProc(ClientData, int) noexcept {}

int GetHandleProc(ClientData, int, ClientData *) noexcept { return TCL_ERROR; }

// A channel moving to another thread (thread::transfer, or detach and
// attach) takes nothing along that belongs to the old thread: its archive
// file is shared and thread-safe, its reader its own.
void ThreadActionProc(ClientData, int) noexcept {}

}  // namespace

EntryChannelType::EntryChannelType(const char *typeName, bool (*decryptNow)())
    : type_(), typeName_(typeName), decryptNow_(decryptNow) {
    type_.typeName = typeName;
    type_.version = TCL_CHANNEL_VERSION_5;
    type_.closeProc = CloseProc;
    type_.inputProc = InputProc;
    type_.outputProc = OutputProc;
    type_.seekProc = SeekProc;
    type_.wideSeekProc = WideSeekProc;
    type_.watchProc = WatchProc;
    type_.getHandleProc = GetHandleProc;
    type_.threadActionProc = ThreadActionProc;
}

Tcl_Channel EntryChannelType::Create(Tcl_Interp *interp, ArchiveFileRef archive, const EntryLayout &layout,
                                     std::unique_ptr<Keystream> keystream) {
    Status unchanged = archive->CheckUnchanged();
    if (!unchanged) {
        if (interp) Tcl_SetObjResult(interp, Tcl_NewStringObj(unchanged.message().c_str(), -1));
        return nullptr;
    }
    auto *state = new EntryChannelState(*this, std::move(archive), layout, std::move(keystream));
    Status opened = state->reader.Open();
    if (!opened) {
        if (interp) Tcl_SetObjResult(interp, Tcl_NewStringObj(opened.message().c_str(), -1));
        delete state;
        return nullptr;
    }
    char name[64];
    std::snprintf(name, sizeof name, "%s%llu", typeName_, ++counter_);
    Tcl_Channel chan = Tcl_CreateChannel(&type_, name, state, TCL_READABLE);
    state->chan = chan;
    Tcl_SetChannelBufferSize(chan, BufferSizeFor(layout.uncompressedSize));
    return chan;
}

}  // namespace bootnest::archivefs
