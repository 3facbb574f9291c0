// platform_win32_system.cpp -- what the system commands ask of Windows: DLL
// versions, special folders, drives, GUIDs and shell links.
#include <windows.h>
#include <objbase.h>
#include <rpc.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <string>
#include <vector>

#include "common/ascii.h"
#include "platform/platform.h"
#include "windows/system_tables.h"

namespace bootnest::platform {

namespace {

// The DllGetVersion record as version 1 of it is laid out (cbSize 20).
struct DllVersionRecord {
    DWORD cbSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformID;
};
static_assert(sizeof(DllVersionRecord) == 20, "DLLVERSIONINFO has 20 bytes");
using DllGetVersionProc = HRESULT(CALLBACK *)(DllVersionRecord *);

// The query path of the version resource's file version: US English, code
// page 1252, and no other.
constexpr char kFileVersionQuery[] = "\\StringFileInfo\\040904E4\\FileVersion";

bool VersionFromDll(const std::string &name, int *major, int *minor) {
    HMODULE module = LoadLibraryA(name.c_str());
    if (!module) return false;
    bool found = false;
    auto proc = reinterpret_cast<DllGetVersionProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "DllGetVersion")));
    if (proc) {
        DllVersionRecord info{};
        info.cbSize = sizeof info;
        if (proc(&info) >= 0) {
            *major = static_cast<int>(info.dwMajorVersion);
            *minor = static_cast<int>(info.dwMinorVersion);
            found = true;
        }
    }
    FreeLibrary(module);
    return found;
}

bool VersionFromResource(const std::string &name, int *major, int *minor) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(name.c_str(), &ignored);
    if (size == 0) return false;
    std::vector<char> data(size);
    if (!GetFileVersionInfoA(name.c_str(), 0, size, data.data())) return false;
    void *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data.data(), kFileVersionQuery, &value, &length) || !value) return false;
    // The length counts characters and may count the terminator.
    std::string text(static_cast<const char *>(value), length);
    text.resize(std::char_traits<char>::length(text.c_str()));
    return windows::ParseVersionText(text, major, minor);
}

// The system's words for an error code, as one line without a final point
// and with a lower-case first letter, as Tcl words its messages.
std::string Reason(DWORD code) {
    char *buffer = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<char *>(&buffer), 0, nullptr);
    std::string text = length && buffer ? std::string(buffer, length) : std::string();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    if (text.empty()) {
        char number[32];
        wsprintfA(number, "error 0x%08lX", static_cast<unsigned long>(code));
        return number;
    }
    text[0] = LowerAscii(text[0]);
    return text;
}

// ANSI text in a zero-filled buffer of the given element type: converted
// to UTF-16 for wchar_t, copied unchanged for char. The caller has checked
// that it fits with its terminator.
std::vector<wchar_t> Converted(const std::string &text, wchar_t) {
    std::vector<wchar_t> buffer(windows::kShortcutBuffer, L'\0');
    if (!text.empty()) {
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), buffer.data(),
                            static_cast<int>(buffer.size() - 1));
    }
    return buffer;
}
std::vector<char> Converted(const std::string &text, char) {
    std::vector<char> buffer(windows::kShortcutBuffer, '\0');
    text.copy(buffer.data(), buffer.size() - 1);
    return buffer;
}

// Releases a COM interface when it goes.
template <class I>
class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef &) = delete;
    ComRef &operator=(const ComRef &) = delete;
    ~ComRef() {
        if (ptr_) ptr_->Release();
    }
    I **out() { return &ptr_; }
    I *operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

private:
    I *ptr_ = nullptr;
};

// Balances the call's CoInitialize, whatever it returned.
class ComScope {
public:
    ComScope() { CoInitialize(nullptr); }
    ComScope(const ComScope &) = delete;
    ComScope &operator=(const ComScope &) = delete;
    ~ComScope() { CoUninitialize(); }
};

// Sets each property on link (IShellLinkA with char, IShellLinkW with
// wchar_t); the index of the first the link refuses, or -1.
template <class Link, class Char>
int ApplyProperties(Link *link, const std::vector<ShortcutProperty> &properties) {
    for (size_t i = 0; i < properties.size(); i++) {
        const ShortcutProperty &property = properties[i];
        auto value = Converted(property.text, Char());
        HRESULT result = S_OK;
        switch (property.field) {
            case ShortcutProperty::Arguments: result = link->SetArguments(value.data()); break;
            case ShortcutProperty::Description: result = link->SetDescription(value.data()); break;
            case ShortcutProperty::Icon: result = link->SetIconLocation(value.data(), property.number); break;
            case ShortcutProperty::ObjectPath: result = link->SetPath(value.data()); break;
            case ShortcutProperty::ShowCommand: result = link->SetShowCmd(property.number); break;
            case ShortcutProperty::WorkingDirectory: result = link->SetWorkingDirectory(value.data()); break;
        }
        if (FAILED(result)) return static_cast<int>(i);
    }
    return -1;
}

// Saves the link beside path under a temporary name, then moves it over
// path: a failed save leaves neither half a link nor the temporary file.
ShortcutOutcome SaveLink(IUnknown *link, const std::string &path) {
    ShortcutOutcome outcome;
    ComRef<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(file.out()))) || !file) {
        outcome.message = "failed to query file interface";
        return outcome;
    }
    std::vector<wchar_t> target = Converted(path, wchar_t());
    static LONG counter = 0;
    std::wstring temp = target.data();
    temp += L".~" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(InterlockedIncrement(&counter)) + L".tmp";
    HRESULT saved = file->Save(temp.c_str(), FALSE);
    if (FAILED(saved)) {
        DeleteFileW(temp.c_str());
        // A failing Win32 call inside the save comes back wrapped.
        outcome.saveReason = Reason(HRESULT_FACILITY(saved) == FACILITY_WIN32 ? HRESULT_CODE(saved)
                                                                             : static_cast<DWORD>(saved));
        return outcome;
    }
    if (!MoveFileExW(temp.c_str(), target.data(), MOVEFILE_REPLACE_EXISTING)) {
        outcome.saveReason = Reason(GetLastError());
        DeleteFileW(temp.c_str());
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}

template <class Link, class Char>
ShortcutOutcome WriteLink(REFIID iid, const std::string &path, const std::vector<ShortcutProperty> &properties) {
    ShortcutOutcome outcome;
    ComRef<Link> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, iid,
                                reinterpret_cast<void **>(link.out()))) ||
        !link) {
        outcome.message = "failed to create COM instance";
        return outcome;
    }
    outcome.failedProperty = ApplyProperties<Link, Char>(link.operator->(), properties);
    if (outcome.failedProperty >= 0) return outcome;
    return SaveLink(link.operator->(), path);
}

}  // namespace

bool SystemTextIsBytes() { return true; }

bool ShortcutDescriptionIsUtf8() { return false; }

uint32_t QueryDllVersion(const std::string &name, std::string *text) {
    int major = 0;
    int minor = 0;
    if (!VersionFromDll(name, &major, &minor) && !VersionFromResource(name, &major, &minor)) return 0;
    if (text) *text = windows::FormatVersion(major, minor);
    return windows::MakeVersion(static_cast<uint32_t>(major), static_cast<uint32_t>(minor));
}

uint32_t ShellVersion() { return QueryDllVersion("shell32.dll", nullptr); }

std::string SpecialFolderPath(int csidl) {
    LPITEMIDLIST items = nullptr;
    // No owner window; a folder that does not exist is not created.
    if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &items)) || !items) return std::string();
    char path[MAX_PATH + 1] = {};
    BOOL found = SHGetPathFromIDListA(items, path);
    CoTaskMemFree(items);
    if (!found) return std::string();
    std::string text(path);
    // Wine answers virtual folders (printers, network) with their parsing
    // name, "::{GUID}": not a file-system path, so none.
    if (text.compare(0, 2, "::") == 0) return std::string();
    // And some folders with a final separator; only a root keeps its own.
    if (text.size() > 3 && text.back() == '\\') text.pop_back();
    return windows::ForwardSlashes(text);
}

std::vector<std::string> ListDrives() {
    std::vector<std::string> drives;
    DWORD needed = GetLogicalDriveStringsA(0, nullptr);
    if (needed == 0) return drives;
    std::vector<char> buffer(needed + 2, '\0');
    DWORD length = GetLogicalDriveStringsA(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0 || length >= buffer.size()) return drives;
    for (const char *root = buffer.data(); *root; root += std::char_traits<char>::length(root) + 1) {
        drives.emplace_back(root);
    }
    return drives;
}

int DriveTypeOf(const std::string &drive) {
    return static_cast<int>(GetDriveTypeA(windows::DriveRootPath(drive).c_str()));
}

std::optional<DriveInfo> QueryDrive(const std::string &drive) {
    ULARGE_INTEGER user{}, total{}, free{};
    if (!GetDiskFreeSpaceExA(windows::DriveRootPath(drive).c_str(), &user, &total, &free)) return std::nullopt;
    DriveInfo info;
    info.total = total.QuadPart;
    info.free = free.QuadPart;
    info.userFree = user.QuadPart;
    return info;
}

Result<std::string> NewGuid() {
    GUID guid;
    if (FAILED(CoCreateGuid(&guid))) return MakeError("could not generate GUID");
    RPC_CSTR text = nullptr;
    if (UuidToStringA(&guid, &text) != RPC_S_OK || !text) return MakeError("could not generate GUID");
    std::string result(reinterpret_cast<const char *>(text));
    RpcStringFreeA(&text);
    return result;
}

ShortcutOutcome CreateShortcut(const std::string &path, const std::vector<ShortcutProperty> &properties,
                               bool wide) {
    ComScope com;
    if (wide) return WriteLink<IShellLinkW, wchar_t>(IID_IShellLinkW, path, properties);
    return WriteLink<IShellLinkA, char>(IID_IShellLinkA, path, properties);
}

}  // namespace bootnest::platform
