// The command line of pagevane-convert, read into one record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pagevane/convert.h"
#include "pagevane/files.h"

namespace pagevane::cli {

// The largest side of a page PDF viewers accept (200 inches in points).
inline constexpr double kMaxPaperPoints = 14400;

struct Arguments {
    std::vector<std::string> paths;
    std::string filesFrom;     // "-": standard input
    std::string outputFolder;
    std::string joinOutput;    // --join: every input into this one PDF
    std::string reportPath;
    unsigned jobs = 0;         // 0: one per core
    std::uint64_t maxOutput = 0;  // --max-output: bytes a PDF may have; 0: the engine's default
    ScanOrder order = ScanOrder::Name;
    bool skipExisting = false;
    bool trace = false;
    bool help = false;
    bool version = false;

    // The compact profile and the options only it understands.
    bool compact = false;
    std::optional<PaperSize> paper;
    bool fitFill = false;
    std::string title, author, subject, keywords;
    bool pdfa = false;
};

// A command line that cannot run; exit status 2.
struct UsageError {
    std::string text;
};

// Throws UsageError for unknown options, missing or malformed values, and
// options that contradict each other.
Arguments parseArguments(int argc, char** argv);

// A number of bytes, with K, M, G or T after it for KiB, MiB, GiB or TiB
// (any case, "B" or "iB" may follow: 512K, 1.5GiB). Nothing when the text
// is none of these, zero, or too large to count.
std::optional<std::uint64_t> parseSize(std::string_view text);

// "A4", "Letter", "Legal" (any case) or "WxH" in points, or with a unit after
// each number or after the last one: 210x297mm, 8.5inx11in. Nothing when the
// text is none of these or a side is not in (0, kMaxPaperPoints].
std::optional<PaperSize> parsePaper(std::string_view text);

}  // namespace pagevane::cli
