/*
 * Opens files for reading, reports which file and which version of it a path or handle stands for,
 * and compares names, with the same functions written once for Windows and once for POSIX. An open
 * ends in a handle, an errno value or the notRegular mark, and the caller must close a handle it
 * keeps. Both version lookups on a system go through one versionOf, so a version taken from an
 * open handle can be compared with a later one taken from its path. On Windows each path goes
 * through sys_widePath before a system call sees it.
 */
#include "sys/sys_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cctype>
#include <cerrno>
#include <string_view>

namespace fs = std::filesystem;

namespace pagevane {

#ifdef _WIN32

namespace {

// Below this many characters every Windows call takes the path as it is;
// the margin is for the names the calls append inside folders.
constexpr std::size_t kPlainPathLimit = 240;

}  // namespace

std::wstring sys_widePath(const fs::path& path) {
    const std::wstring& given = path.native();
    if (given.size() < kPlainPathLimit || given.starts_with(L"\\\\?\\")) return given;
    std::wstring full(given.size() + MAX_PATH, L'\0');
    DWORD n = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // With too small a buffer the call returns the size it needs, terminator included; on success
    // it returns the length without the terminator. A good n is therefore always below the
    // buffer's size.
    if (n >= full.size()) {
        full.resize(n);
        n = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (n == 0 || n >= full.size()) return given;
    full.resize(n);
    // Prefixed and device paths also begin with two backslashes, so they must be sorted out before
    // the test for a share.
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
    // The share's own two backslashes give way to the prefix: \\server\share\a becomes
    // \\?\UNC\server\share\a, while C:\a becomes \\?\C:\a below.
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// Codes not listed become EIO, so the result is never 0 and a failed open cannot pass for one
// without an error.
int sys_errnoOf(unsigned long windowsError) {
    switch (windowsError) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        default:
            return EIO;
    }
}

ReadableFile sys_openRegularFile(const fs::path& path) {
    ReadableFile file;
    const std::wstring wide = sys_widePath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the folder bit too, so it is ruled out first.
    // Folders are caught here because the open below would refuse them as access denied. When the
    // attributes cannot be read, that open supplies the error.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        file.notRegular = true;
        return file;
    }
    // Others may go on reading, writing or renaming it meanwhile, as on POSIX.
    const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        file.error = sys_errnoOf(GetLastError());
        return file;
    }
    // Pipes, consoles and devices can be opened by name as well; only disk files go on to the
    // caller.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        file.notRegular = true;
        return file;
    }
    // Only the low 32 bits of a Windows handle matter, so an int holds it. Going back through
    // intptr_t extends the sign and gives the same handle.
    file.handle = static_cast<int>(reinterpret_cast<intptr_t>(h));
    return file;
}

void sys_closeFile(int handle) {
    CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle)));
}

std::optional<SysFileId> sys_fileIdentity(const fs::path& path) {
    if (path.empty()) return std::nullopt;
    // No access asked for: a file another program holds open still answers;
    // backup semantics open folders too.
    const HANDLE h = CreateFileW(sys_widePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    // The answer is kept until the handle is closed, so that a failed query does not leak it.
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!known) return std::nullopt;
    return SysFileId{info.dwVolumeSerialNumber,
                     (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

namespace {

std::int64_t nanoseconds(std::int64_t hundreds) { return hundreds * 100; }

// The second query is needed for the change time, which the first does not give. If either fails
// there is no version at all, rather than a half-filled one that might compare equal to another.
// The handle stays the caller's to close.
std::optional<SysFileVersion> versionOf(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandle(h, &info) ||
        !GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
        return std::nullopt;
    SysFileVersion v;
    v.id = SysFileId{info.dwVolumeSerialNumber,
                     (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    v.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    v.modified = nanoseconds(basic.LastWriteTime.QuadPart);
    v.changed = nanoseconds(basic.ChangeTime.QuadPart);
    return v;
}

}  // namespace

std::optional<SysFileVersion> sys_fileVersion(int handle) {
    return versionOf(reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle)));
}

// The path is looked up afresh, so a file put in place of an opened one under the same name shows
// another identity than the open handle does.
std::optional<SysFileVersion> sys_pathVersion(const fs::path& path) {
    if (path.empty()) return std::nullopt;
    const HANDLE h = CreateFileW(sys_widePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    const std::optional<SysFileVersion> v = versionOf(h);
    CloseHandle(h);
    return v;
}

std::string sys_nameKey(const fs::path& name) {
    std::wstring text = name.native();
    if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return fs::path(text).string();
}

namespace {

// tolower is undefined for negative values other than EOF, which a plain char above 127 may be.
char foldCase(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// The bracket expression at the front of pattern ("[a-z]", "[!0-9]"):
// whether c is in it; pattern is left after its closing bracket. False, with
// pattern untouched, when the bracket is not closed (then it is a letter).
bool bracketMatches(std::string_view& pattern, char c, bool& matched) {
    std::size_t i = 1;
    const bool negate = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negate) ++i;
    bool in = false;
    // A closing bracket in first place, or just after the negation sign, is a member: []a] matches
    // ] or a.
    for (bool first = true; i < pattern.size() && (first || pattern[i] != ']'); first = false) {
        char low = foldCase(pattern[i]);
        char high = low;
        // A dash makes a range only with a member after it; in [a-] it stands for itself. For
        // [a-z], i goes from 1 to 3 here and to 4 below, on the closing bracket.
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            high = foldCase(pattern[i + 2]);
            i += 2;
        }
        if (foldCase(c) >= low && foldCase(c) <= high) in = true;
        ++i;
    }
    if (i >= pattern.size()) return false;
    pattern.remove_prefix(i + 1);
    matched = in != negate;
    return true;
}

// Both views shrink from the front, and the name must be used up when the pattern is. A star tries
// every tail of the name: for *.tif and a.tif, skip 0 fails on the a and skip 1 matches.
bool matches(std::string_view pattern, std::string_view name) {
    while (!pattern.empty()) {
        if (pattern.front() == '*') {
            pattern.remove_prefix(1);
            // The bound includes the empty tail, so that a* matches a.
            for (std::size_t skip = 0; skip <= name.size(); ++skip)
                if (matches(pattern, name.substr(skip))) return true;
            return false;
        }
        if (name.empty()) return false;
        bool matched = false;
        // On true, bracketMatches has already moved pattern past the bracket; on false, pattern
        // still starts with [ and is compared as a letter below.
        if (pattern.front() == '[' && bracketMatches(pattern, name.front(), matched)) {
            if (!matched) return false;
        } else {
            if (pattern.front() != '?' && foldCase(pattern.front()) != foldCase(name.front())) return false;
            pattern.remove_prefix(1);
        }
        name.remove_prefix(1);
    }
    return name.empty();
}

}  // namespace

bool sys_matchesPattern(const std::string& pattern, const std::string& name) {
    return matches(pattern, name);
}

#else

ReadableFile sys_openRegularFile(const fs::path& path) {
    ReadableFile file;
    // Non-blocking, so that a FIFO named like a TIFF cannot stall the
    // batch; anything but a regular file is refused before libtiff sees it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        file.error = errno;
        return file;
    }
    struct stat st {};
    // The open descriptor is checked, not the path, so the file tested is the file handed over
    // even if the name is reused meanwhile. Folders, which open for reading without error, are
    // refused here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        file.notRegular = true;
        return file;
    }
    file.handle = fd;
    return file;
}

void sys_closeFile(int handle) {
    ::close(handle);
}

std::optional<SysFileId> sys_fileIdentity(const fs::path& path) {
    struct stat st {};
    // stat follows symbolic links, so a link and its target give the same identity, as do two hard
    // links.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return SysFileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

namespace {

// 2 s and 5 ns give 2000000005.
std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The values stand in the order of SysFileVersion's fields. st_ctim is the inode's change time,
// which moves even when a program sets the modification time back.
SysFileVersion versionOf(const struct stat& st) {
    return SysFileVersion{SysFileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
                          static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

}  // namespace

std::optional<SysFileVersion> sys_fileVersion(int handle) {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return std::nullopt;
    return versionOf(st);
}

std::optional<SysFileVersion> sys_pathVersion(const fs::path& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return versionOf(st);
}

std::string sys_nameKey(const fs::path& name) {
    return name.string();
}

bool sys_matchesPattern(const std::string& pattern, const std::string& name) {
    // With no flags, a star also matches slashes and a leading dot, as in the Windows matcher. An
    // error from fnmatch counts as no match.
    return ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

#endif

}  // namespace pagevane
