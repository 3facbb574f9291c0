// system_text.cpp -- Tcl strings to and from the platform layer's system text.
#include "windows/system_text.h"

#include "common/args.h"
#include "platform/platform.h"

namespace bootnest::windows {

namespace {

// Converts with encoding (null: the system encoding); toExternal picks the
// direction. Tcl's DString helpers never fail: characters the encoding
// lacks become its fallback character.
std::string Convert(Tcl_Encoding encoding, const std::string &text, bool toExternal) {
    Tcl_DString out;
    if (toExternal) {
        Tcl_UtfToExternalDString(encoding, text.data(), static_cast<int>(text.size()), &out);
    } else {
        Tcl_ExternalToUtfDString(encoding, text.data(), static_cast<int>(text.size()), &out);
    }
    std::string result(Tcl_DStringValue(&out), static_cast<size_t>(Tcl_DStringLength(&out)));
    Tcl_DStringFree(&out);
    return result;
}

}  // namespace

std::string SystemText(Tcl_Obj *obj) {
    if (platform::SystemTextIsBytes()) return ByteString(obj);
    int length = 0;
    const char *utf = Tcl_GetStringFromObj(obj, &length);
    return Convert(nullptr, std::string(utf, static_cast<size_t>(length)), true);
}

std::string Utf8Text(Tcl_Obj *obj) {
    int length = 0;
    const char *utf = Tcl_GetStringFromObj(obj, &length);
    Tcl_Encoding utf8 = Tcl_GetEncoding(nullptr, "utf-8");
    std::string text = Convert(utf8, std::string(utf, static_cast<size_t>(length)), true);
    if (utf8) Tcl_FreeEncoding(utf8);
    return text;
}

Tcl_Obj *NewSystemTextObj(const std::string &text) {
    std::string utf;
    if (platform::SystemTextIsBytes()) {
        // Each byte becomes the character of that number.
        Tcl_Encoding latin1 = Tcl_GetEncoding(nullptr, "iso8859-1");
        utf = Convert(latin1, text, false);
        if (latin1) Tcl_FreeEncoding(latin1);
    } else {
        utf = Convert(nullptr, text, false);
    }
    return Tcl_NewStringObj(utf.data(), static_cast<int>(utf.size()));
}

}  // namespace bootnest::windows
