// tcl_handles.h -- one owner type for each Tcl resource the glue holds.
#pragma once

#include <tcl.h>

#include <utility>

namespace bootnest {

// Holds one reference to a Tcl_Obj.
class ObjRef {
public:
    explicit ObjRef(Tcl_Obj *o = nullptr) : objPtr_(o) {
        if (objPtr_) Tcl_IncrRefCount(objPtr_);
    }
    ObjRef(const ObjRef &o) : ObjRef(o.objPtr_) {}
    ObjRef(ObjRef &&o) noexcept : objPtr_(std::exchange(o.objPtr_, nullptr)) {}
    ObjRef &operator=(ObjRef o) noexcept {
        std::swap(objPtr_, o.objPtr_);
        return *this;
    }
    ~ObjRef() {
        if (objPtr_) Tcl_DecrRefCount(objPtr_);
    }
    // Takes over a reference the caller holds already (Tcl_FSGetCwd's
    // result, for one) instead of adding one.
    static ObjRef Adopt(Tcl_Obj *o) {
        ObjRef ref;
        ref.objPtr_ = o;
        return ref;
    }

    Tcl_Obj *get() const { return objPtr_; }
    explicit operator bool() const { return objPtr_ != nullptr; }

private:
    Tcl_Obj *objPtr_;
};

// Owns an open channel: closes it unless release()d.
class ChannelRef {
public:
    ChannelRef() = default;
    explicit ChannelRef(Tcl_Channel chan) : chan_(chan) {}
    ChannelRef(const ChannelRef &) = delete;
    ChannelRef &operator=(const ChannelRef &) = delete;
    ChannelRef(ChannelRef &&o) noexcept : chan_(std::exchange(o.chan_, nullptr)) {}
    ChannelRef &operator=(ChannelRef &&o) noexcept {
        if (this != &o) {
            reset();
            chan_ = std::exchange(o.chan_, nullptr);
        }
        return *this;
    }
    ~ChannelRef() { reset(); }

    Tcl_Channel get() const { return chan_; }
    explicit operator bool() const { return chan_ != nullptr; }
    Tcl_Channel release() { return std::exchange(chan_, nullptr); }
    // Closes the channel; the interpreter, if given, receives a close error.
    int close(Tcl_Interp *interp = nullptr) {
        return chan_ ? Tcl_Close(interp, std::exchange(chan_, nullptr)) : TCL_OK;
    }
    void reset() {
        if (chan_) Tcl_Close(nullptr, std::exchange(chan_, nullptr));
    }

private:
    Tcl_Channel chan_ = nullptr;
};

}  // namespace bootnest
