// OutputTarget on Windows: the PDF is written to a temporary sibling in the
// target's folder, flushed to disk, and then put in the target's place in
// one step (MoveFileExW), so the target is either the old file or the whole
// new one. Windows has no unnamed files; the temporary is removed when the
// conversion fails or stops, and those a killed run left (older than a day)
// when the folder is next written to. Symbolic links are replaced, not
// followed. The folder is held open without delete sharing for as long as
// its PDFs are written, so nobody can rename or replace it meanwhile.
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
constexpr std::size_t kLongestPath = 32768;              // UTF-16 units, \\?\ paths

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

// The path the system resolves an open handle to, for comparing two; the
// buffer holds the longest path Windows has.
std::wstring finalPathOf(HANDLE h) {
    std::wstring path(kLongestPath, L'\0');
    const DWORD n = GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (n == 0 || n >= path.size()) return {};
    path.resize(n);
    return path;
}

// Whether file (a final path) names an entry of folder (another).
bool isDirectlyIn(const std::wstring& file, std::wstring folder) {
    if (file.empty() || folder.empty()) return false;
    if (!folder.ends_with(L'\\')) folder += L'\\';
    return file.size() > folder.size() && file.starts_with(folder) && file.find(L'\\', folder.size()) == std::wstring::npos;
}

std::string withError(const char* format, int error) {
    std::string text;
    pdf_format(text, format, {std::strerror(error)});
    return text;
}

}  // namespace

std::shared_ptr<OutputFolder> OutputFolder::open(const fs::path& folder) {
    std::shared_ptr<OutputFolder> held(new OutputFolder(folder));
    // No FILE_SHARE_DELETE: while held, the folder cannot be renamed,
    // removed or replaced. Backup semantics open folders.
    const HANDLE h = CreateFileW(sys_widePath(folder).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const int error = sys_errnoOf(GetLastError());
        const DWORD attributes = GetFileAttributesW(sys_widePath(folder).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            held->error_ = causetext::kOutputFolderIsFile;
        else if (error == ENOENT)
            held->error_ = causetext::kOutputFolderMissing;
        else
            held->error_ = withError(causetext::kOutputFolderNotWritable, error);
        return held;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        held->error_ = withError(causetext::kOutputFolderNotWritable, sys_errnoOf(GetLastError()));
        CloseHandle(h);
        return held;
    }
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        held->error_ = causetext::kOutputFolderIsFile;
        CloseHandle(h);
        return held;
    }
    held->handle_ = h;
    held->identity_ = {info.dwVolumeSerialNumber,
                       (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return held;
}

OutputFolder::~OutputFolder() {
    if (handle_) CloseHandle(handle_);
}

bool OutputFolder::stillNamed() const {
    const std::optional<SysFileId> id = sys_fileIdentity(path_);
    return handle_ && id && id->device == identity_.device && id->index == identity_.inode;
}

FileHandle OutputTarget::open() {
    if (descriptor_ >= 0) {
        // Binary: the C library would turn every LF of the PDF into CR LF.
        const int fd = _dup(descriptor_);
        if (fd >= 0) _setmode(fd, _O_BINARY);
        FileHandle f(fd >= 0 ? _fdopen(fd, "wb") : nullptr);
        if (!f && fd >= 0) _close(fd);
        return openDirect(std::move(f));
    }
    if (!holdFolder() || !folderStillNamed()) return nullptr;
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
    removeStaleTemporaries(folder_->path());
    return openNamedSibling();
}

// ".NAME.NUMBER.part" beside the target; a name too long for that keeps its
// extension and loses the end of its stem.
fs::path OutputTarget::temporaryName(std::uint64_t number) const {
    const std::wstring tail = L"." + std::to_wstring(number) + kTemporaryEnd;
    std::wstring name = name_.wstring();
    if (1 + name.size() + tail.size() > kNameMax) {
        std::wstring extension = name_.extension().wstring();
        if (extension.size() > 4) extension.clear();
        const std::size_t room = kNameMax - 1 - tail.size() - extension.size();
        std::wstring stem = name.substr(0, name.size() - extension.size()).substr(0, room);
        // Never half of a surrogate pair.
        if (!stem.empty() && stem.back() >= 0xD800 && stem.back() <= 0xDBFF) stem.pop_back();
        name = stem + extension;
    }
    return fs::path(L"." + name + tail);
}

std::optional<std::uint64_t> OutputTarget::freeSpace(std::FILE*) const {
    if (const std::uint64_t given = outputTestHooks().freeSpace) return given;
    if (direct_) return std::nullopt;
    std::error_code ec;
    std::wstring folder = sys_widePath(fs::absolute(folder_ ? folder_->path() : folderOf(target_), ec));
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
        fs::path temp = temporaryName(random() % kTemporaryNumbers);
        // CREATE_NEW: never open a file someone else made under that name.
        // FILE_SHARE_DELETE: it is renamed while still open.
        const HANDLE h = CreateFileW(sys_widePath(folder_->path() / temp).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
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

// Whether the open temporary h lies in the folder held, by their final
// paths; where the system cannot give them (Wine past MAX_PATH), whether the
// temporary's path in the folder's path still leads to h.
bool OutputTarget::temporaryInHeldFolder(void* h) const {
    const std::wstring file = finalPathOf(h), folder = finalPathOf(folder_->handle());
    if (!file.empty() && !folder.empty()) return isDirectlyIn(file, folder);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return false;
    const std::optional<SysFileId> named = sys_fileIdentity(folder_->path() / temp_);
    return named && named->device == info.dwVolumeSerialNumber &&
           named->index == ((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}

bool OutputTarget::commit(std::FILE* file) {
    if (std::fflush(file) != 0) return fail(causetext::kWriteFailed, errno);
    if (direct_) return true;
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (!FlushFileBuffers(h)) return fail(causetext::kWriteFailed, sys_errnoOf(GetLastError()));
    // The PDF goes where its line says it is, or nowhere: the temporary
    // must sit in the folder held, and that folder still bear its name.
    if (!temporaryInHeldFolder(h)) {
        error_ = causetext::kOutputFolderReplaced;
        folderReplaced_ = true;
        return false;
    }
    if (!folderStillNamed()) return false;
    if (!MoveFileExW(sys_widePath(folder_->path() / temp_).c_str(), sys_widePath(folder_->path() / name_).c_str(),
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
    if (folder_) DeleteFileW(sys_widePath(folder_->path() / temp_).c_str());
    temp_.clear();
}

}  // namespace pagevane
