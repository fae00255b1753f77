// Finding TIFF files, naming the PDF files made from them, and keeping two
// inputs of one run from writing the same PDF.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pagevane {

// True when the name's extension is ".tif" or ".tiff" in any letter case
// (scan.TIF, scan.tiff), the test the folder scan and dropped files use.
// Backups and notes (scan.tif~, old.TIF.orig, notes.tif.txt) are not taken:
// they would collide with the scans they sit beside.
bool isTiffName(std::string_view name);

// True when the name ends in ".pdf" in any letter case after at least one
// other character.
bool isPdfName(std::string_view name);

// How the folder scan orders the entries of each folder.
enum class ScanOrder {
    Name,     // by the bytes of the names (page10 before page2)
    Natural,  // as people count (page2 before page10), see naturalLess
};

// A folder the scan could not list, and the system's reason (an errno value).
struct UnreadableFolder {
    std::filesystem::path folder;
    int error = 0;
};

// Appends every regular file below folder whose name passes isTiffName,
// depth first, entries sorted by order within each folder. FIFOs, sockets and
// devices are skipped: reading them would block or consume someone's data.
// Links to folders are not followed (no cycles). A file or folder whose name
// matches one of the exclude patterns (fnmatch) is left out. Returns the
// folders (folder itself included) that could not be listed, so the caller
// can say so: their files are missing from results.
std::vector<UnreadableFolder> findTiffFiles(const std::filesystem::path& folder,
                                                 std::vector<std::filesystem::path>& results,
                                                 ScanOrder order = ScanOrder::Natural,
                                                 const std::vector<std::string>& exclude = {});

// Natural order of names: runs of digits compare by their value (page2 before
// page10), letters without regard to ASCII case. Names equal under those
// rules (007 and 7, A and a) fall back to byte order, so sorting is stable
// from run to run.
bool naturalLess(std::string_view a, std::string_view b);

// The PDF name for a TIFF file name: its last extension replaced by ".pdf",
// or ".pdf" appended when it has none (scan.tiff -> scan.pdf, x.1.tif ->
// x.1.pdf, README -> README.pdf).
std::string pdfNameFor(std::string_view fileName);

// The same rule applied to the last component of a path.
std::filesystem::path pdfPathFor(const std::filesystem::path& tiffPath);

// Which file a path names, whatever its spelling: the same file reached
// through a link, a bind mount or "./" has one identity.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
    auto operator<=>(const FileIdentity&) const = default;
};

// The identity of the file path names (links followed); nothing when it
// cannot be looked up. Two failed lookups are never the same file.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path);

// True when a and b are one file: one identity, or (for files that do not
// exist) the same path once resolved. False when either cannot be resolved.
bool isSameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// The output files taken within one run, so that no PDF is written twice:
// a.tif and a.tiff, or 2023/001.tif and 2024/001.tif into one folder, would
// otherwise both report success while one silently replaced the other.
// Outputs are compared by identity: the existing file's, else its folder's
// and its name, so a folder reached through a bind mount or a link is one
// folder. Safe to share between threads.
class OutputClaims {
public:
    // Why an input cannot have its output: the input that took it first.
    struct Conflict {
        std::filesystem::path firstInput;
        std::string errorText;  // the converter's text, as in Outcome::errorText
        std::string cause;      // names firstInput, as in Outcome::cause
        // The input is firstInput itself, listed twice (in any spelling): it
        // is converted once and this mention is not a failure.
        bool listedTwice = false;
    };

    // Takes output for input. Nothing when it was free; else the conflict to
    // report for input.
    std::optional<Conflict> claim(const std::filesystem::path& output, const std::filesystem::path& input);

    // True when output is taken by some input.
    bool isClaimed(const std::filesystem::path& output) const;

    // Forgets every claim, for the next run.
    void clear();

    // What an output is known by: its folder's identity and its name (or its
    // resolved path when even the folder is missing), and the identity of a
    // file already there.
    struct Key {
        FileIdentity identity;
        std::string name;
        auto operator<=>(const Key&) const = default;
    };

private:
    mutable std::mutex mutex_;
    std::map<Key, std::string> owners_;  // each key of an output -> input as given
};

}  // namespace pagevane
