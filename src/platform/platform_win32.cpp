// platform_win32.cpp -- the platform layer on Windows: error boxes, the
// module path, the ANSI code page, starting programs and read-only files.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace bootnest::platform {

namespace {

// The platform's classic path limit plus the terminating zero.
constexpr DWORD kModulePathSize = MAX_PATH + 1;
// The longest path Windows hands out at all (with the \\?\ form).
constexpr DWORD kLongestModulePath = 32768;

}  // namespace

void FatalErrorBox(const char *caption, const char *text) {
    MessageBeep(MB_ICONEXCLAMATION);
    // No owner window: the box is modal to the whole task and comes to the
    // front even when the process has no window of its own yet.
    MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
    // At once, with no exit handler of Tcl run: the interpreter may be in any
    // state when this is reached.
    ExitProcess(1);
}

std::string ModulePath() {
    // The 261-byte buffer holds every ordinary path. A longer one comes back
    // cut short (the result fills the buffer): ask again with room for it
    // rather than hand a truncated path to Tcl.
    std::vector<char> buffer(kModulePathSize);
    DWORD length = 0;
    for (;;) {
        length = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::string();
        if (length < buffer.size() || buffer.size() >= kLongestModulePath) break;
        buffer.resize(kLongestModulePath);
    }
    std::string path(buffer.data(), length < buffer.size() ? length : buffer.size() - 1);
    for (char &c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

std::string OwnFilePath() { return ModulePath(); }

// The Windows entry point takes the module path itself.
bool IsOwnFile(const std::string &) { return true; }

// Windows loads libraries from files only: Tcl copies them to a temporary file.
Result<MemoryFile> MemoryFile::Create(const char *, const void *, size_t) {
    return MakeError("no memory file");
}

MemoryFile::~MemoryFile() {}

std::string SystemEncodingName() { return "cp" + std::to_string(GetACP()); }

Result<int> RunSystemCommand(const std::string &command) {
    // The text names the program itself: no command shell, no separate
    // command line. A zero byte would silently cut the name short and start
    // some other program.
    if (command.empty() || command.find('\0') != std::string::npos) {
        return MakeError("process creation failed");
    }
    // The name is UTF-8: started through the wide call, any character of it
    // reaches Windows, not just those of the ANSI code page.
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, command.data(),
                                    static_cast<int>(command.size()), nullptr, 0);
    if (units <= 0) return MakeError("process creation failed");
    std::wstring program(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, command.data(), static_cast<int>(command.size()),
                        &program[0], units);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), nullptr, nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP,
                        nullptr, nullptr, &startup, &process)) {
        return MakeError("process creation failed");
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    // Status codes such as 0xC0000005 come back as negative numbers, as a
    // C int would hold them.
    return static_cast<int>(exitCode);
}

namespace {

// The cause of the last failed call, in the words Tcl uses for the same
// conditions elsewhere.
std::string LastErrorText() {
    DWORD code = GetLastError();
    switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "no space left on device";
    case ERROR_ACCESS_DENIED: return "permission denied";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "no such file or directory";
    case ERROR_INVALID_HANDLE: return "bad file number";
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return "broken pipe";
    default: return "input/output error (Windows error " + std::to_string(code) + ")";
    }
}

// ReadFile and WriteFile count in DWORDs.
DWORD Chunk(size_t n) { return static_cast<DWORD>(n > 0x40000000u ? 0x40000000u : n); }

}  // namespace

long ReadHandle(void *handle, void *buf, size_t n, std::string *error) {
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(handle), buf, Chunk(n), &got, nullptr)) {
        // The write end of a pipe closed: the end of the data.
        if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
        if (error) *error = LastErrorText();
        return -1;
    }
    return static_cast<long>(got);
}

Status WriteHandle(void *handle, const void *buf, size_t n) {
    const char *p = static_cast<const char *>(buf);
    while (n > 0) {
        DWORD done = 0;
        if (!WriteFile(static_cast<HANDLE>(handle), p, Chunk(n), &done, nullptr)) {
            return MakeError(LastErrorText());
        }
        if (done == 0) return MakeError("no space left on device");
        p += done;
        n -= done;
    }
    return Status::Ok();
}

Result<void *> OpenReadHandle(const void *nativePath) {
    HANDLE handle = CreateFileW(static_cast<const wchar_t *>(nativePath), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return MakeError(LastErrorText());
    return static_cast<void *>(handle);
}

void CloseReadHandle(void *handle) { CloseHandle(static_cast<HANDLE>(handle)); }

Result<std::vector<FolderEntry>> ListFolder(const void *nativePath) {
    std::wstring pattern = static_cast<const wchar_t *>(nativePath);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<FolderEntry>();
        return MakeError(LastErrorText());
    }
    std::vector<FolderEntry> entries;
    do {
        const wchar_t *name = data.cFileName;
        if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) continue;
        int length = static_cast<int>(wcslen(name));
        int bytes = WideCharToMultiByte(CP_UTF8, 0, name, length, nullptr, 0, nullptr, nullptr);
        FolderEntry entry;
        entry.name.resize(static_cast<size_t>(bytes));
        WideCharToMultiByte(CP_UTF8, 0, name, length, entry.name.data(), bytes, nullptr, nullptr);
        DWORD attributes = data.dwFileAttributes;
        bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                    (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
                     data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
        entry.kind = link ? FolderEntry::Kind::Link
                     : (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FolderEntry::Kind::Directory
                                                               : FolderEntry::Kind::File;
        entries.push_back(std::move(entry));
    } while (FindNextFileW(search, &data));
    DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
        SetLastError(error);
        return MakeError(LastErrorText());
    }
    return entries;
}

const char *FolderNameEncoding() { return "utf-8"; }

HandleCopy CopyBetweenHandles(void *, void *, uint64_t) {
    // No copy inside the system keeps a handle's position as this needs:
    // the caller copies through memory.
    return HandleCopy();
}

bool LocalTime(int64_t seconds, std::tm *out) {
    __time64_t t = static_cast<__time64_t>(seconds);
    return _localtime64_s(out, &t) == 0;
}

namespace {

class Win32File final : public ReadOnlyFile {
public:
    explicit Win32File(HANDLE handle) : handle_(handle) {}
    ~Win32File() override { CloseHandle(handle_); }
    long ReadAt(int64_t pos, void *buf, size_t n) override {
        if (pos < 0) return -1;
        size_t done = 0;
        while (done < n) {
            // An OVERLAPPED offset on a synchronous handle: the read starts
            // there, whatever another thread's read did to the file pointer.
            OVERLAPPED at{};
            uint64_t offset = static_cast<uint64_t>(pos) + done;
            at.Offset = static_cast<DWORD>(offset);
            at.OffsetHigh = static_cast<DWORD>(offset >> 32);
            DWORD want = static_cast<DWORD>(n - done < (1u << 30) ? n - done : (1u << 30));
            DWORD got = 0;
            if (!ReadFile(handle_, static_cast<char *>(buf) + done, want, &got, &at)) {
                if (GetLastError() == ERROR_HANDLE_EOF) break;
                return done ? static_cast<long>(done) : -1;
            }
            if (got == 0) break;
            done += got;
        }
        return static_cast<long>(done);
    }
    bool Stamp(int64_t *size, int64_t *modified) override {
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(handle_, &info)) return false;
        *size = static_cast<int64_t>(static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
        *modified = static_cast<int64_t>(static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
                                         info.ftLastWriteTime.dwLowDateTime);
        return true;
    }

private:
    HANDLE handle_;
};

}  // namespace

Result<std::unique_ptr<ReadOnlyFile>> OpenReadOnlyFile(const void *nativePath) {
    // Others may read, rename and delete the file meanwhile (a program
    // that updates or uninstalls itself), but not write to it.
    HANDLE handle = CreateFileW(static_cast<const wchar_t *>(nativePath), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        char text[256] = "";
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      code, 0, text, sizeof text, nullptr);
        // The system's message ends with a line break.
        while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.')) {
            text[--length] = 0;
        }
        return MakeError(length ? text : "cannot open file");
    }
    return std::unique_ptr<ReadOnlyFile>(new Win32File(handle));
}

}  // namespace bootnest::platform
