// gzip_command.cpp -- miniarc::gzip and miniarc::gunzip: one file to a gzip
// file and back, through the writers' streaming encoder. Inputs are read as
// the addfile commands read sources (inside a mount through their channel);
// a failure removes the output it was writing.
#include "miniarc/gzip_command.h"

#include <sys/stat.h>

#include "common/args.h"
#include "miniarc/encoder.h"
#include "miniarc/io.h"

namespace bootnest::miniarc {

namespace {

constexpr size_t kTransferBuffer = 32768;

const char *const kGzipOptions[] = {"-delete", "-level", nullptr};
enum class GzipOption { Delete, Level };
const char *const kGunzipOptions[] = {"-delete", nullptr};
enum class GunzipOption { Delete };

struct GzipWords {
    bool remove = false;
    int level = 6;
    Tcl_Obj *input = nullptr;
    ObjRef output;
};

// The words after the options: the input and, when exactly two are given,
// the output; words beyond the second are ignored.
bool TakeNames(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], int first, const char *usage,
               GzipWords *words, Tcl_Obj **output) {
    if (first < 0) return false;
    if (first >= objc) {
        Tcl_WrongNumArgs(interp, 1, objv, usage);
        return false;
    }
    words->input = objv[first];
    *output = objc - first == 2 ? objv[first + 1] : nullptr;
    return true;
}

bool SamePath(Tcl_Obj *a, Tcl_Obj *b) { return Tcl_FSEqualPaths(a, b) != 0; }

// Opens the output for writing ("w", created or truncated, rw-r--r--).
bool OpenOutput(Tcl_Interp *interp, Tcl_Obj *path, ChannelRef *chan, ChannelWriter *writer) {
    *chan = ChannelRef(Tcl_FSOpenFileChannel(interp, path, "w", 0644));
    if (!*chan) return false;
    if (Tcl_SetChannelOption(interp, chan->get(), "-translation", "binary") != TCL_OK) return false;
    writer->Use(chan->get(), Tcl_GetString(path));
    return true;
}

// Removes a failed output, when it is a regular file: a device or a pipe
// named as the output is left where it is.
void RemoveOutput(Tcl_Obj *path) {
    Tcl_StatBuf *stat = Tcl_AllocStatBuf();
    if (Tcl_FSLstat(path, stat) == 0 && S_ISREG(stat->st_mode)) Tcl_FSDeleteFile(path);
    Tcl_Free(reinterpret_cast<char *>(stat));
}

// Closes and removes an output that failed half-way, then sets message.
int Abandon(Tcl_Interp *interp, ChannelRef &chan, Tcl_Obj *path, const std::string &message) {
    chan.reset();
    RemoveOutput(path);
    return SetError(interp, message);
}

// Runs one conversion from input to output; on success closes both and
// deletes the input when asked.
template <class F>
int Transfer(Tcl_Interp *interp, const GzipWords &words, const char *openFailure,
            const char *writeFailure, F &&convert) {
    SourceReader source;
    if (!source.Open(interp, words.input)) {
        if (openFailure) {
            Tcl_SetObjResult(interp, Tcl_ObjPrintf(openFailure, Tcl_GetString(words.input)));
        }
        return TCL_ERROR;
    }
    ChannelRef chan;
    ChannelWriter writer;
    if (!OpenOutput(interp, words.output.get(), &chan, &writer)) {
        if (chan) return Abandon(interp, chan, words.output.get(), Tcl_GetStringResult(interp));
        return TCL_ERROR;
    }
    Result<EncodeTotals> totals = convert(source, writer);
    if (totals) {
        if (Status s = writer.Flush(); !s) totals = s.error();
    }
    if (!totals) {
        // A write failure: the command's own message with its cause.
        std::string message = writer.LastCause().empty()
                                  ? totals.message()
                                  : std::string(writeFailure) + ": " + writer.LastCause();
        return Abandon(interp, chan, words.output.get(), message);
    }
    if (chan.close(interp) != TCL_OK) {
        RemoveOutput(words.output.get());
        return SetError(interp, "error closing compressed file");
    }
    source.Close(nullptr);
    if (words.remove) Tcl_FSDeleteFile(words.input);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

}  // namespace

int GzipObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept {
    constexpr const char *kUsage = "?options? filename ?gzFilename?";
    if (!CheckArgCount(interp, objc, objv, 1, -1, kUsage)) return TCL_ERROR;
    GzipWords words;
    int first = ParseOptions<GzipOption>(interp, objc, objv, 1, kGzipOptions,
                                         [&](GzipOption option, Tcl_Obj *value) {
        if (option == GzipOption::Delete) {
            int flag = 0;
            if (Tcl_GetBooleanFromObj(interp, value, &flag) != TCL_OK) return false;
            words.remove = flag != 0;
            return true;
        }
        if (Tcl_GetIntFromObj(interp, value, &words.level) != TCL_OK) return false;
        if (words.level >= 0 && words.level <= 9) return true;
        Tcl_SetObjResult(interp, Tcl_NewStringObj("Bad -level.  Must be between 0 and 9.", -1));
        return false;
    });
    Tcl_Obj *output = nullptr;
    if (!TakeNames(interp, objc, objv, first, kUsage, &words, &output)) return TCL_ERROR;
    if (output) {
        words.output = ObjRef(output);
    } else {
        words.output = ObjRef(Tcl_DuplicateObj(words.input));
        Tcl_AppendToObj(words.output.get(), ".gz", 3);
    }
    if (SamePath(words.input, words.output.get())) {
        return SetError(interp, "input and output are the same file: \"" +
                                    std::string(Tcl_GetString(words.input)) + "\"");
    }
    EncodeOptions options;
    options.codec = Codec::Gzip;
    options.level = words.level;
    options.bufferSize = kTransferBuffer;
    options.threads = CompressionThreads();
    if (Tcl_StatBuf *stat = Tcl_AllocStatBuf()) {
        if (Tcl_FSStat(words.input, stat) == 0) options.sizeHint = static_cast<uint64_t>(stat->st_size);
        Tcl_Free(reinterpret_cast<char *>(stat));
    }
    return Transfer(interp, words, nullptr, "error writing compressed data",
                   [&](ByteReader &in, ByteWriter &out) { return Encode(in, out, options); });
}

int GunzipObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept {
    constexpr const char *kUsage = "?options? gzFilename ?filename?";
    if (!CheckArgCount(interp, objc, objv, 1, -1, kUsage)) return TCL_ERROR;
    GzipWords words;
    int first = ParseOptions<GunzipOption>(interp, objc, objv, 1, kGunzipOptions,
                                           [&](GunzipOption, Tcl_Obj *value) {
        int flag = 0;
        if (Tcl_GetBooleanFromObj(interp, value, &flag) != TCL_OK) return false;
        words.remove = flag != 0;
        return true;
    });
    Tcl_Obj *output = nullptr;
    if (!TakeNames(interp, objc, objv, first, kUsage, &words, &output)) return TCL_ERROR;
    if (output) {
        words.output = ObjRef(output);
    } else {
        int length = 0;
        const char *text = Tcl_GetStringFromObj(words.input, &length);
        if (!Tcl_StringCaseMatch(text, "*.gz", TCL_MATCH_NOCASE)) {
            return SetError(interp, "cannot name the output: \"" + std::string(text) +
                                        "\" does not end in .gz; give the output name");
        }
        // ".gz" is three bytes, so the cut never splits a character.
        words.output = ObjRef(Tcl_NewStringObj(text, length - 3));
    }
    if (SamePath(words.input, words.output.get())) {
        return SetError(interp, "input and output are the same file: \"" +
                                    std::string(Tcl_GetString(words.input)) + "\"");
    }
    return Transfer(interp, words, "cannot open \"%s\": no such file or directory",
                   "error writing output data", [&](ByteReader &in, ByteWriter &out) {
                       return Gunzip(in, out, kTransferBuffer);
                   });
}

}  // namespace bootnest::miniarc
