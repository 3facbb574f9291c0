// crap_command.cpp -- miniarc::crap::{none,zlib,lzma}::addfile: one source
// file appended as a CRAP entry, its FILE record handed to the caller.
#include "miniarc/crap_command.h"

#include "miniarc/addfile.h"
#include "miniarc/crap_writer.h"

namespace bootnest::miniarc {

namespace {

// The option names appear in CrapOption's order, and the table ends with nullptr.
const char *const kCrapOptions[] = {"-buffersize", "-corefile", "-level", "-method",
                                    "-mtime",      "-name",     "-password", "-temp", nullptr};
enum class CrapOption { BufferSize, CoreFile, Level, Method, Mtime, Name, Password, Temp };

// Entry names may not exceed the FILE record's 128-byte name field.
constexpr size_t kNameLimit = crapvfs::kNameWidth;

// Level ranges per codec: deflate 1-9, LZMA presets 0-9; stored ignores it.
bool CheckLevel(Tcl_Interp *interp, Codec codec, int level) {
    // Example: level 0 passes for LZMA but is refused for deflate, and 10 is refused for both.
    int lowest = codec == Codec::Lzma ? 0 : 1;
    if (level >= lowest && level <= 9) return true;
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("invalid level: must be between %d and 9", lowest));
    return false;
}

int AddCrapEntry(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Codec codec) {
    AddfileCall call;
    if (!BeginAddfile(interp, objc, objv, &call)) return TCL_ERROR;

    CrapEntrySpec spec;
    spec.codec = codec;
    // Default chunk sizes are 32 KiB for stored entries and 64 KiB for compressed ones;
    // -buffersize overrides them.
    spec.bufferSize = codec == Codec::Store ? 32768 : 65536;
    // The source's status supplies the mtime and size hint; a later -mtime replaces the mtime.
    spec.mtime = StatMtime(call.stat);
    spec.sizeHint = static_cast<uint64_t>(StatSize(call.stat));
    spec.threads = CompressionThreads();
    Tcl_Obj *nameOption = nullptr;
    bool ok = ParseOptionList<CrapOption>(
        interp, call.options, kCrapOptions, [&](CrapOption option, Tcl_Obj *value) {
            switch (option) {
            case CrapOption::BufferSize: return GetBufferSize(interp, value, &spec.bufferSize);
            case CrapOption::CoreFile: {
                int flag = 0;
                if (Tcl_GetBooleanFromObj(interp, value, &flag) != TCL_OK) return false;
                spec.core = flag != 0;
                return true;
            }
            case CrapOption::Level:
                // For stored entries -level is accepted without even parsing its value.
                if (codec == Codec::Store) return true;
                if (Tcl_GetIntFromObj(interp, value, &spec.level) != TCL_OK) return false;
                return CheckLevel(interp, codec, spec.level);
            case CrapOption::Mtime: {
                Tcl_WideInt mtime = 0;
                if (Tcl_GetWideIntFromObj(interp, value, &mtime) != TCL_OK) return false;
                spec.mtime = mtime;
                return true;
            }
            case CrapOption::Name: nameOption = value; return true;
            case CrapOption::Password: return GetPassword(interp, value, &spec.key);
            default: return true;  // -method and -temp: accepted, not used
            }
        });
    if (!ok) return TCL_ERROR;

    std::string passed = EntryName(nameOption, call.file);
    // The limit applies to the name as passed, before it is normalised.
    if (passed.size() > kNameLimit) return SetError(interp, "filename too long");
    spec.name = NormaliseEntryName(passed);
    // The mtime must fit the record's 12-character decimal field. This is checked before anything
    // is written, so a refusal leaves the output untouched.
    if (!FitsCrapField(spec.mtime, crapvfs::file_field::kMtime)) {
        return SetError(interp, "invalid modification time: too large for the record");
    }

    SourceReader source;
    if (!source.Open(interp, call.file)) return TCL_ERROR;
    // The entry's starting position is both its data offset and the point FailEntry rewinds to.
    spec.dataOffset = call.out.Tell();
    if (spec.dataOffset < 0) {
        return SetError(interp, "error seeking \"" + call.out.Name() + "\": " + ChannelErrorText());
    }
    Result<crapvfs::FileRecord> record = WriteCrapEntry(source, call.out, spec);
    if (record) {
        // A failed flush turns the successful record into a failure, so the entry is undone.
        if (Status s = call.out.Flush(); !s) record = s.error();
    }
    if (!record) return FailEntry(interp, call.out, spec.dataOffset, record.message());
    // A failure to close the source after the data was written still undoes the whole entry.
    if (!source.Close(interp)) return FailEntry(interp, call.out, spec.dataOffset, Tcl_GetStringResult(interp));

    uint8_t raw[crapvfs::kRecordSize];
    // The FILE record is not written to the channel. It goes into the handle array's headers, and
    // only after the data and the flush succeeded.
    crapvfs::EncodeFileRecord(*record, raw);
    if (!AppendHeaders(interp, call.handle, raw, sizeof raw)) {
        return FailEntry(interp, call.out, spec.dataOffset, Tcl_GetStringResult(interp));
    }
    // The command's result is the number of bytes stored, which is the compressed size for deflate
    // and LZMA.
    return SetCountResult(interp, static_cast<uint64_t>(record->storedSize));
}

}  // namespace

// The three addfile commands differ only in the codec passed on.
int CrapNoneAddfileObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept {
    return AddCrapEntry(interp, objc, objv, Codec::Store);
}

int CrapZlibAddfileObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept {
    return AddCrapEntry(interp, objc, objv, Codec::Deflate);
}

int CrapLzmaAddfileObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept {
    return AddCrapEntry(interp, objc, objv, Codec::Lzma);
}

}  // namespace bootnest::miniarc
