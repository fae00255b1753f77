// A conversion job: the options of one run, the one check of them, and the
// rules both programs follow when they turn paths into conversions. The
// command line and the desktop program only edit a job; they decide nothing
// the engine decides here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pagevane/batch.h"
#include "pagevane/convert.h"
#include "pagevane/files.h"
#include "pagevane/pages.h"

namespace pagevane {

struct ConversionJob {
    // What each PDF holds: profile, paper, texts, PDF/A, OCR, salvage,
    // limits. Its defaults are the programs' defaults (compact).
    ConversionOptions options;
    unsigned jobs = 0;          // files converted at once; 0: defaultJobs()
    bool skipExisting = false;  // skip a file whose PDF is not older than it
    std::string outputFolder;   // UTF-8; empty: each PDF beside its TIFF
    std::string joinOutput;     // UTF-8; set: every input into this one PDF
    ScanOrder order = ScanOrder::Natural;  // of the files a folder holds
    std::vector<std::string> exclude;      // name patterns folder scans leave out
    // Every input's pages: the list of those written ("1-3,5", as
    // parsePageList reads it; empty: all) and the turn of each, in degrees
    // clockwise (0, 90, 180 or 270). The planner gives them to each item.
    std::string pages;
    int rotate = 0;
};

// The options a job's problems name; the command line spells each as its
// flag, the desktop program shows the problem at its control.
enum class JobOption {
    Profile, Paper, Fit, Title, Author, Subject, Keywords, Bilevel, Pdfa, Ocr, OcrLanguages, OcrRotate, Join, Output,
    Jobs, Pages, Rotate,
};

enum class JobProblemKind {
    NeedsCompact,     // the classic profile cannot honour the option
    NeedsOption,      // the option means nothing without another one
    Contradiction,    // two options that cannot both hold
    BadValue,         // a value out of range or not understood
    OcrUnavailable,   // this build recognises no text
    OcrLanguageMissing,
};

struct JobProblem {
    JobProblemKind kind;
    JobOption option;
    std::string text;  // names the option as the command line spells it
};

// Every reason the job cannot run as asked, in the order of its options;
// empty when it can. Nothing is opened or converted: the inputs' own
// problems are each file's outcome.
std::vector<JobProblem> checkJob(const ConversionJob& job);

// The document options' part of the same check (the batch and each
// conversion refuse options with problems, so none is dropped silently).
std::vector<JobProblem> checkOptions(const ConversionOptions& options);

// The command line's name of an option ("--paper").
std::string_view optionFlag(JobOption option);

// Files converted at once when the caller says nothing: one per core.
unsigned defaultJobs();

// ---- Paper --------------------------------------------------------------

// The largest side of a page PDF viewers accept (200 inches in points).
inline constexpr double kMaxPaperPoints = 14400;

// A paper's name (A0-A10, B0-B10, C0-C10, Letter, Legal, Tabloid, Ledger, any
// case, with "-landscape" or "-portrait" if wanted: the page is then placed
// on paper turned so) or "WxH" with a unit (mm, cm, in, pt) after each
// number or after the last one: 210x297mm, 8.5inx11in. Nothing when the text
// is none of these or a side is not in (0, kMaxPaperPoints].
std::optional<PaperSize> parsePaper(std::string_view text);

// The named papers in the order a list offers them ("A4", "Letter", ...).
std::vector<std::string> paperNames();

// The name of a paper of the table that is exactly this size in its own
// orientation ("A4", "A4-landscape"); empty for any other size.
std::string paperNameOf(const PaperSize& paper);

// ---- From paths to conversions ------------------------------------------

// Plans the items of a batch one input at a time: each PDF beside its input
// or in an output folder, named by pdfNameFor; an output taken by an
// earlier input (or an input listed twice) carries the conflict.
class ItemPlanner {
public:
    ItemPlanner() = default;
    // Every item planned gets the job's page list and turn (a job with
    // problems gets none: checkJob refuses it).
    explicit ItemPlanner(const ConversionJob& job);
    // outputFolder empty: beside the input.
    BatchItem plan(std::string input, const std::string& outputFolder);
    // Every input into one PDF, in order.
    BatchItem planJoin(const std::vector<std::string>& inputs, const std::string& output);
    OutputClaims& claims() { return claims_; }

private:
    OutputClaims claims_;
    std::shared_ptr<const OutputClaims::Conflict> previous_;
    std::shared_ptr<const PageEdits> edits_;  // shared by every item
};

// Plans every input into outputFolder (empty: beside each); the inputs'
// texts are moved into the items.
std::vector<BatchItem> planItems(std::vector<std::string>&& inputs, const std::string& outputFolder,
                                 ItemPlanner& planner);

// Marks the items whose PDF's file name another item's shares: where a line
// shows PDFs by file name, their failures name their input too.
void markSharedPdfNames(std::vector<BatchItem>& items);

}  // namespace pagevane
