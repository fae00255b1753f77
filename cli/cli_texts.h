// What the command-line converter says.
#pragma once

namespace pagevane::cli {

inline constexpr char kProgram[] = "pagevane-convert";

inline constexpr char kUsage[] =
    "Usage: pagevane-convert [options] PATH...\n"
    "Converts TIFF files to PDF files, one PDF per TIFF, every page of a TIFF\n"
    "becoming one page of its PDF. A folder PATH is searched with all its\n"
    "subfolders for files whose name contains \".tif\" in any letter case.\n"
    "\n"
    "Options:\n"
    "  -o, --output DIR  write every PDF into DIR (default: beside its TIFF)\n"
    "  -j, --jobs N      convert N files at once (default: the number of cores)\n"
    "      --trace       print the converter's progress lines on standard error\n"
    "  -h, --help        show this help and exit\n"
    "      --version     show the version and exit\n"
    "\n"
    "Each file gives one line on standard output, in the order of the input:\n"
    "  scan.pdf - Success\n"
    "  scan.pdf - Error: <reason>\n"
    "libtiff's messages go to standard error, each after its file's name.\n"
    "Exit status: 0 when every file converted, 1 when any failed, 2 on a usage error.\n";

inline constexpr char kSuccess[] = " - Success";
inline constexpr char kError[] = " - Error: ";
inline constexpr char kTryHelp[] = "Try 'pagevane-convert --help' for more information.\n";
inline constexpr char kNoInput[] = "no input files or folders given";
inline constexpr char kNoOutputFolder[] = "output folder does not exist: ";
inline constexpr char kBadJobs[] = "not a number of jobs: ";
inline constexpr char kMissingValue[] = "option needs a value: ";
inline constexpr char kUnknownOption[] = "unknown option: ";
inline constexpr char kNothingFound[] = "no TIFF files found in ";
inline constexpr char kWarning[] = "warning";
inline constexpr char kErrorWord[] = "error";

}  // namespace pagevane::cli
