// zlib_command.cpp -- the zlib command: Adler-32 and CRC-32 checksums and
// one-shot compression and expansion of byte strings. It takes the place of
// Tcl's own zlib command, whose streaming subcommands stay reachable through it.
#include "commands/zlib_command.h"

#include <climits>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "commands/zlib_codec.h"
#include "common/args.h"
#include "common/tcl_handles.h"

namespace bootnest::commands {

namespace {

const char *const kZlibOptions[] = {"adler32", "crc32",      "compress", "deflate",
                                   "decompress", "inflate", nullptr};
enum class ZlibOption { Adler32, Crc32, Compress, Deflate, Decompress, Inflate };

// Tcl's own zlib command is kept under this name. Tcl's libraries use its
// streaming subcommands (the http package decodes gzip bodies with them), so
// these exact words are handed to it; every other word is ours.
const char kBuiltinNamespace[] = "::bootnest::builtin";
const char kBuiltinZlib[] = "::bootnest::builtin::zlib";
const char *const kPassedOnWords[] = {"stream", "push", "gzip", "gunzip"};

const char kPackageVersion[] = "1.0";
constexpr Tcl_WideInt kDefaultExpandSize = 16384;
// A Tcl byte array holds at most INT_MAX bytes.
constexpr size_t kMaxByteArrayLength = INT_MAX;

// Tcl's allocator ends the process when memory runs out; asking first for a
// block of the size about to be taken turns that into an error message.
bool MemoryAvailable(size_t size) {
    char *probe = Tcl_AttemptAlloc(static_cast<unsigned>(size));
    if (!probe) return false;
    Tcl_Free(probe);
    return true;
}

// Makes obj (unshared) a byte array of size bytes; nullptr when it cannot.
uint8_t *SizeByteArray(Tcl_Obj *obj, size_t size) {
    if (size > kMaxByteArrayLength || !MemoryAvailable(size)) return nullptr;
    return Tcl_SetByteArrayLength(obj, static_cast<int>(size));
}

// Expansion output straight into the byte array that becomes the result.
class ByteArrayBuffer final : public ExpandBuffer {
public:
    explicit ByteArrayBuffer(Tcl_Obj *obj) : obj_(obj) {}
    uint8_t *Resize(size_t capacity) override { return SizeByteArray(obj_, capacity); }

private:
    Tcl_Obj *obj_;
};

int Checksum(Tcl_Interp *interp, ZlibOption option, const uint8_t *data, int length,
             bool haveStart, Tcl_WideInt start) {
    uint32_t sum;
    if (option == ZlibOption::Adler32) {
        sum = Adler32(haveStart ? static_cast<uint32_t>(start) : 1u, data, length);
    } else {
        sum = Crc32(haveStart ? static_cast<uint32_t>(start) : 0u, data, length);
    }
    // Scripts see checksums as signed 32-bit values.
    Tcl_SetObjResult(interp, Tcl_NewLongObj(static_cast<int32_t>(sum)));
    return TCL_OK;
}

int CompressCmd(Tcl_Interp *interp, ZlibFormat format, const uint8_t *data, int length,
                Tcl_WideInt level) {
    size_t capacity = CompressCapacity(static_cast<size_t>(length));
    if (capacity > kMaxByteArrayLength) capacity = kMaxByteArrayLength;
    ObjRef result(Tcl_NewByteArrayObj(nullptr, 0));
    uint8_t *out = SizeByteArray(result.get(), capacity);
    if (!out) return SetError(interp, "insufficient memory");
    Result<size_t> written = Compress(data, static_cast<size_t>(length), format, level, out,
                                      capacity);
    if (!written) return SetError(interp, written.message());
    Tcl_SetByteArrayLength(result.get(), static_cast<int>(*written));
    Tcl_SetObjResult(interp, result.get());
    return TCL_OK;
}

int ExpandCmd(Tcl_Interp *interp, ZlibFormat format, const uint8_t *data, int length,
              Tcl_WideInt size) {
    // A size below 1 could never grow by doubling: such a guess means "no idea".
    if (size < 1) size = kDefaultExpandSize;
    ObjRef result(Tcl_NewByteArrayObj(nullptr, 0));
    ByteArrayBuffer buffer(result.get());
    Result<size_t> written = Expand(data, static_cast<size_t>(length), format,
                                    static_cast<size_t>(size), kMaxByteArrayLength, buffer);
    if (!written) return SetError(interp, written.message());
    Tcl_SetByteArrayLength(result.get(), static_cast<int>(*written));
    Tcl_SetObjResult(interp, result.get());
    return TCL_OK;
}

// True, with info describing Tcl's built-in zlib command, when word is one of
// the words passed on to it and that command still exists.
bool FindPassedOn(Tcl_Interp *interp, Tcl_Obj *word, Tcl_CmdInfo *info) {
    const char *text = Tcl_GetString(word);
    for (const char *passed : kPassedOnWords) {
        if (std::strcmp(text, passed) == 0) {
            return Tcl_GetCommandInfo(interp, kBuiltinZlib, info) && info->objProc;
        }
    }
    return false;
}

int ZlibObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept {
    Tcl_CmdInfo builtin;
    if (objc >= 2 && FindPassedOn(interp, objv[1], &builtin)) {
        // Called with our own words, so that Tcl's messages name "zlib".
        return builtin.objProc(builtin.objClientData, interp, objc, objv);
    }
    if (!CheckArgCount(interp, objc, objv, 2, -1, "option data ?...?")) return TCL_ERROR;
    ZlibOption option;
    if (!GetIndex(interp, objv[1], kZlibOptions, "option", &option)) return TCL_ERROR;
    const bool haveArg = objc >= 4;
    // Wide, so that a level or size reads the same where long has 32 bits.
    Tcl_WideInt arg = 0;
    if (haveArg && Tcl_GetWideIntFromObj(interp, objv[3], &arg) != TCL_OK) return TCL_ERROR;
    int length = 0;
    const uint8_t *data = Tcl_GetByteArrayFromObj(objv[2], &length);

    switch (option) {
        case ZlibOption::Adler32:
        case ZlibOption::Crc32:
            return Checksum(interp, option, data, length, haveArg, arg);
        case ZlibOption::Compress:
            return CompressCmd(interp, ZlibFormat::Zlib, data, length, haveArg ? arg : -1);
        case ZlibOption::Deflate:
            return CompressCmd(interp, ZlibFormat::Raw, data, length, haveArg ? arg : -1);
        case ZlibOption::Decompress:
            return ExpandCmd(interp, ZlibFormat::Zlib, data, length,
                             haveArg ? arg : kDefaultExpandSize);
        case ZlibOption::Inflate:
            return ExpandCmd(interp, ZlibFormat::Raw, data, length,
                             haveArg ? arg : kDefaultExpandSize);
    }
    return TCL_ERROR;
}

// Evaluates the words at global level; the result is cleared afterwards.
void EvalQuietly(Tcl_Interp *interp, std::initializer_list<const char *> words) {
    std::vector<ObjRef> held;
    std::vector<Tcl_Obj *> objv;
    for (const char *word : words) {
        held.emplace_back(Tcl_NewStringObj(word, -1));
        objv.push_back(held.back().get());
    }
    Tcl_EvalObjv(interp, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
    Tcl_ResetResult(interp);
}

// Moves Tcl's built-in zlib command out of the way, once per interpreter.
// Nothing is moved when there is no zlib command, when it is already ours,
// or when a built-in has been kept before.
void KeepBuiltinZlib(Tcl_Interp *interp) {
    Tcl_CmdInfo info;
    if (!Tcl_GetCommandInfo(interp, "::zlib", &info)) return;
    if (info.objProc == ZlibObjCmd) return;
    if (Tcl_GetCommandInfo(interp, kBuiltinZlib, &info)) return;
    if (!Tcl_FindNamespace(interp, kBuiltinNamespace, nullptr, 0)) {
        Tcl_CreateNamespace(interp, kBuiltinNamespace, nullptr, nullptr);
    }
    EvalQuietly(interp, {"::rename", "::zlib", kBuiltinZlib});
}

// Provides "zlib" 1.0 in place of the version the built-in command provided.
void ProvideZlibPackage(Tcl_Interp *interp) {
    const char *present = Tcl_PkgPresent(interp, "zlib", nullptr, 0);
    if (present && std::strcmp(present, kPackageVersion) != 0) {
        EvalQuietly(interp, {"::package", "forget", "zlib"});
    }
    Tcl_PkgProvide(interp, "zlib", kPackageVersion);
    Tcl_ResetResult(interp);
}

}  // namespace

}  // namespace bootnest::commands

extern "C" int Zlib_Init(Tcl_Interp *interp) {
    using namespace bootnest::commands;
    KeepBuiltinZlib(interp);
    bootnest::CreateCommand(interp, "zlib", ZlibObjCmd);
    ProvideZlibPackage(interp);
    return TCL_OK;
}
