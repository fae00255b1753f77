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
inline constexpr char kOutputTooLarge[] = "the PDF would pass its size limit of %s";
inline constexpr char kOutputFillsDisk[] = "the PDF would not fit in the free space of its disk (room for %s)";
inline constexpr char kFolderSyncFailed[] = "written; syncing its folder failed: %s";
inline constexpr char kWriteFailed[] = "writing the PDF failed: %s";
inline constexpr char kCmykFirstPage[] = "first page is CMYK; the compact profile takes it";
inline constexpr char kUnexpected[] = "unexpected failure: %s";
inline constexpr char kPageTooLarge[] = "page needs %s, limit %s";
inline constexpr char kTooManyPages[] = "too many pages: more than %d";
inline constexpr char kPdfaCmyk[] = "PDF/A: CMYK pages need a CMYK output intent, which these files do not carry";
inline constexpr char kJoinNeedsCompact[] = "joining files needs the compact profile";
inline constexpr char kOutputTakenBy[] = "by %s";

}  // namespace pagevane::causetext

namespace pagevane::logtext {

inline constexpr char kSuccess[] = " - Success";
// A success with a warning: " - Success (<warning>)".
inline constexpr char kWarningOpen[] = " (";
inline constexpr char kWarningClose[] = ")";
inline constexpr char kError[] = " - Error: ";
inline constexpr char kCauseOpen[] = " (";
inline constexpr char kCauseClose[] = ")";

}  // namespace pagevane::logtext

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
