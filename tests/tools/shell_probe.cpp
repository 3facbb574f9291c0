// shell_probe.cpp -- a Windows test tool: asks the shell directly what the
// runtime's system commands report, through other calls than the runtime
// makes, and prints one "key<TAB>value" line per answer (UTF-8, "/" in
// folder paths).
//
//   shell_probe.exe folders           every CSIDL_ name of the SDK headers
//                                     and SHGetFolderPathW's path ("" when
//                                     it fails)
//   shell_probe.exe dllversion NAME   major.minor of the file version in
//                                     NAME's fixed version record
//   shell_probe.exe readlink PATH     a shell link loaded with
//                                     IPersistFile::Load and read back
//                                     through IShellLinkW
//   shell_probe.exe windows-of EXE    the titles of the visible top-level
//                                     windows of processes whose program
//                                     file is named EXE
// The exit status is 0, or 2 for a bad command line, 3 when a call failed.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Asks WideCharToMultiByte for the size first; with length -1 the count includes the terminating
// null, so n of 0 (failure) or 1 (empty text) yields an empty string. Otherwise it converts into n
// bytes and drops the null: L"C:" gives n = 3 and the result "C:".
std::string Utf8(const wchar_t *text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

// Prints the value only up to its first null byte, since it goes through c_str.
void Line(const char *key, const std::string &value) { std::printf("%s\t%s\n", key, value.c_str()); }

struct Folder {
    const char *name;
    int csidl;
};
// Stringizes the argument for the printed name and pastes it onto CSIDL_ for the number, so
// FOLDER(FONTS) becomes {"FONTS", CSIDL_FONTS}.
#define FOLDER(name) {#name, CSIDL_##name}
const Folder kFolders[] = {
    FOLDER(DESKTOP), FOLDER(INTERNET), FOLDER(PROGRAMS), FOLDER(CONTROLS), FOLDER(PRINTERS),
    FOLDER(PERSONAL), FOLDER(FAVORITES), FOLDER(STARTUP), FOLDER(RECENT), FOLDER(SENDTO),
    FOLDER(BITBUCKET), FOLDER(STARTMENU),
    // Current headers make CSIDL_MYDOCUMENTS another name for
    // CSIDL_PERSONAL; the shell still knows its own number, 12.
    {"MYDOCUMENTS", 0x000c}, FOLDER(MYMUSIC), FOLDER(MYVIDEO),
    FOLDER(DESKTOPDIRECTORY), FOLDER(DRIVES), FOLDER(NETWORK), FOLDER(NETHOOD), FOLDER(FONTS),
    FOLDER(TEMPLATES), FOLDER(COMMON_STARTMENU), FOLDER(COMMON_PROGRAMS), FOLDER(COMMON_STARTUP),
    FOLDER(COMMON_DESKTOPDIRECTORY), FOLDER(APPDATA), FOLDER(PRINTHOOD), FOLDER(LOCAL_APPDATA),
    FOLDER(ALTSTARTUP), FOLDER(COMMON_ALTSTARTUP), FOLDER(COMMON_FAVORITES), FOLDER(INTERNET_CACHE),
    FOLDER(COOKIES), FOLDER(HISTORY), FOLDER(COMMON_APPDATA), FOLDER(WINDOWS), FOLDER(SYSTEM),
    FOLDER(PROGRAM_FILES), FOLDER(MYPICTURES), FOLDER(PROFILE), FOLDER(SYSTEMX86),
    FOLDER(PROGRAM_FILESX86), FOLDER(PROGRAM_FILES_COMMON), FOLDER(PROGRAM_FILES_COMMONX86),
    FOLDER(COMMON_TEMPLATES), FOLDER(COMMON_DOCUMENTS), FOLDER(COMMON_ADMINTOOLS), FOLDER(ADMINTOOLS),
    FOLDER(CONNECTIONS), FOLDER(COMMON_MUSIC), FOLDER(COMMON_PICTURES), FOLDER(COMMON_VIDEO),
    FOLDER(RESOURCES), FOLDER(RESOURCES_LOCALIZED), FOLDER(COMMON_OEM_LINKS), FOLDER(CDBURN_AREA),
    FOLDER(COMPUTERSNEARME),
};

// Prints one line per table entry, in table order, and always returns 0. When SHGetFolderPathW
// fails, text stays empty, so the line still appears with an empty value. Backslashes are replaced
// after the UTF-8 conversion, where a backslash byte can only stand for itself.
int Folders() {
    for (const Folder &folder : kFolders) {
        // Zeroed, with room for the MAX_PATH characters SHGetFolderPathW may write.
        wchar_t path[MAX_PATH + 1] = {};
        std::string text;
        if (SUCCEEDED(SHGetFolderPathW(nullptr, folder.csidl, nullptr, SHGFP_TYPE_CURRENT, path))) {
            text = Utf8(path);
            for (char &c : text) {
                if (c == '\\') c = '/';
            }
        }
        Line(folder.name, text);
    }
    return 0;
}

// A size of 0 means the file has no version record or could not be read, and gives status 3.
// Querying the root block "\\" yields the fixed record, whose dwFileVersionMS holds major in the
// high word and minor in the low word: 0x00060002 prints "6.2". This output is bare text, not a
// key line.
int DllVersion(const wchar_t *name) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(name, &ignored);
    if (size == 0) return 3;
    std::vector<char> data(size);
    VS_FIXEDFILEINFO *info = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoW(name, 0, size, data.data()) ||
        !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void **>(&info), &length) || !info) {
        return 3;
    }
    std::printf("%u.%u\n", HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS));
    return 0;
}

// The status stays 3 unless creating the link object, getting its IPersistFile and loading the
// path all succeed; the && chain stops at the first failure. Whatever interfaces were obtained are
// released, and COM is uninitialized on every path.
int ReadLink(const wchar_t *path) {
    CoInitialize(nullptr);
    IShellLinkW *link = nullptr;
    IPersistFile *file = nullptr;
    int status = 3;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void **>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file))) &&
        SUCCEEDED(file->Load(path, STGM_READ))) {
        // One buffer serves every field. It is cleared before each getter, so a getter that writes
        // nothing prints an empty value rather than the previous field.
        wchar_t text[INFOTIPSIZE + MAX_PATH] = {};
        const int size = sizeof text / sizeof text[0];
        int number = 0;
        // SLGP_RAWPATH returns the target as stored, without expanding environment variables.
        link->GetPath(text, size, nullptr, SLGP_RAWPATH);
        Line("target", Utf8(text));
        text[0] = 0;
        link->GetArguments(text, size);
        Line("arguments", Utf8(text));
        text[0] = 0;
        link->GetDescription(text, size);
        Line("description", Utf8(text));
        text[0] = 0;
        link->GetIconLocation(text, size, &number);
        Line("iconPath", Utf8(text));
        Line("iconIndex", std::to_string(number));
        // number is reused: it held the icon index, already printed, and now takes the show
        // command.
        link->GetShowCmd(&number);
        Line("showCommand", std::to_string(number));
        text[0] = 0;
        link->GetWorkingDirectory(text, size);
        Line("workingDirectory", Utf8(text));
        status = 0;
    }
    if (file) file->Release();
    if (link) link->Release();
    CoUninitialize();
    return status;
}

struct WindowSearch {
    std::wstring program;
};

// Always returns TRUE, so EnumWindows visits every top-level window. It skips invisible windows,
// processes it cannot open and images it cannot name. The base name follows the last "\\" or "/"
// and is compared ignoring case, so C:\Windows\notepad.exe matches "NOTEPAD.EXE".
BOOL CALLBACK EachWindow(HWND window, LPARAM data) {
    const WindowSearch *search = reinterpret_cast<const WindowSearch *>(data);
    if (!IsWindowVisible(window)) return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return TRUE;
    wchar_t image[MAX_PATH * 4] = {};
    // Passed as the buffer's capacity in characters; the call replaces it with the count written.
    DWORD length = sizeof image / sizeof image[0];
    BOOL named = QueryFullProcessImageNameW(process, 0, image, &length);
    CloseHandle(process);
    if (!named) return TRUE;
    const wchar_t *base = image;
    for (const wchar_t *p = image; *p; p++) {
        if (*p == L'\\' || *p == L'/') base = p + 1;
    }
    if (lstrcmpiW(base, search->program.c_str()) != 0) return TRUE;
    wchar_t title[512] = {};
    GetWindowTextW(window, title, sizeof title / sizeof title[0]);
    Line("window", Utf8(title));
    return TRUE;
}

// Returns 0 even when no window matches, so a search with no matches prints nothing and still
// exits with 0.
int WindowsOf(const wchar_t *program) {
    WindowSearch search{program};
    EnumWindows(EachWindow, reinterpret_cast<LPARAM>(&search));
    return 0;
}

}  // namespace

// Parses the wide command line so arguments arrive as UTF-16. An unknown command, or the wrong
// argument count for a known one, leaves status at 2. Output is flushed and argv freed with
// LocalFree, as CommandLineToArgvW requires, before returning.
int main() {
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2) {
        std::fprintf(stderr, "usage: shell_probe folders|dllversion NAME|readlink PATH|windows-of EXE\n");
        return 2;
    }
    std::wstring command = argv[1];
    int status = 2;
    if (command == L"folders" && argc == 2) {
        status = Folders();
    } else if (command == L"dllversion" && argc == 3) {
        status = DllVersion(argv[2]);
    } else if (command == L"readlink" && argc == 3) {
        status = ReadLink(argv[2]);
    } else if (command == L"windows-of" && argc == 3) {
        status = WindowsOf(argv[2]);
    }
    std::fflush(stdout);
    LocalFree(argv);
    return status;
}
