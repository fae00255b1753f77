// libFuzzer target: the bytes are taken as a TIFF file and converted with
// both output profiles. Input lives in an in-memory file; output goes to a
// folder on tmpfs, so no run touches a disk.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pagevane/convert.h"

namespace {

// An in-memory file holding the input, reachable by path through /proc.
class MemoryFile {
public:
    MemoryFile(const std::uint8_t* data, std::size_t size) : fd_(memfd_create("pagevane-fuzz.tif", MFD_CLOEXEC)) {
        if (fd_ < 0) std::abort();
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd_, data + done, size - done);
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    const std::string& path() const { return path_; }

private:
    int fd_;
    std::string path_;
};

// The converter writes beside its target and renames, so the output needs a
// real folder: one per process on /dev/shm, removed at exit.
const std::string& outputPath() {
    static const std::string path = [] {
        char folder[] = "/dev/shm/pagevane-fuzz-XXXXXX";
        if (!mkdtemp(folder)) std::abort();
        static std::string dir = folder;
        std::atexit([] {
            std::remove((dir + "/out.pdf").c_str());
            std::remove(dir.c_str());
        });
        return dir + "/out.pdf";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const MemoryFile input(data, size);
    pagevane::ConversionOptions options;  // no trace, libtiff's messages dropped
    options.creationTime = 0;
    char errorText[pagevane::kErrorTextSize];
    for (const auto profile : {pagevane::OutputProfile::Classic, pagevane::OutputProfile::Compact}) {
        options.profile = profile;
        pagevane::TiffToPdf(errorText, input.path().c_str(), outputPath().c_str(), options);
    }
    return 0;
}
