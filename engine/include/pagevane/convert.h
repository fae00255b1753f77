// The conversion call: one TIFF file in, one PDF file out; and the service
// the command line and the desktop program share around it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pagevane/pages.h"
#include "pagevane/tiff_message.h"

namespace pagevane {

// Size of the caller's error text buffer, terminating zero included.
inline constexpr std::size_t kErrorTextSize = 255;

// Keeps the allocator from handing page buffers of a few hundred KiB back
// to the system after every page and faulting them in again for the next
// (a third more time on fax pages). Programs call it once at start; it
// changes nothing where the C library has no such setting.
void tuneAllocatorForPages();

enum class OutputProfile {
    Classic,  // run-length only, the bytes this converter has always written
    Compact,  // each page in its own coding where PDF carries it, Flate otherwise
};

// How a sheet of paper stands under a page.
enum class PaperTurn {
    FollowPage,  // turned to the page's own orientation
    AsGiven,     // as width and height say, whatever the page
};

// How the compact profile codes bilevel pages.
enum class BilevelCoding {
    Smallest,  // JBIG2 where it is smaller than CCITT G4 (the PDF is then 1.4)
    G4,        // CCITT G4 only, for readers without JBIG2
};

// A sheet of paper in points (1/72 inch), portrait or landscape as given.
struct PaperSize {
    double width = 0;
    double height = 0;
    PaperTurn turn = PaperTurn::FollowPage;
    bool operator==(const PaperSize&) const = default;
};

// What a page's conversion is doing: writing its image, or waiting for the
// text recognised on it.
enum class PageStage { Image, Text };

// The options of one conversion. Those the classic profile cannot honour
// (paper, fit, texts, PDF/A, OCR, joins) make a conversion under it fail at
// once rather than be dropped: see checkOptions in pagevane/job.h.
struct ConversionOptions {
    OutputProfile profile = OutputProfile::Compact;
    // Compact profile only: pages on this paper (scaled down to fit, centred;
    // enlarged too when fitFill); none: each page at its image's true size.
    std::optional<PaperSize> paper;
    bool fitFill = false;
    // Compact profile only: the Info texts; empty ones come from the TIFF's
    // DocumentName, Artist and ImageDescription tags.
    std::string title, author, subject, keywords;
    // Compact profile only: how bilevel pages are coded.
    BilevelCoding bilevel = BilevelCoding::Smallest;
    // Compact profile as PDF/A-2b: XMP metadata, an sRGB output intent.
    bool pdfa = false;
    // Compact profile only: recognise each page's text and lay it invisibly
    // over the image; languages as Tesseract names them,
    // joined by '+'. See pagevane/ocr.h for what is installed.
    bool ocr = false;
    std::string ocrLanguages = "eng";
    // With ocr: pages whose text stands sideways or upside down (orientation
    // detection, Tesseract's "osd" data) are shown turned upright.
    bool ocrRotate = false;
    // Receives each progress line (with its '\n'); empty: no trace at all.
    std::function<void(std::string_view)> trace;
    // Receives libtiff's warnings and errors for this conversion only;
    // empty: they are dropped.
    std::function<void(const TiffMessage&)> onTiffMessage;
    // Called by the document writers on the converting thread: with done 0
    // as the pages of an input begin, then after each page written; pages
    // is that input's page count, bytes the PDF's size so far.
    std::function<void(std::uint32_t done, std::uint32_t pages, std::uint64_t bytes)> onPage;
    // With ocr: called on the converting thread as page (from 1) of pages
    // waits for its text, then as its image is written.
    std::function<void(std::uint32_t page, std::uint32_t pages, PageStage stage)> onStage;
    // The creation date written into the Info dictionary; now when empty.
    // Fixing it makes the output repeatable byte for byte.
    std::optional<std::time_t> creationTime;
    // When set and it becomes true, the conversion stops at its next write,
    // removes its temporary file and fails with cancelled set in its result.
    const std::atomic<bool>* cancel = nullptr;
    // Memory a page's buffers may take (0: the default of 256 MiB); a page
    // that needs more fails at once with the size in its cause.
    std::uint64_t maxMemory = 0;
    // Bytes the PDF may have (0: 64 times its inputs' size and 1 GiB more);
    // a conversion that would write more stops and fails. It never writes
    // past the free space of the disk it writes to either.
    std::uint64_t maxOutputBytes = 0;
    // When 0 or more: the PDF goes straight into this open descriptor (say
    // standard output, a pipe) as it is made, and the output path only
    // names it. A failure then cannot take back what was written.
    int outputDescriptor = -1;
    // A directory that libtiff cannot read fails the file; with salvage the
    // pages before it are written and the outcome carries a warning.
    bool salvage = false;
};

// The options of the three-argument call: the classic profile, trace on
// standard output, libtiff's messages dropped.
ConversionOptions defaultConversionOptions();

// Converts inputPath to outputPath (derived from inputPath when null: its
// last extension replaced by ".pdf"). True when the whole file was written.
// On false, errorText (kErrorTextSize bytes) receives one zero-terminated
// text; on true it is left untouched. The PDF is written to a temporary file
// beside the target and renamed over it only when complete, so a failure
// never leaves a partial file nor harms an existing one.
bool TiffToPdf(char* errorText, const char* inputPath, const char* outputPath);
bool TiffToPdf(char* errorText, const char* inputPath, const char* outputPath,
               const ConversionOptions& options);

// ---- The conversion service --------------------------------------------

struct ConversionRequest {
    std::filesystem::path input;
    std::filesystem::path output;  // empty: beside the input, named by pdfPathFor
    // Several inputs joined into output, in this order (compact profile);
    // input is then ignored.
    std::vector<std::filesystem::path> joined;
    ConversionOptions options;     // onTiffMessage is also collected into the outcome
    // The pages written and their turns (none: every page as it is); for a
    // join, joinedEdits parallel to joined, or edits for every input when
    // joinedEdits is empty.
    std::shared_ptr<const PageEdits> edits;
    std::vector<std::shared_ptr<const PageEdits>> joinedEdits;
};

// Why a conversion failed, for callers that act on it; the outcome's texts
// say it to people.
enum class FailureKind {
    None,               // it did not fail
    InvalidOptions,     // the options cannot be honoured (see checkOptions)
    InputNotFound,
    InputNotReadable,   // not a regular file, or the system refused to read it
    NotTiff,            // libtiff cannot open it as a TIFF
    Unsupported,        // a TIFF this profile does not take (CMYK in classic, in PDF/A)
    PageUnreadable,     // Outcome::failedPage tells which
    PageTooLarge,       // a page needs more memory than the limit allows
    PageSelection,      // a page asked for is not in the file, or every page is left out
    TooManyPages,
    InputChanged,       // rewritten while it was converted
    SameAsInput,        // the output would replace the input
    OutputTaken,        // an earlier input of the run writes that PDF
    OutputNotWritable,
    OutputLimit,        // the PDF would pass its size limit
    DiskFull,           // the PDF would not fit on its disk
    WriteFailed,
    Cancelled,
    OcrUnavailable,
    OcrLanguageMissing,
    OcrFailed,
    Unexpected,
};

// The kind's name in reports: "page-unreadable", "none", ...
std::string_view failureKindName(FailureKind kind);

// One input of a join that failed: its place among the joined inputs (from
// 0), the input, and why, as an outcome says it.
struct InputFailure {
    std::size_t index = 0;
    std::filesystem::path input;
    FailureKind kind = FailureKind::None;
    std::uint32_t failedPage = 0;  // from 1; 0: none in particular
    std::string errorText;
    std::string cause;
};

struct Outcome {
    bool success = false;
    FailureKind kind = FailureKind::None;
    std::uint32_t failedPage = 0;      // the page that failed, from 1; 0: none in particular
    std::filesystem::path output;      // the PDF written, or that would have been
    std::string errorText;             // the converter's own text; empty on success
    std::string cause;                 // what the system or libtiff said, when known
    // A success with a reservation: pages salvaged before an unreadable
    // directory, or a folder not synced after the PDF took its place.
    // Shown in parentheses after "Success".
    std::string warning;
    std::filesystem::path failedInput; // joins: the (first) input that failed
    // Joins: every input that failed, in their order. Each was opened and
    // planned before anything was written, so all that cannot be read are
    // here, not only the first.
    std::vector<InputFailure> failedInputs;
    bool cancelled = false;            // stopped by ConversionOptions::cancel
    std::vector<TiffMessage> messages; // libtiff's messages about this input
    std::uint32_t pages = 0;           // pages written
    std::uint64_t bytes = 0;           // bytes of the PDF written
    double seconds = 0;                // wall time of the conversion
    std::uint32_t ocrPages = 0;        // pages recognised (with or without words)
    std::uint64_t ocrWords = 0;        // words found on them
    double ocrConfidence = 0;          // mean word confidence, 0..100 (0 without words)
};

// Converts one file and reports everything a log or a report needs.
Outcome convertFile(const ConversionRequest& request);

// The log line of an outcome: "x.pdf - Success" (" (<warning>)" after it
// when there is one, then "; OCR: 3 pages, mean confidence 91%" or "; OCR:
// 1 page, no words" when text was recognised) or "x.pdf - Error: <text>"
// with " (<cause>)" after the text when there is one. displayName is the name the line shows (the PDF's
// file name unless the caller needs more); control characters in it and in
// the texts are shown escaped so one file is one line.
std::string formatLogLine(const Outcome& outcome, std::string_view displayName);
std::string formatLogLine(const Outcome& outcome);

// The pages a conversion of input would write, read from its directories
// without decoding any page; none when the file cannot be read as a TIFF.
std::optional<std::uint32_t> countPages(const std::filesystem::path& input);

// The name with control characters (and backslashes) escaped as \n, \t,
// \xNN, so that it always fits on one line.
std::string escapeControlCharacters(std::string_view name);

// "-" as an input: standard input, read once into an unnamed temporary file
// (a TIFF must be read out of order) by spoolStandardInput, which a program
// calls before the first conversion that names it. False, with errno set,
// when standard input cannot be read or there is no room for it.
inline constexpr char kStandardInput[] = "-";
bool spoolStandardInput();

}  // namespace pagevane
