// Where the command line's PDFs and reports go: through links, to standard
// output, from standard input, within --max-output; each case checks the
// exit status, what stands on disk afterwards and what was printed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>

#include "cli_fixture.h"
#include "support.h"

namespace ts = testing_support;
namespace fs = std::filesystem;
using cli_testing::CliTest;

namespace {

// Each case makes small TIFFs in its own folder, runs the converter there through a shell, and
// compares its exit status and the text of its two streams with the exact lines expected. The
// helpers then judge what is on disk: one counts a PDF's pages, another looks for leftover dot
// files. Across the cases status 0 means success, 1 a file that failed and 2 a usage error. Cases
// that loop over a table reuse one folder, so a later row sees the PDFs that earlier rows left.
class CliOutputTest : public CliTest {
protected:
    // Runs "before | pagevane-convert args" in the test's folder: standard
    // input and output are pipes.
    Run runPiped(const std::string& before, const std::string& args) {
        // The shell opens this path after its cd, while readFile below opens it from the test's
        // own working directory, so it has to name the same file from both places.
        const std::string errFile = ts::quote(dir / "stderr.txt");
        // The pipeline's status is that of its last command, the converter, so a failure of the
        // command before it doesn't show in r.status. The 2> belongs to the converter alone too.
        const ts::CommandResult r = ts::runCommand("(cd " + ts::quote(dir.path()) + " && " + before + " | " +
                                                   PAGEVANE_CLI + " " + args + " 2>" + errFile + ")");
        Run result{r.status, r.output, ts::readFile(dir / "stderr.txt")};
        fs::remove(dir / "stderr.txt");
        return result;
    }

    // Cuts pdfinfo's "Pages:" line down to its number, and gives -1 when there is none. The status
    // is sed's, so a PDF that pdfinfo can't read shows up as empty output, not as a failed status.
    int pages(const fs::path& pdf) {
        const ts::CommandResult r = ts::runCommand("pdfinfo " + ts::quote(pdf) + " | sed -n 's/^Pages: *//p'");
        return r.status == 0 && !r.output.empty() ? std::stoi(r.output) : -1;
    }

    // Looks at the folder's own entries only, not into subfolders, so a case that writes into two
    // folders has to call it for both.
    bool noHiddenFiles(const fs::path& folder) {
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().starts_with(".")) return false;
        return true;
    }
};

}  // namespace

TEST_F(CliOutputTest, LinkedOutputsAreWrittenThroughAndStayLinks) {
    tiff("latest.tif");
    tiff("b.tif", 32, 8);
    const std::string tiffBytes = ts::readFile(dir / "latest.tif");
    fs::create_directories(dir / "archive");
    ts::writeFile(dir / "archive" / "2024.pdf", "%PDF-1.3 an old PDF");
    ts::writeFile(dir / "archive" / "book.pdf", "%PDF-1.3 an old book");
    fs::create_symlink("archive/2024.pdf", dir / "latest.pdf");
    fs::create_symlink("archive/book.pdf", dir / "book.pdf");
    // The link's target does not exist yet, so the run has to create archive/new.pdf through the
    // link.
    fs::create_symlink("archive/new.pdf", dir / "dangling.pdf");
    struct Case {
        const char* args;
        const char* out;
        const char* link;
        const char* target;
        int pages;
    } cases[] = {
        {"latest.tif", "latest.pdf - Success\n", "latest.pdf", "archive/2024.pdf", 1},
        {"--join book.pdf latest.tif b.tif", "book.pdf - Success\n", "book.pdf", "archive/book.pdf", 2},
        {"--join dangling.pdf b.tif", "dangling.pdf - Success\n", "dangling.pdf", "archive/new.pdf", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Run r = run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        // is_symlink looks at the link itself. A new file renamed over the link would leave a
        // regular file here and fail this check.
        EXPECT_TRUE(fs::is_symlink(dir / c.link)) << "the link stays a link";
        // The old contents were only a header and some words, so a clean result from qpdf shows
        // that the target was really replaced.
        EXPECT_EQ(ts::qpdfProblems(dir / c.target), "") << "its target is the new PDF";
        EXPECT_EQ(pages(dir / c.target), c.pages);
    }
    EXPECT_EQ(ts::readFile(dir / "latest.tif"), tiffBytes) << "the input is intact";
    EXPECT_TRUE(noHiddenFiles(dir.path()));
    EXPECT_TRUE(noHiddenFiles(dir / "archive"));
}

TEST_F(CliOutputTest, DashJoinsIntoStandardOutputAndReadsStandardInput) {
    tiff("a.tif", 16, 8);
    tiff("b.tif", 24, 8);
    const std::string aBytes = ts::readFile(dir / "a.tif");

    // The PDF through a pipe; the line moves to standard error.
    Run r = run("--join - a.tif b.tif");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "standard output - Success\n");
    ASSERT_TRUE(r.out.starts_with("%PDF-")) << r.out.substr(0, 80);
    ts::writeFile(dir / "piped.pdf", r.out);
    EXPECT_EQ(ts::qpdfProblems(dir / "piped.pdf"), "");
    EXPECT_EQ(pages(dir / "piped.pdf"), 2);
    EXPECT_FALSE(fs::exists(dir / "-"));

    // A TIFF through a pipe, into a named PDF, then into standard output.
    r = runPiped("cat a.tif", "--join from-stdin.pdf b.tif -");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "from-stdin.pdf - Success\n");
    EXPECT_EQ(pages(dir / "from-stdin.pdf"), 2);
    // The first dash is the output and the second the input, so a single page passes from pipe to
    // pipe.
    r = runPiped("cat a.tif", "--join - -");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "standard output - Success\n");
    ts::writeFile(dir / "both.pdf", r.out);
    EXPECT_EQ(ts::qpdfProblems(dir / "both.pdf"), "");
    EXPECT_EQ(pages(dir / "both.pdf"), 1);

    // Standard input that is no TIFF fails as any such file does.
    r = runPiped("echo not a TIFF", "--join x.pdf -");
    EXPECT_EQ(r.status, 1);
    // The number comes from the first two bytes of the text, "no": 0x6e and 0x6f, read low byte
    // first, make 0x6f6e, which is 28526.
    EXPECT_EQ(r.out, "x.pdf - Error: unable to open file. (Not a TIFF or MDI file, bad magic number 28526 (0x6f6e))\n");
    EXPECT_FALSE(fs::exists(dir / "x.pdf"));
    EXPECT_EQ(ts::readFile(dir / "a.tif"), aBytes);
    EXPECT_TRUE(noHiddenFiles(dir.path()));
}

TEST_F(CliOutputTest, DashAsReportWritesItsLinesToStandardOutput) {
    tiff("a.tif");
    const Run r = run("--report - a.tif");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("{\"input\":\"a.tif\",\"output\":\"a.pdf\",\"status\":\"success\"")) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
    // With the report on standard output, the status line moves to standard error, so the two
    // never mix.
    EXPECT_EQ(r.err, "a.pdf - Success\n");
    EXPECT_FALSE(fs::exists(dir / "-"));
    EXPECT_EQ(ts::qpdfProblems(dir / "a.pdf"), "");
}

TEST_F(CliOutputTest, DashesThatCannotWorkAreUsageErrors) {
    tiff("a.tif");
    // Where a row redirects a.tif, standard input holds a good TIFF, so the refusal can only come
    // from how the dashes are combined.
    struct Case {
        const char* args;
        const char* err;
    } cases[] = {
        {"- < a.tif", "- (standard input) has no name to give its PDF: use --join OUT.pdf, or --join - for "
                      "standard output"},
        {"--join x.pdf - - < a.tif", "standard input can be read only once"},
        {"--files-from - --join x.pdf - < a.tif", "standard input can be read only once"},
        {"--join - --report - a.tif", "--join - and --report - cannot both write to standard output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Run r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "pagevane-convert: " + std::string(c.err) +
                             "\nTry 'pagevane-convert --help' for more information.\n");
    }
    // A usage error has to be found before any conversion starts, so even the valid a.tif beside
    // the dashes leaves no PDF.
    EXPECT_FALSE(fs::exists(dir / "a.pdf"));
    EXPECT_FALSE(fs::exists(dir / "x.pdf"));
}

TEST_F(CliOutputTest, MaxOutputBoundsEachPdf) {
    tiff("a.tif", 256, 256);
    ts::writeFile(dir / "a.pdf", "%PDF-1.3 an earlier PDF");
    // Suffixes count in steps of 1024 and in either case, so 0.5kib is 512 bytes. Zero, a negative
    // number, a suffix without a number and "ib" without its letter are all refused.
    struct Case {
        const char* size;
        int status;
        const char* out;  // or the usage error
    } cases[] = {
        {"1K", 1, "a.pdf - Error: unable to write file. (the PDF would pass its size limit of 1.0 KiB)\n"},
        {"100", 1, "a.pdf - Error: unable to write file. (the PDF would pass its size limit of 100 bytes)\n"},
        {"0.5kib", 1, "a.pdf - Error: unable to write file. (the PDF would pass its size limit of 512 bytes)\n"},
        {"10M", 0, "a.pdf - Success\n"},
        {"1G", 0, "a.pdf - Success\n"},
        {"0", 2, "0"},
        {"12x", 2, "12x"},
        {"K", 2, "K"},
        {"-5", 2, "-5"},
        {"5ib", 2, "5ib"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Read again for each row, because the 10M and 1G rows replace the PDF that the earlier
        // rows must leave untouched.
        const std::string before = ts::readFile(dir / "a.pdf");
        const Run r = run(std::string("--max-output ") + c.size + " a.tif");
        EXPECT_EQ(r.status, c.status);
        // For these rows c.out holds the rejected size, which the message repeats at its end.
        if (c.status == 2) {
            EXPECT_EQ(r.err, std::string("pagevane-convert: not a size (bytes, or a number with K, M or G): ") + c.out +
                                 "\nTry 'pagevane-convert --help' for more information.\n");
            EXPECT_EQ(ts::readFile(dir / "a.pdf"), before);
        } else {
            EXPECT_EQ(r.out, c.out);
            if (c.status == 1) {
                EXPECT_EQ(ts::readFile(dir / "a.pdf"), before) << "the earlier PDF is kept";
            } else {
                EXPECT_EQ(ts::qpdfProblems(dir / "a.pdf"), "");
            }
        }
    }
    EXPECT_TRUE(noHiddenFiles(dir.path()));
}

TEST_F(CliOutputTest, PdfaTitlesWithLineEndsAndControlsStayPdfa) {
    tiff("a.tif");
    // The shell's printf turns the escapes into CR LF, byte 0x01 and the bytes EF BF BE, which are
    // U+FFFE. XML 1.0 allows neither of those last two characters.
    const Run r = run("--pdfa --title \"$(printf 'Minutes\\r\\nday 2\\001\\357\\277\\276')\" --join a.pdf a.tif");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "a.pdf - Success\n");
    const ts::CommandResult check = ts::runCommand("/usr/bin/python3 " + ts::quote(PAGEVANE_PDFA_CHECKER) + " " +
                                                   ts::quote(dir / "a.pdf"));
    EXPECT_EQ(check.status, 0) << check.output;
    // CR LF has become one line feed, and the two forbidden characters at the end leave a single
    // U+FFFD.
    const std::string title = "<rdf:li xml:lang=\"x-default\">Minutes\nday 2\xEF\xBF\xBD</rdf:li>";
    EXPECT_NE(ts::readFile(dir / "a.pdf").find("<dc:title><rdf:Alt>" + title), std::string::npos);
    EXPECT_EQ(ts::qpdfProblems(dir / "a.pdf"), "");
}

TEST_F(CliOutputTest, NamesInCausesAreEscapedOnceAndStayOnTheirLine) {
    tiff("x\ny.tif");
    tiff("x\ny.tiff");
    // Both inputs map to the same PDF name. One job at a time fixes the order, so the .tif takes
    // the name and the .tiff is the one refused.
    const Run r = run("-j 1 'x\ny.tif' 'x\ny.tiff'");
    EXPECT_EQ(r.status, 1);
    // The name in the cause is escaped once, as in the line's own name.
    EXPECT_EQ(r.out, "x\\ny.pdf - Success\nx\\ny.pdf - Error: output file already taken in this run. (by x\\ny.tif)\n");
    // Only the printed name is escaped: the file on disk has a real line feed in its name, and the
    // refused second input has not damaged it.
    EXPECT_EQ(ts::qpdfProblems(dir / "x\ny.pdf"), "");
}
