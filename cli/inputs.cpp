#include "cli/inputs.h"

#include <fstream>
#include <iostream>
#include <set>
#include <system_error>

#include "cli/arguments.h"
#include "cli/cli_texts.h"
#include "pagevane/platform.h"

namespace fs = std::filesystem;

namespace pagevane::cli {
namespace {

std::vector<std::string> readLines(std::istream& in) {
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

fs::path folderKey(const fs::path& spelling) {
    std::error_code ec;
    const fs::path folder = spelling.empty() ? fs::path(".") : spelling;
    fs::path key = fs::weakly_canonical(folder, ec);
    return ec ? folder.lexically_normal() : key;
}

// Folders spelt differently (a, ./a) count once; each spelling is resolved
// once however many files it holds.
bool allInOneFolder(const std::vector<PlannedOutput>& planned) {
    std::set<fs::path> spellings;
    for (const PlannedOutput& p : planned) spellings.insert(p.output.parent_path());
    std::set<fs::path> folders;
    for (const fs::path& spelling : spellings) {
        folders.insert(folderKey(spelling));
        if (folders.size() > 1) return false;
    }
    return true;
}

}  // namespace

InputList collectInputs(const std::vector<std::string>& paths, ScanOrder order) {
    InputList list;
    for (const std::string& text : paths) {
        const fs::path p = pathFromUtf8(text);
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            const std::size_t before = list.files.size();
            tiff_findTiffFiles(p, list.files, order);
            if (list.files.size() == before) list.foldersWithoutTiff.push_back(text);
        } else {
            list.files.emplace_back(p);
        }
    }
    return list;
}

std::vector<std::string> readPathList(const std::string& source) {
    if (source == "-") return readLines(std::cin);
    std::ifstream in(pathFromUtf8(source));
    if (!in) throw UsageError{kCannotReadList + source};
    std::vector<std::string> lines = readLines(in);
    if (in.bad()) throw UsageError{kCannotReadList + source};
    return lines;
}

std::vector<PlannedOutput> planOutputs(const std::vector<fs::path>& inputs, const std::string& outputFolder) {
    std::vector<PlannedOutput> planned;
    planned.reserve(inputs.size());
    for (const fs::path& input : inputs) {
        fs::path output = tiff_pdfPathFor(input);
        if (!outputFolder.empty()) output = pathFromUtf8(outputFolder) / output.filename();
        planned.push_back({input, output, {}});
    }
    const bool byName = allInOneFolder(planned);
    for (PlannedOutput& p : planned) p.displayName = byName ? p.output.filename().string() : p.output.string();
    return planned;
}

}  // namespace pagevane::cli
