// Every text the user sees, in one place.
#pragma once

namespace pagevane::ui {

// Command line.
// Printed on standard error when there is no display to show the window on.
inline constexpr char kNoDisplay[] = "no display: use pagevane-convert";
inline constexpr char kAppDescription[] = "Converts TIFF files into PDF files, one PDF per TIFF.";
inline constexpr char kPathsArgument[] = "TIFF files or folders to add to the list.";

// Main window.
// The caption shows the version as major.minor and patch run together
// (1.0.3: "v1.03"); both texts take it from the build's version.
inline constexpr char kMainCaption[] = "Pagevane v%1.%2%3";
inline constexpr char kAddFiles[] = "&Add Files(s)";
inline constexpr char kAddFolder[] = "Add &Folder";
inline constexpr char kConvert[] = "&Convert";
inline constexpr char kClearList[] = "C&lear List";
inline constexpr char kConversionLog[] = "Conversion Log";
inline constexpr char kRemove[] = "&Remove";
inline constexpr char kOutFolder[] = "&Out Folder";
inline constexpr char kMainNotice[] = "Drop TIFF files or folders onto this window.";
inline constexpr char kColumnFilename[] = "Filename";
inline constexpr char kColumnInFolder[] = "In Folder";
inline constexpr char kColumnStatus[] = "Status";
inline constexpr char kColumnPages[] = "Pages";
// Pages: not counted yet; the file cannot be read, with its tooltip.
inline constexpr char kPagesUnknown[] = "\u2026";
inline constexpr char kPagesUnreadable[] = "?";
inline constexpr char kPagesUnreadableTip[] = "This file cannot be read as a TIFF.";
inline constexpr char kStatusWaiting[] = "waiting";
inline constexpr char kStatusConverting[] = "converting";
// %1 pages written of %2.
inline constexpr char kStatusPages[] = "converting %1 of %2 pages";
// %1: the page whose words are being recognised, of %2.
inline constexpr char kStatusRecognising[] = "recognising %1 of %2 pages";
inline constexpr char kStatusSuccess[] = "Success";
inline constexpr char kStatusWarnings[] = "Warnings";
inline constexpr char kStatusError[] = "Error";
inline constexpr char kStatusSkipped[] = "Skipped";
// A row a Stop left unconverted, or stopped midway.
inline constexpr char kStatusStopped[] = "Stopped";
inline constexpr char kColumnOutFolder[] = "Out Folder";
inline constexpr char kStop[] = "&Stop";
inline constexpr char kCompactPdf[] = "Com&pact PDF";
inline constexpr char kJoinPdf[] = "&Join into one PDF";
inline constexpr char kJoinSaveTitle[] = "Join into one PDF";
inline constexpr char kPdfFilter[] = "PDF files (*.pdf)";
// %1: the name chosen for a join that names a file it would not replace.
inline constexpr char kJoinNotPdf[] = "%1 is not a PDF: a join does not replace it.";
inline constexpr char kJoinIsInput[] = "%1 is one of the listed files.";
// %1: the joined PDF's name.
inline constexpr char kJoinReplace[] = "%1 already exists. Replace it?";
inline constexpr char kErrorsOnly[] = "Show only &errors";
inline constexpr char kCompactTip[] =
    "Compact: each page in its best lossless coding, pages turned upright; unticked: the classic run-length output";
inline constexpr char kOptions[] = "Op&tions...";
inline constexpr char kBesideTiff[] = "&Beside each TIFF";
// %1: kBesideEachTiff or the output folder.
inline constexpr char kOutputLine[] = "Output: %1";
inline constexpr char kBesideEachTiff[] = "beside each TIFF";
// Under it, what Options will apply: %1 its parts joined by " \u00B7 ".
inline constexpr char kOptionsLine[] = "Options: %1";
inline constexpr char kOptionsLineTip[] = "Click to change the options";
inline constexpr char kSummaryAsImage[] = "as the image";
// %1: the paper's name or size.
inline constexpr char kSummaryShrink[] = "%1, shrink";
inline constexpr char kSummaryFill[] = "%1, fill";
inline constexpr char kSummaryCustom[] = "%1\u00D7%2 mm";
inline constexpr char kSummaryPdfa[] = "PDF/A";
inline constexpr char kSummaryG4[] = "G4 only";
// %1: the OCR languages.
inline constexpr char kSummaryOcr[] = "OCR %1";
inline constexpr char kSummaryTexts[] = "own title/author texts";
inline constexpr char kSummarySalvage[] = "salvage damaged files";
inline constexpr char kSummarySkip[] = "skip up to date";
inline constexpr char kMoveUp[] = "Move &Up";
inline constexpr char kMoveUpTip[] = "Move the selected rows up (Alt+Up)";
inline constexpr char kMoveDown[] = "Move Do&wn";
inline constexpr char kMoveDownTip[] = "Move the selected rows down (Alt+Down)";
inline constexpr char kSortByName[] = "Sort by &name";
// Status line. %1: how many of the paths were listed already.
inline constexpr char kAlreadyListed[] = "%1 file(s) already in the list: not added again.";
// %1: the folder.
inline constexpr char kNoTiffInFolder[] = "No TIFF files in %1.";
inline constexpr char kListEmpty[] = "Add TIFF files or a folder first.";
inline constexpr char kStopAndClose[] = "Stop the conversion and close?";
// Beside an unticked Compact PDF: %1 the options that need it.
inline constexpr char kCompactNeeded[] = "needed for %1";
// The options as the window names them in that line and the status line.
inline constexpr char kOptionPaper[] = "paper";
inline constexpr char kOptionFit[] = "fit";
inline constexpr char kOptionTitle[] = "title";
inline constexpr char kOptionAuthor[] = "author";
inline constexpr char kOptionSubject[] = "subject";
inline constexpr char kOptionKeywords[] = "keywords";
inline constexpr char kOptionPdfa[] = "PDF/A";
inline constexpr char kOptionBilevel[] = "G4 only";
inline constexpr char kOptionOcr[] = "OCR";
inline constexpr char kOptionOcrLanguages[] = "OCR language";
inline constexpr char kOptionSidecar[] = "text file";
inline constexpr char kOptionJoin[] = "join";
// Status line, when Convert refuses the job: %1 why.
inline constexpr char kNotStarted[] = "Not started: %1";
// %1: the options that need the compact profile.
inline constexpr char kTickCompact[] = "tick Compact PDF for %1.";
inline constexpr char kMenuButton[] = "...";
inline constexpr char kMenuButtonTip[] = "About";

// Options dialog.
inline constexpr char kOptionsCaption[] = "Options";
inline constexpr char kPageGroup[] = "Pages";
inline constexpr char kPaperLabel[] = "&Paper:";
inline constexpr char kPaperAsImage[] = "As the image";
inline constexpr char kPaperCustom[] = "Custom";
inline constexpr char kOrientationLabel[] = "O&rientation:";
inline constexpr char kOrientationFollow[] = "As each page";
inline constexpr char kOrientationPortrait[] = "Portrait";
inline constexpr char kOrientationLandscape[] = "Landscape";
inline constexpr char kCustomSizeLabel[] = "Custom size:";
inline constexpr char kMillimetres[] = " mm";
inline constexpr char kFitLabel[] = "Fit:";
inline constexpr char kFitShrink[] = "&Shrink to fit";
inline constexpr char kFitFill[] = "&Fill the paper";
inline constexpr char kPdfa[] = "PDF/&A (archival)";
// Off: a black-and-white page in lossless JBIG2 where that is smaller.
inline constexpr char kBilevelG4[] = "Black-and-white pages in CCITT &G4 only (for old printers without JBIG2)";
inline constexpr char kDocumentGroup[] = "Document";
inline constexpr char kTitleLabel[] = "&Title:";
inline constexpr char kAuthorLabel[] = "A&uthor:";
inline constexpr char kSubjectLabel[] = "Su&bject:";
inline constexpr char kKeywordsLabel[] = "&Keywords:";
inline constexpr char kFromTiffTags[] = "from the TIFF's tags";
inline constexpr char kSkipUpToDate[] = "Skip files whose PDF is up to &date";
inline constexpr char kSalvage[] = "Write the readable pages of damaged files";
inline constexpr char kSalvageTip[] =
    "A file whose later pages cannot be read still gives a PDF of the pages before them, marked Warnings.";
inline constexpr char kOcr[] = "Searchable text (&OCR)";
inline constexpr char kOcrLanguageLabel[] = "&Language:";
inline constexpr char kSidecar[] = "Also save the text (.txt)";
inline constexpr char kSidecarTip[] =
    "Beside each PDF, a text file of the same name holds the recognised words: a line of text a line, pages "
    "separated by form feeds.";
inline constexpr char kOcrTip[] =
    "Recognise the words of each page and lay them invisibly over it, so the PDF can be searched and its "
    "text copied. Several languages are joined by +, e.g. eng+deu.";

// The About command, in the window's menus.
inline constexpr char kAboutCommand[] = "&About Pagevane";

// About box.
inline constexpr char kAboutCaption[] = "About Pagevane";
inline constexpr char kAboutVersion[] = "Pagevane, Version %1";
inline constexpr char kAboutNotice[] = "Converts TIFF files to PDF files.";
inline constexpr char kOk[] = "OK";

// File list.
inline constexpr char kTiffFilter[] = "TIFF files (*.tif; *.tiff)";
// The patterns Qt's dialog matches with: it splits on blanks only, so
// "*.tif;" would match nothing. Shown with the details hidden.
inline constexpr char kTiffFilterPatterns[] = " (*.tif *.tiff)";
inline constexpr char kBrowseFolder[] = "Browse Folder";

// Context menus.
inline constexpr char kOpenPdf[] = "&Open PDF";
inline constexpr char kShowInFolder[] = "Show in &folder";
inline constexpr char kMenuMoveUp[] = "Move &up";
inline constexpr char kMenuMoveDown[] = "Move &down";
inline constexpr char kMenuRemove[] = "&Remove";
inline constexpr char kCopy[] = "&Copy";
inline constexpr char kCopyAll[] = "Copy &all";
inline constexpr char kSaveLogAs[] = "&Save log as...";
inline constexpr char kLogFilter[] = "Text files (*.txt)";
// %1: the file the log could not be saved in.
inline constexpr char kLogNotSaved[] = "Could not save the log in %1.";
// %1: how many rows Ctrl+Z can bring back.
inline constexpr char kClearedUndo[] = "List cleared (%1 rows): Ctrl+Z brings them back.";

// Conversion log.
// Between the lines of two runs.
inline constexpr char kRunSeparator[] = "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500";
// The engine writes the lines of converted files (formatBatchLine, inputs
// by file name); these are the window's own.
inline constexpr char kUnexpectedFailure[] = "unexpected failure";
// %1 files handled, %2 files counted, %3 failed.
inline constexpr char kStoppedSummary[] = "Stopped after %1 of %2 files; %3 failed.";
// %1 files, %2 pages, %3 the joined PDF's name.
inline constexpr char kJoinSummary[] = "Joined %1 files (%2 pages) into %3.";
// On the progress bar: %1 files done of %2.
inline constexpr char kProgressFiles[] = "%1 / %2";
// After a run that was not stopped: %1 converted, %2 counted, %3 failed.
inline constexpr char kRunSummary[] = "Converted %1 of %2 files; %3 failed.";
// The same when files were skipped as up to date: %3 of them, %4 failed.
inline constexpr char kRunSummarySkipped[] = "Converted %1 of %2 files; %3 skipped (up to date).";
inline constexpr char kRunSummarySkippedFailed[] = "Converted %1 of %2 files; %3 skipped (up to date); %4 failed.";
// A join that was not written: %1 files, %2 the PDF's name.
inline constexpr char kJoinFailed[] = "The joined PDF of %1 files, %2, was not written.";
// Status line while a run lasts: %1 files.
inline constexpr char kRunStarted[] = "Converting %1 file(s)...";
// Status line: %1 rows added; %1 rows removed.
inline constexpr char kRowsAdded[] = "%1 file(s) added.";
inline constexpr char kRowsRemoved[] = "%1 row(s) removed.";
// %1: the PDF that a double-click could not open.
inline constexpr char kNoPdfViewer[] = "Cannot open %1: no PDF viewer is set up.";
// %1: the system's reason.
inline constexpr char kThreadStartFailed[] = "Could not start the conversion: %1";
inline constexpr char kTiffWarning[] = "Warning";
inline constexpr char kTiffError[] = "Error";

// Preview pane: the selected file's pages.
inline constexpr char kPreviewTitle[] = "Pages";
inline constexpr char kPreviewNone[] = "Select a file to see its pages.";
inline constexpr char kPreviewReading[] = "Reading the pages\u2026";
// %1: why the file cannot be read.
inline constexpr char kPreviewUnreadable[] = "Cannot be read: %1";
// Under each picture: %1 the page number; %2 by %3 pixels; the resolution;
// the colour kind; the compression.
inline constexpr char kPreviewPage[] = "Page %1";
inline constexpr char kPreviewPixels[] = "%1\u00D7%2 px";
inline constexpr char kPreviewDpi[] = "%1 dpi";
inline constexpr char kPreviewDpiApart[] = "%1\u00D7%2 dpi";
inline constexpr char kPreviewNoDpi[] = "no dpi";
inline constexpr char kPreviewCaption[] = "%1\n%2\n%3\n%4 \u00B7 %5";
inline constexpr char kColourBilevel[] = "black and white";
inline constexpr char kColourGrey[] = "grey";
inline constexpr char kColourPalette[] = "palette";
inline constexpr char kColourRgb[] = "colour";
inline constexpr char kColourCmyk[] = "CMYK";
// A depth other than 8 bits, or alpha, after the colour kind: %1 the kind, %2 bits.
inline constexpr char kColourBits[] = "%1 %2-bit";
inline constexpr char kColourAlpha[] = "%1 + alpha";
// In a page's place when it cannot be shown: %1 why. The tile after the
// last readable page shows why the file breaks off there.
inline constexpr char kPageNotShown[] = "Page %1\ncannot be shown:\n%2";
inline constexpr char kPreviewTip[] = "Double-click a page to see it larger; untick it to leave it out of the PDF";
// Turning and leaving out pages: the selected pages, or every page.
inline constexpr char kTurnLeft[] = "\u27F2";
inline constexpr char kTurnRight[] = "\u27F3";
inline constexpr char kTurnHalf[] = "180\u00B0";
inline constexpr char kTurnLeftTip[] = "Turn the selected pages a quarter turn to the left";
inline constexpr char kTurnRightTip[] = "Turn the selected pages a quarter turn to the right";
inline constexpr char kTurnHalfTip[] = "Turn the selected pages upside down";
inline constexpr char kMenuTurnLeft[] = "Turn &left";
inline constexpr char kMenuTurnRight[] = "Turn &right";
inline constexpr char kMenuTurnHalf[] = "Turn &upside down";
inline constexpr char kMenuTurnAllLeft[] = "Turn all pages le&ft";
inline constexpr char kMenuTurnAllRight[] = "Turn all pages ri&ght";
inline constexpr char kMenuTurnAllHalf[] = "Turn all pages upside do&wn";
inline constexpr char kMenuLeaveOut[] = "Leave &out";
inline constexpr char kMenuKeep[] = "&Keep";
// The larger view: %1 the file's name, %2 the page, %3 the pages.
inline constexpr char kPageViewCaption[] = "%1 \u2014 page %2 of %3";

}  // namespace pagevane::ui
