// The corpus folder: which files it holds, which of them libtiff itself finds
// broken, and the files whose differences are known and awaited.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace corpus {

struct CorpusFile {
    std::string relpath;  // from the corpus folder, '/'-separated
    std::filesystem::path path;
    // libtiff reports errors on it, or its name marks it a fuzz, crash or
    // regression sample: it need only be refused cleanly or give a sound PDF.
    bool broken = false;
    std::string photometric;  // of the first page, as the catalog names it
};

// Every file under root except the catalog's own two, sorted by relpath.
// Flags come from CATALOG.tsv where it lists the file.
std::vector<CorpusFile> listCorpus(const std::filesystem::path& root);

// No file of the corpus has a CMYK page after its first, and a first page in
// CMYK is refused: each sound CMYK file is copied behind a small RGB page
// (with tiffcp) into dir, so that its pages are converted and compared too.
std::vector<CorpusFile> cmykBehindRgb(const std::vector<CorpusFile>& files, const std::filesystem::path& dir,
                                      const std::string& tiffcp);

// relpath -> reason. Lines: "<relpath> <reason>"; '#' starts a comment line.
std::map<std::string, std::string> readKnownDifferences(const std::filesystem::path& file);

}  // namespace corpus
