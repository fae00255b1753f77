// What the command-line converter says. The log lines' own texts (Success,
// Error, causes) belong to the engine: see pagevane::formatLogLine.
#pragma once

namespace pagevane::cli {

inline constexpr char kProgram[] = "pagevane-convert";

inline constexpr char kUsage[] =
    "Usage: pagevane-convert [options] PATH...\n"
    "Converts TIFF files to PDF files, one PDF per TIFF, every page of a TIFF\n"
    "becoming one page of its PDF. A folder PATH is searched with all its\n"
    "subfolders for regular files whose name contains \".tif\" in any letter\n"
    "case and does not end in \".pdf\".\n"
    "\n"
    "Options:\n"
    "  -o, --output DIR      write every PDF into DIR (default: beside its TIFF)\n"
    "  -j, --jobs N          convert N files at once (default: the number of cores)\n"
    "      --files-from FILE also convert the paths listed in FILE, one a line\n"
    "                        (- reads the list from standard input)\n"
    "      --sort natural    order folder scans as people count (page2 before\n"
    "                        page10); --sort name is the default byte order\n"
    "      --skip-existing   skip a file whose PDF exists and is not older than it\n"
    "      --report FILE     write one JSON object per file to FILE as each ends\n"
    "                        (- writes them to standard output)\n"
    "      --max-output SIZE fail a PDF that would grow past SIZE bytes (K, M, G:\n"
    "                        KiB, MiB, GiB; default 64 times its TIFFs and 1G);\n"
    "                        none is ever written past its disk's free space\n"
    "      --trace           print the converter's progress lines on standard error\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "Compact output (smaller files, each page in the coding that suits it):\n"
    "      --compact         write the compact profile instead of run-length only\n"
    "      --join OUT.pdf    write every page of every input, in order, into OUT.pdf\n"
    "                        (- writes it to standard output; a PATH of - reads\n"
    "                        a TIFF from standard input and needs --join)\n"
    "      --paper SIZE      place each page on A4, Letter, Legal or WxH paper\n"
    "                        (points, or with a unit: 210x297mm, 8.5x11in),\n"
    "                        scaled down to fit and centred\n"
    "      --fit fill        with --paper, also enlarge pages to fill the paper\n"
    "      --title TEXT, --author TEXT, --subject TEXT, --keywords TEXT\n"
    "                        the PDF's document information (default: the TIFF's\n"
    "                        DocumentName, Artist and ImageDescription)\n"
    "      --pdfa            write PDF/A-2b (archival: XMP metadata, sRGB output intent)\n"
    "Each of these options implies --compact.\n"
    "\n"
    "Each file gives one line on standard output, in the order of the input:\n"
    "  scan.pdf - Success\n"
    "  scan.pdf - Skipped\n"
    "  scan.pdf - Error: <reason> (<cause>)\n"
    "The line names the PDF by its path as typed when the PDFs go to more than\n"
    "one folder. libtiff's messages about a file go to standard error just\n"
    "before its line. With --join - or --report -, the lines go to standard\n"
    "error. An output that is a symbolic link is written through: the file it\n"
    "points to is replaced and the link stays.\n"
    "Exit status: 0 when every file converted or was skipped, 1 when any failed\n"
    "or a folder held no TIFF, 2 on a usage error, 130 or 143 when stopped by\n"
    "SIGINT or SIGTERM (no partial PDF is left behind).\n";

inline constexpr char kSkipped[] = " - Skipped";
inline constexpr char kInInput[] = " in ";
inline constexpr char kTryHelp[] = "Try 'pagevane-convert --help' for more information.\n";
inline constexpr char kNoInput[] = "no input files or folders given";
inline constexpr char kNoOutputFolder[] = "output folder does not exist: ";
inline constexpr char kOutputNotFolder[] = "output is a file, not a folder: ";
inline constexpr char kJoinWithOutput[] = "--join names the PDF itself; it cannot be used with --output";
inline constexpr char kFitNeedsPaper[] = "--fit needs --paper";
inline constexpr char kBadJobs[] = "not a number of jobs: ";
inline constexpr char kBadPaper[] = "not a paper size (A4, Letter, Legal or WxH with pt, mm or in): ";
inline constexpr char kBadFit[] = "not a way to fit (fill or shrink): ";
inline constexpr char kBadSort[] = "not a sort order (name or natural): ";
inline constexpr char kBadSize[] = "not a size (bytes, or a number with K, M or G): ";
// "-" names standard output as --join or --report (and standard input as
// an input: pagevane::kStandardInput).
inline constexpr char kStandardOutput[] = "-";
inline constexpr char kStandardOutputName[] = "standard output";
inline constexpr char kStdinNeedsJoin[] =
    "- (standard input) has no name to give its PDF: use --join OUT.pdf, or --join - for standard output";
inline constexpr char kStdinTwice[] = "standard input can be read only once";
inline constexpr char kStdoutTwice[] = "--join - and --report - cannot both write to standard output";
inline constexpr char kCannotReadStdin[] = "cannot read standard input: ";
inline constexpr char kMissingValue[] = "option needs a value: ";
inline constexpr char kUnknownOption[] = "unknown option: ";
inline constexpr char kCannotReadList[] = "cannot read the list of files ";
inline constexpr char kCannotWriteReport[] = "cannot write the report ";
inline constexpr char kNothingFound[] = "no TIFF files found in ";
inline constexpr char kStdoutFailed[] = "error writing standard output: ";
inline constexpr char kReportFailed[] = "error writing the report: ";
inline constexpr char kWarning[] = "warning";
inline constexpr char kErrorWord[] = "error";

// The report's status words.
inline constexpr char kStatusSuccess[] = "success";
inline constexpr char kStatusError[] = "error";
inline constexpr char kStatusSkipped[] = "skipped";
inline constexpr char kStatusCancelled[] = "cancelled";

}  // namespace pagevane::cli
