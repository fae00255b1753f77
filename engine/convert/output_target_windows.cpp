// OutputTarget on Windows: the PDF is written to a temporary sibling in the
// target's folder, flushed to disk, and then put in the target's place in
// one step (MoveFileExW), so the target is either the old file or the whole
// new one. Windows has no unnamed files; the temporary is removed when the
// conversion fails or stops, and those a killed run left (older than a day)
// when the folder is next written to. Symbolic links are replaced, not
// followed.
#include "convert/output_target.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

#include "convert/convert_texts.h"
#include "pagevane/platform.h"
#include "sys/sys_files.h"
#include "tiff/limits.h"

namespace fs = std::filesystem;

namespace pagevane {
namespace {

constexpr int kNameAttempts = 16;
constexpr std::uint64_t kTemporaryNumbers = 1000000000;  // up to nine digits
constexpr std::size_t kNameMax = 255;                    // UTF-16 units in a name (NTFS, FAT)
constexpr wchar_t kTemporaryEnd[] = L".part";

fs::path folderOf(const fs::path& target) {
    const fs::path parent = target.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Removes the temporaries a killed run left in folder, once a process.
void removeStaleTemporaries(const fs::path& folder) {
    if (!isFirstSweepOf(folder)) return;
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!isOwnTemporaryName(pathToUtf8(it->path().filename()))) continue;
        std::error_code statError;
        if (!it->is_regular_file(statError)) continue;
        const auto written = it->last_write_time(statError);
        if (statError || now - written < std::chrono::seconds(kStaleTemporarySeconds)) continue;
        DeleteFileW(sys_widePath(it->path()).c_str());
    }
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

FileHandle OutputTarget::open() {
    if (descriptor_ >= 0) {
        // Binary: the C library would turn every LF of the PDF into CR LF.
        const int fd = _dup(descriptor_);
        if (fd >= 0) _setmode(fd, _O_BINARY);
        FileHandle f(fd >= 0 ? _fdopen(fd, "wb") : nullptr);
        if (!f && fd >= 0) _close(fd);
        return openDirect(std::move(f));
    }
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
    if (!checkFolder()) return nullptr;
    removeStaleTemporaries(folderOf(target_));
    return openNamedSibling();
}

bool OutputTarget::checkFolder() {
    const DWORD attributes = GetFileAttributesW(sys_widePath(folderOf(target_)).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
        error_ = causetext::kOutputFolderIsFile;
        return false;
    }
    const int error = sys_errnoOf(GetLastError());
    if (error == ENOENT) {
        error_ = causetext::kOutputFolderMissing;
        return false;
    }
    return fail(causetext::kOutputFolderNotWritable, error);
}

// ".NAME.NUMBER.part" beside the target; a name too long for that keeps its
// extension and loses the end of its stem.
fs::path OutputTarget::temporaryPath(std::uint64_t number) const {
    const std::wstring tail = L"." + std::to_wstring(number) + kTemporaryEnd;
    std::wstring name = target_.filename().wstring();
    if (1 + name.size() + tail.size() > kNameMax) {
        std::wstring extension = target_.extension().wstring();
        if (extension.size() > 4) extension.clear();
        const std::size_t room = kNameMax - 1 - tail.size() - extension.size();
        std::wstring stem = name.substr(0, name.size() - extension.size()).substr(0, room);
        // Never half of a surrogate pair.
        if (!stem.empty() && stem.back() >= 0xD800 && stem.back() <= 0xDBFF) stem.pop_back();
        name = stem + extension;
    }
    fs::path temp = target_;
    temp.replace_filename(L"." + name + tail);
    return temp;
}

std::optional<std::uint64_t> OutputTarget::freeSpace(std::FILE*) const {
    if (const std::uint64_t given = outputTestHooks().freeSpace) return given;
    if (direct_) return std::nullopt;
    std::error_code ec;
    std::wstring folder = sys_widePath(fs::absolute(folderOf(target_), ec));
    if (!folder.ends_with(L'\\')) folder += L'\\';
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr))
        return std::nullopt;
    return available.QuadPart;
}

FileHandle OutputTarget::openNamedSibling() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        fs::path temp = temporaryPath(random() % kTemporaryNumbers);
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
    if (direct_) return true;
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
