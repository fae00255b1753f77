// Where a PDF goes while it is being written.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "pdf/pdf_output.h"

namespace pagevane {

// A regular target is written to a file without a name (O_TMPFILE) that is
// linked into place only once complete, so that even a killed process
// leaves nothing behind; where the filesystem cannot do that, to a hidden
// temporary sibling. Either way the finished file is synced to disk before
// it takes the target's name and the folder after. Character devices
// (/dev/null) are written to directly; pipes, sockets and folders are
// refused. An existing target keeps its permissions and must be writable.
class OutputTarget {
public:
    explicit OutputTarget(std::filesystem::path target) : target_(std::move(target)) {}
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;
    ~OutputTarget() { discard(); }

    // Null on failure, with the cause in error().
    FileHandle open();
    // Makes the finished file (still open as file) durable and puts it in
    // place of the target; the caller closes file afterwards.
    bool commit(std::FILE* file);
    void discard();

    const std::string& error() const { return error_; }

private:
    FileHandle openUnnamed(const std::filesystem::path& folder);
    FileHandle openNamedSibling();
    bool fail(const char* format, int error);

    std::filesystem::path target_;
    std::filesystem::path temp_;  // the named temporary, while there is one
    bool unnamed_ = false;
    bool direct_ = false;
    std::optional<mode_t> keepMode_;
    std::string error_;
};

}  // namespace pagevane
