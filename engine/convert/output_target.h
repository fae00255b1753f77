// Where a PDF goes while it is being written.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "pagevane/files.h"
#include "pdf/pdf_output.h"

namespace pagevane {

// A folder PDFs go into, held open: temporaries are made and renamed
// relative to it, so that a folder renamed or swapped for a link while a
// run writes cannot send a PDF elsewhere. Before each PDF takes its name
// the folder's path must still lead to it; a PDF whose folder moved fails.
// On Windows the folder is held without delete sharing, so it cannot be
// renamed or replaced at all while held.
class OutputFolder {
public:
    // Opens folder (its links followed); a folder that cannot be opened
    // gives one whose error() says why.
    static std::shared_ptr<OutputFolder> open(const std::filesystem::path& folder);
    // One that stands for a folder found replaced since the run first held it.
    static std::shared_ptr<OutputFolder> replaced(const std::filesystem::path& folder);
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Empty when the folder can be written into; else the cause.
    const std::string& error() const { return error_; }
    // Whether the folder's path still leads to the folder held.
    bool stillNamed() const;
    const std::filesystem::path& path() const { return path_; }
    const FileIdentity& identity() const { return identity_; }
#ifdef _WIN32
    void* handle() const { return handle_; }
#else
    int descriptor() const { return descriptor_; }
#endif

private:
    explicit OutputFolder(std::filesystem::path path) : path_(std::move(path)) {}

    std::filesystem::path path_;
    FileIdentity identity_;
    std::string error_;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int descriptor_ = -1;
#endif
};

// The output folders of one run: each opened once, when a PDF first goes
// there, and its identity kept for the whole run. Only the latest few stay
// open (a run beside every input may touch thousands); one opened again
// must be the folder it was, or its PDFs fail. Safe to share between threads.
class OutputFolders {
public:
    // The folder output goes into.
    std::shared_ptr<const OutputFolder> folderOf(const std::filesystem::path& output);

private:
    struct Known {
        FileIdentity identity;
        std::weak_ptr<const OutputFolder> open;
    };
    std::mutex mutex_;
    std::map<std::filesystem::path, Known> known_;
    std::deque<std::shared_ptr<const OutputFolder>> held_;  // the latest used, kept open
};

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
    // folder: the target's folder as the run holds it; none: opened here.
    explicit OutputTarget(std::filesystem::path target, std::shared_ptr<const OutputFolder> folder = nullptr)
        : target_(std::move(target)), folder_(std::move(folder)) {}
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
    // The failure was the folder's: moved or replaced since it was held.
    bool folderReplaced() const { return folderReplaced_; }

private:
    FileHandle openDirect(FileHandle file);
    bool followLinks();
    bool holdFolder();
    bool folderStillNamed();
#ifdef _WIN32
    bool temporaryInHeldFolder(void* handle) const;
#endif
    FileHandle openUnnamed();
    FileHandle openNamedSibling();
    std::filesystem::path temporaryName(std::uint64_t number) const;
    bool fail(const char* format, int error);

    std::filesystem::path target_;
    std::shared_ptr<const OutputFolder> folder_;
    std::filesystem::path name_;  // the target's name in folder_
    int descriptor_ = -1;
    std::filesystem::path temp_;  // the named temporary's name in folder_, while there is one
    bool unnamed_ = false;
    bool direct_ = false;
    bool folderReplaced_ = false;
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

// Whether this is the first time the process looks for stale temporaries
// in folder: a folder is swept once.
bool isFirstSweepOf(const std::filesystem::path& folder);

// True for the name of a hidden temporary this program makes beside a PDF
// (".scan.pdf.123456789.part", or a text file's ".scan.txt.1.part"),
// which only a killed run leaves behind.
bool isOwnTemporaryName(std::string_view name);

}  // namespace pagevane
