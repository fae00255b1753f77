#include "convert/output_target.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <cstring>
#include <random>

#include "convert/convert_texts.h"
#include "tiff/limits.h"

namespace fs = std::filesystem;

namespace pagevane {
namespace {

constexpr int kNameAttempts = 16;
constexpr std::uint64_t kTemporaryNumbers = 1000000000;  // up to nine digits
constexpr std::size_t kDefaultNameMax = 255;
constexpr char kTemporaryEnd[] = ".part";
constexpr char kPdfExtension[] = ".pdf";

fs::path folderOf(const fs::path& target) {
    const fs::path parent = target.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

std::size_t nameMax(int folder) {
    const long n = ::fpathconf(folder, _PC_NAME_MAX);
    return n > 0 ? static_cast<std::size_t>(n) : kDefaultNameMax;
}

// Cuts text to at most n bytes without splitting a UTF-8 sequence.
std::string cutUtf8(const std::string& text, std::size_t n) {
    if (text.size() <= n) return text;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

std::string withError(const char* format, int error) {
    std::string text;
    pdf_format(text, format, {std::strerror(error)});
    return text;
}

// Why folder could not be opened.
std::string folderFailure(const fs::path& folder, int error) {
    struct stat st {};
    const bool found = ::stat(folder.c_str(), &st) == 0;
    if (found && !S_ISDIR(st.st_mode)) return causetext::kOutputFolderIsFile;
    if (error == ENOENT || error == ENOTDIR) return causetext::kOutputFolderMissing;
    return withError(causetext::kOutputFolderNotWritable, error);
}

bool syncFolder(int folder) {
    if (outputTestHooks().failFolderSync) {
        errno = EIO;
        return false;
    }
    return ::fsync(folder) == 0;
}

// Removes the temporaries a killed run left in folder, once a process: a
// file system without unnamed files is the only place they can stay.
void removeStaleTemporaries(const OutputFolder& folder) {
    if (!isFirstSweepOf(folder.path())) return;
    const int fd = ::openat(folder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        if (!isOwnTemporaryName(entry->d_name)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (now - st.st_mtime < kStaleTemporarySeconds) continue;  // may be another run's, still writing
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

}  // namespace

std::shared_ptr<OutputFolder> OutputFolder::open(const fs::path& folder) {
    std::shared_ptr<OutputFolder> held(new OutputFolder(folder));
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#ifdef O_PATH
    // A folder one may write into but not list is still a folder to hold.
    if (fd < 0 && errno == EACCES) fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        held->error_ = folderFailure(folder, error);
        return held;
    }
    held->descriptor_ = fd;
    held->identity_ = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return held;
}

OutputFolder::~OutputFolder() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

bool OutputFolder::stillNamed() const {
    struct stat st {};
    return descriptor_ >= 0 && ::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)} == identity_;
}

FileHandle OutputTarget::open() {
    if (descriptor_ >= 0) {
        const int fd = ::fcntl(descriptor_, F_DUPFD_CLOEXEC, 0);
        FileHandle f(fd >= 0 ? ::fdopen(fd, "wb") : nullptr);
        if (!f && fd >= 0) ::close(fd);
        return openDirect(std::move(f));
    }
    if (!holdFolder() || !folderStillNamed()) return nullptr;
    const int dir = folder_->descriptor();
    struct stat st {};
    if (::fstatat(dir, name_.c_str(), &st, 0) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error_ = causetext::kOutputIsFolder;
            return nullptr;
        }
        if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
            error_ = causetext::kOutputNotRegular;
            return nullptr;
        }
        if (!S_ISREG(st.st_mode)) {
            const int fd = ::openat(dir, name_.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
            FileHandle f(fd >= 0 ? ::fdopen(fd, "wb") : nullptr);
            if (!f && fd >= 0) ::close(fd);
            return openDirect(std::move(f));
        }
        // A file the user could not write stays protected.
        if (::faccessat(dir, name_.c_str(), W_OK, 0) != 0) {
            fail(causetext::kOutputNotWritable, errno);
            return nullptr;
        }
        keepMode_ = st.st_mode & 07777;
    }
    if (!followLinks()) return nullptr;
    if (!outputTestHooks().noUnnamedFiles) {
        if (FileHandle f = openUnnamed()) return f;
        if (!error_.empty()) return nullptr;
    }
    removeStaleTemporaries(*folder_);
    return openNamedSibling();
}

// The file a link finally names becomes the target, so that renaming the
// finished PDF replaces it and leaves the link (and every other link to it)
// in place. A dangling link names the file to create. The link is read in
// the folder held; the folder of the file it names is held for this PDF.
bool OutputTarget::followLinks() {
    struct stat st {};
    if (::fstatat(folder_->descriptor(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
        return true;
    fs::path path = folder_->path() / name_;
    for (int hops = 0;; ++hops) {
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        if (hops == kMaxOutputLinks) return fail(causetext::kOutputNotWritable, ELOOP);
        std::error_code ec;
        fs::path next = fs::read_symlink(path, ec);
        if (ec) return fail(causetext::kOutputNotWritable, ec.value());
        path = next.is_absolute() ? next : folderOf(path) / next;
    }
    target_ = std::move(path);
    folder_ = nullptr;
    return holdFolder();
}

FileHandle OutputTarget::openUnnamed() {
#ifdef O_TMPFILE
    const int fd = ::openat(folder_->descriptor(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Filesystems without unnamed files say so in several ways; the
        // named sibling is tried then. Anything else is the real cause.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
            if (errno == ENOTDIR || errno == EACCES || errno == EROFS || errno == EPERM)
                fail(causetext::kOutputFolderNotWritable, errno);
        }
        return nullptr;
    }
    if (keepMode_) ::fchmod(fd, *keepMode_);
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    unnamed_ = true;
    return FileHandle(f);
#else
    return nullptr;
#endif
}

// ".NAME.NUMBER.part" beside the target; a name too long for that keeps its
// extension and loses the end of its stem, since the temporary's name must
// never be what makes a legal output name fail.
fs::path OutputTarget::temporaryName(std::uint64_t number) const {
    const std::string tail = "." + std::to_string(number) + kTemporaryEnd;
    std::string name = name_.string();
    const std::size_t limit = nameMax(folder_->descriptor());
    if (1 + name.size() + tail.size() > limit) {
        std::string extension = name_.extension().string();
        if (extension.size() > std::strlen(kPdfExtension)) extension.clear();
        const std::size_t room = limit - 1 - tail.size() - extension.size();
        name = cutUtf8(name.substr(0, name.size() - extension.size()), room) + extension;
    }
    return "." + name + tail;
}

FileHandle OutputTarget::openNamedSibling() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        fs::path temp = temporaryName(random() % kTemporaryNumbers);
        // O_EXCL: never open a file someone else made under that name.
        const int fd = ::openat(folder_->descriptor(), temp.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (keepMode_) ::fchmod(fd, *keepMode_);
            temp_ = std::move(temp);
            std::FILE* f = ::fdopen(fd, "wb");
            if (!f) {
                ::close(fd);
                discard();
                return nullptr;
            }
            return FileHandle(f);
        }
        if (errno != EEXIST) break;
    }
    fail(causetext::kOutputFolderNotWritable, errno);
    return nullptr;
}

std::optional<std::uint64_t> OutputTarget::freeSpace(std::FILE* file) const {
    if (const std::uint64_t given = outputTestHooks().freeSpace) return given;
    const int fd = ::fileno(file);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    struct statvfs vfs {};
    if (::fstatvfs(fd, &vfs) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

bool OutputTarget::commit(std::FILE* file) {
    if (std::fflush(file) != 0) return fail(causetext::kWriteFailed, errno);
    if (direct_) return true;
    const int fd = ::fileno(file);
    if (::fsync(fd) != 0) return fail(causetext::kWriteFailed, errno);
    const int dir = folder_->descriptor();
    if (unnamed_) {
        // The file gets a hidden name first: link cannot replace a target.
        std::random_device seed;
        std::mt19937_64 random(seed());
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        for (int attempt = 0; attempt < kNameAttempts && temp_.empty(); ++attempt) {
            fs::path temp = temporaryName(random() % kTemporaryNumbers);
            if (::linkat(AT_FDCWD, self.c_str(), dir, temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
                temp_ = std::move(temp);
            else if (errno != EEXIST)
                return fail(causetext::kWriteFailed, errno);
        }
        if (temp_.empty()) return fail(causetext::kWriteFailed, EEXIST);
    }
    // The PDF goes where its line says it is, or nowhere.
    if (!folderStillNamed()) return false;
    if (::renameat(dir, temp_.c_str(), dir, name_.c_str()) != 0) return fail(causetext::kWriteFailed, errno);
    temp_.clear();
    // The PDF is in place whatever follows; only its durability is in doubt.
    if (!syncFolder(dir)) pdf_format(warning_, causetext::kFolderSyncFailed, {std::strerror(errno)});
    return true;
}

void OutputTarget::discard() {
    if (temp_.empty() || !folder_) return;
    ::unlinkat(folder_->descriptor(), temp_.c_str(), 0);
    temp_.clear();
}

}  // namespace pagevane
