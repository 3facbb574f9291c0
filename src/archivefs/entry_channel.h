// entry_channel.h -- read-only Tcl channels over archive entries.
//
// Each open entry gets its own channel on the archive file and an
// EntryReader over it; the channel type is shared by the archive file
// systems, each with its own type name.
#pragma once

#include <tcl.h>

#include <atomic>
#include <memory>

#include "archivefs/entry_reader.h"
#include "common/tcl_handles.h"

namespace bootnest::archivefs {

class EntryChannelType {
public:
    // typeName names the channel type and prefixes every channel's name.
    // decryptNow, when given, is asked at every read whether a keyed
    // channel should decrypt (whether a password is stored at that time).
    EntryChannelType(const char *typeName, bool (*decryptNow)());

    // Creates a readable channel over the entry. archive is the archive file,
    // opened for this channel alone; identity names the entry in the channel
    // name. Returns null, with a message in interp when given, if the entry's
    // data cannot be reached.
    Tcl_Channel Create(Tcl_Interp *interp, ChannelRef archive, const EntryLayout &layout,
                       std::unique_ptr<Keystream> keystream, const void *identity);

    const Tcl_ChannelType *type() const { return &type_; }
    bool DecryptNow() const { return decryptNow_ ? decryptNow_() : true; }

private:
    Tcl_ChannelType type_;
    const char *typeName_;
    bool (*decryptNow_)();
    std::atomic<unsigned long> counter_{0};
};

}  // namespace bootnest::archivefs
