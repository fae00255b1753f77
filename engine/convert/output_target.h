// Where a PDF goes while it is being written.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "pdf/pdf_output.h"

namespace pagevane {

// A regular target is written to a file without a name (O_TMPFILE) that is
// linked into place only once complete, so that even a killed process
// leaves nothing behind; where the filesystem cannot do that, to a hidden
// temporary sibling (whose name is shortened when the target's name leaves
// no room for it), and such siblings of ours older than a day, left by
// killed runs, are removed first. Either way the finished file is synced to
// disk before it takes the target's name and the folder after. A target
// that is a symbolic link is written through: the file it finally points
// to is replaced and the link stays. Character devices (/dev/null) are
// written to directly; pipes, sockets and folders are refused. An existing
// target keeps its permissions and must be writable.
class OutputTarget {
public:
    explicit OutputTarget(std::filesystem::path target) : target_(std::move(target)) {}
    // Writes straight into an open descriptor (standard output), which is
    // neither synced nor closed.
    explicit OutputTarget(int descriptor) : descriptor_(descriptor) {}
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;
    ~OutputTarget() { discard(); }

    // Null on failure, with the cause in error().
    FileHandle open();
    // Makes the finished file (still open as file) durable and puts it in
    // place of the target; the caller closes file afterwards. When the file
    // is in place but its folder could not be synced, warning() says so.
    bool commit(std::FILE* file);
    void discard();

    // Space left on the disk file is written to; nothing for devices and
    // pipes, whose size nobody measures.
    std::optional<std::uint64_t> freeSpace(std::FILE* file) const;

    // Whether commit syncs the file to disk: not for one written directly.
    bool syncs() const { return !direct_; }

    const std::string& error() const { return error_; }
    const std::string& warning() const { return warning_; }

private:
    FileHandle openDirect(FileHandle file);
    bool followLinks();
    bool checkFolder();
    FileHandle openUnnamed(const std::filesystem::path& folder);
    FileHandle openNamedSibling();
    std::filesystem::path temporaryPath(std::uint64_t number) const;
    bool fail(const char* format, int error);

    std::filesystem::path target_;
    int descriptor_ = -1;
    std::filesystem::path temp_;  // the named temporary, while there is one
    bool unnamed_ = false;
    bool direct_ = false;
    std::optional<mode_t> keepMode_;
    std::string error_;
    std::string warning_;
};

// Lets the engine's tests take the paths this machine does not: a file
// system without unnamed files, a folder sync that fails, a nearly full disk.
struct OutputTestHooks {
    std::atomic<bool> noUnnamedFiles{false};
    std::atomic<bool> failFolderSync{false};
    std::atomic<std::uint64_t> freeSpace{0};  // 0: measure it
};
OutputTestHooks& outputTestHooks();

// True for the name of a hidden temporary this program makes beside a PDF
// (".scan.pdf.123456789.part"), which only a killed run leaves behind.
// Whether this is the first time the process looks for stale temporaries
// in folder: a folder is swept once.
bool isFirstSweepOf(const std::filesystem::path& folder);
bool isOwnTemporaryName(std::string_view name);

}  // namespace pagevane
