/*
 * Checks a conversion job's settings, translates paper sizes to and from text, and plans the list
 * of items to convert. The checks gather every problem they find into a list, each tied to the
 * option at fault, instead of stopping at the first. Paper text is tried as a known name and then
 * as measurements, and all sizes are held in points. ItemPlanner carries state across its calls:
 * the page edits, worked out once and shared by its items, and the outputs claimed so far, so the
 * order of planning decides which input keeps a disputed output.
 */
#include "pagevane/job.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cctype>
#include <cmath>
#include <map>
#include <thread>
#include <utility>

#include "convert/convert_texts.h"
#include "pagevane/ocr.h"
#include "pagevane/platform.h"
#include "pdf/pdf_output.h"
#include "sys/sys_thread.h"

namespace fs = std::filesystem;

namespace pagevane {
namespace {

struct OptionName {
    JobOption option;
    std::string_view flag;
};

// An option missing from this table gets an empty flag from optionFlag, which leaves a gap in the
// problem text built from it.
constexpr std::array kOptionFlags{
    OptionName{JobOption::Profile, "--classic"},   OptionName{JobOption::Paper, "--paper"},
    OptionName{JobOption::Fit, "--fit"},           OptionName{JobOption::Title, "--title"},
    OptionName{JobOption::Author, "--author"},     OptionName{JobOption::Subject, "--subject"},
    OptionName{JobOption::Keywords, "--keywords"}, OptionName{JobOption::Bilevel, "--bilevel"},
    OptionName{JobOption::Pdfa, "--pdfa"},
    OptionName{JobOption::Ocr, "--ocr"},           OptionName{JobOption::OcrLanguages, "--ocr-lang"},
    OptionName{JobOption::OcrRotate, "--ocr-rotate"}, OptionName{JobOption::Join, "--join"},
    OptionName{JobOption::Output, "--output"},     OptionName{JobOption::Jobs, "--jobs"},
    OptionName{JobOption::Pages, "--pages"},       OptionName{JobOption::Rotate, "--rotate"},
};

// The format receives one argument, the option's command line flag.
JobProblem problem(JobProblemKind kind, JobOption option, const char* format) {
    JobProblem p{kind, option, {}};
    pdf_format(p.text, format, {optionFlag(option)});
    return p;
}

// The options only the compact profile can honour, each when it is set.
std::vector<JobOption> compactOnlyOptions(const ConversionOptions& o) {
    std::vector<JobOption> set;
    const auto note = [&](bool given, JobOption option) {
        if (given) set.push_back(option);
    };
    note(o.paper.has_value(), JobOption::Paper);
    note(o.fitFill, JobOption::Fit);
    note(!o.title.empty(), JobOption::Title);
    note(!o.author.empty(), JobOption::Author);
    note(!o.subject.empty(), JobOption::Subject);
    note(!o.keywords.empty(), JobOption::Keywords);
    note(o.bilevel != BilevelCoding::Smallest, JobOption::Bilevel);
    note(o.pdfa, JobOption::Pdfa);
    note(o.ocr, JobOption::Ocr);
    // Noted only when OCR is off; with OCR on, the Ocr entry above already reports the conflict.
    note(o.ocrRotate && !o.ocr, JobOption::OcrRotate);
    return set;
}

// A NaN fails both comparisons and is rejected along with zero, negative and oversized sides.
bool isPaperSide(double points) { return points > 0 && points <= kMaxPaperPoints; }

constexpr int kQuarterTurnDegrees = 90;

// Accepts 0, 90, 180 and 270; a full turn of 360 and negative angles are refused.
bool isTurn(int degrees) { return degrees >= 0 && degrees < 360 && degrees % kQuarterTurnDegrees == 0; }

void checkPages(const ConversionJob& job, std::vector<JobProblem>& problems) {
    std::string reason;
    // An empty page list is valid and is not parsed. On failure parsePageList supplies the reason,
    // which is appended to the message.
    if (!job.pages.empty() && !parsePageList(job.pages, reason)) {
        JobProblem p = problem(JobProblemKind::BadValue, JobOption::Pages, jobtext::kBadPages);
        p.text += reason;
        problems.push_back(std::move(p));
    }
    if (!isTurn(job.rotate))
        problems.push_back(problem(JobProblemKind::BadValue, JobOption::Rotate, jobtext::kBadRotate));
}

void checkOcr(const ConversionOptions& o, std::vector<JobProblem>& problems) {
    if (o.ocrRotate && !o.ocr) problems.push_back(problem(JobProblemKind::NeedsOption, JobOption::OcrRotate,
                                                          jobtext::kRotateNeedsOcr));
    if (!o.ocr) return;
    if (!ocrAvailable()) {
        problems.push_back(problem(JobProblemKind::OcrUnavailable, JobOption::Ocr, jobtext::kOcrNotBuilt));
        // Without OCR support a language check would only add a second message about the same
        // cause.
        return;
    }
    if (std::string text = ocrLanguageProblem(o.ocrLanguages, o.ocrRotate); !text.empty())
        problems.push_back({JobProblemKind::OcrLanguageMissing, JobOption::OcrLanguages, std::move(text)});
}

// ---- Paper ----

constexpr double kPointsPerInch = 72;
constexpr double kMillimetresPerInch = 25.4;
constexpr double kPointsPerMillimetre = kPointsPerInch / kMillimetresPerInch;

struct NamedPaper {
    std::string_view name;
    double width, height;  // points, portrait
};

constexpr std::array kNamedPapers{
    NamedPaper{"Letter", 8.5 * kPointsPerInch, 11 * kPointsPerInch},
    NamedPaper{"Legal", 8.5 * kPointsPerInch, 14 * kPointsPerInch},
    NamedPaper{"Tabloid", 11 * kPointsPerInch, 17 * kPointsPerInch},
    NamedPaper{"Ledger", 17 * kPointsPerInch, 11 * kPointsPerInch},
};

// The ISO series by their size 0 in millimetres; each next size halves the
// longer side, rounded down to the millimetre.
struct IsoSeries {
    char letter;
    int width0, height0;
};

constexpr std::array kIsoSeries{IsoSeries{'A', 841, 1189}, IsoSeries{'B', 1000, 1414}, IsoSeries{'C', 917, 1297}};
constexpr int kLargestIsoNumber = 10;

// Each step makes the old width the new height and half the old height the new width. For A4,
// 841x1189 becomes 594x841, 420x594, 297x420 and then 210x297 mm, about 595.28x841.89 points.
// Integer division does the rounding down, so the halving must happen in millimetres, before the
// conversion to points.
PaperSize isoPaper(const IsoSeries& series, int number) {
    int w = series.width0, h = series.height0;
    for (int i = 0; i < number; ++i) h = std::exchange(w, h / 2);
    return {w * kPointsPerMillimetre, h * kPointsPerMillimetre};
}

struct Unit {
    std::string_view suffix;
    double points;
};

constexpr std::array kUnits{
    Unit{"pt", 1},
    Unit{"mm", kPointsPerMillimetre},
    Unit{"cm", 10 * kPointsPerMillimetre},
    Unit{"in", kPointsPerInch},
};

constexpr std::string_view kLandscape = "-landscape";
constexpr std::string_view kPortrait = "-portrait";

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return out;
}

// One side of a paper size: a number, then an optional unit.
struct Length {
    double value = 0;
    // Left empty for a bare number, so that measuredPaper can apply the other side's unit.
    std::optional<double> unit;  // points per unit, when one was written
};

// Whatever follows the number must be exactly a known unit or nothing. The fixed format reads no
// exponent, so "1e3" stops at 1 and fails on the suffix "e3"; a space before the unit fails too.
// The sign and size of the value are not checked here; parsePaper does that through isPaperSide.
std::optional<Length> parseLength(std::string_view text) {
    Length length;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length.value,
                                           std::chars_format::fixed);
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    const std::string suffix = lower(std::string_view(end, static_cast<std::size_t>(text.data() + text.size() - end)));
    if (suffix.empty()) return length;
    for (const Unit& unit : kUnits)
        if (suffix == unit.suffix) {
            length.unit = unit.points;
            return length;
        }
    return std::nullopt;
}

// Expects name in lower case, as parsePaper passes it.
std::optional<PaperSize> namedPaper(const std::string& name) {
    for (const NamedPaper& p : kNamedPapers)
        if (name == lower(p.name)) return PaperSize{p.width, p.height};
    for (const IsoSeries& series : kIsoSeries) {
        int number = -1;
        if (name.size() < 2 || name[0] != std::tolower(static_cast<unsigned char>(series.letter))) continue;
        const auto [end, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), number);
        // The number must use up the rest of the name, so "a4x" is not taken for A4, and "a11" is
        // past the last size.
        if (ec != std::errc() || end != name.data() + name.size() || number > kLargestIsoNumber) continue;
        return isoPaper(series, number);
    }
    return std::nullopt;
}

// Reads "210x297mm" as 210 and 297 mm, about 595.28x841.89 points. In "21cmx297mm" each side keeps
// its own unit, while "8.5inx11" is refused because the height has none.
std::optional<PaperSize> measuredPaper(const std::string& name) {
    const std::size_t x = name.find('x');
    if (x == std::string::npos) return std::nullopt;
    const auto width = parseLength(std::string_view(name).substr(0, x));
    const auto height = parseLength(std::string_view(name).substr(x + 1));
    // A unit is required: 8.5x11 would otherwise be a stamp of points.
    if (!width || !height || !height->unit) return std::nullopt;
    // A unit written once, after the height, is the unit of both sides.
    const double widthUnit = width->unit.value_or(*height->unit);
    return PaperSize{width->value * widthUnit, height->value * *height->unit};
}

}  // namespace

// Returns an empty view for an option that is not in the table.
std::string_view optionFlag(JobOption option) {
    for (const OptionName& name : kOptionFlags)
        if (name.option == option) return name.flag;
    return {};
}

std::vector<JobProblem> checkOptions(const ConversionOptions& o) {
    std::vector<JobProblem> problems;
    if (o.profile == OutputProfile::Classic)
        for (const JobOption option : compactOnlyOptions(o))
            problems.push_back(problem(JobProblemKind::NeedsCompact, option, jobtext::kNeedsCompact));
    if (o.paper && (!isPaperSide(o.paper->width) || !isPaperSide(o.paper->height)))
        problems.push_back(problem(JobProblemKind::BadValue, JobOption::Paper, jobtext::kBadPaper));
    // Filling has no meaning without a paper size to fill. This is checked for either profile, so
    // a classic job can get two problems for the same option.
    if (o.fitFill && !o.paper)
        problems.push_back(problem(JobProblemKind::NeedsOption, JobOption::Fit, jobtext::kFitNeedsPaper));
    checkOcr(o, problems);
    return problems;
}

// Covers what depends on the job as a whole, then adds the problems of its options and of its page
// list and rotation. An empty result means that none of these checks objected.
std::vector<JobProblem> checkJob(const ConversionJob& job) {
    std::vector<JobProblem> problems;
    if (!job.joinOutput.empty() && job.options.profile == OutputProfile::Classic)
        problems.push_back(problem(JobProblemKind::NeedsCompact, JobOption::Join, jobtext::kNeedsCompact));
    if (!job.joinOutput.empty() && !job.outputFolder.empty())
        problems.push_back(problem(JobProblemKind::Contradiction, JobOption::Output, jobtext::kJoinWithOutput));
    std::vector<JobProblem> more = checkOptions(job.options);
    problems.insert(problems.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    checkPages(job, problems);
    return problems;
}

unsigned defaultJobs() { return sys_coreCount(); }

std::optional<PaperSize> parsePaper(std::string_view text) {
    std::string name = lower(text);
    // Three states: no suffix, landscape, or portrait. Only a written suffix fixes the orientation
    // below.
    std::optional<bool> landscape;
    for (const auto& [suffix, wide] : {std::pair{kLandscape, true}, {kPortrait, false}})
        if (name.ends_with(suffix)) {
            name.resize(name.size() - suffix.size());
            landscape = wide;
        }
    std::optional<PaperSize> paper = namedPaper(name);
    if (!paper) paper = measuredPaper(name);
    // Measured sizes can be zero, negative or huge, so the limits are applied here, once for both
    // ways of reading a size.
    if (!paper || !isPaperSide(paper->width) || !isPaperSide(paper->height)) return std::nullopt;
    if (landscape) {
        // Swaps when the present shape is not the one asked for. "a4-landscape" starts narrower
        // than tall and is swapped, "ledger-landscape" is already wide and stays, and
        // "ledger-portrait" turns from 17x11 to 11x17 inches. A square is unaffected either way.
        if ((paper->width < paper->height) == *landscape) std::swap(paper->width, paper->height);
        paper->turn = PaperTurn::AsGiven;
    }
    return paper;
}

// Each name here must be readable by parsePaper, because paperNameOf dereferences the result
// without checking it. A paper added to the tables must therefore also stay within
// kMaxPaperPoints.
std::vector<std::string> paperNames() {
    std::vector<std::string> names;
    for (const IsoSeries& series : kIsoSeries)
        for (int number = 0; number <= kLargestIsoNumber; ++number)
            names.push_back(series.letter + std::to_string(number));
    for (const NamedPaper& p : kNamedPapers) names.emplace_back(p.name);
    // The sizes most asked for first.
    const auto first = [](const std::string& name) { return name == "A4" || name == "Letter"; };
    // The stable partition keeps the remaining names in table order, so the list starts A4,
    // Letter, A0, A1.
    std::stable_partition(names.begin(), names.end(), first);
    return names;
}

// Finds the name by parsing each listed one and comparing sizes, so it stays in step with
// parsePaper. The first match wins: a fixed 17x11 inch sheet is "Tabloid-landscape", as Tabloid is
// listed before Ledger, while the same size with FollowPage matches only "Ledger". An empty string
// means that no name fits.
std::string paperNameOf(const PaperSize& paper) {
    constexpr double kSlack = 0.01;  // points: what a round trip through millimetres may leave
    const auto same = [&](const PaperSize& p) {
        return std::abs(p.width - paper.width) < kSlack && std::abs(p.height - paper.height) < kSlack;
    };
    for (const std::string& name : paperNames()) {
        const PaperSize plain = *parsePaper(name);
        if (paper.turn == PaperTurn::FollowPage && same(plain)) return name;
        if (paper.turn == PaperTurn::AsGiven) {
            if (const PaperSize wide = *parsePaper(name + std::string(kLandscape)); same(wide))
                return name + std::string(kLandscape);
            if (const PaperSize tall = *parsePaper(name + std::string(kPortrait)); same(tall))
                return name + std::string(kPortrait);
        }
    }
    return {};
}

ItemPlanner::ItemPlanner(const ConversionJob& job) {
    std::string reason;
    const std::optional<std::vector<int>> pages =
        job.pages.empty() ? std::vector<int>{} : parsePageList(job.pages, reason);
    // Bad pages or rotation leave edits_ null rather than raising an error; checkJob is what
    // reports them, so it should be consulted for the same job.
    if (!pages || !isTurn(job.rotate)) return;
    // The edits take the rotation in quarter turns, so 270 degrees is passed as 3.
    PageEdits edits = pageEditsOf(*pages, job.rotate / kQuarterTurnDegrees);
    // Items share one read-only copy, and a null pointer stands for no edits.
    if (!edits.empty()) edits_ = std::make_shared<const PageEdits>(std::move(edits));
}

// Always returns an item, even when its output is already taken; the caller has to look at
// item.conflict. Inputs planned earlier keep their outputs, so the order of calls matters.
BatchItem ItemPlanner::plan(std::string input, const std::string& outputFolder) {
    BatchItem item;
    item.edits = edits_;
    const fs::path inputPath = pathFromUtf8(input);
    fs::path output = pdfPathFor(inputPath);
    // Only the file name is kept when an output folder is given, so "a/scan.tif" and "b/scan.tif"
    // now compete for the same PDF.
    if (!outputFolder.empty()) output = pathFromUtf8(outputFolder) / output.filename();
    item.output = pathToUtf8(output);
    if (auto conflict = claims_.claim(output, inputPath)) {
        // A file listed over and over shares one record of it.
        const bool same = previous_ && previous_->firstInput == conflict->firstInput &&
                          previous_->listedTwice == conflict->listedTwice;
        if (!same) previous_ = std::make_shared<const OutputClaims::Conflict>(std::move(*conflict));
        item.conflict = previous_;
    }
    // Moved last, because the path and the claim above are built from input.
    item.input = std::move(input);
    return item;
}

BatchItem ItemPlanner::planJoin(const std::vector<std::string>& inputs, const std::string& output) {
    BatchItem item;
    item.edits = edits_;
    item.output = output;
    item.joined.reserve(inputs.size());
    for (const std::string& input : inputs) item.joined.push_back(pathFromUtf8(input));
    // Claims the joined PDF with no input as its owner, so that a later plan() aimed at the same
    // file reports a conflict. The result of this claim itself is not looked at.
    claims_.claim(pathFromUtf8(output), {});
    return item;
}

// Consumes inputs: each string is moved into its item, and the emptied vector then gives its
// storage back. Passing the same planner to several calls makes the claims span all of them.
std::vector<BatchItem> planItems(std::vector<std::string>&& inputs, const std::string& outputFolder,
                                 ItemPlanner& planner) {
    std::vector<BatchItem> items;
    items.reserve(inputs.size());
    for (std::string& input : inputs) items.push_back(planner.plan(std::move(input), outputFolder));
    inputs.clear();
    inputs.shrink_to_fit();
    return items;
}

// Compares file names without their folders, so "a/scan.pdf" and "b/scan.pdf" are both marked. The
// counts must be complete before any item is marked, hence the two passes. A joined item adds to
// the count but is never marked itself. Every flag is overwritten, so the call needs the whole
// list at once.
void markSharedPdfNames(std::vector<BatchItem>& items) {
    std::map<std::string, std::size_t> itemsOfName;
    const auto nameOf = [](const BatchItem& item) { return pathToUtf8(pathFromUtf8(item.output).filename()); };
    for (const BatchItem& item : items) ++itemsOfName[nameOf(item)];
    for (BatchItem& item : items) item.pdfNameShared = item.joined.empty() && itemsOfName[nameOf(item)] > 1;
}

}  // namespace pagevane
