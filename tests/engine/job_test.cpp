// The conversion job: the one check of its options, the paper table, the
// planning of items from paths, and that no option is ever dropped.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <functional>
#include <string>

#include "convert/page_placement.h"
#include "pagevane/batch.h"
#include "pagevane/job.h"
#include "pagevane/ocr.h"
#include "service_helpers.h"
#include "support.h"

using namespace pagevane;
namespace ts = testing_support;
namespace fs = std::filesystem;

namespace {

// One option set on a job, as the command line and the desktop program set it.
struct OptionCase {
    // Shown through SCOPED_TRACE, so that a failure inside the loop tells which option it was.
    const char* name;
    JobOption option;
    // Changes its one option on a job left at its defaults, so any problem reported comes from
    // that option.
    std::function<void(ConversionOptions&)> set;
};

// The options checkJob must refuse with NeedsCompact under the classic profile. Each value must be
// good in itself, since the test first expects no problem under compact. Nothing derives this list
// from JobOption: a new option of this kind goes untested until it gets a row here.
const std::vector<OptionCase>& compactOnlyOptions() {
    // Built on the first call and kept until the program ends, so the reference handed out stays
    // valid.
    static const std::vector<OptionCase> cases{
        {"paper", JobOption::Paper, [](ConversionOptions& o) { o.paper = parsePaper("A4"); }},
        {"title", JobOption::Title, [](ConversionOptions& o) { o.title = "Minutes"; }},
        {"author", JobOption::Author, [](ConversionOptions& o) { o.author = "Clerk"; }},
        {"subject", JobOption::Subject, [](ConversionOptions& o) { o.subject = "Meeting"; }},
        {"keywords", JobOption::Keywords, [](ConversionOptions& o) { o.keywords = "board"; }},
        {"bilevel", JobOption::Bilevel, [](ConversionOptions& o) { o.bilevel = BilevelCoding::G4; }},
        {"pdfa", JobOption::Pdfa, [](ConversionOptions& o) { o.pdfa = true; }},
        {"ocr", JobOption::Ocr, [](ConversionOptions& o) { o.ocr = true; }},
    };
    return cases;
}

// Option and kind must match in the same problem. Two problems that each match one half do not
// count, while the order and any further problems do not matter.
bool mentions(const std::vector<JobProblem>& problems, JobOption option, JobProblemKind kind) {
    for (const JobProblem& p : problems)
        if (p.option == option && p.kind == kind) return true;
    return false;
}

}  // namespace

// An untouched job must pass the check as it stands, since the other tests start from one and put
// every problem down to what they change.
TEST(ConversionJob, DefaultsAreThePrograms) {
    const ConversionJob job;
    EXPECT_EQ(job.options.profile, OutputProfile::Compact);
    EXPECT_EQ(job.order, ScanOrder::Natural);
    EXPECT_TRUE(checkJob(job).empty());
    EXPECT_GE(defaultJobs(), 1u);
    // Pages and turns hold under both profiles.
    ConversionJob turned;
    // Page 2 and pages 4 to 5: a range with both ends, unlike the "1-" refused further down.
    turned.pages = "2,4-5";
    // Three quarter turns. 45 and -90 are refused below as bad values.
    turned.rotate = 270;
    // Under compact alone, a NeedsCompact problem for pages or rotate would go unnoticed.
    turned.options.profile = OutputProfile::Classic;
    EXPECT_TRUE(checkJob(turned).empty());
    // The historic call keeps the historic output.
    EXPECT_EQ(defaultConversionOptions().profile, OutputProfile::Classic);
}

// Checks the same job twice, first under the default compact profile and then under classic, so
// that the profile is the only difference between the job accepted and the job refused.
TEST(ConversionJob, EveryCompactOptionIsRefusedUnderClassicAndTakenUnderCompact) {
    for (const OptionCase& c : compactOnlyOptions()) {
        SCOPED_TRACE(c.name);
        ConversionJob job;
        c.set(job.options);
        // The ocr case can be accepted only where OCR is built in and the eng data is found; other
        // options pass without asking about OCR at all. Where OCR does not work only the compact
        // half is left out, and the refusal under classic is still tested.
        const bool ocrWorks = !job.options.ocr || (ocrAvailable() && ocrLanguageProblem("eng").empty());
        if (ocrWorks) {
            EXPECT_TRUE(checkJob(job).empty());
        }
        job.options.profile = OutputProfile::Classic;
        const std::vector<JobProblem> problems = checkJob(job);
        // An ASSERT, because front() below needs a list that is not empty.
        ASSERT_TRUE(mentions(problems, c.option, JobProblemKind::NeedsCompact));
        // Only the first problem's text is read, so even if others follow, the first must name
        // both the option's flag and the profile it needs.
        EXPECT_NE(problems.front().text.find(optionFlag(c.option)), std::string::npos) << problems.front().text;
        EXPECT_NE(problems.front().text.find("compact"), std::string::npos) << problems.front().text;
    }
}

// Each case starts from a default job, which has no problems, and must bring up its own pair of
// option and kind. Further problems are allowed, as mentions only searches for that pair.
TEST(ConversionJob, OptionsThatNeedOthersOrContradict) {
    struct Case {
        const char* name;
        std::function<void(ConversionJob&)> set;
        JobOption option;
        JobProblemKind kind;
    } cases[] = {
        {"fit without paper", [](ConversionJob& j) { j.options.fitFill = true; }, JobOption::Fit,
         JobProblemKind::NeedsOption},
        {"rotate without ocr", [](ConversionJob& j) { j.options.ocrRotate = true; }, JobOption::OcrRotate,
         JobProblemKind::NeedsOption},
        {"join with an output folder",
         [](ConversionJob& j) {
             // Two places for the result at once. The contradiction is reported under Output, not
             // under Join.
             j.joinOutput = "all.pdf";
             j.outputFolder = "out";
         },
         JobOption::Output, JobProblemKind::Contradiction},
        {"classic join",
         [](ConversionJob& j) {
             j.joinOutput = "all.pdf";
             // Compact is the default, so classic has to be set here for NeedsCompact to come up.
             j.options.profile = OutputProfile::Classic;
         },
         JobOption::Join, JobProblemKind::NeedsCompact},
        {"paper beyond any viewer", [](ConversionJob& j) { j.options.paper = PaperSize{20000, 300}; },
         JobOption::Paper, JobProblemKind::BadValue},
        {"a page list that is none", [](ConversionJob& j) { j.pages = "1-"; }, JobOption::Pages,
         JobProblemKind::BadValue},
        {"a turn of less than a quarter", [](ConversionJob& j) { j.rotate = 45; }, JobOption::Rotate,
         JobProblemKind::BadValue},
        {"a turn backwards", [](ConversionJob& j) { j.rotate = -90; }, JobOption::Rotate, JobProblemKind::BadValue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionJob job;
        c.set(job);
        EXPECT_TRUE(mentions(checkJob(job), c.option, c.kind));
    }
}

TEST(ConversionJob, AMissingOcrLanguageIsAProblemBeforeAnyFile) {
    // Shows the test as skipped, not passed, in a build without OCR.
    if (!ocrAvailable()) GTEST_SKIP() << "built without OCR";
    ConversionJob job;
    job.options.ocr = true;
    // Languages are joined with a plus sign. The problem has to name the one that is missing, zzz,
    // by the package that would bring it.
    job.options.ocrLanguages = "eng+zzz";
    const std::vector<JobProblem> problems = checkJob(job);
    // Exactly one problem, and an ASSERT because problems[0] is read next.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].kind, JobProblemKind::OcrLanguageMissing);
    EXPECT_NE(problems[0].text.find("tesseract-ocr-zzz"), std::string::npos) << problems[0].text;
}

TEST(Paper, NamesSizesAndOrientation) {
    // Points in a millimetre, at 72 points and 25.4 mm to the inch: the 210 mm of A4 become 595.28
    // points.
    constexpr double mm = 72 / 25.4;
    struct Case {
        const char* text;
        // In points, after any orientation is applied: a4-landscape has 297 mm as its width.
        double width, height;
        // AsGiven only where -portrait or -landscape is written out. Ledger is wider than high and
        // still follows the page, so the shape alone does not fix the orientation.
        PaperTurn turn;
    } cases[] = {
        {"A4", 210 * mm, 297 * mm, PaperTurn::FollowPage},
        {"a4-landscape", 297 * mm, 210 * mm, PaperTurn::AsGiven},
        {"A3-portrait", 297 * mm, 420 * mm, PaperTurn::AsGiven},
        {"B5", 176 * mm, 250 * mm, PaperTurn::FollowPage},
        {"c10", 28 * mm, 40 * mm, PaperTurn::FollowPage},
        {"Letter", 612, 792, PaperTurn::FollowPage},
        {"ledger", 1224, 792, PaperTurn::FollowPage},
        {"210x297mm", 210 * mm, 297 * mm, PaperTurn::FollowPage},
        {"8.5inx11in", 612, 792, PaperTurn::FollowPage},
        {"8.5x11in", 612, 792, PaperTurn::FollowPage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto paper = parsePaper(c.text);
        ASSERT_TRUE(paper);
        // A hundredth of a point allows for rounding between units, but not for a wrong size.
        EXPECT_NEAR(paper->width, c.width, 0.01);
        EXPECT_NEAR(paper->height, c.height, 0.01);
        EXPECT_EQ(paper->turn, c.turn);
    }
    // 8.5x11 lacks a unit, whereas 8.5x11in passes above with one unit for both numbers. 0x10mm
    // has no width, and 300x300in would be 21600 points a side, more than the 20000 refused in the
    // job check.
    for (const char* bad : {"A11", "D4", "8.5x11", "0x10mm", "300x300in", "", "x", "A4-sideways"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parsePaper(bad));
    }
    // Every name a list offers reads back as itself.
    for (const std::string& name : paperNames()) {
        SCOPED_TRACE(name);
        const auto paper = parsePaper(name);
        ASSERT_TRUE(paper);
        // Two listed names for one and the same paper would fail here, since paperNameOf can give
        // back only one of them.
        EXPECT_EQ(paperNameOf(*paper), name);
        // Tabloid turned is Ledger: the name may differ, never the paper.
        const PaperSize wide = *parsePaper(name + "-landscape");
        EXPECT_EQ(parsePaper(paperNameOf(wide)), wide);
    }
    // A size with no name must not be given the name of a similar one.
    EXPECT_EQ(paperNameOf(PaperSize{100, 100}), "");
}

// An orientation written with the paper wins over the shape of the image; without one the paper
// turns to suit the image. The images are 2 by 3 and 3 by 2 inches, so both directions are tried.
TEST(Paper, ExplicitOrientationIsHonouredAndPlainPaperFollowsThePage) {
    // A portrait image, 2 x 3 inches.
    const auto portrait = [](const char* paper) { return placeImage(200, 300, 100, 100, 1, parsePaper(paper), false); };
    const Placement landscape = portrait("A3-landscape");
    EXPECT_GT(landscape.mediaWidth, landscape.mediaHeight);
    const Placement plain = portrait("A3");
    EXPECT_LT(plain.mediaWidth, plain.mediaHeight);
    // A landscape image on plain portrait paper turns the paper.
    const Placement turned = placeImage(300, 200, 100, 100, 1, parsePaper("A4"), false);
    EXPECT_GT(turned.mediaWidth, turned.mediaHeight);
    // The same image and paper as before, with only the suffix added: this time the paper must
    // stay upright.
    const Placement kept = placeImage(300, 200, 100, 100, 1, parsePaper("A4-portrait"), false);
    EXPECT_LT(kept.mediaWidth, kept.mediaHeight);
}

// The first input to ask for an output gets it, and later ones that want the same file come back
// with a conflict.
TEST(ItemPlanning, OutputsClaimsAndTheLinesThatNameTheirInput) {
    ts::TempDir dir;
    fs::create_directories(dir / "2023");
    fs::create_directories(dir / "2024");
    // One byte is enough, as nothing in this test converts the files.
    for (const char* name : {"2023/001.tif", "2024/001.tif", "a.tif", "a.tiff"}) ts::writeFile(dir / name, "x");
    ItemPlanner planner;
    const std::string out = (dir / "out").string();
    // Both files named 001.tif want out/001.pdf, the third path repeats the first, and a.tif has
    // an output to itself.
    std::vector<BatchItem> items = planItems({(dir / "2023/001.tif").string(), (dir / "2024/001.tif").string(),
                                              (dir / "2023/001.tif").string(), (dir / "a.tif").string()},
                                             out, planner);
    // Items in conflict stay in the list, so an index here is the index of the input.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].output, (dir / "out/001.pdf").string());
    EXPECT_FALSE(items[0].conflict);
    ASSERT_TRUE(items[1].conflict);
    // A different file that wants the same PDF, not the same input again.
    EXPECT_FALSE(items[1].conflict->listedTwice);
    ASSERT_TRUE(items[2].conflict);
    EXPECT_TRUE(items[2].conflict->listedTwice);
    // Beside its input when no folder is given.
    EXPECT_EQ(planner.plan((dir / "a.tiff").string(), {}).output, (dir / "a.pdf").string());

    // Needs the whole list, so it runs after planning and before any line is formatted: three
    // items share the name 001.pdf, and one has a.pdf.
    markSharedPdfNames(items);
    EXPECT_TRUE(items[0].pdfNameShared);
    EXPECT_FALSE(items[3].pdfNameShared);
    BatchResult failed;
    failed.status = ItemStatus::Error;
    failed.outcome.errorText = "unable to open file.";
    // With a shared name, "001.pdf" alone would not tell which input failed, so the line starts
    // with the input. The a.pdf line below needs no such help.
    EXPECT_EQ(formatBatchLine(items[0], failed, "001.pdf", InputNaming::FileName),
              "001.tif \u2192 001.pdf - Error: unable to open file.");
    EXPECT_EQ(formatBatchLine(items[3], failed, "a.pdf", InputNaming::FileName), "a.pdf - Error: unable to open file.");
}

// Each option a job accepts shows in the PDF; under classic each is refused
// with its kind, never dropped.
TEST(ConversionJob, NoOptionIsDroppedSilently) {
    ts::TempDir dir;
    service_helpers::writeGreyTiff(dir / "in.tif", 300, 200);
    struct Case {
        const char* name;
        std::function<void(ConversionOptions&)> set;
        // Searches the raw bytes of the PDF, so what it looks for must stand there uncompressed.
        // For the paper case that is A4 in points: 210 mm give 595.2756 and 297 mm give 841.8898.
        std::function<bool(const std::string& pdf)> shows;
    } cases[] = {
        {"paper", [](ConversionOptions& o) { o.paper = parsePaper("A4-portrait"); },
         [](const std::string& pdf) { return pdf.find("/MediaBox [0 0 595.2756 841.8898]") != std::string::npos; }},
        {"title", [](ConversionOptions& o) { o.title = "Minutes of the board"; },
         [](const std::string& pdf) { return pdf.find("Minutes of the board") != std::string::npos; }},
        {"pdfa", [](ConversionOptions& o) { o.pdfa = true; },
         [](const std::string& pdf) { return pdf.find("pdfaid:part") != std::string::npos; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionOptions options;
        c.set(options);
        const fs::path pdf = dir / (std::string(c.name) + ".pdf");
        const Outcome compact = service_helpers::convert(dir / "in.tif", pdf, options);
        // An ASSERT, as the PDF is read back next.
        ASSERT_TRUE(compact.success) << compact.errorText << compact.cause;
        EXPECT_TRUE(c.shows(ts::readFile(pdf)));
        // Everything but the profile stays as it was in the run that succeeded.
        options.profile = OutputProfile::Classic;
        // A name of its own, so that the PDF just made cannot be taken for one left by the refused
        // run.
        const fs::path refused = dir / (std::string(c.name) + "-classic.pdf");
        const Outcome classic = service_helpers::convert(dir / "in.tif", refused, options);
        EXPECT_FALSE(classic.success);
        EXPECT_EQ(classic.kind, FailureKind::InvalidOptions);
        EXPECT_NE(classic.cause.find("compact"), std::string::npos) << classic.cause;
        // A refusal must leave no file behind, not even an empty one.
        EXPECT_FALSE(fs::exists(refused));
    }
}
