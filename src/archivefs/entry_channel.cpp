// entry_channel.cpp -- read-only Tcl channels over archive entries.
#include "archivefs/entry_channel.h"

#include <cerrno>
#include <cstdio>

#include "archivefs/channel_source.h"

namespace bootnest::archivefs {

namespace {

// Buffers for an entry channel and its archive channel: as large as the
// entry (up to Tcl's 1 MiB limit), so that copying a large entry costs few
// trips through the layers, while a small script does not get a large buffer.
int BufferSizeFor(uint32_t bytes) {
    constexpr uint32_t kMin = 4096;
    constexpr uint32_t kMax = 1024 * 1024;
    uint32_t rounded = bytes < kMax ? (bytes + kMin - 1) / kMin * kMin : kMax;
    return static_cast<int>(rounded < kMin ? kMin : rounded);
}

struct EntryChannelState {
    EntryChannelState(const EntryChannelType &type, ChannelRef archiveChannel,
                      const EntryLayout &layout, std::unique_ptr<Keystream> keystream)
        : type(type),
          archive(std::move(archiveChannel)),
          source(archive.get()),
          reader(source, layout, std::move(keystream)) {}

    const EntryChannelType &type;
    ChannelRef archive;   // released, not closed, once Tcl is exiting
    ChannelStreamSource source;
    EntryReader reader;
};

// When a thread ends (the main thread too, at process exit) Tcl closes every
// channel of that thread itself, in no order we control: forget the archive
// channel first, so that closing the entry channel afterwards does not close
// it twice. A thread handler rather than a process one, because channels
// belong to their thread and Thread interpreters end before the process.
void ForgetArchiveAtExit(ClientData clientData) noexcept {
    static_cast<EntryChannelState *>(clientData)->archive.release();
}

int CloseProc(ClientData instanceData, Tcl_Interp *interp) noexcept {
    auto *state = static_cast<EntryChannelState *>(instanceData);
    if (state->archive) {
        state->archive.close(interp);
        Tcl_DeleteThreadExitHandler(ForgetArchiveAtExit, state);
    }
    delete state;
    return 0;
}

int InputProc(ClientData instanceData, char *buf, int toRead, int *errorCodePtr) noexcept {
    auto *state = static_cast<EntryChannelState *>(instanceData);
    return state->reader.Read(reinterpret_cast<uint8_t *>(buf), toRead, state->type.DecryptNow(),
                              errorCodePtr);
}

int OutputProc(ClientData, const char *, int, int *errorCodePtr) noexcept {
    *errorCodePtr = EINVAL;
    return -1;
}

int SeekProc(ClientData instanceData, long offset, int mode, int *errorCodePtr) noexcept {
    auto *state = static_cast<EntryChannelState *>(instanceData);
    int64_t position = state->reader.Seek(offset, mode, state->type.DecryptNow(), errorCodePtr);
    return position < 0 ? -1 : static_cast<int>(position);
}

void WatchProc(ClientData, int) noexcept {}

int GetHandleProc(ClientData, int, ClientData *) noexcept { return TCL_ERROR; }

}  // namespace

EntryChannelType::EntryChannelType(const char *typeName, bool (*decryptNow)())
    : type_(), typeName_(typeName), decryptNow_(decryptNow) {
    type_.typeName = typeName;
    type_.version = TCL_CHANNEL_VERSION_2;
    type_.closeProc = CloseProc;
    type_.inputProc = InputProc;
    type_.outputProc = OutputProc;
    type_.seekProc = SeekProc;
    type_.watchProc = WatchProc;
    type_.getHandleProc = GetHandleProc;
}

Tcl_Channel EntryChannelType::Create(Tcl_Interp *interp, ChannelRef archive,
                                     const EntryLayout &layout,
                                     std::unique_ptr<Keystream> keystream, const void *identity) {
    Tcl_SetChannelBufferSize(archive.get(), BufferSizeFor(layout.storedSize));
    auto *state = new EntryChannelState(*this, std::move(archive), layout, std::move(keystream));
    Status opened = state->reader.Open();
    if (!opened) {
        if (interp) Tcl_SetObjResult(interp, Tcl_NewStringObj(opened.message().c_str(), -1));
        delete state;
        return nullptr;
    }
    Tcl_CreateThreadExitHandler(ForgetArchiveAtExit, state);

    char name[16 + 2 * 3 * sizeof(unsigned long)];
    unsigned long serial = ++counter_;
    std::snprintf(name, sizeof name, "%s%lx%lx", typeName_,
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(identity) >> 12), serial);
    Tcl_Channel chan = Tcl_CreateChannel(&type_, name, state, TCL_READABLE);
    Tcl_SetChannelBufferSize(chan, BufferSizeFor(layout.uncompressedSize));
    return chan;
}

}  // namespace bootnest::archivefs
