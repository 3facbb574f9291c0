// package.cpp -- the miniarc package initialisation: the sha1 command first,
// then the archive writers' commands and packages, in a fixed order.
#include "miniarc/package.h"

#include "commands/sha1_command.h"
#include "common/args.h"
#include "miniarc/crap_command.h"
#include "miniarc/gzip_command.h"
#include "miniarc/listdir_command.h"
#include "miniarc/tar_command.h"
#include "miniarc/zip_command.h"

namespace {
constexpr const char *kVersion = "0.1";
}

extern "C" int Miniarc_Init(Tcl_Interp *interp) {
    using namespace bootnest;
    using namespace bootnest::miniarc;
    // sha1 always succeeds; its outcome has no bearing on the writers.
    Sha1_Init(interp);
    CreateCommand(interp, "miniarc::tar::addfile", TarAddfileObjCmd);
    Tcl_PkgProvide(interp, "miniarc::tar", kVersion);
    CreateCommand(interp, "miniarc::zip::addfile", ZipAddfileObjCmd);
    Tcl_PkgProvide(interp, "miniarc::zip", kVersion);
    CreateCommand(interp, "miniarc::crap::cryptFile", CrapCryptFileObjCmd);
    CreateCommand(interp, "miniarc::crap::none::addfile", CrapNoneAddfileObjCmd);
    CreateCommand(interp, "miniarc::crap::zlib::addfile", CrapZlibAddfileObjCmd);
    // LZMA entries: the same options and records, xz-class compression.
    CreateCommand(interp, "miniarc::crap::lzma::addfile", CrapLzmaAddfileObjCmd);
    Tcl_PkgProvide(interp, "miniarc::crap", kVersion);
    Tcl_PkgProvide(interp, "miniarc::crap::none", kVersion);
    Tcl_PkgProvide(interp, "miniarc::crap::zlib", kVersion);
    Tcl_PkgProvide(interp, "miniarc::crap::lzma", kVersion);
    CreateCommand(interp, "miniarc::gzip", GzipObjCmd);
    CreateCommand(interp, "miniarc::gunzip", GunzipObjCmd);
    Tcl_PkgProvide(interp, "miniarc", kVersion);
    // The folder listing of the miniarc::archive script layer.
    CreateCommand(interp, "miniarc::archive::listdir", ListdirObjCmd);
    return TCL_OK;
}
