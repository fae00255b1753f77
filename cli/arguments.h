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
    std::vector<std::string> exclude;  // name patterns left out of folder scans
    unsigned jobs = 0;         // 0: one per core
    std::uint64_t maxOutput = 0;  // --max-output: bytes a PDF may have; 0: the engine's default
    ScanOrder order = ScanOrder::Name;
    bool skipExisting = false;
    bool salvage = false;      // write the pages before a directory libtiff cannot read
    bool trace = false;
    bool progressJson = false;
    bool help = false;
    bool version = false;

    // The classic profile, or the compact one (the default) and the options
    // only it understands.
    bool classic = false;
    std::optional<PaperSize> paper;
    bool fitFill = false;
    std::string title, author, subject, keywords;
    bool pdfa = false;
    BilevelCoding bilevel = BilevelCoding::Smallest;
    bool ocr = false;
    std::string ocrLanguages = "eng";
    bool listOcrLanguages = false;  // --ocr-lang list
    bool ocrRotate = false;
};

// A command line that cannot run; exit status 2.
struct UsageError {
    std::string text;
};

// Throws UsageError for unknown options, missing or malformed values,
// options given twice, and options that contradict each other.
Arguments parseArguments(int argc, char** argv);

// A number of bytes, with K, M, G or T after it for KiB, MiB, GiB or TiB
// (any case, "B" or "iB" may follow: 512K, 1.5GiB). Nothing when the text
// is none of these, zero, or too large to count.
std::optional<std::uint64_t> parseSize(std::string_view text);

// A paper's name (A0-A10, B0-B10, C0-C10, Letter, Legal, Tabloid, Ledger, any
// case, with "-landscape" or "-portrait" if wanted) or "WxH" with a unit
// (mm, cm, in, pt) after each number or after the last one: 210x297mm,
// 8.5inx11in. Nothing when the text is none of these or a side is not in
// (0, kMaxPaperPoints].
std::optional<PaperSize> parsePaper(std::string_view text);

}  // namespace pagevane::cli
