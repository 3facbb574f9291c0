// platform_win32_setup.cpp -- what the setup kit asks of Windows: file
// modification times, removing the running program's file and catching the
// console's requests to stop.
#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace bootnest::platform {

namespace {

// Names of running programs' files parked in the temporary folder.
constexpr wchar_t kParkedPrefix[] = L"bootnest-removed-";
constexpr wchar_t kParkedPattern[] = L"bootnest-removed-*.tmp";

// 100-nanosecond intervals from 1601 to 1970.
constexpr int64_t kUnixEpochTicks = 116444736000000000LL;
constexpr int64_t kTicksPerSecond = 10000000LL;

// UTF-8 to UTF-16; empty when the text is not UTF-8.
std::wstring Widen(const std::string &text) {
    if (text.empty()) return std::wstring();
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                    static_cast<int>(text.size()), nullptr, 0);
    if (units <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        &wide[0], units);
    // Windows takes either separator; its own is the one it reports.
    for (wchar_t &c : wide) {
        if (c == L'/') c = L'\\';
    }
    return wide;
}

std::string ErrorText(DWORD code) {
    char text[256] = "";
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                  0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.')) {
        text[--length] = 0;
    }
    return length ? std::string(text) : "Windows error " + std::to_string(code);
}

void (*volatile stopHandler)(int) = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    void (*handler)(int) = stopHandler;
    if (!handler) return FALSE;
    handler(static_cast<int>(event));
    // Windows ends the process when this returns from a close, log-off or
    // shut-down event: the main thread gets a few seconds to undo its work.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) Sleep(4500);
    return TRUE;
}

}  // namespace

bool FileModifiedTime(const std::string &path, int64_t *seconds) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    std::wstring wide = Widen(path);
    if (wide.empty() || !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return false;
    int64_t ticks = static_cast<int64_t>(static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 |
                                         data.ftLastWriteTime.dwLowDateTime);
    int64_t since = ticks - kUnixEpochTicks;
    // Whole seconds, rounded down also before 1970.
    *seconds = since >= 0 ? since / kTicksPerSecond : -((-since + kTicksPerSecond - 1) / kTicksPerSecond);
    return true;
}

namespace {

class Win32OutputFile final : public OutputFile {
public:
    explicit Win32OutputFile(HANDLE handle) : handle_(handle) {}
    ~Win32OutputFile() override { Close(); }
    Status Write(const void *data, size_t n) override {
        const char *p = static_cast<const char *>(data);
        while (n > 0) {
            DWORD chunk = static_cast<DWORD>(n > 0x40000000u ? 0x40000000u : n);
            DWORD done = 0;
            if (!WriteFile(handle_, p, chunk, &done, nullptr)) return MakeError(ErrorText(GetLastError()));
            if (done == 0) return MakeError(ErrorText(ERROR_DISK_FULL));
            p += done;
            n -= done;
        }
        return Status::Ok();
    }
    Status Close() override {
        if (handle_ == INVALID_HANDLE_VALUE) return Status::Ok();
        BOOL closed = CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        if (!closed) return MakeError(ErrorText(GetLastError()));
        return Status::Ok();
    }

private:
    HANDLE handle_;
};

}  // namespace

Result<std::unique_ptr<OutputFile>> CreateOutputFile(const std::string &path) {
    std::wstring wide = Widen(path);
    if (wide.empty()) return MakeError("bad file name");
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return MakeError(ErrorText(GetLastError()));
    return std::unique_ptr<OutputFile>(new Win32OutputFile(handle));
}

namespace {
Status Checked(BOOL done) { return done ? Status::Ok() : Status(MakeError(ErrorText(GetLastError()))); }
}  // namespace

Status SetFileMode(const std::string &path, uint32_t mode) {
    std::wstring wide = Widen(path);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return MakeError(ErrorText(GetLastError()));
    DWORD wanted = (mode & 0200) ? attributes & ~FILE_ATTRIBUTE_READONLY : attributes | FILE_ATTRIBUTE_READONLY;
    if (wanted == attributes) return Status::Ok();
    return Checked(SetFileAttributesW(wide.c_str(), wanted));
}

Status MoveFileOver(const std::string &from, const std::string &to) {
    return Checked(MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING));
}

Status RemoveFile(const std::string &path) { return Checked(DeleteFileW(Widen(path).c_str())); }

namespace {

// The folder itself first: most have their parent already, and only a
// missing parent sends the work up the path.
Status CreateFoldersWide(const std::wstring &path) {
    if (CreateDirectoryW(path.c_str(), nullptr)) return Status::Ok();
    DWORD error = GetLastError();
    if (error == ERROR_PATH_NOT_FOUND) {
        size_t slash = path.find_last_not_of(L'\\');
        slash = slash == std::wstring::npos ? slash : path.rfind(L'\\', slash);
        if (slash == std::wstring::npos || slash == 0 || path[slash - 1] == L':') {
            return MakeError(ErrorText(error));
        }
        if (Status s = CreateFoldersWide(path.substr(0, slash)); !s) return s;
        if (CreateDirectoryW(path.c_str(), nullptr)) return Status::Ok();
        error = GetLastError();
    }
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return Status::Ok();
    return MakeError(ErrorText(attributes != INVALID_FILE_ATTRIBUTES ? ERROR_ALREADY_EXISTS : error));
}

}  // namespace

Status CreateFolders(const std::string &path) {
    std::wstring wide = Widen(path);
    if (wide.empty()) return MakeError("bad file name");
    return CreateFoldersWide(wide);
}

Status MakeSymbolicLink(const std::string &target, const std::string &path) {
    // Developer mode lets a user without the privilege make links too.
    constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    if (CreateSymbolicLinkW(Widen(path).c_str(), Widen(target).c_str(), kUnprivileged)) return Status::Ok();
    if (GetLastError() != ERROR_INVALID_PARAMETER) return MakeError(ErrorText(GetLastError()));
    return Checked(CreateSymbolicLinkW(Widen(path).c_str(), Widen(target).c_str(), 0));
}

Status SetFileModifiedTime(const std::string &path, int64_t seconds) {
    std::wstring wide = Widen(path);
    if (wide.empty()) return MakeError("bad file name");
    if (seconds < -kUnixEpochTicks / kTicksPerSecond || seconds > (INT64_MAX - kUnixEpochTicks) / kTicksPerSecond) {
        return MakeError("time out of range");
    }
    uint64_t ticks = static_cast<uint64_t>(seconds * kTicksPerSecond + kUnixEpochTicks);
    FILETIME modified;
    modified.dwLowDateTime = static_cast<DWORD>(ticks);
    modified.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    HANDLE handle = CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return MakeError(ErrorText(GetLastError()));
    BOOL set = SetFileTime(handle, nullptr, nullptr, &modified);
    DWORD code = GetLastError();
    CloseHandle(handle);
    if (!set) return MakeError(ErrorText(code));
    return Status::Ok();
}

Result<bool> RemoveRunningProgram(const std::string &path) {
    std::wstring wide = Widen(path);
    if (wide.empty()) return MakeError("bad file name");
    if (DeleteFileW(wide.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    // A running program's file cannot be deleted, but it may be renamed:
    // moved into the temporary folder, it no longer holds its folder.
    wchar_t buffer[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    if (length > 0 && length <= MAX_PATH) {
        std::wstring folder(buffer, length);
        // Programs parked there before and ended since go now; the ones
        // still running refuse.
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((folder + kParkedPattern).c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                DeleteFileW((folder + found.cFileName).c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        std::wstring parked = folder + kParkedPrefix + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount64()) + L".tmp";
        if (MoveFileExW(wide.c_str(), parked.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            // Only an administrator may schedule it; otherwise the next
            // program that parks itself here, or the system's cleaning of
            // the temporary folder, takes it.
            MoveFileExW(parked.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
            return true;
        }
    }
    // Another drive: the last resort is the next restart, for the file and
    // then (gone only if empty by then) its folder.
    if (!MoveFileExW(wide.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return MakeError(ErrorText(GetLastError()));
    size_t slash = wide.find_last_of(L'\\');
    if (slash != std::wstring::npos && slash > 0) {
        MoveFileExW(wide.substr(0, slash).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
    return false;
}

void CatchStopRequests(void (*onStop)(int number)) {
    stopHandler = onStop;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void ReleaseStopRequests() {
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    stopHandler = nullptr;
}

std::string StopRequestName(int number) {
    switch (number) {
    case CTRL_C_EVENT: return "CTRL_C";
    case CTRL_BREAK_EVENT: return "CTRL_BREAK";
    case CTRL_CLOSE_EVENT: return "CTRL_CLOSE";
    case CTRL_LOGOFF_EVENT: return "CTRL_LOGOFF";
    case CTRL_SHUTDOWN_EVENT: return "CTRL_SHUTDOWN";
    default: return "event " + std::to_string(number);
    }
}

}  // namespace bootnest::platform
