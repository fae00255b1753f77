#include "pagevane/files.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace fs = std::filesystem;

namespace pagevane {

bool tiff_isTiffName(std::string_view name) {
    constexpr std::string_view kNeedle = ".tif";
    if (name.size() < kNeedle.size()) return false;
    for (std::size_t i = 0; i + kNeedle.size() <= name.size(); ++i) {
        bool match = true;
        for (std::size_t k = 0; k < kNeedle.size() && match; ++k)
            match = std::tolower(static_cast<unsigned char>(name[i + k])) == kNeedle[k];
        if (match) return true;
    }
    return false;
}

void tiff_findTiffFiles(const fs::path& folder, std::vector<fs::path>& results) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) {
                  return a.path().filename() < b.path().filename();
              });
    for (const fs::directory_entry& entry : entries) {
        std::error_code statusError;
        if (entry.is_symlink(statusError) && entry.is_directory(statusError)) continue;
        if (entry.is_directory(statusError))
            tiff_findTiffFiles(entry.path(), results);
        else if (tiff_isTiffName(entry.path().filename().string()))
            results.push_back(entry.path());
    }
}

std::string tiff_pdfNameFor(std::string_view fileName) {
    const fs::path name{std::string(fileName)};
    if (!name.has_extension()) return std::string(fileName) + ".pdf";
    return name.stem().string() + ".pdf";
}

fs::path tiff_pdfPathFor(const fs::path& tiffPath) {
    fs::path result = tiffPath;
    result.replace_filename(tiff_pdfNameFor(tiffPath.filename().string()));
    return result;
}

}  // namespace pagevane
