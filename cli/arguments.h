// The command line of pagevane-convert, read into one record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pagevane/job.h"

namespace pagevane::cli {

// The command line: the job it asks for, and what only the command line
// itself does with it (where inputs come from, how it reports).
struct Arguments {
    ConversionJob job;
    std::vector<std::string> paths;
    std::string filesFrom;     // "-": standard input
    std::string reportPath;
    bool trace = false;
    bool progressJson = false;
    bool help = false;
    bool version = false;
    bool listOcrLanguages = false;  // --ocr-lang list
};

// A command line that cannot run; exit status 2.
struct UsageError {
    std::string text;
};

// Throws UsageError for unknown options, missing or malformed values,
// options given twice, and options that contradict each other on the command
// line itself; the job's own problems are checkJob's (pagevane/job.h).
Arguments parseArguments(int argc, char** argv);

// A number of bytes, with K, M, G or T after it for KiB, MiB, GiB or TiB
// (any case, "B" or "iB" may follow: 512K, 1.5GiB). Nothing when the text
// is none of these, zero, or too large to count.
std::optional<std::uint64_t> parseSize(std::string_view text);

}  // namespace pagevane::cli
