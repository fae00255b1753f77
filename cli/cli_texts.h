// What the command-line converter says. The log lines' own texts (Success,
// Error, causes) belong to the engine: see pagevane::formatBatchLine. The
// option table below is the one source of both --help and the manual page.
#pragma once

namespace pagevane::cli {

// manPage builds its title and NAME section from this. The synopsis, kTryHelp, kOcrNotBuilt and
// the .TH line in manPage spell the name out themselves, so a new name has to be changed there
// too.
inline constexpr char kProgram[] = "pagevane-convert";

// One option as --help and the manual page show it.
struct OptionHelp {
    // The second character sets the indent in --help: a letter, as in "-o, --output DIR", gives
    // two blanks, a hyphen, as in "--report FILE", gives six.
    const char* names;  // "-o, --output DIR"
    // --help keeps these line breaks and adds none, so a long text has to be broken by hand. The
    // manual page turns them into blanks and lets troff fill the lines.
    const char* text;   // lines joined by '\n'
};

// Points at an array and carries its length, since the arrays have no closing entry to stop at.
struct HelpSection {
    // For an empty title helpText prints "Options:" and manPage leaves out the subsection heading.
    const char* title;  // empty: the first section, without a title
    const OptionHelp* options;
    int count;
};

inline constexpr char kSynopsis[] = "pagevane-convert [options] PATH...";
// Stands after the program's name in the manual's NAME section, which is why it is a bare phrase
// with no capital or full stop.
inline constexpr char kSummary[] = "convert TIFF files to PDF files";

// The manual page joins these lines into one paragraph, so nothing here may depend on where a line
// ends.
inline constexpr char kDescription[] =
    "Converts TIFF files to PDF files, one PDF per TIFF, every page of a TIFF\n"
    "becoming one page of its PDF. A folder PATH is searched with all its\n"
    "subfolders for regular files named *.tif or *.tiff in any letter case.";

// Rows appear in this order in both outputs. The words and limits they quote are also spelled in
// the messages below and in the parser's declarations, so change them together.
inline constexpr OptionHelp kGeneralOptions[] = {
    {"-o, --output DIR", "write every PDF into DIR (default: beside its TIFF);\nDIR is made when its parent exists"},
    {"-j, --jobs N", "convert N files at once (default: the number of cores;\nat most 4 a core)"},
    {"--files-from FILE", "also convert the paths listed in FILE, one a line\n(- reads the list from standard input)"},
    {"--exclude GLOB", "leave out files and folders whose name matches GLOB\nin folder scans (repeatable)"},
    {"--sort name|natural", "order folder scans as people count, page2 before\npage10 (natural, the default), or by the bytes of\nthe names (name)"},
    {"--skip-existing", "skip a file whose PDF exists and is not older than it"},
    {"--salvage", "when libtiff cannot read a page of a file, write the\npages before it and say so after Success (without it\nsuch a file fails)"},
    {"--report FILE", "write one JSON object per file to FILE as each ends\n(- writes them to standard output)"},
    {"--pages LIST", "write only these pages of each input, counted from 1:\n1-3,5 or 4,1-2 (a file that lacks a page listed fails)"},
    {"--rotate 90|180|270", "turn every page clockwise by so many degrees: the PDF\npage is turned, its image data written as without it"},
    {"--max-output SIZE", "fail a PDF that would grow past SIZE bytes (K, M, G:\nKiB, MiB, GiB; default 64 times its TIFFs and 1G);\nnone is ever written past its disk's free space"},
    {"--progress json", "write one JSON object per page done to standard error:\n{\"file\",\"page\",\"pages\",\"bytes\"}; with --ocr also as a page\nwaits for its text and as its image is written:\n{\"file\",\"page\",\"pages\",\"stage\"} (\"text\" or \"image\")"},
    {"--trace", "print the converter's progress lines on standard error,\neach led by its file and page"},
    {"-h, --help", "show this help and exit"},
    {"--version", "show the version and exit"},
};

// Position carries meaning here: the section's title tells the reader that the options after
// --classic need the compact profile. An option that works with both profiles belongs before that
// row or in kGeneralOptions.
inline constexpr OptionHelp kProfileOptions[] = {
    {"--compact", "each page in the coding that suits it (the default)"},
    {"--classic", "the historic run-length output instead"},
    {"--join OUT.pdf", "write every page of every input, in order, into OUT.pdf\n(- writes it to standard output; a PATH of - reads\na TIFF from standard input and needs --join)"},
    {"--paper SIZE", "place each page on paper of SIZE, scaled down to fit\nand centred: A0-A10, B0-B10, C0-C10, Letter, Legal,\n"
                     "Tabloid, Ledger, each with -landscape or -portrait if\nwanted, or WxH with a unit: mm, cm, in or pt\n"
                     "(210x297mm, 8.5x11in)"},
    {"--fit shrink|fill", "with --paper: shrink only (the default), or also\nenlarge pages to fill the paper"},
    {"--title TEXT", "the PDF's title (default: the TIFF's DocumentName)"},
    {"--author TEXT", "the PDF's author (default: the TIFF's Artist)"},
    {"--subject TEXT", "the PDF's subject (default: the TIFF's ImageDescription)"},
    {"--keywords TEXT", "the PDF's keywords"},
    {"--bilevel auto|g4", "code black-and-white pages as JBIG2 where that is smaller\nthan CCITT G4 (auto, the default), or always as G4, for\nreaders that lack JBIG2"},
    {"--pdfa", "write PDF/A-2b (archival: XMP metadata, sRGB output intent)"},
    {"--ocr", "recognise the text of each page (Tesseract) and lay it\ninvisibly over the image: the PDF can be searched and\nits text copied; the image is written as without it"},
    {"--ocr-lang L[+L]", "the languages of the text (default: eng), e.g. eng+deu;\nimplies --ocr. --ocr-lang list prints the installed ones"},
    {"--ocr-rotate", "show pages whose text stands sideways or upside down\nturned upright (the image untouched); implies --ocr"},
};

// The counts come from the arrays' sizes, so a row added above shows up in --help and the manual
// page without a change here. A new array needs its own entry.
inline constexpr HelpSection kHelpSections[] = {
    {"", kGeneralOptions, static_cast<int>(sizeof kGeneralOptions / sizeof kGeneralOptions[0])},
    {"Output profile (the options after --classic need the compact profile)", kProfileOptions,
     static_cast<int>(sizeof kProfileOptions / sizeof kProfileOptions[0])},
};

// Two leading blanks mark a sample line: paragraphs() strips them and sets the line unfilled in
// the manual page, while the other lines flow together. A sample line without them would run into
// its neighbours. The arrow is turned into troff's own by roff().
inline constexpr char kOutputHelp[] =
    "Each file gives one line on standard output, in the order of the input:\n"
    "  scan.pdf - Success\n"
    "  scan.pdf - Success (2 of 3+ pages; directory 2 unreadable)   (--salvage)\n"
    "  scan.pdf - Skipped\n"
    "  scan.pdf - Error: <reason> (<cause>)\n"
    "The line names the PDF by its path as typed when the PDFs go to more than\n"
    "one folder, and the input before it (a.tiff \u2192 a.pdf) when the PDF's name\n"
    "alone does not tell which file it is. A file listed twice is converted\n"
    "once. libtiff's messages about a file go to standard error, with its name\n"
    "and page, just before its line. With --join - or --report -, the lines go\n"
    "to standard error. An output that is a symbolic link is written through:\n"
    "the file it points to is replaced and the link stays.\n"
    "No option overwrites an input, a TIFF or any file that is not a PDF: such\n"
    "a --report, --join or output path is refused before any work.";

// The signal statuses follow the shell's rule of 128 plus the signal's number: SIGINT is 2, giving
// 130, SIGTERM is 15, giving 143, and a closed pipe's SIGPIPE is 13, giving 141. The manual page
// fills this text as one paragraph.
inline constexpr char kExitHelp[] =
    "Exit status: 0 when every file converted or was skipped (or the list was\n"
    "empty), 1 when any failed, a folder held no TIFF or could not be read, 2 on\n"
    "a usage error, 130 or 143 when stopped by SIGINT or SIGTERM (no partial\n"
    "PDF is left behind), 141 when standard output is closed.";

// Carries its own line end, unlike the messages below.
inline constexpr char kTryHelp[] = "Try 'pagevane-convert --help' for more information.\n";
inline constexpr char kNoInput[] = "no input files or folders given";
inline constexpr char kNothingToConvert[] = "nothing to convert";
// Ends in a blank because the path comes right after it; the other texts with a trailing blank
// work the same way.
inline constexpr char kOutputNotFolder[] = "output is a file, not a folder: ";
inline constexpr char kCannotMakeFolder[] = "cannot make the output folder ";
inline constexpr char kOutputTakesFolder[] = "-o takes a folder; to name one PDF, use --join ";
inline constexpr char kJoinNeedsName[] = "--join needs the PDF's name";
// Arguments keeps the profile in a single flag, which could not record that both were asked for.
inline constexpr char kClassicAndCompact[] = "--classic and --compact contradict each other: give one";
inline constexpr char kBadJobs[] = "not a number of jobs: ";
// The stages of a page in --progress json.
inline constexpr char kStageText[] = "text";
// These words are the values of "stage" in the JSON, and the --progress row quotes them. Programs
// reading the stream match on them, so a change here breaks those readers.
inline constexpr char kStageImage[] = "image";
// The first %s is the number asked for, the second the number used, as text: on 4 cores, "-j 64:
// using 16 (4 a core)". fillIn goes by position, so a rewording must keep this order.
inline constexpr char kJobsCapped[] = "-j %s: using %s (4 a core)";
// Repeats the names in the --paper row and at parsePaper; a size added to one has to be added to
// all three.
inline constexpr char kBadPaper[] =
    "not a paper size (A0-A10, B0-B10, C0-C10, Letter, Legal, Tabloid, Ledger, or WxH with mm, cm, in or pt): ";
inline constexpr char kBadFit[] = "not a way to fit (fill or shrink): ";
inline constexpr char kBadSort[] = "not a sort order (name or natural): ";
inline constexpr char kBadProgress[] = "not a progress format (json): ";
inline constexpr char kBadBilevel[] = "not a bilevel coding (auto or g4): ";
inline constexpr char kBadRotate[] = "not a turn (90, 180 or 270): ";
inline constexpr char kPagesNeedList[] = "--pages needs a list of pages, such as 1-3,5";
inline constexpr char kBadSize[] = "not a size (bytes, or a number with K, M or G): ";
// "-" names standard output as --join or --report (and standard input as
// an input: pagevane::kStandardInput).
inline constexpr char kStandardOutput[] = "-";
inline constexpr char kStandardOutputName[] = "standard output";
inline constexpr char kStdinNeedsJoin[] =
    "- (standard input) has no name to give its PDF: use --join OUT.pdf, or --join - for standard output";
// A PATH of - and --files-from - would both draw on the same stream, and whichever came first
// would leave nothing for the other.
inline constexpr char kStdinTwice[] = "standard input can be read only once";
// The report's JSON lines would land among the PDF's bytes and spoil both.
inline constexpr char kStdoutTwice[] = "--join - and --report - cannot both write to standard output";
inline constexpr char kCannotReadStdin[] = "cannot read standard input: ";
inline constexpr char kBadOcrLanguages[] = "not a list of OCR languages: ";
// As the value of --ocr-lang this asks for the installed languages instead of naming one; the
// option's row spells the same word.
inline constexpr char kListWord[] = "list";
inline constexpr char kOcrNotBuilt[] = "this pagevane-convert was built without OCR";
inline constexpr char kMissingValue[] = "option needs a value: ";
inline constexpr char kUnknownOption[] = "unknown option: ";
inline constexpr char kRepeated[] = "option given twice: ";
inline constexpr char kCannotReadList[] = "cannot read the list of files ";
// Begins with a colon because it follows the list's name: "cannot read the list of files x: not a
// list of paths (binary data)".
inline constexpr char kListIsBinary[] = ": not a list of paths (binary data)";
inline constexpr char kCannotWriteReport[] = "cannot write the report ";
inline constexpr char kNothingFound[] = "no TIFF files found in ";
inline constexpr char kCannotReadFolder[] = "cannot read folder ";
inline constexpr char kStdoutFailed[] = "error writing standard output: ";
inline constexpr char kReportFailed[] = "error writing the report: ";
// Filled by position with the files done, the total and the failures: "stopped after 3 of 10 files
// (1 failed); finished PDFs kept".
inline constexpr char kStopped[] = "stopped after %s of %s files (%s failed); finished PDFs kept";
inline constexpr char kWarning[] = "warning";
inline constexpr char kErrorWord[] = "error";
inline constexpr char kPageWord[] = "page ";

// The guards that keep an option from destroying a file: "<option> <path>"
// then one of these.
inline constexpr char kIsInput[] = ": that is an input file";
inline constexpr char kTiffThere[] = ": a TIFF file exists there; give the PDF's name";
inline constexpr char kNotPdfThere[] = ": a file that is not a PDF exists there; give the PDF's name";
// A PDF named after its TIFF has no name of its own on the command line to change, so the advice
// is to move the file, where the --join texts ask for another name.
inline constexpr char kTiffThereOutput[] = ": a TIFF file exists there; move it away first";
inline constexpr char kNotPdfThereOutput[] = ": a file that is not a PDF exists there; move it away first";
inline constexpr char kTiffThereReport[] = ": a TIFF file exists there; give the report's name";
inline constexpr char kNotReportThere[] = ": a file that is not a report exists there; give the report's name";
inline constexpr char kIsOutput[] = ": that is a PDF this run writes";
// Goes between the PDF's path and the reason: "a.pdf (the PDF of a.tiff): a TIFF file exists
// there; move it away first".
inline constexpr char kPdfOf[] = " (the PDF of %s)";

// The report's status words.
inline constexpr char kStatusSuccess[] = "success";
// Spelled like kErrorWord but part of the report's format, which programs read: rewording the
// messages must leave it alone.
inline constexpr char kStatusError[] = "error";
inline constexpr char kStatusSkipped[] = "skipped";
inline constexpr char kStatusCancelled[] = "cancelled";

}  // namespace pagevane::cli
