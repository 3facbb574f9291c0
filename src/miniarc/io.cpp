// io.cpp -- sources and outputs of the miniarc commands.
#include "miniarc/io.h"

#include <cerrno>

#include "platform/platform.h"

namespace bootnest::miniarc {

// Takes the first element of the file system's info list, its type name, and matches it against
// "*vfs*"; a path with no info, or an empty list, counts as not virtual, and the list is released
// on every return.
bool MiniarcIsVirtual(Tcl_Obj *path) {
    Tcl_Obj *info = Tcl_FSFileSystemInfo(path);
    if (!info) return false;
    ObjRef hold(info);
    Tcl_Obj *type = nullptr;
    if (Tcl_ListObjIndex(nullptr, info, 0, &type) != TCL_OK || !type) return false;
    return Tcl_StringCaseMatch(Tcl_GetString(type), "*vfs*", TCL_MATCH_NOCASE) != 0;
}

// Reads Tcl's saved error number, so it must run straight after the failing channel call, before
// another call can change it.
std::string ChannelErrorText() { return Tcl_ErrnoMsg(Tcl_GetErrno()); }

// Only a handle opened in Open's native branch is closed here; a handle borrowed from the channel
// is left to the channel.
SourceReader::~SourceReader() {
    if (ownHandle_) platform::CloseReadHandle(handle_);
}

bool SourceReader::Open(Tcl_Interp *interp, Tcl_Obj *path) {
    name_ = Tcl_GetString(path);
    // A native file needs no channel: opening one costs more than the
    // reading for a small file.
    if (const void *native = Tcl_FSGetNativePath(path)) {
        Result<void *> opened = platform::OpenReadHandle(native);
        if (!opened) {
            Tcl_SetObjResult(interp, Tcl_ObjPrintf("couldn't open \"%s\": %s", name_.c_str(),
                                                   opened.message().c_str()));
            return false;
        }
        handle_ = *opened;
        ownHandle_ = true;
        return true;
    }
    // A virtual file's channel is read through Tcl_Read: its handle is never borrowed, so handle_
    // stays null.
    bool isVirtual = MiniarcIsVirtual(path);
    chan_ = ChannelRef(Tcl_FSOpenFileChannel(interp, path, "r", 0));
    if (!chan_) return false;
    if (Tcl_SetChannelOption(interp, chan_.get(), "-translation", "binary") != TCL_OK) {
        chan_.reset();
        return false;
    }
    ClientData handle = nullptr;
    if (!isVirtual && Tcl_GetChannelHandle(chan_.get(), TCL_READABLE, &handle) == TCL_OK) {
        handle_ = handle;
    }
    return true;
}

// Clearing ownHandle_ and handle_ stops the destructor from closing the handle a second time; this
// path always reports success.
bool SourceReader::Close(Tcl_Interp *interp) {
    if (ownHandle_) {
        platform::CloseReadHandle(handle_);
        ownHandle_ = false;
        handle_ = nullptr;
        return true;
    }
    return chan_.close(interp) == TCL_OK;
}

// The handle path returns the platform's count as it stands, a negative one with error_ set.
long SourceReader::Read(void *buf, size_t n) {
    if (handle_) {
        std::string cause;
        long got = platform::ReadHandle(handle_, buf, n, &cause);
        if (got < 0) error_ = "error reading \"" + name_ + "\": " + cause;
        return got;
    }
    // Caps a channel read at 1 GiB so the count fits in an int: asked for 3 GiB, one call returns
    // at most 1 GiB.
    int chunk = n > (1u << 30) ? (1 << 30) : static_cast<int>(n);
    int got = Tcl_Read(chan_.get(), static_cast<char *>(buf), chunk);
    if (got < 0) {
        error_ = "error reading \"" + name_ + "\": " + ChannelErrorText();
        return -1;
    }
    return got;
}

// An empty optional means no direct copy, so the caller copies by reading. That happens when the
// source reads through a channel, the writer is not a ChannelWriter or has no handle, or the
// system refused before.
Result<std::optional<uint64_t>> SourceReader::MoveTo(ByteWriter &out, uint64_t n) {
    auto *writer = dynamic_cast<ChannelWriter *>(&out);
    if (!handle_ || !writer || !writer->Handle() || noDirectCopy_) return std::optional<uint64_t>();
    // What the writer gathered goes first: positions must agree.
    if (Status s = writer->Flush(); !s) return s.error();
    platform::HandleCopy copy = platform::CopyBetweenHandles(handle_, writer->Handle(), n);
    switch (copy.outcome) {
    case platform::HandleCopy::Outcome::Copied: return std::optional<uint64_t>(copy.count);
    // Remembered, so later calls go straight to reading.
    case platform::HandleCopy::Outcome::Unsupported: noDirectCopy_ = true; return std::optional<uint64_t>();
    // Reported in the writer's words, which also sets its LastCause.
    case platform::HandleCopy::Outcome::WriteFailed: return writer->WriteFailed(copy.cause);
    case platform::HandleCopy::Outcome::ReadFailed: break;
    }
    error_ = "error reading \"" + name_ + "\": " + copy.cause;
    return MakeError(error_);
}

bool ChannelWriter::Attach(Tcl_Interp *interp, Tcl_Obj *name) {
    int mode = 0;
    chan_ = Tcl_GetChannel(interp, Tcl_GetString(name), &mode);
    if (!chan_) return false;
    // Set before the mode check so the error message can name the channel.
    name_ = Tcl_GetString(name);
    if (!(mode & TCL_WRITABLE)) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("channel \"%s\" wasn't opened for writing",
                                               name_.c_str()));
        return false;
    }
    if (Tcl_Flush(chan_) != TCL_OK) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("error writing \"%s\": %s", name_.c_str(),
                                               ChannelErrorText().c_str()));
        return false;
    }
    Use(chan_, name_);
    return true;
}

// With no writable operating-system handle, handle_ stays null and WriteThrough falls back to
// Tcl_Write.
void ChannelWriter::Use(Tcl_Channel chan, std::string name) {
    chan_ = chan;
    name_ = std::move(name);
    ClientData handle = nullptr;
    handle_ = Tcl_GetChannelHandle(chan_, TCL_WRITABLE, &handle) == TCL_OK ? handle : nullptr;
}

// Gathers while the total stays within 64 KiB. With 60 KiB pending and 10 KiB more, the 60 KiB are
// flushed and the 10 KiB gathered again. After a flush, a write of 64 KiB or more goes straight
// through.
Status ChannelWriter::Write(const void *buf, size_t n) {
    if (pending_.size() + n <= kGather) {
        const uint8_t *p = static_cast<const uint8_t *>(buf);
        pending_.insert(pending_.end(), p, p + n);
        return Status::Ok();
    }
    if (Status s = Flush(); !s) return s;
    if (n < kGather) return Write(buf, n);
    return WriteThrough(buf, n);
}

// The buffer is cleared even on failure, so failed bytes are never sent again.
Status ChannelWriter::Flush() {
    if (pending_.empty()) return Status::Ok();
    Status s = WriteThrough(pending_.data(), pending_.size());
    pending_.clear();
    return s;
}

Status ChannelWriter::WriteThrough(const void *buf, size_t n) {
    if (n == 0) return Status::Ok();
    if (handle_) {
        Status s = platform::WriteHandle(handle_, buf, n);
        return s ? s : Failed(s.message());
    }
    const char *p = static_cast<const char *>(buf);
    // Each chunk is flushed at once, so no bytes wait in the channel's own buffer.
    while (n > 0) {
        int chunk = n > (1u << 30) ? (1 << 30) : static_cast<int>(n);
        if (Tcl_Write(chan_, p, chunk) != chunk || Tcl_Flush(chan_) != TCL_OK) {
            return Failed(ChannelErrorText());
        }
        p += chunk;
        n -= static_cast<size_t>(chunk);
    }
    return Status::Ok();
}

// Keeps the bare cause for LastCause; the returned message adds the output's name.
Status ChannelWriter::Failed(const std::string &cause) {
    cause_ = cause;
    return MakeError("error writing \"" + name_ + "\": " + cause);
}

// Gathered bytes have not reached the channel yet, so they are added: a channel at 1000 with 200
// pending reports 1200.
int64_t ChannelWriter::Tell() {
    Tcl_WideInt pos = Tcl_Tell(chan_);
    return pos < 0 ? -1 : static_cast<int64_t>(pos) + static_cast<int64_t>(pending_.size());
}

// Flushes first, so the pending bytes land at the old position, not the new one.
Status ChannelWriter::Seek(int64_t pos) {
    if (Status s = Flush(); !s) return s;
    if (Tcl_Seek(chan_, static_cast<Tcl_WideInt>(pos), SEEK_SET) < 0) {
        return MakeError("error seeking \"" + name_ + "\": " + ChannelErrorText());
    }
    return Status::Ok();
}

}  // namespace bootnest::miniarc
