#include "sys/sys_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>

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
    if (n >= full.size()) {
        full.resize(n);
        n = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (n == 0 || n >= full.size()) return given;
    full.resize(n);
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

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
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        file.notRegular = true;
        return file;
    }
    file.handle = static_cast<int>(reinterpret_cast<intptr_t>(h));
    return file;
}

void sys_closeFile(int handle) {
    CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle)));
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

#endif

}  // namespace pagevane
