/*
 * Copies standard input once into a scratch file without a name, so that it can be opened
 * repeatedly like any other input. spoolStandardInput must succeed before inputSource is asked for
 * kStandardInput, which otherwise yields an empty path; later spooling calls return true without
 * reading again.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "convert/conversion.h"
#include "pagevane/convert.h"

namespace fs = std::filesystem;

namespace pagevane {
namespace {

constexpr std::size_t kCopyPiece = 1 << 16;

// The copy stays open for the life of the process; its path reaches it
// through /proc, so every conversion opens it as any other file.
int spoolDescriptor = -1;

int openUnnamedScratch() {
    const char* folder = std::getenv("TMPDIR");
    if (!folder || !*folder) folder = "/tmp";
#ifdef O_TMPFILE
    // Not every file system supports O_TMPFILE; when this fails, the named file below takes over.
    const int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    std::string name = std::string(folder) + "/pagevane-stdin-XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    // Removing the name at once leaves the data reachable through the descriptor until it is
    // closed.
    if (named >= 0) ::unlink(name.c_str());
    return named;
}

bool copyAll(int from, int to) {
    char buffer[kCopyPiece];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take fewer bytes than asked, so the rest of the piece is offered again.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += w;
        }
    }
}

}  // namespace

bool spoolStandardInput() {
    if (spoolDescriptor >= 0) return true;
    const int fd = openUnnamedScratch();
    if (fd < 0) return false;
    if (!copyAll(STDIN_FILENO, fd)) {
        // close may overwrite errno, which the caller needs for the copy's own failure.
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    spoolDescriptor = fd;
    return true;
}

fs::path inputSource(const fs::path& input) {
    if (input != kStandardInput) return input;
    if (spoolDescriptor < 0) return {};
    // On Linux, opening this path gives a new file offset at 0, although the spool's own
    // descriptor stands at the end after copying.
    return "/proc/self/fd/" + std::to_string(spoolDescriptor);
}

}  // namespace pagevane
