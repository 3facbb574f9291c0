// archive_file_open.cpp -- opening a mount's archive file through Tcl.
#include "archivefs/archive_file_open.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "common/tcl_handles.h"
#include "platform/platform.h"

namespace bootnest::archivefs {

namespace {

const char kChanged[] = "archive file changed since it was mounted";

// A native file, read at positions through the platform layer.
class NativeArchiveFile final : public ArchiveFile {
public:
    explicit NativeArchiveFile(std::unique_ptr<platform::ReadOnlyFile> file) : file_(std::move(file)) {
        if (!file_->Stamp(&size_, &modified_)) size_ = -1;
    }
    int64_t Size() override { return size_; }
    long ReadAt(int64_t pos, void *buf, size_t n) override { return file_->ReadAt(pos, buf, n); }
    Status CheckUnchanged() override {
        // Written over in place (a copy onto the mounted file): the records
        // read at mount time no longer describe its bytes.
        int64_t size = 0;
        int64_t modified = 0;
        if (!file_->Stamp(&size, &modified) || size != size_ || modified != modified_) {
            return MakeError(kChanged);
        }
        return Status::Ok();
    }

private:
    std::unique_ptr<platform::ReadOnlyFile> file_;
    int64_t size_ = -1;
    int64_t modified_ = 0;
};

// Set when Tcl finalises the process: channels are then closed by Tcl
// itself and must not be touched again.
std::atomic<bool> exiting{false};

void NoteExit(ClientData) noexcept { exiting = true; }

// A file of another file system (an archive inside a mount), read through
// one channel. The channel is cut loose from the opening thread, so that it
// outlives that thread and is not closed with it; a mutex keeps its readers
// one at a time.
class ChannelArchiveFile final : public ArchiveFile {
public:
    explicit ChannelArchiveFile(Tcl_Channel chan) : chan_(chan) {
        Tcl_WideInt end = Tcl_Seek(chan_, 0, SEEK_END);
        size_ = end < 0 ? -1 : static_cast<int64_t>(end);
        static std::once_flag once;
        std::call_once(once, [] { Tcl_CreateExitHandler(NoteExit, nullptr); });
        Tcl_CutChannel(chan_);
    }
    ~ChannelArchiveFile() override {
        if (exiting) return;
        Tcl_SpliceChannel(chan_);
        Tcl_Close(nullptr, chan_);
    }
    int64_t Size() override { return size_; }
    long ReadAt(int64_t pos, void *buf, size_t n) override {
        if (pos < 0) return -1;
        std::lock_guard<std::mutex> lock(mutex_);
        // Sequential reads need no seek, which would throw away what the
        // channel has buffered (and restart a compressed entry's expander).
        if (pos != position_) {
            position_ = -1;
            if (Tcl_Seek(chan_, pos, SEEK_SET) < 0) return -1;
        }
        size_t done = 0;
        while (done < n) {
            size_t step = n - done < (1u << 30) ? n - done : (1u << 30);
            int got = Tcl_Read(chan_, static_cast<char *>(buf) + done, static_cast<int>(step));
            if (got < 0) return done ? static_cast<long>(done) : -1;
            if (got == 0) break;
            done += static_cast<size_t>(got);
        }
        position_ = pos + static_cast<int64_t>(done);
        return static_cast<long>(done);
    }
    // What another file system serves under the name is held open: the
    // bytes read are always that file's.
    Status CheckUnchanged() override { return Status::Ok(); }

private:
    Tcl_Channel chan_;
    int64_t size_ = -1;
    std::mutex mutex_;
    int64_t position_ = -1;
};

}  // namespace

ArchiveFileRef OpenArchiveFile(Tcl_Interp *interp, const char *name) {
    ObjRef path(Tcl_NewStringObj(name, -1));
    const Tcl_Filesystem *filesystem = Tcl_FSGetFileSystemForPath(path.get());
    if (filesystem && std::strcmp(filesystem->typeName, "native") == 0) {
        if (const void *nativePath = Tcl_FSGetNativePath(path.get())) {
            auto file = platform::OpenReadOnlyFile(nativePath);
            if (file) return std::make_shared<NativeArchiveFile>(std::move(*file));
            // Tcl's own attempt below gives the message scripts know.
        }
    }
    Tcl_Channel chan = Tcl_OpenFileChannel(interp, name, "r", 0);
    if (!chan) return nullptr;
    if (Tcl_SetChannelOption(interp, chan, "-translation", "binary") != TCL_OK) {
        Tcl_Close(nullptr, chan);
        return nullptr;
    }
    return std::make_shared<ChannelArchiveFile>(chan);
}

}  // namespace bootnest::archivefs
