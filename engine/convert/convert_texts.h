// What the converter says: its error texts, the causes it adds after them,
// its log lines and its trace lines.
#pragma once

namespace pagevane::errtext {

inline constexpr char kUnableToOpen[] = "unable to open file.";
inline constexpr char kUnableToWrite[] = "unable to write file.";
inline constexpr char kCmykNotAccepted[] = "CMYK File Format not accepted";
inline constexpr char kInFunction[] = " in function %s";
inline constexpr char kInTiffToPdf[] = " in TiffToPdf";
inline constexpr char kSameAsInput[] = "output file is the input file.";
inline constexpr char kCancelled[] = "conversion cancelled.";
inline constexpr char kOutputTaken[] = "output file already taken in this run.";
inline constexpr char kListedTwice[] = "listed twice";

}  // namespace pagevane::errtext

// Causes, shown in parentheses after the error text; "%s" is the system's
// own description of the error (strerror).
namespace pagevane::causetext {

inline constexpr char kInputNotReadable[] = "input not readable: %s";
inline constexpr char kNotTiff[] = "not a TIFF file";
inline constexpr char kInputNotRegular[] = "input is not a regular file";
inline constexpr char kOutputNotRegular[] = "output is a pipe or socket";
inline constexpr char kOutputNotWritable[] = "output not writable: %s";
inline constexpr char kOutputFolderNotWritable[] = "output folder not writable: %s";
inline constexpr char kOutputIsFolder[] = "output is a folder";
inline constexpr char kOutputInUse[] = "output is open in another program";
inline constexpr char kOutputFolderMissing[] = "output folder does not exist";
inline constexpr char kOutputFolderIsFile[] = "output folder is a file";
inline constexpr char kOutputFolderReplaced[] = "output folder moved or replaced during the run";
inline constexpr char kSidecarFailed[] = "the PDF is in place, its text file is not: %s";
inline constexpr char kSidecarIsInput[] = "the text file would replace an input";
inline constexpr char kOutputTooLarge[] = "the PDF would pass its size limit of %s";
inline constexpr char kOutputFillsDisk[] = "the PDF would not fit in the free space of its disk (room for %s)";
inline constexpr char kFolderSyncFailed[] = "written; syncing its folder failed: %s";
inline constexpr char kWriteFailed[] = "writing the PDF failed: %s";
inline constexpr char kCmykFirstPage[] = "first page is CMYK; the compact profile takes it";
inline constexpr char kUnexpected[] = "unexpected failure: %s";
inline constexpr char kPageTooLarge[] = "page needs %s, limit %s";
inline constexpr char kOutOfMemory[] = "the system gave the page less memory than its limit of %s";
inline constexpr char kTooManyPages[] = "too many pages: more than %d";
inline constexpr char kPdfaCmyk[] = "PDF/A: CMYK pages need a CMYK output intent, which these files do not carry";
inline constexpr char kJoinNeedsCompact[] = "joining files needs the compact profile";
inline constexpr char kOutputTakenBy[] = "by %s";
inline constexpr char kFirstAs[] = "first as %s";
// Page numbers count from 1.
inline constexpr char kPageUnreadable[] = "page %d cannot be read: %s";
inline constexpr char kNoReasonGiven[] = "libtiff gave no reason";
inline constexpr char kInputChanged[] = "input changed while converting";
// A page writer that failed where libtiff said nothing.
inline constexpr char kPageNotRead[] = "the page's data could not be read; libtiff gave no reason";

}  // namespace pagevane::causetext

// libjpeg's own texts, as libtiff passes them on (module "JPEGLib"), and the
// cause shown for each: matched by their start, the values they carry cut.
namespace pagevane::jpegtext {

struct JpegCause {
    const char* libjpeg;
    const char* cause;
};

inline constexpr JpegCause kCauses[] = {
    {"Improper call to JPEG library in state", "JPEG data the decoder cannot go on with: damaged, or not what the TIFF tags say"},
    {"Bogus sampling factors", "JPEG data with impossible sampling factors"},
    {"Sampling factors too large for interleaved scan", "JPEG data with sampling factors over JPEG's limit"},
    {"Bogus marker length", "damaged JPEG data: a marker of impossible length"},
    {"Bogus Huffman table definition", "damaged JPEG data: an impossible Huffman table"},
    {"Huffman table 0x", "damaged JPEG data: a Huffman table it needs is missing"},
    {"Quantization table 0x", "damaged JPEG data: a quantisation table it needs is missing"},
    {"Bogus DQT index", "damaged JPEG data: an impossible quantisation table"},
    {"Bogus DHT index", "damaged JPEG data: an impossible Huffman table"},
    {"Invalid JPEG file structure", "damaged JPEG data: markers out of order"},
    {"Invalid component ID", "damaged JPEG data: a scan names no component of the frame"},
    {"Not a JPEG file", "the JPEG data is not JPEG"},
    {"Unsupported JPEG process", "a JPEG process this decoder does not support"},
    {"Unsupported JPEG data precision", "JPEG samples of a precision this decoder does not support"},
    {"Unsupported marker type", "damaged JPEG data: an unknown marker"},
    {"Maximum supported image dimension", "a JPEG image larger than the decoder supports"},
    {"Empty JPEG image", "an empty JPEG image"},
    {"Premature end of JPEG file", "JPEG data that ends early"},
    {"Corrupt JPEG data", "damaged JPEG data"},
    {"Insufficient memory", "not enough memory to decode the JPEG data"},
    {"Backing store not supported", "not enough memory to decode the JPEG data"},
    {"Invalid progressive parameters", "damaged progressive JPEG data"},
    {"Invalid SOS parameters", "damaged JPEG data: an impossible scan header"},
};

// A libjpeg text not in the table: this, then the text.
inline constexpr char kUnknown[] = "JPEG data the decoder refused: %s";

}  // namespace pagevane::jpegtext

namespace pagevane::logtext {

inline constexpr char kSuccess[] = " - Success";
// A success with a warning: " - Success (<warning>)".
inline constexpr char kWarningOpen[] = " (";
inline constexpr char kWarningClose[] = ")";
inline constexpr char kSkipped[] = " - Skipped";
inline constexpr char kSkippedBecause[] = " - Skipped: ";
inline constexpr char kInputArrow[] = " \u2192 ";
inline constexpr char kInInput[] = " in ";
// Trace and message lines of a batch: the input's name, then the page.
inline constexpr char kOfFile[] = "%s: ";
inline constexpr char kOfPage[] = "page %d: ";
inline constexpr char kError[] = " - Error: ";
inline constexpr char kCauseOpen[] = " (";
inline constexpr char kCauseClose[] = ")";
// After "Success" when pages were salvaged: pages written, pages known
// ("3+": at least the unreadable one more), and the directory as libtiff
// numbers them, from 0. A join names the input first.
inline constexpr char kSalvaged[] = "%d of %d+ pages; directory %d unreadable";
inline constexpr char kSalvagedInput[] = "%s: ";
// After "Success" when directories were passed over as a page's reduced-
// resolution copies (overviews) or transparency masks: how many.
inline constexpr char kOverviewsLeftOut[] = "%d overview%s left out";
inline constexpr char kMasksLeftOut[] = "%d mask%s left out";
// After "Success" (and its warning) when the text was recognised: pages
// recognised, then the words' mean confidence in percent, or that a page
// showed no words.
inline constexpr char kOcrPages[] = "; OCR: %u page%s";
inline constexpr char kOcrConfidence[] = ", mean confidence %d%%";
inline constexpr char kOcrNoWords[] = ", no words";
// The warning of a page left without text: too large to recognise even
// from a reduced copy within the memory budget.
inline constexpr char kOcrPageNotRecognised[] = "page %d not recognised: needs %s, limit %s";
inline constexpr char kWarningSeparator[] = "; ";

}  // namespace pagevane::logtext

// The last of libtiff's messages of one kind about a file, for all those
// only counted; the number has its thousands grouped ("999,900").
namespace pagevane::messagetext {

inline constexpr char kMoreWarnings[] = "... and %s more warnings of this kind";
inline constexpr char kMoreErrors[] = "... and %s more errors of this kind";
// A tag's text longer than the metadata takes: "ImageDescription cut to its first 65536 bytes".
inline constexpr char kTagTextCut[] = "%s cut to its first %d bytes";

}  // namespace pagevane::messagetext

namespace pagevane::trace {

inline constexpr char kOpened[] = "Opended Image!\n";
inline constexpr char kHeader[] = "Writing PDF Header.\n";
inline constexpr char kContents[] = "Writing PDF contents object.\n";
inline constexpr char kProcSet[] = "Writing PDF procset object.\n";
inline constexpr char kXObject[] = "Writing PDF XObject object.\n";
inline constexpr char kXObjectLength[] = "Writing PDF XObject Length object.\n";
inline constexpr char kColorSpace[] = "Writing PDF Color Space object.\n";
inline constexpr char kColorSpaceInfo[] = "Writing PDF Color Space info.\n";
inline constexpr char kXref[] = "Writing PDF Xref object.\n";

}  // namespace pagevane::trace

// Text recognition: the error texts and their causes.
namespace pagevane::errtext {

inline constexpr char kOcrUnavailable[] = "OCR is not available in this build";
inline constexpr char kOcrLanguageMissing[] = "OCR language '%s' is not installed";
inline constexpr char kOcrLanguagesInvalid[] = "'%s' is not a list of OCR languages";
inline constexpr char kOcrFailed[] = "OCR failed";

}  // namespace pagevane::errtext

namespace pagevane::causetext {

inline constexpr char kOcrPackage[] = "package %s";
inline constexpr char kOcrLanguageNames[] = "names of letters, digits, '_' and '-' joined by '+'";
inline constexpr char kOcrDataNotLoaded[] = "the language data could not be loaded";
inline constexpr char kOcrPageUnreadable[] = "the page could not be decoded";
inline constexpr char kOcrPageTooLarge[] = "the page is too large to recognise";
inline constexpr char kOcrInputUnreadable[] = "the input could not be opened again";
inline constexpr char kOcrOutOfMemory[] = "out of memory";

}  // namespace pagevane::causetext

// A job's problems (checkJob): "%s" is the option as the command line
// spells it.
namespace pagevane::jobtext {

inline constexpr char kNeedsCompact[] = "%s needs the compact profile";
inline constexpr char kFitNeedsPaper[] = "%s needs --paper";
inline constexpr char kRotateNeedsOcr[] = "%s needs --ocr";
inline constexpr char kSidecarNeedsOcr[] = "%s needs --ocr: without it there is no text to save";
inline constexpr char kJoinWithOutput[] = "--join names the PDF itself; it cannot be used with %s";
inline constexpr char kBadPaper[] = "%s: paper sides must be more than 0 and at most 200 inches";
inline constexpr char kOcrNotBuilt[] = "%s: this program was built without OCR";
// The reason parsePageList gives follows.
inline constexpr char kBadPages[] = "%s: ";
inline constexpr char kBadRotate[] = "%s takes 90, 180 or 270";

}  // namespace pagevane::jobtext

// Page lists ("1-3,5") and page edits: why a list is refused, how a row
// tells what its edits do, and why a file cannot take them.
namespace pagevane::pagetext {

inline constexpr char kEmptyList[] = "no pages listed";
inline constexpr char kEmptyEntry[] = "an empty entry in the list";
inline constexpr char kNotANumber[] = "'%s' is not a page number or a range such as 2-5";
inline constexpr char kFromOne[] = "page numbers count from 1";
inline constexpr char kTooHigh[] = "page numbers go up to %d";
// describePageEdits: "3 of 4 pages, 1 turned", "4 pages, 2 turned".
inline constexpr char kKeptOf[] = "%d of %d page%s";
inline constexpr char kPages[] = "%d page%s";
inline constexpr char kTurned[] = ", %d turned";
// The failures of a file whose pages the edits do not fit.
inline constexpr char kPageNotInFile[] = "page %d is not in the file, which has %d page%s";
inline constexpr char kNoPageLeft[] = "every page is left out";

}  // namespace pagevane::pagetext

// Page edits as a settings file keeps them: "out 2,4-5; 90 1,3; all 180".
namespace pagevane::pagekeys {

inline constexpr char kLeftOut[] = "out";
inline constexpr char kOnly[] = "only";
inline constexpr char kAll[] = "all";
inline constexpr char kSeparator[] = "; ";

}  // namespace pagevane::pagetext

// Page pictures for a preview (pagevane/thumbnail.h).
namespace pagevane::thumbtext {

inline constexpr char kNoSuchPage[] = "the file has no page %d";
// The compression of a page, by its tag's value; others by number.
struct CompressionName {
    unsigned tag;
    const char* name;
};
inline constexpr CompressionName kCompressions[] = {
    {1, "none"},       {2, "CCITT RLE"}, {3, "G3"},       {4, "G4"},   {5, "LZW"},
    {6, "old JPEG"},   {7, "JPEG"},      {8, "Deflate"},  {32773, "PackBits"},
    {32771, "CCITT RLEW"}, {32946, "Deflate"}, {34661, "JBIG"}, {34925, "LZMA"},
    {50000, "ZSTD"},   {50001, "WebP"},
};
inline constexpr char kOtherCompression[] = "compression %d";

}  // namespace pagevane::thumbtext
