// tar_command.cpp -- miniarc::tar::addfile: one source appended to a TAR
// archive as a ustar header and, for regular files, its data padded to a
// whole number of blocks.
#include "miniarc/tar_command.h"

#include "miniarc/addfile.h"
#include "miniarc/encoder.h"
#include "miniarc/tar_format.h"

namespace bootnest::miniarc {

namespace {

const char *const kTarOptions[] = {"-buffersize", "-gid", "-gname", "-mtime", "-name",
                                   "-permissions", "-uid", "-uname", nullptr};
enum class TarOption { BufferSize, Gid, Gname, Mtime, Name, Permissions, Uid, Uname };

// The entry type from the file-type bits of a status mode.
Result<TarType> TypeOf(unsigned mode) {
    switch (mode & 0xF000) {
    case 0x8000: return TarType::Regular;
    case 0x4000: return TarType::Directory;
    case 0xA000: return TarType::Symlink;
    case 0x1000:
    case 0x2000:
    case 0x3000: return TarType::Special;
    default: return MakeError("bad file type");
    }
}

bool GetWide(Tcl_Interp *interp, Tcl_Obj *value, int64_t *out) {
    Tcl_WideInt wide = 0;
    if (Tcl_GetWideIntFromObj(interp, value, &wide) != TCL_OK) return false;
    *out = wide;
    return true;
}

// A symbolic link's target, as Tcl reads it.
bool ReadLink(Tcl_Interp *interp, Tcl_Obj *path, std::string *target) {
    Tcl_Obj *link = Tcl_FSLink(path, nullptr, 0);
    if (!link) {
        Tcl_ResetResult(interp);
        return false;
    }
    int length = 0;
    const char *text = Tcl_GetStringFromObj(link, &length);
    target->assign(text, static_cast<size_t>(length));
    Tcl_DecrRefCount(link);
    return true;
}

}  // namespace

int TarAddfileObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept {
    // A symbolic link is archived as a link, not as the file it names.
    AddfileCall call;
    if (!BeginAddfile(interp, objc, objv, &call, true)) return TCL_ERROR;

    TarEntrySpec spec;
    unsigned statMode = static_cast<unsigned>(call.stat->st_mode) & 0xFFFF;
    spec.mode = statMode;
    spec.uid = static_cast<int64_t>(call.stat->st_uid);
    spec.gid = static_cast<int64_t>(call.stat->st_gid);
    spec.mtime = StatMtime(call.stat);
    spec.size = StatSize(call.stat);
    size_t bufferSize = 32768;
    Tcl_Obj *nameOption = nullptr;
    bool ok = ParseOptionList<TarOption>(
        interp, call.options, kTarOptions, [&](TarOption option, Tcl_Obj *value) {
            switch (option) {
            case TarOption::BufferSize: return GetBufferSize(interp, value, &bufferSize);
            case TarOption::Gid: return GetWide(interp, value, &spec.gid);
            case TarOption::Gname: spec.gname = Tcl_GetString(value); return true;
            case TarOption::Mtime: return GetWide(interp, value, &spec.mtime);
            case TarOption::Name: nameOption = value; return true;
            case TarOption::Permissions: {
                int permissions = 0;
                if (Tcl_GetIntFromObj(interp, value, &permissions) != TCL_OK) return false;
                spec.mode = permissions & 0xFFFF;
                return true;
            }
            case TarOption::Uid: return GetWide(interp, value, &spec.uid);
            case TarOption::Uname: spec.uname = Tcl_GetString(value); return true;
            }
            return true;
        });
    if (!ok) return TCL_ERROR;

    spec.name = EntryName(nameOption, call.file);
    Result<TarType> type = TypeOf(statMode);
    if (!type) return SetError(interp, type.message());
    spec.type = *type;
    if (spec.type == TarType::Symlink && !ReadLink(interp, call.file, &spec.linkTarget)) {
        return TCL_ERROR;
    }
    Result<TarHeader> header = EncodeTarHeader(spec);
    if (!header) return SetError(interp, header.message());

    // A regular file is opened before its header is written, so that a file
    // that cannot be read leaves the archive as it was.
    SourceReader source;
    if (spec.type == TarType::Regular && !source.Open(interp, call.file)) return TCL_ERROR;
    int64_t start = call.out.Tell();
    if (Status s = call.out.Write(header->data(), header->size()); !s) {
        return FailEntry(interp, call.out, start, s.message());
    }
    if (spec.type != TarType::Regular) {
        if (Status s = call.out.Flush(); !s) return FailEntry(interp, call.out, start, s.message());
        Tcl_ResetResult(interp);
        return TCL_OK;
    }

    // Exactly the size the header announces: a file that grew is cut there,
    // one that shrank fails rather than leave the archive out of step.
    EncodeOptions options;
    options.bufferSize = bufferSize;
    options.maxInput = static_cast<uint64_t>(spec.size);
    options.sizeHint = static_cast<uint64_t>(spec.size);
    Result<EncodeTotals> totals = Encode(source, call.out, options);
    if (!totals) return FailEntry(interp, call.out, start, totals.message());
    if (totals->bytesIn != static_cast<uint64_t>(spec.size)) {
        return FailEntry(interp, call.out, start,
                         "error adding \"" + std::string(Tcl_GetString(call.file)) +
                             "\": the file shrank while it was read");
    }
    if (!source.Close(interp)) return FailEntry(interp, call.out, start, Tcl_GetStringResult(interp));
    size_t padding = static_cast<size_t>((kTarBlock - totals->bytesIn % kTarBlock) % kTarBlock);
    static const uint8_t kZeros[kTarBlock] = {};
    Status written = call.out.Write(kZeros, padding);
    if (written) written = call.out.Flush();
    if (!written) return FailEntry(interp, call.out, start, written.message());
    return SetCountResult(interp, totals->bytesIn + padding);
}

}  // namespace bootnest::miniarc
