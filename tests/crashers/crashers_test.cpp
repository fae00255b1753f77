// Files that once crashed, hung or exhausted the converter must now fail
// cleanly with their text (or convert), in both profiles.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "hostile_tiffs.h"
#include "pagevane/convert.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using pagevane::OutputProfile;
using testing_support::TempDir;

// Holds both the files to convert and expected.tsv, the table that says what each must give.
const fs::path kCrashersDir = PAGEVANE_CRASHERS_DIR;

// Shared by the tests that need only a profile. Salvage, cancel and the message callback keep
// their defaults, so tests that need one of those fill in their own request. The creation time is
// fixed at 0, so it does not vary from run to run.
pagevane::Outcome convert(const fs::path& input, const fs::path& output, OutputProfile profile) {
    pagevane::ConversionRequest request;
    request.input = input;
    request.output = output;
    request.options.profile = profile;
    request.options.creationTime = 0;
    return pagevane::convertFile(request);
}

// The two words do double duty: they are matched against the profile column of expected.tsv and
// end up in the generated test names, so they must stay plain letters and agree with the table.
const char* profileName(OutputProfile profile) { return profile == OutputProfile::Classic ? "classic" : "compact"; }

struct ExpectedRow {
    std::string file;
    std::string profile;   // classic, compact or both
    std::string expected;  // "ok" or the start of the error text
    std::string cause;     // the start of the cause; empty: not checked
};

// Splits each line on tabs in the order file, profile, expected, cause. A row with fewer columns
// leaves the later fields empty. If the table cannot be opened the list is empty, and
// EveryFileInTheFolderHasARow then fails for each .tif or .bin file.
std::vector<ExpectedRow> expectedRows() {
    std::ifstream in(kCrashersDir / "expected.tsv");
    std::vector<ExpectedRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        // The empty test has to come first, since line[0] is read right after it.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        ExpectedRow row;
        std::getline(fields, row.file, '\t');
        std::getline(fields, row.profile, '\t');
        std::getline(fields, row.expected, '\t');
        // Read to the end of the line and not to the next tab, so a cause may itself contain tabs.
        std::getline(fields, row.cause);
        rows.push_back(row);
    }
    return rows;
}

// Looks from the folder to the table only. A row that names no existing file is not noticed here;
// it goes on to the conversion in the next test. The extensions are compared exactly, in lower
// case.
TEST(Crashers, EveryFileInTheFolderHasARow) {
    std::set<std::string> listed;
    for (const ExpectedRow& row : expectedRows()) listed.insert(row.file);
    for (const auto& entry : fs::directory_iterator(kCrashersDir)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".tif" || ext == ".bin") {
            EXPECT_TRUE(listed.count(entry.path().filename().string()))
                << entry.path().filename() << " has no row in expected.tsv";
        }
    }
}

TEST(Crashers, EachFindingGivesItsText) {
    TempDir dir;
    for (const ExpectedRow& row : expectedRows()) {
        for (const OutputProfile profile : {OutputProfile::Classic, OutputProfile::Compact}) {
            // A row marked classic runs once, with Classic; a row marked both passes this test for
            // each profile and runs twice.
            if (row.profile != "both" && row.profile != profileName(profile)) continue;
            SCOPED_TRACE(row.file + " (" + profileName(profile) + ")");
            // The rows share one directory and one output name, so a PDF from an earlier row may
            // still lie there. That is why a failed row is not checked for a leftover file, as
            // HostileShape does with its own directory.
            const auto outcome = convert(kCrashersDir / row.file, dir / "out.pdf", profile);
            if (row.expected == "ok") {
                EXPECT_TRUE(outcome.success) << outcome.errorText << " (" << outcome.cause << ")";
                EXPECT_TRUE(testing_support::qpdfProblems(dir / "out.pdf").empty());
            } else {
                EXPECT_FALSE(outcome.success);
                // Compares only as many characters as the table gives. A shorter actual text is
                // taken whole by substr and fails the comparison without throwing.
                EXPECT_EQ(outcome.errorText.substr(0, row.expected.size()), row.expected)
                    << "cause: " << outcome.cause;
                // An empty cause in the table compares two empty strings, which is how the column
                // is left unchecked.
                EXPECT_EQ(outcome.cause.substr(0, row.cause.size()), row.cause);
            }
        }
    }
}

// The parameter is a position in hostileTiffs() and a profile. The test body and the name
// generator each look the file up again, so the list must come out in the same order on each call.
class HostileShape : public testing::TestWithParam<std::tuple<std::size_t, OutputProfile>> {};

TEST_P(HostileShape, FailsOverTheBudgetWithTheSizeItNeeds) {
    const auto [index, profile] = GetParam();
    const crashers::HostileTiff file = crashers::hostileTiffs().at(index);
    SCOPED_TRACE(file.name);
    TempDir dir;
    testing_support::writeFile(dir / file.name, file.bytes);
    const auto outcome = convert(dir / file.name, dir / "out.pdf", profile);
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.errorText, " in function tiff_writePDFXObject");
    // With a start position of 0, rfind can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(outcome.cause.rfind("page needs ", 0), 0u) << outcome.cause;
    const std::string limit = ", limit 256 MiB";
    // The size is compared first because the subtraction is unsigned: a cause shorter than the 15
    // characters of limit would wrap round to a huge position.
    EXPECT_TRUE(outcome.cause.size() > limit.size() &&
                outcome.cause.compare(outcome.cause.size() - limit.size(), limit.size(), limit) == 0)
        << outcome.cause;
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));
}

// The range follows the size of the list, so a new file there gets its two tests without a change
// here. Four files and two profiles make eight.
INSTANTIATE_TEST_SUITE_P(Shapes, HostileShape,
                         testing::Combine(testing::Range<std::size_t>(0, crashers::hostileTiffs().size()),
                                          testing::Values(OutputProfile::Classic, OutputProfile::Compact)),
                         [](const auto& param) {
                             // GoogleTest takes only letters, digits and underscores in a name, so
                             // the extension is cut at the dot: samples_65535.tif becomes
                             // samples_65535_classic.
                             std::string name = crashers::hostileTiffs().at(std::get<0>(param.param)).name;
                             name = name.substr(0, name.find('.'));
                             return name + "_" + profileName(std::get<1>(param.param));
                         });

// A directory chain libtiff cannot follow past page 1: the file fails with
// the page and libtiff's reason, or with salvage gives page 1 and says so;
// both profiles alike.
TEST(Crashers, ABrokenChainFailsUnlessSalvaged) {
    for (const crashers::DamagedChain& file : crashers::damagedChains()) {
        for (const OutputProfile profile : {OutputProfile::Classic, OutputProfile::Compact}) {
            SCOPED_TRACE(file.name + " (" + profileName(profile) + ")");
            // A new directory for each run, so the check that no PDF exists cannot see the output
            // of an earlier one.
            TempDir dir;
            testing_support::writeFile(dir / file.name, file.bytes);
            const auto failed = convert(dir / file.name, dir / "out.pdf", profile);
            EXPECT_FALSE(failed.success);
            EXPECT_EQ(failed.errorText, " in TiffToPdf");
            const std::string start = "page 2 cannot be read: ";
            EXPECT_EQ(failed.cause.substr(0, start.size()), start);
            // The reason is libtiff's own wording, so only its presence is checked: more than ten
            // characters must follow the prefix.
            EXPECT_GT(failed.cause.size(), start.size() + 10) << failed.cause;
            EXPECT_FALSE(fs::exists(dir / "out.pdf"));

            // The same damaged file again, now with salvage. The failed run left no out.pdf, so
            // the one checked below comes from this run.
            pagevane::ConversionRequest request;
            request.input = dir / file.name;
            request.output = dir / "out.pdf";
            request.options.profile = profile;
            request.options.salvage = true;
            const auto salvaged = pagevane::convertFile(request);
            ASSERT_TRUE(salvaged.success) << salvaged.errorText << " (" << salvaged.cause << ")";
            EXPECT_EQ(salvaged.pages, 1u);
            // Directories count from 0 and pages from 1: directory 1 is the page 2 of the failure
            // above. The plus stands because the chain beyond it cannot be counted.
            EXPECT_EQ(salvaged.warning, "1 of 2+ pages; directory 1 unreadable");
            EXPECT_EQ(pagevane::formatLogLine(salvaged), "out.pdf - Success (1 of 2+ pages; directory 1 unreadable)");
            EXPECT_EQ(testing_support::qpdfProblems(dir / "out.pdf"), "");
        }
    }
}

// libtiff reads no more than 2^20 directories, the page limit: the page
// after them makes the file fail rather than end there.
TEST(Crashers, OnePageOverTheLimitFailsTheFile) {
    TempDir dir;
    // That is 1048577 directories of at least 102 bytes each, so the file is over 100 MB.
    testing_support::writeFile(dir / "pages.tif", crashers::manyPagesTiff((1u << 20) + 1));
    const auto outcome = convert(dir / "pages.tif", dir / "out.pdf", OutputProfile::Classic);
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.cause, "too many pages: more than 1048576");
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));
}

// A stop asked for while the pages are planned ends the planning: libtiff
// warns about every directory it reads, and no more directories are read
// once the flag is set.
TEST(Crashers, CancellingWhilePlanningStopsThePlanning) {
    TempDir dir;
    // Passing false leaves StripByteCounts out of each directory, and that gap is what libtiff
    // warns about.
    testing_support::writeFile(dir / "pages.tif", crashers::manyPagesTiff(100000, false));
    for (const OutputProfile profile : {OutputProfile::Classic, OutputProfile::Compact}) {
        SCOPED_TRACE(profileName(profile));
        // The request keeps a pointer to this flag and the callback refers to it, so it must
        // outlive the conversion.
        std::atomic<bool> cancel{false};
        int seen = 0;
        pagevane::ConversionRequest request;
        request.input = dir / "pages.tif";
        request.output = dir / "out.pdf";
        request.options.profile = profile;
        request.options.cancel = &cancel;
        request.options.onTiffMessage = [&](const pagevane::TiffMessage&) {
            if (++seen == 3) cancel = true;  // the third directory's warning
        };
        const auto outcome = pagevane::convertFile(request);
        EXPECT_FALSE(outcome.success);
        EXPECT_TRUE(outcome.cancelled);
        // One message more than the three is allowed for, as a directory may already be under way
        // when the flag is set.
        EXPECT_LE(seen, 4);
        EXPECT_FALSE(fs::exists(dir / "out.pdf"));
    }
}

// A fax that makes libtiff say the same thing on every row: the first 100
// of that kind are kept and one more line counts the rest.
TEST(Crashers, AFloodOfMessagesIsKeptToAHundredOfAKind) {
    TempDir dir;
    testing_support::writeFile(dir / "flood.tif", crashers::messageFloodTiff(1200));
    for (const OutputProfile profile : {OutputProfile::Classic, OutputProfile::Compact}) {
        SCOPED_TRACE(profileName(profile));
        const auto outcome = convert(dir / "flood.tif", dir / "out.pdf", profile);
        std::map<std::string, int> perModule;
        std::vector<std::string> summaries;
        for (const auto& m : outcome.messages) {
            if (m.text.rfind("... and ", 0) == 0)
                summaries.push_back(m.text);
            else
                ++perModule[m.module];
        }
        for (const auto& [module, count] : perModule) EXPECT_LE(count, 100) << module;
        // An assertion that stops the test, since front() on an empty list is undefined.
        ASSERT_FALSE(summaries.empty());
        // 1200 rows less the 100 messages kept leaves 1,100.
        EXPECT_EQ(summaries.front(), "... and 1,100 more warnings of this kind");
    }
}

// Under the page limit every page must arrive: none silently dropped.
TEST(Crashers, HundredThousandPagesAllConvert) {
    TempDir dir;
    testing_support::writeFile(dir / "pages.tif", crashers::manyPagesTiff(100000));
    const auto outcome = convert(dir / "pages.tif", dir / "out.pdf", OutputProfile::Classic);
    ASSERT_TRUE(outcome.success) << outcome.errorText << " (" << outcome.cause << ")";
    EXPECT_EQ(outcome.pages, 100000u);
    // The converter's own count was checked above; pdfinfo counts the pages in the written file
    // independently.
    const auto info = testing_support::runCommand("pdfinfo " + testing_support::quote(dir / "out.pdf"));
    std::istringstream lines(info.output);
    std::string field;
    std::uint64_t pdfPages = 0;
    // Reads word by word until the label, then takes the next word as the number. If pdfinfo gives
    // no such label, the count stays 0 and the check fails with its output.
    while (lines >> field)
        if (field == "Pages:") lines >> pdfPages;
    EXPECT_EQ(pdfPages, 100000u) << info.output;
}

}  // namespace
