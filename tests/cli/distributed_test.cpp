// The README's recipe for several hosts, run through a real sshd and GNU
// parallel: every PDF written once, and the hosts' reports join to the list.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <map>
#include <set>
#include <string>

#include "json_reader.h"
#include "support.h"

namespace ts = testing_support;
namespace fs = std::filesystem;
using cli_testing::Json;
using cli_testing::JsonReader;

namespace {

// Exit status by which the script says that it cannot run here; 77 is also the skip status of
// Automake's test driver.
constexpr int kSkipped = 77;
constexpr int kFiles = 40;

}  // namespace

// Compares three views of one batch: the inputs written here, the lines of report.jsonl, and the
// PDFs on disk. A file lost between hosts, converted twice or reported wrongly shows up in at
// least one of them.
TEST(DistributedTest, RecipeSpreadsABatchOverTwoLoginsAndReportsJoin) {
    ts::TempDir inputs;
    ts::TempDir work;
    std::set<std::string> expected;
    for (int i = 0; i < kFiles; ++i) {
        // The files go round three folders (scan4 goes to box1), while the scan number stays
        // unique over the whole batch.
        const fs::path tiff = inputs / ("box" + std::to_string(i % 3)) / ("scan" + std::to_string(i) + ".tif");
        fs::create_directories(tiff.parent_path());
        ts::writeTiff(tiff, {ts::patternPage(64, 32, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4)});
        // Kept as the exact path text, since the report's "input" member is compared with it as a
        // string.
        expected.insert(tiff.string());
    }
    const ts::CommandResult r = ts::runCommand(std::string("bash ") + PAGEVANE_DISTRIBUTED_SCRIPT + " " +
                                               PAGEVANE_CLI + " " + ts::quote(inputs.path()) + " " +
                                               ts::quote(work.path()));
    // Must come before the assertion, which would turn a skip into a failure.
    if (r.status == kSkipped) GTEST_SKIP() << r.output;
    ASSERT_EQ(r.status, 0) << r.output;
    std::cout << r.output;

    std::map<std::string, int> reported;
    std::set<std::string> outputs;
    const std::string report = ts::readFile(work / "report.jsonl");
    for (std::size_t at = 0; at < report.size();) {
        const std::size_t end = report.find('\n', at);
        // Each record has to end in a newline; a cut-off last line fails here.
        ASSERT_NE(end, std::string::npos);
        const Json line = JsonReader::parse(std::string_view(report).substr(at, end - at));
        EXPECT_EQ(line["status"].string, "success") << line["input"].string;
        ++reported[line["input"].string];
        // insert returns false in second when the path was already there, that is when two records
        // name the same PDF.
        EXPECT_TRUE(outputs.insert(line["output"].string).second) << "written twice: " << line["output"].string;
        at = end + 1;
    }
    std::set<std::string> seen;
    for (const auto& [input, count] : reported) {
        EXPECT_EQ(count, 1) << input;
        seen.insert(input);
    }
    // Comparing whole sets catches missing inputs and unknown ones alike; repeats were caught by
    // the counts above.
    EXPECT_EQ(seen, expected) << "the reports join to the whole list";
    for (const std::string& input : expected) {
        const fs::path pdf = fs::path(input).replace_extension(".pdf");
        EXPECT_EQ(ts::qpdfProblems(pdf), "") << pdf;
    }
    EXPECT_NE(r.output.find("hosts: h1 h2"), std::string::npos) << "both logins took a share";
}
