/*
 * Hides the differences between Windows and POSIX in paths, files, arguments and the console, so
 * that callers deal in UTF-8 strings and std::filesystem paths. On Windows, text is converted to
 * wide characters before a system call; elsewhere, bytes pass through unchanged. The functions
 * stand alone apart from the path conversions and the thread's line buffer in readLine.
 */
#include "pagevane/platform.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>

#include "sys/sys_files.h"

namespace fs = std::filesystem;

namespace pagevane {

fs::path pathFromUtf8(std::string_view text) {
#ifdef _WIN32
    // The char8_t string makes the path read the bytes as UTF-8; a plain char string would be read
    // in the system's code page.
    return fs::path(std::u8string(text.begin(), text.end()));
#else
    return fs::path(text);
#endif
}

std::string pathToUtf8(const fs::path& path) {
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    // The native bytes are returned as they are, even where they are not valid UTF-8.
    return path.native();
#endif
}

std::FILE* openFile(const fs::path& path, const char* mode) {
#ifdef _WIN32
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(sys_widePath(path).c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

// The line keeps its '\n', and a last line without one is still returned. False means that nothing
// more could be read.
bool readLine(std::FILE* file, std::string& line) {
    line.clear();
#ifdef _WIN32
    // Byte by byte, so that a zero byte (a binary file given as a list)
    // reaches the caller as getline hands it on.
    for (int c; (c = _fgetc_nolock(file)) != EOF;) {
        line += static_cast<char>(c);
        if (c == '\n') return true;
    }
    return !line.empty() && !std::ferror(file);
#else
    // getline's buffer, grown by getline itself and kept by the thread.
    struct Buffer {
        char* data = nullptr;
        std::size_t capacity = 0;
        ~Buffer() { std::free(data); }
    };
    // Reused from call to call and freed when the thread ends; line receives a copy, so a later
    // call does not disturb it.
    thread_local Buffer buffer;
    const ssize_t n = ::getline(&buffer.data, &buffer.capacity, file);
    if (n < 0) return false;
    // The length comes from getline, not from a zero byte: "a", zero, "b", '\n' gives 4 bytes.
    line.assign(buffer.data, static_cast<std::size_t>(n));
    return true;
#endif
}

// Returns 0 or an errno value. Parent folders are not created, and a folder that already exists is
// an error.
int makeFolder(const fs::path& path) {
#ifdef _WIN32
    if (CreateDirectoryW(sys_widePath(path).c_str(), nullptr)) return 0;
    return sys_errnoOf(GetLastError());
#else
    return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
#endif
}

// The flags are set step by step, so an early return tells how far it got: exists, then regular,
// then readable.
FileStart readFileStart(const fs::path& path, std::size_t bytes) {
    FileStart start;
#ifdef _WIN32
    const std::wstring wide = sys_widePath(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return start;
    start.exists = true;
    start.regular = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (!start.regular) return start;
    // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301.
    start.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    // Sharing all three kinds of access lets the open succeed while another process writes,
    // renames or deletes the file.
    const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return start;
    // A device can pass the attribute test above, so the open handle is asked as well.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        start.regular = false;
        return start;
    }
    start.readable = true;
    start.head.resize(bytes);
    DWORD n = 0;
    if (!ReadFile(h, start.head.data(), static_cast<DWORD>(bytes), &n, nullptr)) n = 0;
    start.head.resize(n);
    CloseHandle(h);
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return start;
    start.exists = true;
    start.regular = S_ISREG(st.st_mode);
    if (!start.regular) return start;
    start.size = static_cast<std::uint64_t>(st.st_size);
    // O_NONBLOCK keeps the open from waiting for a writer, should the path have become a pipe
    // since stat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return start;
    start.readable = true;
    start.head.resize(bytes);
    const ssize_t n = ::read(fd, start.head.data(), bytes);
    ::close(fd);
    // Trimmed to what was read: 16 bytes asked of a 5-byte file leave 5. A failed read leaves head
    // empty with readable still true.
    start.head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
#endif
    return start;
}

std::vector<std::string> utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
    int count = 0;
    // argv holds the arguments in the system's code page, which may lack some characters, so the
    // wide command line is split again.
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(pathToUtf8(fs::path(wide[i])));
    LocalFree(wide);
    return args;
#else
    return std::vector<std::string>(argv, argv + argc);
#endif
}

void useUtf8Console() {
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
    // The progress line redraws itself with terminal escapes.
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails when standard error is redirected to a file, and the mode is then left
    // alone.
    if (err != INVALID_HANDLE_VALUE && GetConsoleMode(err, &mode))
        SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
#endif
}

}  // namespace pagevane
