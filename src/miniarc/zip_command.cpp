// zip_command.cpp -- miniarc::zip::addfile: one source file appended as a
// deflated ZIP entry; its central directory header handed to the caller.
#include "miniarc/zip_command.h"

#include "miniarc/addfile.h"
#include "miniarc/encoder.h"
#include "miniarc/zip_format.h"
#include "platform/platform.h"

namespace bootnest::miniarc {

namespace {

const char *const kZipOptions[] = {"-buffersize", "-corefile", "-level", "-method",
                                   "-mtime",      "-name",     "-password", "-temp", nullptr};
enum class ZipOption { BufferSize, CoreFile, Level, Method, Mtime, Name, Password, Temp };

// The handle's entry count, when the caller keeps one: absent is fine, a
// value that is not an integer is refused before anything is written.
bool GetItemCount(Tcl_Interp *interp, Tcl_Obj *handle, bool *kept, Tcl_WideInt *count) {
    std::string array = InfoArrayName(handle);
    Tcl_Obj *value = Tcl_GetVar2Ex(interp, array.c_str(), "nitems", TCL_GLOBAL_ONLY);
    *kept = value != nullptr;
    return !value || Tcl_GetWideIntFromObj(interp, value, count) == TCL_OK;
}

DosDateTime ModificationTime(int64_t mtime) {
    std::tm local{};
    return DosTime(platform::LocalTime(mtime, &local) ? &local : nullptr);
}

}  // namespace

int ZipAddfileObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept {
    AddfileCall call;
    if (!BeginAddfile(interp, objc, objv, &call)) return TCL_ERROR;

    EncodeOptions options;
    options.codec = Codec::Deflate;
    options.computeCrc = true;
    options.threads = CompressionThreads();
    int64_t mtime = StatMtime(call.stat);
    Tcl_Obj *nameOption = nullptr;
    bool ok = ParseOptionList<ZipOption>(
        interp, call.options, kZipOptions, [&](ZipOption option, Tcl_Obj *value) {
            switch (option) {
            case ZipOption::BufferSize: return GetBufferSize(interp, value, &options.bufferSize);
            case ZipOption::Level:
                if (Tcl_GetIntFromObj(interp, value, &options.level) != TCL_OK) return false;
                if (options.level >= 1 && options.level <= 9) return true;
                Tcl_SetObjResult(interp, Tcl_NewStringObj("invalid level: must be between 1 and 9", -1));
                return false;
            case ZipOption::Mtime: {
                Tcl_WideInt value64 = 0;
                if (Tcl_GetWideIntFromObj(interp, value, &value64) != TCL_OK) return false;
                mtime = value64;
                return true;
            }
            case ZipOption::Name: nameOption = value; return true;
            default: return true;  // ZIP entries are never encrypted nor marked core
            }
        });
    if (!ok) return TCL_ERROR;

    ZipEntryFields entry;
    entry.name = EntryName(nameOption, call.file);
    if (entry.name.size() > kZipMaxName) {
        return SetError(interp, "filename too long: ZIP names hold at most 65535 bytes");
    }
    if (static_cast<uint64_t>(StatSize(call.stat)) > kZipMaxSize) {
        return SetError(interp, "file too large for a ZIP entry: 4 GiB or more");
    }
    bool countKept = false;
    Tcl_WideInt count = 0;
    if (!GetItemCount(interp, call.handle, &countKept, &count)) return TCL_ERROR;
    entry.modified = ModificationTime(mtime);

    // The source is opened before anything is written, so that a source
    // that cannot be read leaves the archive as it was.
    SourceReader source;
    if (!source.Open(interp, call.file)) return TCL_ERROR;
    int64_t start = call.out.Tell();
    if (start < 0) {
        return SetError(interp, "error seeking \"" + call.out.Name() + "\": " + ChannelErrorText());
    }
    if (static_cast<uint64_t>(start) > kZipMaxSize) {
        return SetError(interp, "archive too large for ZIP: entries must begin below 4 GiB");
    }
    entry.localHeaderOffset = static_cast<uint32_t>(start);
    std::vector<uint8_t> local = EncodeZipLocalHeader(entry);
    if (Status s = call.out.Write(local.data(), local.size()); !s) {
        return FailEntry(interp, call.out, start, s.message());
    }
    options.maxInput = kZipMaxSize + 1;
    options.sizeHint = static_cast<uint64_t>(StatSize(call.stat));
    Result<EncodeTotals> totals = Encode(source, call.out, options);
    if (!totals) return FailEntry(interp, call.out, start, totals.message());
    if (totals->bytesIn > kZipMaxSize || totals->bytesOut > kZipMaxSize) {
        return FailEntry(interp, call.out, start, "file too large for a ZIP entry: 4 GiB or more");
    }
    if (!source.Close(interp)) return FailEntry(interp, call.out, start, Tcl_GetStringResult(interp));

    // The local header completed in place; the position goes back to the
    // end of the data.
    entry.crc = totals->crc;
    entry.compressedSize = static_cast<uint32_t>(totals->bytesOut);
    entry.uncompressedSize = static_cast<uint32_t>(totals->bytesIn);
    int64_t end = call.out.Tell();
    local = EncodeZipLocalHeader(entry);
    Status rewritten = call.out.Seek(start);
    if (rewritten) rewritten = call.out.Write(local.data(), kZipLocalHeaderSize);
    if (rewritten) rewritten = call.out.Seek(end);
    if (rewritten) rewritten = call.out.Flush();
    if (!rewritten) return FailEntry(interp, call.out, start, rewritten.message());

    // The name goes to the directory as the same bytes as in the local header.
    std::vector<uint8_t> central = EncodeZipCentralHeader(entry);
    central.insert(central.end(), entry.name.begin(), entry.name.end());
    if (!AppendHeaders(interp, call.handle, central.data(), central.size())) {
        return FailEntry(interp, call.out, start, Tcl_GetStringResult(interp));
    }
    if (countKept) {
        std::string array = InfoArrayName(call.handle);
        Tcl_SetVar2Ex(interp, array.c_str(), "nitems", Tcl_NewWideIntObj(count + 1), TCL_GLOBAL_ONLY);
    }
    return SetCountResult(interp, totals->bytesOut);
}

}  // namespace bootnest::miniarc
