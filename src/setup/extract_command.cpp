// extract_command.cpp -- bootnest::extract: the Tcl face of the payload
// extractor.
//
//   bootnest::extract ?-progress CMD? ?-interval MS? ?-threads N? MANIFEST PAYLOADDIR TARGET
//
// MANIFEST is the manifest's text; its blocks are entries of a mounted CRAP
// archive below PAYLOADDIR. The files go below TARGET. Worker threads do the
// work; this thread waits, and every MS milliseconds (200 by default) and
// once at the end calls CMD with bytesDone bytesTotal filesDone filesTotal
// currentFile appended. A break from CMD cancels the extraction (also at the
// last call, when every file is in place), an error cancels it and becomes
// the command's error; a stop request caught by bootnest::stopRequests
// (Ctrl-C, ...) cancels it too. The result is the number of
// files written. Failures set errorCode to {BOOTNEST EXTRACT CANCELLED},
// {BOOTNEST EXTRACT DAMAGED} (a digest or the compressed data is wrong) or
// {BOOTNEST EXTRACT FAILED} (the disk refused), and leave no partial file.
#include "setup/extract_command.h"

#include <climits>
#include <string>
#include <vector>

#include "archivefs/archive_filesystem.h"
#include "common/args.h"
#include "common/tcl_handles.h"
#include "crapvfs/crap_filesystem.h"
#include "setup/entry_block.h"
#include "setup/extractor.h"
#include "setup/stop_request.h"

namespace bootnest::setup {

namespace {

constexpr char kUsage[] = "?-progress command? ?-interval ms? ?-threads count? manifest payloadDir target";
const char *const kOptions[] = {"-interval", "-progress", "-threads", nullptr};
enum class Option { Interval, Progress, Threads };

struct Settings {
    ObjRef progress;
    int interval = 200;
    int threads = 0;
};

// Where each block of the manifest lies: looked up once, on this thread,
// since the index belongs to the interpreters' side.
Result<std::vector<std::pair<archivefs::ArchiveFileRef, archivefs::EntryLayout>>> LocateBlocks(
    const Manifest &manifest, const std::string &payloadDir) {
    archivefs::ArchiveIndex &index = crapvfs::CrapFilesystem().index();
    std::vector<std::pair<archivefs::ArchiveFileRef, archivefs::EntryLayout>> located;
    for (const Block &block : manifest.blocks) {
        std::string path = payloadDir + "/" + block.name;
        std::string canonical = archivefs::ArchiveFilesystem::Canonical(path.c_str());
        archivefs::Entry *entry = index.Acquire(canonical);
        archivefs::EntryView view;
        bool live = entry && index.Snapshot(entry, &view);
        if (entry) index.Release(entry);
        if (!live || view.data.isDirectory) {
            return MakeError("damaged payload: no block \"" + path + "\" in a mounted archive");
        }
        if (view.data.encrypted) {
            return MakeError("payload block \"" + path + "\" is encrypted");
        }
        if (view.data.uncompressedSize != block.size) {
            return MakeError("damaged payload: block \"" + path + "\" has " +
                             std::to_string(view.data.uncompressedSize) + " bytes, not " +
                             std::to_string(block.size));
        }
        archivefs::EntryLayout layout;
        layout.method = static_cast<archivefs::Method>(view.data.method);
        layout.dataOffset = view.data.dataOffset;
        layout.uncompressedSize = view.data.uncompressedSize;
        layout.storedSize = view.data.compressedSize;
        layout.inputBufferSize = 1 << 16;
        located.emplace_back(view.file, layout);
    }
    return located;
}

// Calls the progress command; returns its completion code.
int Report(Tcl_Interp *interp, const Settings &settings, const Progress &progress) {
    if (!settings.progress) return TCL_OK;
    ObjRef command(Tcl_DuplicateObj(settings.progress.get()));
    Tcl_Obj *words[] = {Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(progress.bytesDone)),
                        Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(progress.bytesTotal)),
                        Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(progress.filesDone)),
                        Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(progress.filesTotal)),
                        Tcl_NewStringObj(progress.current.c_str(), -1)};
    if (Tcl_ListObjReplace(interp, command.get(), INT_MAX, 0, 5, words) != TCL_OK) return TCL_ERROR;
    return Tcl_EvalObjEx(interp, command.get(), TCL_EVAL_GLOBAL);
}

int Fail(Tcl_Interp *interp, Outcome outcome, const std::string &message) {
    static const char *const codes[] = {"DONE", "CANCELLED", "DAMAGED", "FAILED"};
    Tcl_SetObjResult(interp, Tcl_NewStringObj(message.c_str(), -1));
    Tcl_SetErrorCode(interp, "BOOTNEST", "EXTRACT", codes[static_cast<int>(outcome)], nullptr);
    return TCL_ERROR;
}

int ExtractObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept {
    Settings settings;
    int first = ParseOptions<Option>(interp, objc, objv, 1, kOptions, [&](Option option, Tcl_Obj *value) {
        switch (option) {
        case Option::Progress:
            // An empty command reports nothing.
            settings.progress = Tcl_GetCharLength(value) ? ObjRef(value) : ObjRef();
            return true;
        case Option::Interval:
            return Tcl_GetIntFromObj(interp, value, &settings.interval) == TCL_OK;
        case Option::Threads:
            return Tcl_GetIntFromObj(interp, value, &settings.threads) == TCL_OK;
        }
        return false;
    });
    if (first < 0) return TCL_ERROR;
    if (objc - first != 3) {
        Tcl_WrongNumArgs(interp, 1, objv, kUsage);
        return TCL_ERROR;
    }
    if (settings.interval < 1) settings.interval = 1;
    if (settings.threads < 0) settings.threads = 0;

    Result<Manifest> manifest = ParseManifest(Tcl_GetString(objv[first]));
    if (!manifest) return Fail(interp, Outcome::Damaged, "damaged payload: " + manifest.message());
    std::string payloadDir = Tcl_GetString(objv[first + 1]);
    Tcl_Obj *normalized = Tcl_FSGetNormalizedPath(interp, objv[first + 2]);
    if (!normalized) return TCL_ERROR;
    std::string target = Tcl_GetString(normalized);

    auto located = LocateBlocks(*manifest, payloadDir);
    if (!located) return Fail(interp, Outcome::Damaged, located.message());
    auto blocks = std::move(*located);
    BlockOpener opener = [blocks](const Block &, size_t index) {
        return OpenEntryBlock(blocks[index].first, blocks[index].second);
    };

    // Expanding costs time by the bytes that come out and, more, by the
    // stored bytes that go in: literals cost far more than matches.
    std::vector<uint64_t> costs;
    for (const auto &[archive, layout] : blocks) {
        costs.push_back(layout.uncompressedSize / 8 +
                        (layout.method == archivefs::Method::Stored ? 0 : uint64_t{layout.storedSize}));
    }
    Extraction extraction(std::move(*manifest), target, opener, static_cast<unsigned>(settings.threads));
    extraction.SetBlockCosts(std::move(costs));
    int callbackCode = TCL_OK;
    ObjRef callbackResult;
    ObjRef callbackOptions;
    if (extraction.Start()) {
        while (!extraction.Wait(std::chrono::milliseconds(settings.interval))) {
            // Ctrl-C and the like, caught by bootnest::stopRequests: a cancel.
            if (!StopRequested().empty()) extraction.Cancel();
            if (callbackCode != TCL_OK) continue;
            int code = Report(interp, settings, extraction.Snapshot());
            if (code == TCL_OK || code == TCL_CONTINUE) continue;
            callbackCode = code;
            if (code == TCL_ERROR) {
                callbackResult = ObjRef(Tcl_GetObjResult(interp));
                callbackOptions = ObjRef(Tcl_GetReturnOptions(interp, code));
            }
            extraction.Cancel();
        }
    }
    std::string message;
    Outcome outcome = extraction.Finish(&message);
    if (callbackCode == TCL_ERROR) {
        Tcl_SetObjResult(interp, callbackResult.get());
        return Tcl_SetReturnOptions(interp, callbackOptions.get());
    }
    if (outcome != Outcome::Done) return Fail(interp, outcome, message);
    Progress last = extraction.Snapshot();
    int code = Report(interp, settings, last);
    if (code == TCL_ERROR) return TCL_ERROR;
    // A cancel that comes with the last report still counts: everything is
    // in place, and the caller takes it away again.
    if (code == TCL_BREAK) return Fail(interp, Outcome::Cancelled, "cancelled");
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(last.filesDone)));
    return TCL_OK;
}

}  // namespace

void CreateExtractCommand(Tcl_Interp *interp) {
    CreateCommand(interp, "bootnest::extract", ExtractObjCmd);
}

}  // namespace bootnest::setup
