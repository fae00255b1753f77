/*
 * Each test builds a small tree of TIFFs in the fixture's folder, runs the command-line converter
 * on it, and checks exit status, output text and the PDFs left on disk. Most runs go through
 * run(), which keeps standard output and standard error apart; tests that depend on how the two
 * interleave, or on a broken output stream, use a merged or hand-built command. Status lines are
 * mostly compared whole, so a change in wording, order or path spelling fails here. In tests with
 * a table of cases, the rows share one folder and run in order, so a row may meet files that an
 * earlier one left.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <tiffio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli_fixture.h"
#include "support.h"

namespace ts = testing_support;
namespace fs = std::filesystem;
using cli_testing::CliTest;

namespace {

// Width of the first image of a PDF, as poppler decodes it.
std::uint32_t imageWidth(const fs::path& pdf, const fs::path& work) {
    const std::vector<ts::Raster> images = ts::popplerImages(pdf, work);
    // No image gives 0, which matches no width the tests write, so a PDF without images fails the
    // caller's comparison instead of reading front() of an empty vector.
    return images.empty() ? 0 : images.front().width;
}

}  // namespace

// Files are created out of order (b before a) so that the expected a, b, sub/c, sub/deeper/d can
// only come from sorting. Both .tif and .tiff count, in either case, as a.TIF shows.
TEST_F(CliTest, FoldersAreSearchedDepthFirstInNameOrder) {
    tiff("scans/b.tif");
    tiff("scans/a.TIF");
    tiff("scans/sub/c.tiff");
    tiff("scans/sub/deeper/d.tif");
    tiff("scans/x.tif.bak");
    ts::writeFile(dir / "scans" / "notes.txt", "not a TIFF name");
    const Run r = run("-j 1 scans");
    EXPECT_EQ(r.status, 0) << r.err;
    // PDFs in several folders: each line names its PDF's path as typed.
    EXPECT_EQ(r.out,
              "scans/a.pdf - Success\nscans/b.pdf - Success\nscans/sub/c.pdf - Success\n"
              "scans/sub/deeper/d.pdf - Success\n");
    EXPECT_TRUE(fs::exists(dir / "scans" / "sub" / "deeper" / "d.pdf")) << "PDFs go beside their TIFFs";
    // Only the name keeps notes.txt out: a file taken in spite of its name would at least have
    // added a failure line above.
    EXPECT_FALSE(fs::exists(dir / "scans" / "notes.pdf"));
    EXPECT_FALSE(fs::exists(dir / "scans" / "x.tif.pdf")) << "a backup is not a scan";
}

TEST_F(CliTest, OutputFolderCollectsEveryPdf) {
    tiff("in/one.tif");
    tiff("in/sub/two.tif");
    // The folder is made beforehand here; creation of a missing one is covered by the "-o made"
    // case of ExitStatusAndUsage.
    fs::create_directories(dir / "out");
    const Run r = run("-o out in");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "one.pdf - Success\ntwo.pdf - Success\n") << "one output folder: names are enough";
    EXPECT_TRUE(fs::exists(dir / "out" / "one.pdf"));
    EXPECT_TRUE(fs::exists(dir / "out" / "two.pdf"));
    EXPECT_EQ(ts::qpdfProblems(dir / "out" / "two.pdf"), "");
}

// Twelve inputs on two jobs, of which f11, f15 and f19 are garbage. Lines must come out in
// argument order, whichever job finishes first.
TEST_F(CliTest, FailuresAreLoggedInOrderWithLibtiffMessagesOnStandardError) {
    std::string args = "-j 2";
    std::vector<std::string> expected;
    for (int i = 0; i < 12; ++i) {
        // Starting at 10 keeps every number at two digits (f10 to f21), so no name is a prefix of
        // another and the searches below cannot hit the wrong file.
        const std::string name = "f" + std::to_string(10 + i);
        if (i % 4 == 1) {
            ts::writeFile(dir / (name + ".tif"), "garbage");
            // The cause is libtiff's text without its module: the line names the file.
            expected.push_back(name + ".pdf - Error: unable to open file. (Cannot read TIFF header)\n");
        } else {
            tiff(name + ".tif");
            expected.push_back(name + ".pdf - Success\n");
        }
        args += " " + name + ".tif";
    }
    const Run r = run(args);
    // One failed file is enough for status 1, although nine of the twelve succeed.
    EXPECT_EQ(r.status, 1);
    // Offset in r.out of the line to be compared next; each round moves it just past the following
    // newline.
    std::size_t at = 0;
    for (const std::string& line : expected) {
        SCOPED_TRACE(line);
        EXPECT_EQ(r.out.compare(at, line.size(), line), 0) << r.out;
        // With no newline left, find gives npos and adding 1 wraps to 0, so the later checks fail
        // as mismatches rather than throw.
        at = r.out.find('\n', at) + 1;
    }
    // Every expected line has matched by now; ending exactly at the end of the output proves that
    // no extra line follows.
    EXPECT_EQ(at, r.out.size());
    // libtiff's line names its module (here the file) once, not the path again.
    EXPECT_NE(r.err.find("error: f11.tif: "), std::string::npos) << r.err;
    // This order of words would mean that the path had been put in front of a message that already
    // carries it.
    EXPECT_EQ(r.err.find("f11.tif: error: "), std::string::npos) << r.err;
    // f10 converts without trouble, so nothing on standard error may mention it.
    EXPECT_EQ(r.err.find("f10.tif"), std::string::npos) << r.err;
}

// Both streams are captured as one text here, because the order between a libtiff message and the
// status lines cannot be seen when they are kept apart.
TEST_F(CliTest, LibtiffLinesComeJustBeforeTheirFilesLine) {
    tiff("a.tif");
    ts::writeFile(dir / "b.tif", "garbage");
    tiff("c.tif");
    const ts::CommandResult r = runMerged("-j 3 a.tif b.tif c.tif");
    EXPECT_EQ(r.status, 1);
    const std::string bError = "error: b.tif: ";
    const std::size_t message = r.output.find(bError);
    ASSERT_NE(message, std::string::npos) << r.output;
    // Everything before the message must be a's line alone: b's message may neither overtake a nor
    // be held back until after c.
    EXPECT_EQ(r.output.substr(0, message), "a.pdf - Success\n");
    // Step to the start of the line after libtiff's message, where b's own status line must begin.
    const std::size_t line = r.output.find('\n', message) + 1;
    // 37 is the length of the expected text up to and including the opening bracket; the cause
    // inside the brackets is left open.
    EXPECT_EQ(r.output.compare(line, 37, "b.pdf - Error: unable to open file. ("), 0) << r.output;
    EXPECT_TRUE(r.output.ends_with(")\nc.pdf - Success\n")) << r.output;
}

// Status 0 is full success, 1 means that an input failed or a folder held no TIFF, and 2 means
// that the command line was refused before any conversion, hence the empty standard output in
// those rows.
TEST_F(CliTest, ExitStatusAndUsage) {
    tiff("a.tif");
    ts::writeFile(dir / "file.txt", "not a folder");
    // A nested folder and a file of another type make sure that "empty" means no TIFF at any
    // depth, not a folder without entries.
    fs::create_directories(dir / "empty" / "sub");
    ts::writeFile(dir / "empty" / "notes.txt", "no TIFF here");
    struct Case {
        const char* args;
        int status;
        const char* inOut;  // expected on standard output, or null
        const char* inErr;  // expected within standard error, or null
    } cases[] = {
        {"a.tif", 0, "a.pdf - Success\n", nullptr},
        {"missing.tif", 1,
         "missing.tif \u2192 missing.pdf - Error: unable to open file. (input not readable: No such file or "
         "directory)\n",
         nullptr},
        {"", 2, "", "no input files"},
        {"--frobnicate a.tif", 2, "", "unknown option: --frobnicate"},
        {"-o", 2, "", "option needs a value"},
        {"-o nowhere/deeper a.tif", 2, "", "cannot make the output folder nowhere/deeper: No such file or directory"},
        {"-o made a.tif", 0, "a.pdf - Success\n", nullptr},
        {"-o file.txt a.tif", 2, "", "output is a file, not a folder: file.txt"},
        {"-j 0 a.tif", 2, "", "not a number of jobs: 0"},
        {"--trace=yes a.tif", 2, "", "unknown option: --trace=yes"},
        {"empty", 1, "", "no TIFF files found in empty\n"},
        {"empty a.tif", 1, "a.pdf - Success\n", "no TIFF files found in empty\n"},
        {"--help", 0, nullptr, nullptr},
        {"--version", 0, "pagevane-convert " PAGEVANE_TEST_VERSION "\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Run r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        // Null skips the check, while an empty string is a real expectation: nothing at all on
        // standard output. The comparison is of the whole text, unlike the one for standard error.
        if (c.inOut) {
            EXPECT_EQ(r.out, c.inOut);
        }
        if (c.inErr) {
            EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
        }
    }
    EXPECT_NE(run("--help").out.find("Usage: pagevane-convert"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "made" / "a.pdf")) << "-o makes a missing folder whose parent exists";
    // The refused "-o nowhere/deeper" must leave nothing behind, not even the upper of the two
    // missing folders.
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST_F(CliTest, TraceGoesToStandardErrorOnlyWhenAsked) {
    tiff("a.tif");
    // Without the option the same conversion must not show the trace text that the loop below
    // looks for.
    const Run quiet = run("a.tif");
    EXPECT_EQ(quiet.err.find("Writing PDF"), std::string::npos);
    // std::string rather than const char*, so that the options can be joined to it with + below.
    // Both profiles must give the same trace lines.
    for (const std::string profile : {"--classic", "--compact"}) {
        SCOPED_TRACE(profile);
        const Run traced = run(profile + " --trace a.tif");
        // Tracing must leave standard output as it is, so that a script reading the status lines
        // sees no difference.
        EXPECT_EQ(traced.out, "a.pdf - Success\n");
        // Each line led by its file, and by its page while a page is written.
        EXPECT_NE(traced.err.find("a.tif: Opended Image!\na.tif: Writing PDF Header.\n"), std::string::npos)
            << traced.err;
        EXPECT_NE(traced.err.find("a.tif: page 1: Writing PDF XObject object.\n"), std::string::npos) << traced.err;
        EXPECT_NE(traced.err.find("a.tif: Writing PDF Xref object.\n"), std::string::npos) << traced.err;
    }
}

TEST_F(CliTest, AnOutputIsWrittenOnceAndTheLaterInputFails) {
    // Widths tell the PDFs apart: the first input's PDF must survive.
    tiff("same/a.tif", 16);
    // Two extensions, one PDF name: a.tif and a.tiff both lead to same/a.pdf. In name order a.tif
    // comes first and takes it.
    tiff("same/a.tiff", 24);
    tiff("2023/001.tif", 32);
    tiff("2024/001.tif", 40);
    fs::create_directories(dir / "out");
    // A PDF that was there before the run does not count as taken: it is overwritten, and only a
    // second claim within the same run is refused.
    ts::writeFile(dir / "out" / "001.pdf", "%PDF-1.3 an old PDF from an earlier run");
    struct Case {
        const char* args;
        const char* out;
        fs::path pdf;
        std::uint32_t width;
        // Most rows end in a refused input, so 1 is the default; only the row with one file listed
        // twice sets 0.
        int status = 1;
    } cases[] = {
        {"-j 4 same",
         "a.pdf - Success\nsame/a.tiff \u2192 a.pdf - Error: output file already taken in this run. (by same/a.tif)\n",
         "same/a.pdf", 16},
        {"-j 4 -o out 2023/001.tif 2024/001.tif",
         "001.pdf - Success\n2024/001.tif \u2192 001.pdf - Error: output file already taken in this run. (by "
         "2023/001.tif)\n",
         "out/001.pdf", 32},
        {"-j 4 -o ./out/ 2024/001.tif 2023/../2023/001.tif",
         "001.pdf - Success\n2023/../2023/001.tif \u2192 001.pdf - Error: output file already taken in this run. (by "
         "2024/001.tif)\n",
         "out/001.pdf", 40},
        // One file in two spellings: converted once, and not a failure.
        {"-j 2 2023/001.tif ./2023/001.tif",
         "001.pdf - Success\n./2023/001.tif \u2192 001.pdf - Skipped: listed twice (first as 2023/001.tif)\n",
         "2023/001.pdf", 32, 0},
    };
    // The third row writes out/001.pdf again after the second left it 32 wide, and expects 40.
    // That shows the record of taken outputs lasts for one run only, and that the first input
    // listed wins, not the first by name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Run r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(ts::qpdfProblems(dir / c.pdf.string()), "") << "a PDF from before the run is replaced";
        // The width tells whose pages are in the PDF: 24 instead of 16 in the first row would mean
        // that the later input had overwritten the earlier one.
        EXPECT_EQ(imageWidth(dir / c.pdf.string(), dir.path()), c.width);
    }
}

// The special files carry a .tif name, so only a check of the file type can keep them out.
TEST_F(CliTest, FolderScanTakesNeitherPdfsNorSpecialFiles) {
    tiff("scans/scan.tif.bak");
    tiff("scans/page.tif");
    // Opening a FIFO for reading normally blocks until a writer comes, so a scan that took this
    // one could hang instead of failing.
    ASSERT_EQ(mkfifo((dir / "scans/pipe.tif").c_str(), 0600), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    // Zeroed first, because string::copy below adds no terminator: the byte after the path must
    // already be 0.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (dir / "scans/socket.tif").string();
    // sun_path is a short fixed array. Strictly less leaves room for the final 0, and a temporary
    // folder with too long a path stops the test here rather than overrunning the array.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    // Binding is what creates the socket's entry in the folder.
    ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const Run first = run("scans");
    // Closing does not remove that entry, so the second run meets it as well.
    close(sock);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "page.pdf - Success\n");
    // The second run must not take page.pdf, its own output, as input.
    const Run second = run("scans");
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, first.out);
    EXPECT_FALSE(fs::exists(dir / "scans" / "scan.tif.pdf")) << "a backup is not a scan";
    EXPECT_FALSE(fs::exists(dir / "scans" / "page.pdf.pdf"));
}

// A raw newline in a name would split one status line into two. Newline and tab get their short
// escapes, other control characters such as BEL the form \x07.
TEST_F(CliTest, ControlCharactersInNamesAreEscapedSoOneFileIsOneLine) {
    tiff("in/new\nline.tif");
    tiff("in/tab\there.tif");
    tiff("in/bell\a.tif");
    const Run r = run("in");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "bell\\x07.pdf - Success\nnew\\nline.pdf - Success\ntab\\there.pdf - Success\n");
    // Only the report is escaped; the PDF's name on disk keeps the real newline.
    EXPECT_TRUE(fs::exists(dir / "in" / "new\nline.pdf"));
}

// Every write to /dev/full fails with "No space left on device". Output is often buffered and the
// error then shows only at the flush, so even the short --help and --version texts must be checked
// before exit.
TEST_F(CliTest, WriteErrorOnStandardOutputFailsTheRun) {
    tiff("a.tif");
    for (const char* args : {"a.tif", "--help", "--version"}) {
        SCOPED_TRACE(args);
        const ts::CommandResult r =
            ts::runCommand("(cd " + ts::quote(dir.path()) + " && " + PAGEVANE_CLI + " " + args + " >/dev/full)");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.output.find("error writing standard output: No space left on device"), std::string::npos)
            << r.output;
    }
}

// Every row fails, so the loop expects status 1 throughout and the table holds only the text. The
// bracketed causes tell apart a missing input, a folder without write permission, a file in a
// folder's place and a missing folder.
TEST_F(CliTest, ErrorLinesCarryTheirCause) {
    tiff("in/a.tif");
    fs::create_directories(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    // Root may write in spite of the mode bits, which would turn the "locked" row into a success;
    // the loop leaves that row out when access says that writing is allowed.
    const bool permissionsBind = access((dir / "locked").c_str(), W_OK) != 0;  // not as root
    ts::writeFile(dir / "in" / "short.tif", std::string("II*\0\x08\0\0\0", 8));
    struct Case {
        const char* args;
        const char* out;
    } cases[] = {
        {"missing.tif",
         "missing.tif \u2192 missing.pdf - Error: unable to open file. (input not readable: No such file or "
         "directory)\n"},
        {"-o locked in/a.tif", "a.pdf - Error: unable to open file. (output folder not writable: Permission denied)\n"},
        {"--compact --join file.txt/all.pdf in/a.tif",
         "file.txt/all.pdf - Error: unable to open file. (output folder is a file)\n"},
        {"--compact --join nodir/all.pdf in/a.tif",
         "nodir/all.pdf - Error: unable to open file. (output folder does not exist)\n"},
    };
    // Must exist before the loop runs: without it the "file.txt/all.pdf" row would meet a missing
    // folder rather than a file.
    ts::writeFile(dir / "file.txt", "a file, not a folder");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        if (std::string(c.args).find("locked") != std::string::npos && !permissionsBind) continue;
        const Run r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
    }
    // Give the owner full rights again, so that no restricted folder outlasts the test.
    fs::permissions(dir / "locked", fs::perms::owner_all);
}
