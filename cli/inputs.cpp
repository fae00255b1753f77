#include "cli/inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <system_error>

#include "cli/arguments.h"
#include "cli/cli_texts.h"

namespace fs = std::filesystem;

namespace pagevane::cli {
namespace {

fs::path folderKey(const fs::path& spelling) {
    std::error_code ec;
    const fs::path folder = spelling.empty() ? fs::path(".") : spelling;
    fs::path key = fs::weakly_canonical(folder, ec);
    return ec ? folder.lexically_normal() : key;
}

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f != stdin) std::fclose(f);
    }
};

// getline's buffer, grown by getline itself.
struct LineBuffer {
    char* data = nullptr;
    std::size_t capacity = 0;
    LineBuffer() = default;
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;
    ~LineBuffer() { std::free(data); }
};

[[noreturn]] void cannotRead(const std::string& source, int error) {
    throw UsageError{kCannotReadList + source + ": " + std::strerror(error)};
}

}  // namespace

void collectInput(const std::string& path, const ScanSettings& scan, bool fromList, InputList& list) {
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
        list.files.push_back(path);
        return;
    }
    std::vector<fs::path> found;
    for (UnreadableFolder& u : tiff_findTiffFiles(path, found, scan.order, scan.exclude))
        list.unreadableFolders.push_back(std::move(u));
    if (found.empty() && !fromList) list.foldersWithoutTiff.push_back(path);
    for (fs::path& file : found) list.files.push_back(std::move(file).native());
}

void readPathList(const std::string& source, const std::function<void(std::string)>& take) {
    std::unique_ptr<std::FILE, FileCloser> in(source == "-" ? stdin : std::fopen(source.c_str(), "rb"));
    if (!in) cannotRead(source, errno);
    LineBuffer buffer;
    errno = 0;
    for (ssize_t n; (n = ::getline(&buffer.data, &buffer.capacity, in.get())) >= 0;) {
        std::string line(buffer.data, static_cast<std::size_t>(n));
        // A zero byte is in no path: this is an image or some other binary file.
        if (line.find('\0') != std::string::npos) throw UsageError{kCannotReadList + source + kListIsBinary};
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) take(std::move(line));
    }
    if (std::ferror(in.get())) cannotRead(source, errno ? errno : EIO);
}

std::vector<BatchItem> planItems(std::vector<std::string>&& inputs, const std::string& outputFolder,
                                 OutputClaims& claims) {
    std::vector<BatchItem> items;
    items.reserve(inputs.size());
    std::shared_ptr<const OutputClaims::Conflict> previous;
    for (std::string& input : inputs) {
        BatchItem item;
        fs::path output = tiff_pdfPathFor(input);
        if (!outputFolder.empty()) output = fs::path(outputFolder) / output.filename();
        item.output = std::move(output).native();
        if (auto conflict = claims.claim(item.output, input)) {
            // A file listed over and over shares one record of it.
            const bool same = previous && previous->firstInput == conflict->firstInput &&
                              previous->listedTwice == conflict->listedTwice;
            if (!same) previous = std::make_shared<const OutputClaims::Conflict>(std::move(*conflict));
            item.conflict = previous;
        }
        item.input = std::move(input);
        items.push_back(std::move(item));
    }
    inputs.clear();
    inputs.shrink_to_fit();
    return items;
}

// Folders spelt differently (a, ./a) count once; each spelling is resolved
// once however many files it holds.
bool allInOneFolder(const std::vector<BatchItem>& items) {
    std::set<fs::path> spellings;
    for (const BatchItem& item : items) spellings.insert(fs::path(item.output).parent_path());
    std::set<fs::path> folders;
    for (const fs::path& spelling : spellings) {
        folders.insert(folderKey(spelling));
        if (folders.size() > 1) return false;
    }
    return true;
}

}  // namespace pagevane::cli
