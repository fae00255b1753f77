// Finding TIFF files and naming the PDF files made from them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pagevane {

// True when the name contains ".tif" in any letter case (scan.TIFF,
// scan.tif.bak): the test the folder scan and dropped files use.
bool tiff_isTiffName(std::string_view name);

// Appends every file below folder whose name passes tiff_isTiffName, depth
// first, entries sorted by name within each folder. Folders that cannot be
// listed add nothing. Links to folders are not followed (no cycles).
void tiff_findTiffFiles(const std::filesystem::path& folder,
                        std::vector<std::filesystem::path>& results);

// The PDF name for a TIFF file name: its last extension replaced by ".pdf",
// or ".pdf" appended when it has none (scan.tiff -> scan.pdf, x.1.tif ->
// x.1.pdf, README -> README.pdf).
std::string tiff_pdfNameFor(std::string_view fileName);

// The same rule applied to the last component of a path.
std::filesystem::path tiff_pdfPathFor(const std::filesystem::path& tiffPath);

}  // namespace pagevane
