// entry_channel.h -- read-only Tcl channels over archive entries.
//
// Each open entry reads through its mount's shared archive file with an
// EntryReader of its own; the channel type is shared by the archive file
// systems, each with its own type name. Nothing in a channel is bound to the
// thread that opened it, so channels move between threads as native file
// channels do.
#pragma once

#include <tcl.h>

#include <atomic>
#include <memory>

#include "archivefs/archive_file.h"
#include "archivefs/entry_reader.h"

namespace bootnest::archivefs {

class EntryChannelType {
public:
    // typeName names the channel type and prefixes every channel's name.
    // decryptNow, when given, is asked at every read whether a keyed
    // channel should decrypt (whether a password is stored at that time).
    EntryChannelType(const char *typeName, bool (*decryptNow)());

    // Creates a readable channel over the entry, reading through archive.
    // Returns null, with a message in interp when given, if the entry's data
    // cannot be reached or the archive changed since it was mounted.
    Tcl_Channel Create(Tcl_Interp *interp, ArchiveFileRef archive, const EntryLayout &layout,
                       std::unique_ptr<Keystream> keystream);

    const Tcl_ChannelType *type() const { return &type_; }
    bool DecryptNow() const { return decryptNow_ ? decryptNow_() : true; }

private:
    Tcl_ChannelType type_;
    const char *typeName_;
    bool (*decryptNow_)();
    // Channel names are the type name and a serial number: unique in the
    // process, since Tcl refuses a name twice within an interpreter and a
    // channel may be moved to any interpreter.
    std::atomic<unsigned long long> counter_{0};
};

}  // namespace bootnest::archivefs
