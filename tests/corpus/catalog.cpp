/*
 * Turns a folder of sample TIFFs and its tab-separated catalog into a sorted list of files, each
 * flagged as broken or sound. listCorpus walks the folder and looks up each file in the rows from
 * readCatalog. cmykBehindRgb takes such a list and makes further files from it by running tiffcp,
 * so it comes after listCorpus. readKnownDifferences stands apart and reads a plain text list.
 */
#include "catalog.h"

#include "child_process.h"

#include <tiffio.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace corpus {
namespace {

// Empty fields in the middle are kept, but getline yields none after a final tab: "a\tb\t" gives
// two fields. Rows can therefore be shorter than the header, and readers must check the size.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) fields.push_back(field);
    return fields;
}

// Columns by header name, so that a catalog with more columns still reads.
struct CatalogRow {
    // Set by the catalog's own "broken" column or by telling words in its note.
    bool broken = false;
    std::string photometric;
};

std::map<std::string, CatalogRow> readCatalog(const std::filesystem::path& catalog) {
    std::map<std::string, CatalogRow> rows;
    std::ifstream in(catalog);
    std::string line;
    // A missing or empty catalog gives no rows; files are then judged by their paths alone.
    if (!std::getline(in, line)) return rows;
    const auto header = splitTabs(line);
    // A name the header lacks gives header.size(), an index past the end of any row no wider than
    // the header, so the size checks below treat the column as absent.
    auto column = [&](const std::string& name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const std::size_t source = column("source"), relpath = column("relpath"), brokenCol = column("broken"),
                      note = column("note"), photometric = column("photometric");
    while (std::getline(in, line)) {
        const auto f = splitTabs(line);
        // Without source and relpath there is no key to file the row under. The other columns are
        // optional.
        if (f.size() <= std::max(source, relpath)) continue;
        const bool libtiffBroken = brokenCol < f.size() && f[brokenCol] == "yes";
        const bool sample = note < f.size() && (f[note].find("bad/regression test sample") != std::string::npos ||
                                                f[note].find("fuzz") != std::string::npos);
        // The key has the form of the path below the corpus root, "source/relpath", which is how
        // listCorpus looks it up.
        rows[f[source] + "/" + f[relpath]] = {libtiffBroken || sample, photometric < f.size() ? f[photometric] : ""};
    }
    return rows;
}

// An 8 x 8 RGB page of a few colours: the first page the CMYK files follow.
bool writeRgbPage(const std::filesystem::path& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    constexpr std::uint32_t side = 8;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, side);
    bool ok = true;
    for (std::uint32_t y = 0; y < side && ok; ++y) {
        std::uint8_t row[3 * side];
        for (std::uint32_t x = 0; x < side; ++x) {
            row[3 * x] = static_cast<std::uint8_t>(32 * x);
            row[3 * x + 1] = static_cast<std::uint8_t>(32 * y);
            // x + y is at most 14, so this runs from 255 down to 31 and stays within a byte; the
            // other two channels reach 224.
            row[3 * x + 2] = static_cast<std::uint8_t>(255 - 16 * (x + y));
        }
        ok = TIFFWriteScanline(tif, row, y, 0) == 1;
    }
    // Closing also writes the TIFF directory, and it happens after a failed scanline too, so the
    // handle is always released.
    TIFFClose(tif);
    return ok;
}

}  // namespace

// Returns only the files that were really made. An empty tiffcp path or a failed RGB page gives an
// empty list, not an error.
std::vector<CorpusFile> cmykBehindRgb(const std::vector<CorpusFile>& files, const std::filesystem::path& dir,
                                      const std::string& tiffcp) {
    std::vector<CorpusFile> made;
    std::filesystem::create_directories(dir);
    const auto first = dir / "rgb-page.tif";
    if (tiffcp.empty() || !writeRgbPage(first)) return made;
    for (const auto& f : files) {
        if (f.broken || f.photometric != "separated") continue;
        std::string name = f.relpath;
        // All copies lie in one flat folder, so the subfolders move into the name: "x/y.tif"
        // becomes "x_y.tif.tif".
        std::replace(name.begin(), name.end(), '/', '_');
        const auto out = dir / (name + ".tif");
        // tiffcp writes the pages of its inputs in argument order, which puts the RGB page first.
        // The time limit keeps one bad file from stalling the whole run.
        const ChildResult r = runChild({tiffcp, first.string(), f.path.string(), out.string()}, dir / "tiffcp.out",
                                       dir / "tiffcp.err", std::chrono::seconds(60));
        // A source that tiffcp cannot copy is left out and the loop goes on.
        if (r.exited() && r.exitCode == 0)
            made.push_back({"cmyk-behind-rgb/" + f.relpath, out, false, "rgb"});
    }
    return made;
}

std::vector<CorpusFile> listCorpus(const std::filesystem::path& root) {
    const auto catalog = readCatalog(root / "CATALOG.tsv");
    std::vector<CorpusFile> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        // generic_string uses '/' on every platform, as the catalog keys do.
        const std::string rel = std::filesystem::relative(entry.path(), root).generic_string();
        if (rel == "CATALOG.tsv" || rel == "README.md") continue;
        const bool fuzzPath = rel.find("fuzz") != std::string::npos || rel.find("crash") != std::string::npos;
        const auto row = catalog.find(rel);
        // A file the catalog does not list is not broken on that account; the words in its path
        // can still mark it so.
        const bool listedBroken = row != catalog.end() && row->second.broken;
        files.push_back({rel, entry.path(), listedBroken || fuzzPath, row != catalog.end() ? row->second.photometric : ""});
    }
    // Directory iteration has no fixed order; sorting gives the same list on every machine.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.relpath < b.relpath; });
    return files;
}

// "x/y.tif  known shift" gives the key "x/y.tif" and the reason "known shift". Blank lines are
// skipped, indentation is ignored, and a path listed twice keeps its last reason.
std::map<std::string, std::string> readKnownDifferences(const std::filesystem::path& file) {
    std::map<std::string, std::string> known;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        const auto end = line.find_first_of(" \t", start);
        // A path with no reason leaves end at npos, which is passed on and gives an empty reason.
        const auto reasonStart = end == std::string::npos ? end : line.find_first_not_of(" \t", end);
        const std::string reason = reasonStart == std::string::npos ? "" : line.substr(reasonStart);
        // With end at npos the length is still huge, and substr cuts it at the end of the line, so
        // a path standing alone is taken whole.
        known[line.substr(start, end - start)] = reason;
    }
    return known;
}

}  // namespace corpus
