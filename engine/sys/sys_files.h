// Opening files by std::filesystem::path, whatever the system: Unicode and
// long names on Windows, where the C library's narrow calls would pass them
// through the ANSI code page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pagevane {

// A regular file open for reading, as libtiff's TIFFFdOpen takes it: the
// descriptor on POSIX, the handle's value on Windows (libtiff's Win32 I/O).
struct ReadableFile {
    int handle = -1;          // -1: not open
    int error = 0;            // errno, when it could not be opened
    bool notRegular = false;  // it exists but is no regular file
};

ReadableFile sys_openRegularFile(const std::filesystem::path& path);
// For a handle that libtiff did not take.
void sys_closeFile(int handle);

// Which file a path names: device and inode on POSIX, volume serial number
// and file index on Windows (where stat's inode is always 0). Nothing when
// it cannot be looked up.
struct SysFileId {
    std::uint64_t device = 0;
    std::uint64_t index = 0;

    bool operator==(const SysFileId&) const = default;
};
std::optional<SysFileId> sys_fileIdentity(const std::filesystem::path& path);

// Which file and which version of it: its identity, size, and modification
// and change times in nanoseconds (Windows: its last write and change times,
// in steps of 100 ns). A rewrite in place moves at least one of them unless
// it keeps the size and both times.
struct SysFileVersion {
    SysFileId id;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;

    bool operator==(const SysFileVersion&) const = default;
};
// Of an open ReadableFile's handle; nothing when the system will not say.
std::optional<SysFileVersion> sys_fileVersion(int handle);
// Of the file a path names now; nothing when it names none.
std::optional<SysFileVersion> sys_pathVersion(const std::filesystem::path& path);

// A file name (or a whole path) as the file system compares it: as it is
// on POSIX; on Windows, whose names ignore case, in capitals.
std::string sys_nameKey(const std::filesystem::path& name);

// Whether a file name matches a shell pattern (*, ?, [...]): fnmatch on
// POSIX; on Windows, where names ignore case, ASCII letters match either case.
bool sys_matchesPattern(const std::string& pattern, const std::string& name);

#ifdef _WIN32
// The form Windows' wide calls accept for any length: past MAX_PATH the
// absolute \\?\ (or \\?\UNC\) form, otherwise the path as it is.
std::wstring sys_widePath(const std::filesystem::path& path);
// The errno value nearest a Windows error code, for strerror.
int sys_errnoOf(unsigned long windowsError);
#endif

}  // namespace pagevane
