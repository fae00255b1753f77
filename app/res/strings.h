// Every text the user sees, in one place.
#pragma once

namespace pagevane::ui {

// Command line.
// Printed on standard error when there is no display to show the window on.
inline constexpr char kNoDisplay[] = "no display: use pagevane-convert";
inline constexpr char kAppDescription[] = "Converts TIFF files into PDF files, one PDF per TIFF.";
inline constexpr char kPathsArgument[] = "TIFF files or folders to add to the list.";

// Main window.
inline constexpr char kMainCaption[] = "Pagevane v1.03";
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
inline constexpr char kColumnOutFolder[] = "Out Folder";
inline constexpr char kStop[] = "&Stop";
inline constexpr char kCompactPdf[] = "Com&pact PDF";
inline constexpr char kJoinPdf[] = "&Join into one PDF";
inline constexpr char kJoinSaveTitle[] = "Join into one PDF";
inline constexpr char kPdfFilter[] = "PDF files (*.pdf)";
// After a joined PDF's error: the input that failed. %1: its name.
inline constexpr char kJoinFailedInput[] = " in %1";
inline constexpr char kErrorsOnly[] = "Show only &errors";
inline constexpr char kMenuButton[] = "...";
inline constexpr char kMenuButtonTip[] = "About";

// The About command, in the window's menus.
inline constexpr char kAboutCommand[] = "&About Pagevane";

// About box.
inline constexpr char kAboutCaption[] = "About Pagevane";
inline constexpr char kAboutVersion[] = "Pagevane, Version 1.0.2";
inline constexpr char kAboutNotice[] = "Converts TIFF files to PDF files.";
inline constexpr char kOk[] = "OK";

// File list.
inline constexpr char kTiffFilter[] = "TIFF files (*.tif; *.tiff)";
// The patterns Qt's dialog matches with: it splits on blanks only, so
// "*.tif;" would match nothing. Shown with the details hidden.
inline constexpr char kTiffFilterPatterns[] = " (*.tif *.tiff)";
inline constexpr char kBrowseFolder[] = "Browse Folder";

// Conversion log.
inline constexpr char kSuccess[] = " - Success";
inline constexpr char kError[] = " - Error: ";
inline constexpr char kUnexpectedFailure[] = "unexpected failure";
// %1 files handled, %2 files counted.
inline constexpr char kStoppedAfter[] = "Conversion stopped after %1 of %2 files.";
// After a run that was not stopped: %1 converted, %2 counted, %3 failed.
inline constexpr char kRunSummary[] = "Converted %1 of %2 files; %3 failed.";
// %1: the PDF that a double-click could not open.
inline constexpr char kNoPdfViewer[] = "Cannot open %1: no PDF viewer is set up.";
inline constexpr char kWaitingToClose[] = "Closing after the current file...";
// %1: the system's reason.
inline constexpr char kThreadStartFailed[] = "Could not start the conversion: %1";
inline constexpr char kTiffWarning[] = "Warning";
inline constexpr char kTiffError[] = "Error";

}  // namespace pagevane::ui
