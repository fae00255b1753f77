// From the paths on the command line to the list of conversions to run.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pagevane/batch.h"
#include "pagevane/files.h"

namespace pagevane::cli {

struct InputList {
    std::vector<std::string> files;
    std::vector<std::string> foldersWithoutTiff;  // named on the command line
    std::vector<UnreadableFolder> unreadableFolders;
};

struct ScanSettings {
    ScanOrder order = ScanOrder::Natural;
    std::vector<std::string> exclude;
};

// Appends path to list: a file as given, a folder expanded (in order). A
// folder without TIFF files is noted unless it came from a list, where an
// empty result is an answer, not a fault.
void collectInput(const std::string& path, const ScanSettings& scan, bool fromList, InputList& list);

// The paths listed in source ("-": standard input), one a line, each handed
// to take; empty lines are left out and a line's trailing carriage return is
// dropped. Throws UsageError, with the system's reason, when the list cannot
// be read, and when it holds binary data (a TIFF given by mistake).
void readPathList(const std::string& source, const std::function<void(std::string)>& take);

// The log lines show the PDF's name when all PDFs go to one folder, else its
// path as typed, so lines from a recursive run are not ambiguous.
bool allInOneFolder(const std::vector<BatchItem>& items);

}  // namespace pagevane::cli
