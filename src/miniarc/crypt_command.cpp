// crypt_command.cpp -- miniarc::crap::cryptFile: encrypts a finished CRAP
// archive's entries in place.
#include "common/args.h"
#include "common/tcl_handles.h"
#include "miniarc/crap_command.h"
#include "miniarc/crypt_archive.h"
#include "miniarc/io.h"

namespace bootnest::miniarc {

namespace {

// The archive as a channel opened "r+": every read and write seeks first,
// which also drops whatever the channel read ahead.
class ChannelArchiveFile final : public ArchiveFile {
public:
    // The channel is borrowed from the caller; the name only labels write errors.
    ChannelArchiveFile(Tcl_Channel chan, std::string name) : chan_(chan), name_(std::move(name)) {}

    // Leaves the channel at its end, which is harmless since every read and write seeks first.
    int64_t Size() override {
        Tcl_WideInt end = Tcl_Seek(chan_, 0, SEEK_END);
        return end < 0 ? -1 : static_cast<int64_t>(end);
    }
    // A short count at end of file is passed through; EncryptArchive compares it with the bytes it
    // asked for.
    long ReadAt(int64_t pos, void *buf, size_t n) override {
        if (Tcl_Seek(chan_, pos, SEEK_SET) < 0) return -1;
        int got = Tcl_Read(chan_, static_cast<char *>(buf), static_cast<int>(n));
        return got < 0 ? -1 : got;
    }
    // Flushes after each write so that a failure surfaces here, with the file name, rather than
    // later at close.
    Status WriteAt(int64_t pos, const void *buf, size_t n) override {
        int count = static_cast<int>(n);
        if (Tcl_Seek(chan_, pos, SEEK_SET) < 0 ||
            Tcl_Write(chan_, static_cast<const char *>(buf), count) != count ||
            Tcl_Flush(chan_) != TCL_OK) {
            return MakeError("error writing \"" + name_ + "\": " + ChannelErrorText());
        }
        return Status::Ok();
    }

private:
    Tcl_Channel chan_;
    std::string name_;
};

}  // namespace

// Opening with "r+" requires the file to exist and keeps its contents; binary translation stops
// Tcl from changing line ends or the encoding of the bytes read and written. On success the result
// is reset to empty.
int CrapCryptFileObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept {
    if (!CheckArgCount(interp, objc, objv, 3, 3, "filename password encryptedPassword")) {
        return TCL_ERROR;
    }
    // Refused before the file is opened: RC4 has no empty key.
    std::string key = ByteString(objv[2]);
    if (key.empty()) return SetError(interp, "empty password: RC4 needs a key of at least one byte");
    int textLength = 0;
    const char *text = Tcl_GetStringFromObj(objv[3], &textLength);

    ChannelRef chan(Tcl_FSOpenFileChannel(interp, objv[1], "r+", 0));
    if (!chan) return TCL_ERROR;
    if (Tcl_SetChannelOption(interp, chan.get(), "-translation", "binary") != TCL_OK) {
        return TCL_ERROR;
    }
    ChannelArchiveFile file(chan.get(), Tcl_GetString(objv[1]));
    Status status = EncryptArchive(file, key, std::string(text, static_cast<size_t>(textLength)));
    if (!status) return SetError(interp, status.message());
    // Closing can still fail, and its error is reported as the command's.
    if (chan.close(interp) != TCL_OK) return TCL_ERROR;
    Tcl_ResetResult(interp);
    return TCL_OK;
}

}  // namespace bootnest::miniarc
