// OutputTarget on Windows: the PDF is written to a temporary sibling in the
// target's folder, flushed to disk, and then put in the target's place in
// one step (MoveFileExW), so the target is either the old file or the whole
// new one. Windows has no unnamed files; the temporary is removed when the
// conversion fails or stops.
#include "convert/output_target.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstring>
#include <random>

#include "convert/convert_texts.h"
#include "sys/sys_files.h"

namespace fs = std::filesystem;

namespace pagevane {
namespace {

constexpr int kNameAttempts = 16;

std::wstring hiddenSiblingName(const fs::path& target, std::mt19937_64& random) {
    return L"." + target.filename().wstring() + L"." + std::to_wstring(random() % 1000000000) + L".part";
}

bool isSharingError(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Writing may proceed only if the target could be replaced afterwards: a
// file another program holds open (a PDF viewer) cannot be.
DWORD replaceableError(const std::wstring& target) {
    const HANDLE h = CreateFileW(target.c_str(), GENERIC_WRITE | DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(h);
    return ERROR_SUCCESS;
}

}  // namespace

bool OutputTarget::fail(const char* format, int error) {
    error_.clear();
    pdf_format(error_, format, {std::strerror(error)});
    return false;
}

FileHandle OutputTarget::open() {
    const std::wstring target = sys_widePath(target_);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            error_ = causetext::kOutputIsFolder;
            return nullptr;
        }
        // A read-only file stays protected, as one without write permission
        // does on POSIX.
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            fail(causetext::kOutputNotWritable, EACCES);
            return nullptr;
        }
        if (const DWORD error = replaceableError(target)) {
            if (isSharingError(error))
                error_ = causetext::kOutputInUse;
            else
                fail(causetext::kOutputNotWritable, sys_errnoOf(error));
            return nullptr;
        }
    }
    return openNamedSibling();
}

FileHandle OutputTarget::openUnnamed(const fs::path&) {
    return nullptr;
}

FileHandle OutputTarget::openNamedSibling() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        fs::path temp = target_;
        temp.replace_filename(hiddenSiblingName(target_, random));
        // CREATE_NEW: never open a file someone else made under that name.
        // FILE_SHARE_DELETE: it is renamed while still open.
        const HANDLE h = CreateFileW(sys_widePath(temp).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            temp_ = std::move(temp);
            const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
            std::FILE* f = fd < 0 ? nullptr : _fdopen(fd, "wb");
            if (!f) {
                if (fd < 0)
                    CloseHandle(h);
                else
                    _close(fd);
                discard();
                fail(causetext::kOutputFolderNotWritable, ENOMEM);
                return nullptr;
            }
            return FileHandle(f);
        }
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    fail(causetext::kOutputFolderNotWritable, sys_errnoOf(error));
    return nullptr;
}

bool OutputTarget::commit(std::FILE* file) {
    if (std::fflush(file) != 0) return fail(causetext::kWriteFailed, errno);
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (!FlushFileBuffers(h)) return fail(causetext::kWriteFailed, sys_errnoOf(GetLastError()));
    if (!MoveFileExW(sys_widePath(temp_).c_str(), sys_widePath(target_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        if (isSharingError(error)) {
            error_ = causetext::kOutputInUse;
            return false;
        }
        return fail(causetext::kWriteFailed, sys_errnoOf(error));
    }
    temp_.clear();
    return true;
}

void OutputTarget::discard() {
    if (temp_.empty()) return;
    // Still open, the file goes when its last handle closes.
    DeleteFileW(sys_widePath(temp_).c_str());
    temp_.clear();
}

}  // namespace pagevane
