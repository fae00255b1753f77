/*
 * Gathers the run's inputs and checks where its outputs go. Paths typed on the command line go to
 * collectInput directly, while those in a list pass through readPathList, whose callback can hand
 * each one on to the same function. Folders are replaced by the TIFF files found in them, and the
 * order of calls is the order of the result. Failure to read a list is thrown, but folders that
 * cannot be read are only noted in the InputList.
 */
#include "cli/inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <system_error>

#include "cli/arguments.h"
#include "cli/cli_texts.h"
#include "pagevane/platform.h"

namespace fs = std::filesystem;

namespace pagevane::cli {
namespace {

// The parent of "a.pdf" is empty and means the current folder, so it is resolved as ".". When the
// file system gives an error, the key is worked out from the text alone: "x/../b" becomes "b".
fs::path folderKey(const fs::path& spelling) {
    std::error_code ec;
    const fs::path folder = spelling.empty() ? fs::path(".") : spelling;
    fs::path key = fs::weakly_canonical(folder, ec);
    return ec ? folder.lexically_normal() : key;
}

// The list may come from standard input, which this program did not open and so leaves open.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f != stdin) std::fclose(f);
    }
};

[[noreturn]] void cannotRead(const std::string& source, int error) {
    throw UsageError{kCannotReadList + source + ": " + std::strerror(error)};
}

}  // namespace

void collectInput(const std::string& path, const ScanSettings& scan, bool fromList, InputList& list) {
    std::error_code ec;
    const fs::path folder = pathFromUtf8(path);
    // A path that is missing or cannot be examined also counts as no folder and is passed on as
    // typed.
    if (!fs::is_directory(folder, ec)) {
        list.files.push_back(path);
        return;
    }
    std::vector<fs::path> found;
    for (UnreadableFolder& u : findTiffFiles(folder, found, scan.order, scan.exclude))
        list.unreadableFolders.push_back(std::move(u));
    if (found.empty() && !fromList) list.foldersWithoutTiff.push_back(path);
    for (const fs::path& file : found) list.files.push_back(pathToUtf8(file));
}

void readPathList(const std::string& source, const std::function<void(std::string)>& take) {
    std::unique_ptr<std::FILE, FileCloser> in(source == "-" ? stdin : openFile(pathFromUtf8(source), "rb"));
    if (!in) cannotRead(source, errno);
    // Cleared so that a read error after the loop is not explained by an older errno; EIO stands
    // in if none was set.
    errno = 0;
    for (std::string line; readLine(in.get(), line);) {
        // A zero byte is in no path: this is an image or some other binary file.
        if (line.find('\0') != std::string::npos) throw UsageError{kCannotReadList + source + kListIsBinary};
        // The newline goes first, which makes the carriage return of "a.tif\r\n" the last
        // character for the next test.
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) take(std::move(line));
    }
    if (std::ferror(in.get())) cannotRead(source, errno ? errno : EIO);
}

// Folders spelt differently (a, ./a) count once; each spelling is resolved
// once however many files it holds.
bool allInOneFolder(const std::vector<BatchItem>& items) {
    std::set<fs::path> spellings;
    for (const BatchItem& item : items) spellings.insert(pathFromUtf8(item.output).parent_path());
    std::set<fs::path> folders;
    for (const fs::path& spelling : spellings) {
        folders.insert(folderKey(spelling));
        if (folders.size() > 1) return false;
    }
    // An empty list ends here too and counts as one folder.
    return true;
}

}  // namespace pagevane::cli
