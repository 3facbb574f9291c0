// entry_channel.cpp -- read-only Tcl channels over archive entries.
#include "archivefs/entry_channel.h"

#include <cerrno>
#include <cstdio>

#include "archivefs/channel_source.h"

namespace bootnest::archivefs {

namespace {

// Channels deliver bigger blocks than Tcl's default 4 KiB, so that copying
// an entry costs fewer trips through the expander.
constexpr int kChannelBufferSize = 64 * 1024;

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
    Tcl_SetChannelBufferSize(chan, kChannelBufferSize);
    return chan;
}

}  // namespace bootnest::archivefs
