// Finding TIFF files, naming the PDF files made from them, and keeping two
// inputs of one run from writing the same PDF.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pagevane {

// True when the name contains ".tif" in any letter case (scan.TIFF,
// scan.tif.bak) and does not end in ".pdf" (scan.tif.pdf is a PDF this
// converter wrote): the test the folder scan and dropped files use.
bool tiff_isTiffName(std::string_view name);

// How the folder scan orders the entries of each folder.
enum class ScanOrder {
    Name,     // by the bytes of the names (page10 before page2)
    Natural,  // as people count (page2 before page10), see naturalLess
};

// Appends every regular file below folder whose name passes tiff_isTiffName,
// depth first, entries sorted by order within each folder. FIFOs, sockets and
// devices are skipped: reading them would block or consume someone's data.
// Folders that cannot be listed add nothing. Links to folders are not
// followed (no cycles).
void tiff_findTiffFiles(const std::filesystem::path& folder, std::vector<std::filesystem::path>& results,
                        ScanOrder order = ScanOrder::Name);

// Natural order of names: runs of digits compare by their value (page2 before
// page10), letters without regard to ASCII case. Names equal under those
// rules (007 and 7, A and a) fall back to byte order, so sorting is stable
// from run to run.
bool naturalLess(std::string_view a, std::string_view b);

// The PDF name for a TIFF file name: its last extension replaced by ".pdf",
// or ".pdf" appended when it has none (scan.tiff -> scan.pdf, x.1.tif ->
// x.1.pdf, README -> README.pdf).
std::string tiff_pdfNameFor(std::string_view fileName);

// The same rule applied to the last component of a path.
std::filesystem::path tiff_pdfPathFor(const std::filesystem::path& tiffPath);

// The output files taken within one run, so that no PDF is written twice:
// a.tif and a.tiff, or 2023/001.tif and 2024/001.tif into one folder, would
// otherwise both report success while one silently replaced the other.
// Paths are compared after std::filesystem::weakly_canonical. Safe to share
// between threads.
class OutputClaims {
public:
    // Why an input cannot have its output: the input that took it first.
    struct Conflict {
        std::filesystem::path firstInput;
        std::string errorText;  // the converter's text, as in Outcome::errorText
        std::string cause;      // names firstInput, as in Outcome::cause
    };

    // Takes output for input. Nothing when it was free (or already this
    // input's); else the conflict to report for input.
    std::optional<Conflict> claim(const std::filesystem::path& output, const std::filesystem::path& input);

    // Forgets every claim, for the next run.
    void clear();

private:
    std::mutex mutex_;
    std::map<std::filesystem::path, std::filesystem::path> owners_;  // canonical output -> input as given
};

}  // namespace pagevane
