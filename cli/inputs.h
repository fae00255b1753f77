// From the paths on the command line to the list of conversions to run.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "pagevane/files.h"

namespace pagevane::cli {

struct InputList {
    std::vector<std::filesystem::path> files;
    std::vector<std::string> foldersWithoutTiff;
};

// Files as given, folders expanded (in order), in the order of the paths.
InputList collectInputs(const std::vector<std::string>& paths, ScanOrder order);

// The paths listed in source ("-": standard input), one a line; empty lines
// are left out and a line's trailing carriage return is dropped. Throws
// UsageError when the list cannot be read.
std::vector<std::string> readPathList(const std::string& source);

// One input and where its PDF goes.
struct PlannedOutput {
    std::filesystem::path input;
    std::filesystem::path output;
    std::string displayName;  // what its log line shows
};

// Each input's PDF beside it, or in outputFolder when one is given. The log
// lines show the PDF's name when all PDFs go to one folder, else its path as
// typed, so lines from a recursive run are not ambiguous.
std::vector<PlannedOutput> planOutputs(const std::vector<std::filesystem::path>& inputs,
                                       const std::string& outputFolder);

}  // namespace pagevane::cli
