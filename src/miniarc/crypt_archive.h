// crypt_archive.h -- encrypting the entries of a finished CRAP archive in
// place: every entry not marked as a core file gets its stored bytes
// RC4-encrypted and its encryption flag set, and the end record receives a
// password text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/byte_source.h"
#include "common/result.h"

namespace bootnest::miniarc {

// An archive file open for reading and writing in place.
class ArchiveFile : public RandomSource {
public:
    // Writes all n bytes at pos, or fails with a message naming the cause.
    virtual Status WriteAt(int64_t pos, const void *buf, size_t n) = 0;
};

// Walks the archive's records (either layout) and checks all of them before
// anything is written: a damaged or truncated archive fails untouched with
// "bad end of central directory record", "bad central file record" or
// "truncated archive". Entries already flagged as encrypted are left as they
// are, so that a second run cannot undo the first. key must not be empty.
// A failed write ends the command with the writer's message; entries before
// it are then already encrypted.
Status EncryptArchive(ArchiveFile &file, const std::string &key,
                      const std::string &passwordText);

}  // namespace bootnest::miniarc
