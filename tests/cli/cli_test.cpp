#include <gtest/gtest.h>

#include <tiffio.h>

#include <string>
#include <vector>

#include "support.h"

namespace ts = testing_support;
namespace fs = std::filesystem;

namespace {

class CliTest : public ::testing::Test {
protected:
    // Runs the converter in the test's folder; output split by stream.
    struct Run {
        int status;
        std::string out, err;
    };
    Run run(const std::string& args) {
        const std::string errFile = ts::quote(dir / "stderr.txt");
        const ts::CommandResult r =
            ts::runCommand("(cd " + ts::quote(dir.path()) + " && " + PAGEVANE_CLI + " " + args + " 2>" + errFile + ")");
        Run result{r.status, r.output, ts::readFile(dir / "stderr.txt")};
        fs::remove(dir / "stderr.txt");
        return result;
    }

    void tiff(const fs::path& relative) {
        fs::create_directories((dir / relative.string()).parent_path());
        ts::writeTiff(dir / relative.string(), {ts::patternPage(16, 8, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE)});
    }

    ts::TempDir dir;
};

}  // namespace

TEST_F(CliTest, FoldersAreSearchedDepthFirstInNameOrder) {
    tiff("scans/b.tif");
    tiff("scans/a.TIF");
    tiff("scans/sub/c.tiff");
    tiff("scans/sub/deeper/d.tif");
    tiff("scans/x.tif.bak");
    ts::writeFile(dir / "scans" / "notes.txt", "not a TIFF name");
    const Run r = run("-j 1 scans");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "a.pdf - Success\nb.pdf - Success\nc.pdf - Success\nd.pdf - Success\nx.tif.pdf - Success\n");
    EXPECT_TRUE(fs::exists(dir / "scans" / "sub" / "deeper" / "d.pdf")) << "PDFs go beside their TIFFs";
    EXPECT_FALSE(fs::exists(dir / "scans" / "notes.pdf"));
}

TEST_F(CliTest, OutputFolderCollectsEveryPdf) {
    tiff("in/one.tif");
    tiff("in/sub/two.tif");
    fs::create_directories(dir / "out");
    const Run r = run("-o out in");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "out" / "one.pdf"));
    EXPECT_TRUE(fs::exists(dir / "out" / "two.pdf"));
    EXPECT_EQ(ts::qpdfProblems(dir / "out" / "two.pdf"), "");
}

TEST_F(CliTest, FailuresAreLoggedInOrderWithLibtiffMessagesOnStandardError) {
    std::string args = "-j 2";
    std::string expected;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "f" + std::to_string(10 + i);
        if (i % 4 == 1) {
            ts::writeFile(dir / (name + ".tif"), "garbage");
            expected += name + ".pdf - Error: unable to open file.\n";
        } else {
            tiff(name + ".tif");
            expected += name + ".pdf - Success\n";
        }
        args += " " + name + ".tif";
    }
    const Run r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, expected);
    EXPECT_NE(r.err.find("f11.tif: error: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("f10.tif:"), std::string::npos) << r.err;
}

TEST_F(CliTest, ExitStatusAndUsage) {
    tiff("a.tif");
    struct Case {
        const char* args;
        int status;
        const char* inOut;  // expected on standard output, or null
        const char* inErr;  // expected within standard error, or null
    } cases[] = {
        {"a.tif", 0, "a.pdf - Success\n", nullptr},
        {"missing.tif", 1, "missing.pdf - Error: unable to open file.\n", nullptr},
        {"", 2, "", "no input files"},
        {"--frobnicate a.tif", 2, "", "unknown option: --frobnicate"},
        {"-o", 2, "", "option needs a value"},
        {"-o nowhere a.tif", 2, "", "output folder does not exist: nowhere"},
        {"-j 0 a.tif", 2, "", "not a number of jobs: 0"},
        {"--help", 0, nullptr, nullptr},
        {"--version", 0, "pagevane-convert " PAGEVANE_TEST_VERSION "\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Run r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        if (c.inOut) {
            EXPECT_EQ(r.out, c.inOut);
        }
        if (c.inErr) {
            EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
        }
    }
    EXPECT_NE(run("--help").out.find("Usage: pagevane-convert"), std::string::npos);
}

TEST_F(CliTest, TraceGoesToStandardErrorOnlyWhenAsked) {
    tiff("a.tif");
    const Run quiet = run("a.tif");
    EXPECT_EQ(quiet.err.find("Writing PDF"), std::string::npos);
    const Run traced = run("--trace a.tif");
    EXPECT_EQ(traced.out, "a.pdf - Success\n");
    EXPECT_NE(traced.err.find("Opended Image!\nWriting PDF Header.\n"), std::string::npos) << traced.err;
}
