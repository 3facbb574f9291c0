// io.h -- how the miniarc commands reach files: sources opened through
// Tcl's file-system layer and read with the operating system's read call
// (through their channel inside a virtual file system), outputs written
// through the channel's operating-system handle.
#pragma once

#include <tcl.h>

#include <string>
#include <vector>

#include "common/tcl_handles.h"
#include "miniarc/byte_stream.h"

namespace bootnest::miniarc {

// True when the file system that holds path has a type name matching
// "*vfs*" in any letter case (crapvfs, zvfs...).
bool MiniarcIsVirtual(Tcl_Obj *path);

// A source file opened for reading in binary mode: a file of the native
// file system with the system's own calls, any other through a channel.
class SourceReader final : public ByteReader {
public:
    SourceReader() = default;
    SourceReader(const SourceReader &) = delete;
    SourceReader &operator=(const SourceReader &) = delete;
    ~SourceReader() override;
    // Opens path; on failure leaves the open's message in interp and
    // returns false.
    bool Open(Tcl_Interp *interp, Tcl_Obj *path);
    long Read(void *buf, size_t n) override;
    std::string ReadError() const override { return error_; }
    // Between two plain files the system copies (see CopyBetweenHandles).
    Result<std::optional<uint64_t>> MoveTo(ByteWriter &out, uint64_t n) override;
    // Closes the file; false (with Tcl's message in interp) on failure.
    bool Close(Tcl_Interp *interp);

private:
    ChannelRef chan_;
    std::string name_;
    void *handle_ = nullptr;  // null: read through the channel
    bool ownHandle_ = false;  // opened here, without a channel
    std::string error_;
    bool noDirectCopy_ = false;  // the system refused once: not asked again
};

// An output channel written through its operating-system handle, or
// through the channel itself when it has none (a channel of a virtual file
// system); positions through Tcl_Tell and Tcl_Seek. Small writes (headers,
// padding, small files) gather in a buffer of its own, so that an entry
// costs few system calls; Flush must end every command that wrote.
class ChannelWriter final : public SeekableWriter {
public:
    // Looks up the channel by name (Tcl's message when there is none) and
    // checks that it is open for writing. Output still buffered in the
    // channel is flushed first, so that positions agree.
    bool Attach(Tcl_Interp *interp, Tcl_Obj *name);
    // Takes a channel this command opened itself; messages name it by name.
    void Use(Tcl_Channel chan, std::string name);
    Status Write(const void *buf, size_t n) override;
    int64_t Tell() override;
    Status Seek(int64_t pos) override;
    // Writes what the buffer holds.
    Status Flush();
    // Drops what the buffer holds (after a failed entry).
    void Discard() { pending_.clear(); }
    // The operating-system handle written through; null for a channel of a
    // virtual file system.
    void *Handle() const { return handle_; }
    // The failure of a write done outside Write, with its cause, in
    // Write's words.
    Error WriteFailed(const std::string &cause) { return Failed(cause).error(); }
    Tcl_Channel Channel() const { return chan_; }
    const std::string &Name() const { return name_; }
    // The cause of the last failed write alone ("no space left on device").
    const std::string &LastCause() const { return cause_; }

private:
    static constexpr size_t kGather = 64 * 1024;
    Status Failed(const std::string &cause);
    Status WriteThrough(const void *buf, size_t n);
    std::vector<uint8_t> pending_;

    Tcl_Channel chan_ = nullptr;
    std::string name_;
    void *handle_ = nullptr;
    std::string cause_;
};

// The text of Tcl's message for the channel's last error number.
std::string ChannelErrorText();

}  // namespace bootnest::miniarc
