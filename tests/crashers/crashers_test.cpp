// Files that once crashed, hung or exhausted the converter must now fail
// cleanly with their text (or convert), in both profiles.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "hostile_tiffs.h"
#include "pagevane/convert.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using pagevane::OutputProfile;
using testing_support::TempDir;

const fs::path kCrashersDir = PAGEVANE_CRASHERS_DIR;

pagevane::Outcome convert(const fs::path& input, const fs::path& output, OutputProfile profile) {
    pagevane::ConversionRequest request;
    request.input = input;
    request.output = output;
    request.options.profile = profile;
    request.options.creationTime = 0;
    return pagevane::convertFile(request);
}

const char* profileName(OutputProfile profile) { return profile == OutputProfile::Classic ? "classic" : "compact"; }

struct ExpectedRow {
    std::string file;
    std::string profile;   // classic, compact or both
    std::string expected;  // "ok" or the start of the error text
    std::string cause;     // the start of the cause; empty: not checked
};

std::vector<ExpectedRow> expectedRows() {
    std::ifstream in(kCrashersDir / "expected.tsv");
    std::vector<ExpectedRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        ExpectedRow row;
        std::getline(fields, row.file, '\t');
        std::getline(fields, row.profile, '\t');
        std::getline(fields, row.expected, '\t');
        std::getline(fields, row.cause);
        rows.push_back(row);
    }
    return rows;
}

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
            if (row.profile != "both" && row.profile != profileName(profile)) continue;
            SCOPED_TRACE(row.file + " (" + profileName(profile) + ")");
            const auto outcome = convert(kCrashersDir / row.file, dir / "out.pdf", profile);
            if (row.expected == "ok") {
                EXPECT_TRUE(outcome.success) << outcome.errorText << " (" << outcome.cause << ")";
                EXPECT_TRUE(testing_support::qpdfProblems(dir / "out.pdf").empty());
            } else {
                EXPECT_FALSE(outcome.success);
                EXPECT_EQ(outcome.errorText.substr(0, row.expected.size()), row.expected)
                    << "cause: " << outcome.cause;
                EXPECT_EQ(outcome.cause.substr(0, row.cause.size()), row.cause);
            }
        }
    }
}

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
    EXPECT_EQ(outcome.cause.rfind("page needs ", 0), 0u) << outcome.cause;
    const std::string limit = ", limit 256 MiB";
    EXPECT_TRUE(outcome.cause.size() > limit.size() &&
                outcome.cause.compare(outcome.cause.size() - limit.size(), limit.size(), limit) == 0)
        << outcome.cause;
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));
}

INSTANTIATE_TEST_SUITE_P(Shapes, HostileShape,
                         testing::Combine(testing::Range<std::size_t>(0, crashers::hostileTiffs().size()),
                                          testing::Values(OutputProfile::Classic, OutputProfile::Compact)),
                         [](const auto& param) {
                             std::string name = crashers::hostileTiffs().at(std::get<0>(param.param)).name;
                             name = name.substr(0, name.find('.'));
                             return name + "_" + profileName(std::get<1>(param.param));
                         });

// Under the page limit every page must arrive: none silently dropped.
TEST(Crashers, HundredThousandPagesAllConvert) {
    TempDir dir;
    testing_support::writeFile(dir / "pages.tif", crashers::manyPagesTiff(100000));
    const auto outcome = convert(dir / "pages.tif", dir / "out.pdf", OutputProfile::Classic);
    ASSERT_TRUE(outcome.success) << outcome.errorText << " (" << outcome.cause << ")";
    EXPECT_EQ(outcome.pages, 100000u);
    const auto info = testing_support::runCommand("pdfinfo " + testing_support::quote(dir / "out.pdf"));
    std::istringstream lines(info.output);
    std::string field;
    std::uint64_t pdfPages = 0;
    while (lines >> field)
        if (field == "Pages:") lines >> pdfPages;
    EXPECT_EQ(pdfPages, 100000u) << info.output;
}

}  // namespace
