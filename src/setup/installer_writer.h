// installer_writer.h -- writes an installer (or an uninstaller): the bytes of
// a runtime up to the end of its boot script's data, then CRAP entries of the
// application, then a new end record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"

namespace bootnest::setup {

struct ArchiveEntry {
    std::string name;
    char method = '0';  // '0' stored, 'Z' raw deflate, 'L' LZMA
    uint64_t fileSize = 0;
    std::vector<uint8_t> stored;
};

// Where the runtime part of runtime ends, that is just after the data of
// its boot.tcl, and where its first record lies. Fails when the file holds
// no CRAP archive or boot.tcl is not the last entry of an interleaved one.
struct RuntimePart {
    int64_t end = 0;
    int64_t firstRecord = 0;
};
Result<RuntimePart> FindRuntimePart(const std::string &runtime);

// Writes out (through out.part, renamed at the end, then made executable):
// the runtime part, each entry as a FILE record followed by its data, and an
// end record. Fails with the system's message, or when the archive would
// pass the 2 GiB that CRAP offsets reach.
Status WriteInstaller(const std::string &runtime, const std::string &out,
                      const std::vector<ArchiveEntry> &entries, int64_t mtime);

// text as one element of a Tcl list: every character that means something to
// Tcl's parser escaped with a backslash, so that any text comes back as it was.
std::string TclListElement(const std::string &text);

}  // namespace bootnest::setup
