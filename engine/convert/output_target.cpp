#include "convert/output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "convert/convert_texts.h"

namespace fs = std::filesystem;

namespace pagevane {
namespace {

constexpr int kNameAttempts = 16;

fs::path folderOf(const fs::path& target) {
    const fs::path parent = target.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

std::string hiddenSiblingName(const fs::path& target, std::mt19937_64& random) {
    return "." + target.filename().string() + "." + std::to_string(random() % 1000000000) + ".part";
}

bool syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

bool OutputTarget::fail(const char* format, int error) {
    error_.clear();
    pdf_format(error_, format, {std::strerror(error)});
    return false;
}

FileHandle OutputTarget::open() {
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error_ = causetext::kOutputIsFolder;
            return nullptr;
        }
        if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
            error_ = causetext::kOutputNotRegular;
            return nullptr;
        }
        if (!S_ISREG(st.st_mode)) {
            direct_ = true;
            FileHandle f(std::fopen(target_.c_str(), "wb"));
            if (!f) fail(causetext::kOutputNotWritable, errno);
            return f;
        }
        // A file the user could not write stays protected.
        if (::access(target_.c_str(), W_OK) != 0) {
            fail(causetext::kOutputNotWritable, errno);
            return nullptr;
        }
        keepMode_ = st.st_mode & 07777;
    }
    if (FileHandle f = openUnnamed(folderOf(target_))) return f;
    if (!error_.empty()) return nullptr;
    return openNamedSibling();
}

FileHandle OutputTarget::openUnnamed(const fs::path& folder) {
#ifdef O_TMPFILE
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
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
    (void)folder;
    return nullptr;
#endif
}

FileHandle OutputTarget::openNamedSibling() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        fs::path temp = target_;
        temp.replace_filename(hiddenSiblingName(target_, random));
        // O_EXCL: never open a file someone else made under that name.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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

bool OutputTarget::commit(std::FILE* file) {
    if (std::fflush(file) != 0) return fail(causetext::kWriteFailed, errno);
    if (direct_) return true;
    const int fd = ::fileno(file);
    if (::fsync(fd) != 0) return fail(causetext::kWriteFailed, errno);
    if (unnamed_) {
        // The file gets a hidden name first: link cannot replace a target.
        std::random_device seed;
        std::mt19937_64 random(seed());
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        for (int attempt = 0; attempt < kNameAttempts && temp_.empty(); ++attempt) {
            fs::path temp = target_;
            temp.replace_filename(hiddenSiblingName(target_, random));
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
                temp_ = std::move(temp);
            else if (errno != EEXIST)
                return fail(causetext::kWriteFailed, errno);
        }
        if (temp_.empty()) return fail(causetext::kWriteFailed, EEXIST);
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail(causetext::kWriteFailed, errno);
    temp_.clear();
    if (!syncFolder(folderOf(target_))) return fail(causetext::kWriteFailed, errno);
    return true;
}

void OutputTarget::discard() {
    if (temp_.empty()) return;
    ::unlink(temp_.c_str());
    temp_.clear();
}

}  // namespace pagevane
