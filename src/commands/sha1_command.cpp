// sha1_command.cpp -- the sha1 command: SHA-1 digests of strings and channels,
// in one call or through descriptors that collect data over several calls.
#include "commands/sha1_command.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "commands/digest_text.h"
#include "commands/sha1.h"
#include "common/args.h"

namespace bootnest::commands {

namespace {

const char *const kSha1Options[] = {"-chan",     "-copychan", "-final",  "-init",
                                   "-log2base", "-maxbytes", "-string", "-update",
                                   nullptr};
enum class Sha1Option { Chan, CopyChan, Final, Init, Log2Base, MaxBytes, String, Update };

const char kDescriptorPrefix[] = "sha1";
// Channels are read through one buffer of this size per call; the copy
// channel is written from the same buffer, so copying and hashing take one
// pass over the data.
constexpr int kReadBlockSize = 4096;

// The descriptor table, shared by every interpreter and thread of the
// process. Slots 1 and up are the descriptors "sha11", "sha12" and so on.
// Slot 0 belongs to the one-call forms and is never a descriptor; those
// forms hash in a context of their own, so that calls in several threads,
// or a call made by a channel driver in the middle of another, never meet.
//
// A call works on a copy of its descriptor (a Lease) and stores it back at
// the end, so that no lock is held while a channel is read: a channel's
// driver may run scripts that call sha1 again, or re-initialise the table.
// Every use of a slot, from -init to -final, has a generation number of its
// own; a lease whose slot has moved on since is not stored back.
class DescriptorTable {
public:
    struct Lease {
        size_t slot;
        uint64_t generation;
        Sha1Context context;
        int64_t count;
    };

    DescriptorTable() { Reset(); }

    // Makes a new table of one slot; every descriptor handed out so far
    // becomes invalid. The old table is freed.
    void Reset() {
        std::vector<Slot> fresh(1);
        fresh[0].count = 0;
        std::lock_guard<std::mutex> lock(mutex_);
        fresh[0].generation = ++generations_;
        slots_.swap(fresh);
    }

    // Starts a descriptor in the lowest free slot from 1 up, growing the
    // table by one slot when none is free. Returns the slot number.
    size_t Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 1;
        while (n < slots_.size() && slots_[n].count != -1) ++n;
        if (n == slots_.size()) slots_.emplace_back();
        Slot &slot = slots_[n];
        slot.context.Reset();
        slot.count = 0;
        slot.generation = ++generations_;
        return n;
    }

    // Copies descriptor n into lease. False when n names no open descriptor.
    bool Take(long n, Lease *lease) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (n < 1 || static_cast<unsigned long>(n) >= slots_.size()) return false;
        const Slot &slot = slots_[n];
        if (slot.count == -1) return false;
        *lease = Lease{static_cast<size_t>(n), slot.generation, slot.context, slot.count};
        return true;
    }

    // Stores the lease's context back and adds added to the descriptor's
    // count. False when the descriptor was finished or the table renewed
    // while the lease was out.
    bool Store(const Lease &lease, int64_t added) {
        std::lock_guard<std::mutex> lock(mutex_);
        Slot *slot = Current(lease);
        if (!slot) return false;
        slot->context = lease.context;
        slot->count += added;
        return true;
    }

    // Frees the lease's slot. False as for Store.
    bool Release(const Lease &lease) {
        std::lock_guard<std::mutex> lock(mutex_);
        Slot *slot = Current(lease);
        if (!slot) return false;
        slot->context = Sha1Context();
        slot->count = -1;
        return true;
    }

private:
    struct Slot {
        Sha1Context context;
        int64_t count = -1;  // bytes fed by update calls; -1 marks a free slot
        uint64_t generation = 0;
    };

    Slot *Current(const Lease &lease) {
        if (lease.slot >= slots_.size()) return nullptr;
        Slot &slot = slots_[lease.slot];
        if (slot.count == -1 || slot.generation != lease.generation) return nullptr;
        return &slot;
    }

    std::mutex mutex_;
    std::vector<Slot> slots_;
    uint64_t generations_ = 0;
};

// Never destroyed: interpreters in other threads may still use it while the
// process exits.
DescriptorTable &Table() {
    static DescriptorTable *table = new DescriptorTable;
    return *table;
}

// Reads a descriptor's slot number the way sscanf(text, "sha1%d", &n) does:
// "sha1", then blanks, an optional sign and at least one digit; whatever
// follows the digits is ignored. False for any other text, or a number
// beyond the range of int.
bool ParseDescriptor(const char *text, long *n) {
    for (const char *p = kDescriptorPrefix; *p; ++p, ++text) {
        if (*text != *p) return false;
    }
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        value = value * 10 + (*text - '0');
        if (value > int64_t{INT_MAX} + 1) return false;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return false;
    *n = static_cast<long>(value);
    return true;
}

int Usage(Tcl_Interp *interp, Tcl_Obj *commandWord) {
    const std::string word = Tcl_GetString(commandWord);
    const std::string text =
        "wrong # args: should be either:\n"
        "  " + word + " ?-log2base log2base? -string string\n"
        " or\n"
        "  " + word + " ?-log2base log2base? ?-copychan chanID? -chan chanID\n"
        " or\n"
        "  " + word + " -init (returns descriptor)\n"
        "  " + word + " -update descriptor ?-maxbytes n? ?-copychan chanID? -chan chanID\n"
        "    (any number of -update calls, returns number of bytes read)\n"
        "  " + word + " ?-log2base log2base? -final descriptor\n"
        " The default log2base is 4 (hex)";
    Tcl_AppendResult(interp, text.c_str(), nullptr);
    return TCL_ERROR;
}

int InvalidDescriptor(Tcl_Interp *interp, Tcl_Obj *descriptor) {
    Tcl_AppendResult(interp, "invalid sha1 descriptor \"", Tcl_GetString(descriptor), "\"",
                     nullptr);
    return TCL_ERROR;
}

// "sha1: file5" and the system's text for the error that stopped the
// channel: the command word as typed, the channel's name, the error.
int ChannelError(Tcl_Interp *interp, Tcl_Obj *commandWord, Tcl_Channel chan) {
    Tcl_AppendResult(interp, Tcl_GetString(commandWord), ": ", Tcl_GetChannelName(chan),
                     Tcl_PosixError(interp), nullptr);
    return TCL_ERROR;
}

// Looks a channel up and checks it was opened with mode; on failure leaves
// Tcl's message or "<role> "<name>" wasn't opened for <purpose>".
Tcl_Channel GetChannel(Tcl_Interp *interp, Tcl_Obj *name, int mode, const char *role,
                       const char *purpose) {
    int openMode = 0;
    Tcl_Channel chan = Tcl_GetChannel(interp, Tcl_GetString(name), &openMode);
    if (!chan) return nullptr;
    if (!(openMode & mode)) {
        Tcl_AppendResult(interp, role, " \"", Tcl_GetString(name), "\" wasn't opened for ",
                         purpose, nullptr);
        return nullptr;
    }
    return chan;
}

// What the words of one call asked for.
struct Request {
    Tcl_Channel chan = nullptr;
    Tcl_Channel copyChan = nullptr;
    Tcl_Obj *descriptor = nullptr;
    Tcl_Obj *string = nullptr;
    bool update = false;
    int log2base = 4;
    Tcl_WideInt maxBytes = 0;
};

// Feeds what chan delivers (at most limit bytes when limit is not 0) to
// context, copying it to copyChan when there is one, and adds the bytes to
// *count. Returns TCL_ERROR, with the message left, when a read or a write
// fails; what was fed before that stays fed.
int HashChannel(Tcl_Interp *interp, Tcl_Obj *commandWord, const Request &request,
                Sha1Context *context, int64_t *count) {
    char buffer[kReadBlockSize];
    const bool limited = request.maxBytes != 0;
    Tcl_WideInt remaining = request.maxBytes;
    for (;;) {
        int want = kReadBlockSize;
        if (limited) {
            if (remaining <= 0) break;
            if (remaining < want) want = static_cast<int>(remaining);
        }
        const int got = Tcl_Read(request.chan, buffer, want);
        if (got < 0) return ChannelError(interp, commandWord, request.chan);
        if (got == 0) break;
        context->Update(buffer, static_cast<size_t>(got));
        *count += got;
        if (request.copyChan && Tcl_Write(request.copyChan, buffer, got) < 0) {
            return ChannelError(interp, commandWord, request.copyChan);
        }
        if (limited) remaining -= got;
    }
    return TCL_OK;
}

int Sha1ObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept {
    DescriptorTable &table = Table();

    // Options, left to right; a later one replaces an earlier one.
    Request request;
    for (int i = 1; i < objc; ++i) {
        Sha1Option option;
        if (!GetIndex(interp, objv[i], kSha1Options, "option", &option)) return TCL_ERROR;
        if (option == Sha1Option::Init) {
            const std::string name = kDescriptorPrefix + std::to_string(table.Open());
            Tcl_SetObjResult(interp, Tcl_NewStringObj(name.data(), static_cast<int>(name.size())));
            return TCL_OK;
        }
        if (i + 1 >= objc) return Usage(interp, objv[0]);
        Tcl_Obj *value = objv[++i];
        switch (option) {
            case Sha1Option::Chan:
                request.chan = GetChannel(interp, value, TCL_READABLE, "chan", "reading");
                if (!request.chan) return TCL_ERROR;
                break;
            case Sha1Option::CopyChan:
                request.copyChan = GetChannel(interp, value, TCL_WRITABLE, "copychan", "writing");
                if (!request.copyChan) return TCL_ERROR;
                break;
            case Sha1Option::Final:
                request.descriptor = value;
                break;
            case Sha1Option::Update:
                request.descriptor = value;
                request.update = true;
                break;
            case Sha1Option::Log2Base:
                if (Tcl_GetIntFromObj(interp, value, &request.log2base) != TCL_OK) return TCL_ERROR;
                if (request.log2base < 1 || request.log2base > 6) {
                    Tcl_AppendResult(interp, "parameter to -log2base \"", Tcl_GetString(value),
                                     "\" must be integer in range 1...6", nullptr);
                    return TCL_ERROR;
                }
                break;
            case Sha1Option::MaxBytes:
                if (Tcl_GetWideIntFromObj(interp, value, &request.maxBytes) != TCL_OK) {
                    return TCL_ERROR;
                }
                break;
            case Sha1Option::String:
                request.string = value;
                break;
            case Sha1Option::Init:
                break;
        }
    }

    // The descriptor, or a fresh context of the one-call forms.
    DescriptorTable::Lease lease{0, 0, Sha1Context(), 0};
    if (request.descriptor) {
        long n = 0;
        if (!ParseDescriptor(Tcl_GetString(request.descriptor), &n) || !table.Take(n, &lease)) {
            return InvalidDescriptor(interp, request.descriptor);
        }
    }

    // The data.
    int64_t callCount = 0;
    if (request.string && request.chan) return Usage(interp, objv[0]);
    if (request.string) {
        int length = 0;
        const char *bytes = Tcl_GetStringFromObj(request.string, &length);
        lease.context.Update(bytes, static_cast<size_t>(length));
        callCount = length;
    } else if (request.chan) {
        if (HashChannel(interp, objv[0], request, &lease.context, &callCount) != TCL_OK) {
            // What was read stays in the descriptor, but is not counted.
            if (request.descriptor) table.Store(lease, 0);
            return TCL_ERROR;
        }
    } else if (!request.descriptor) {
        return Usage(interp, objv[0]);
    }

    if (request.update) {
        if (!table.Store(lease, callCount)) return InvalidDescriptor(interp, request.descriptor);
        Tcl_SetObjResult(interp, Tcl_NewWideIntObj(callCount));
        return TCL_OK;
    }

    if (request.descriptor && !table.Release(lease)) {
        return InvalidDescriptor(interp, request.descriptor);
    }
    const Sha1Digest digest = lease.context.Finish();
    std::string text = DigestText(digest.data(), digest.size(), request.log2base);
    if (!request.string) text = std::to_string(callCount + lease.count) + text;
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.data(), static_cast<int>(text.size())));
    return TCL_OK;
}

}  // namespace

}  // namespace bootnest::commands

extern "C" int Sha1_Init(Tcl_Interp *interp) {
    bootnest::commands::Table().Reset();
    bootnest::CreateCommand(interp, "sha1", bootnest::commands::Sha1ObjCmd);
    return TCL_OK;
}
