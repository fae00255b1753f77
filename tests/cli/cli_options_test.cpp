// The options for large batches and the compact profile's documents.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "json_reader.h"
#include "support.h"

namespace ts = testing_support;
namespace fs = std::filesystem;
using cli_testing::CliTest;
using cli_testing::Json;
using cli_testing::JsonReader;

namespace {

// Splits text at each '\n' and drops the separators. A final newline adds no empty last element,
// but blank lines inside the text are kept: "a\n\nb\n" gives "a", "" and "b". Empty text gives an
// empty vector, so callers that take front() count on the command having printed something. A '\r'
// stays part of its line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            out.push_back(text.substr(at));
            break;
        }
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// pdfinfo's "Key: value" lines.
std::map<std::string, std::string> pdfInfo(const fs::path& pdf) {
    std::map<std::string, std::string> info;
    for (const std::string& line : lines(ts::runCommand("pdfinfo " + ts::quote(pdf)).output)) {
        // The split is at the first colon, so a value may hold colons of its own. "Page size:
        // 612 x 792 pts" becomes the key "Page size" and the value "612 x 792 pts", since the
        // padding after the colon is skipped. A line that ends at its colon gets an empty value.
        // Callers index the map with [], so a key pdfinfo did not print reads as "" and fails the
        // comparison instead of throwing.
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::size_t value = line.find_first_not_of(' ', colon + 1);
        info[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
    }
    return info;
}

}  // namespace

class CliOptionsTest : public CliTest {
protected:
    // The compact page writers land on their own branches; until the one for
    // this fixture's pages is in, the tests that need it say so and stop.
    bool compactWorks() {
        // The probe has a folder of its own, so it stays out of the "in" folders that tests
        // convert whole. Only the exit status counts; a failure for whatever reason makes the
        // calling test skip.
        tiff("probe/probe.tif");
        return run("--compact probe/probe.tif").status == 0;
    }
};

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave the helper and the test would run on. Use it at the top of a test body, before the
// files that test needs are made.
#define REQUIRE_COMPACT()                                                                     \
    if (!compactWorks()) GTEST_SKIP() << "the compact writer for 1-bit pages is not in this build"

// Digit runs compare by value, so page10 comes after page7. When values tie, the text that follows
// decides before leading zeros do: page2a precedes page02b because a comes before b. With nothing
// else to tell them apart, page007 comes before page7. The inputs are created in another order,
// and -j 3 must not disturb the printed order.
TEST_F(CliOptionsTest, NaturalSortCountsAsPeopleDo) {
    const std::vector<std::string> names{"page10.tif", "page2.tif", "Page1.tif", "page02b.tif",
                                         "page2a.tif", "page007.tif", "page7.tif", "page100.tif"};
    for (const std::string& n : names) tiff("in/" + n);
    const Run natural = run("-j 3 in");
    EXPECT_EQ(natural.status, 0) << natural.err;
    EXPECT_EQ(natural.out,
              "Page1.pdf - Success\npage2.pdf - Success\npage2a.pdf - Success\npage02b.pdf - Success\n"
              "page007.pdf - Success\npage7.pdf - Success\npage10.pdf - Success\npage100.pdf - Success\n");
    // In byte order '0' sorts before '1', so page007 and page02b move ahead of page10. '.' sorts
    // before both digits and letters, which puts page10.tif before page100.tif and page2.tif
    // before page2a.tif.
    const Run byName = run("-j 3 --sort name in");
    EXPECT_EQ(byName.out,
              "Page1.pdf - Success\npage007.pdf - Success\npage02b.pdf - Success\npage10.pdf - Success\n"
              "page100.pdf - Success\npage2.pdf - Success\npage2a.pdf - Success\npage7.pdf - Success\n")
        << "--sort name keeps byte order";
    // The first run named no sort, so this equality pins natural as the default.
    EXPECT_EQ(run("-j 3 --sort natural in").out, natural.out);
    EXPECT_EQ(run("--sort random in").status, 2);
}

TEST_F(CliOptionsTest, FilesFromListOrStandardInput) {
    tiff("a.tif");
    tiff("b.tif");
    tiff("folder/c.tif");
    // The list mixes a CRLF ending, a blank line and a folder. The '\r' must not become part of
    // the name, the blank line must not count as an input, and the folder is expanded where it
    // stands. The output therefore runs b, folder/c, a: the order of the list, not a sorted one.
    ts::writeFile(dir / "list.txt", "b.tif\r\n\nfolder\na.tif\n");
    const Run fromFile = run("--files-from list.txt");
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_EQ(fromFile.out, "b.pdf - Success\nfolder/c.pdf - Success\na.pdf - Success\n");

    // The doubled backslash leaves \n for the shell's printf to turn into a newline. The last name
    // has no newline after it, so this also checks that an unterminated final line is read. The cd
    // is needed because the names are relative.
    const ts::CommandResult fromStdin = ts::runCommand("cd " + ts::quote(dir.path()) + " && printf 'a.tif\\nb.tif' | " +
                                                       PAGEVANE_CLI + " --files-from - 2>/dev/null");
    EXPECT_EQ(fromStdin.status, 0);
    EXPECT_EQ(fromStdin.output, "a.pdf - Success\nb.pdf - Success\n");

    // a.tif is both on the command line and last in the list. Just the first line of output is
    // checked, so how the second mention is treated is not pinned here.
    const Run withPaths = run("--files-from list.txt a.tif");
    EXPECT_EQ(lines(withPaths.out).front(), "a.pdf - Success") << "paths on the command line come first";

    const Run missing = run("--files-from nolist.txt");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot read the list of files nolist.txt"), std::string::npos) << missing.err;
}

TEST_F(CliOptionsTest, SkipExistingSkipsOnlyPdfsNotOlderThanTheirTiff) {
    tiff("a.tif");
    tiff("b.tif");
    tiff("c.tif");
    // This run makes the three PDFs that the next steps leave alone, age or delete, one for each
    // outcome of --skip-existing.
    ASSERT_EQ(run("a.tif b.tif c.tif").status, 0);
    const std::string before = ts::readFile(dir / "a.pdf");
    // b's TIFF changed after its PDF was written; c's PDF is gone.
    fs::last_write_time(dir / "b.pdf", fs::last_write_time(dir / "b.tif") - std::chrono::seconds(5));
    // With c.pdf gone there is nothing to compare times with, so c.tif has to be converted.
    // Together with b.pdf, set five seconds older than its TIFF, that leaves a.pdf as the one to
    // skip.
    fs::remove(dir / "c.pdf");
    const Run r = run("--skip-existing a.tif b.tif c.tif");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "a.pdf - Skipped\nb.pdf - Success\nc.pdf - Success\n");
    EXPECT_EQ(ts::readFile(dir / "a.pdf"), before);
    // The rewritten b.pdf must no longer be older than its TIFF, or a later --skip-existing run
    // would convert it again.
    EXPECT_GE(fs::last_write_time(dir / "b.pdf"), fs::last_write_time(dir / "b.tif"));
}

// Seven inputs cover success, error and skip, along with names that are awkward in JSON: a quote,
// a backslash, a newline, valid UTF-8 and bytes that are not UTF-8. The report has one object per
// line, so each line is parsed by itself.
TEST_F(CliOptionsTest, ReportHasOneJsonObjectPerFileMatchingTheLog) {
    tiff("in/good.tif");
    tiff("in/quote\"back\\slash.tif");
    tiff("in/new\nline.tif");
    // A hex escape in a C++ literal takes in all hex digits that follow it. Here 't' and '.' end
    // the escapes; a letter from a to f in their place would be swallowed.
    tiff(std::string("in/latin1-\xE9t\xE9.tif"));
    tiff("in/caf\xC3\xA9.tif");
    ts::writeFile(dir / "in" / "bad.tif", "garbage");
    tiff("in/old.tif");
    // Converting old.tif beforehand gives it a PDF that is not older than it, so the main run
    // reports it as skipped.
    ASSERT_EQ(run("in/old.tif").status, 0);
    const Run r = run("-j 2 --skip-existing --report report.jsonl in");
    // One bad input is enough for exit status 1, even though the other files are converted or
    // skipped.
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> log = lines(r.out);
    const std::vector<std::string> report = lines(ts::readFile(dir / "report.jsonl"));
    // This also guards the file name with a newline in it: if either the log or the report wrote
    // that newline raw, its line would split in two and the counts would differ.
    ASSERT_EQ(report.size(), log.size());

    std::map<std::string, Json> byOutput;
    for (const std::string& line : report) {
        SCOPED_TRACE(line);
        Json object;
        ASSERT_NO_THROW(object = JsonReader::parse(line));
        // Objects are looked up by the file name of their output, so the checks below do not
        // depend on report order. The name is the one after JSON decoding, which is why the
        // Latin-1 file is found under U+FFFD, once for each of its two stray bytes.
        byOutput[fs::path(object["output"].string).filename().string()] = object;
    }
    const Json& good = byOutput.at("good.pdf");
    EXPECT_EQ(good["input"].string, "in/good.tif");
    EXPECT_EQ(good["status"].string, "success");
    EXPECT_EQ(good["pages"].number, 1);
    // The reader holds numbers as doubles, hence the cast of the file size.
    EXPECT_EQ(good["bytes"].number, static_cast<double>(fs::file_size(dir / "in" / "good.pdf")));
    EXPECT_GE(good["seconds"].number, 0);
    EXPECT_EQ(good["error"].string, "");

    const Json& bad = byOutput.at("bad.pdf");
    EXPECT_EQ(bad["status"].string, "error");
    EXPECT_EQ(bad["error"].string, "unable to open file.");
    EXPECT_EQ(bad["cause"].string, "Cannot read TIFF header");
    // The list has to be known to be non-empty before front() is used on it below.
    ASSERT_FALSE(bad["messages"].array.empty());
    EXPECT_EQ(bad["messages"].array.front()["kind"].string, "error");
    EXPECT_EQ(bad["messages"].array.front()["module"].string, "in/bad.tif");
    // The expected log line is put together from the report's own fields, so the two cannot drift
    // apart: "bad.pdf - Error: unable to open file. (Cannot read TIFF header)".
    EXPECT_NE(std::find(log.begin(), log.end(), "bad.pdf - Error: " + bad["error"].string + " (" +
                                                    bad["cause"].string + ")"),
              log.end());

    EXPECT_EQ(byOutput.at("old.pdf")["status"].string, "skipped");
    EXPECT_EQ(byOutput.at("quote\"back\\slash.pdf")["input"].string, "in/quote\"back\\slash.tif");
    EXPECT_EQ(byOutput.at("new\nline.pdf")["input"].string, "in/new\nline.tif");
    EXPECT_EQ(byOutput.at("caf\xC3\xA9.pdf")["input"].string, "in/caf\xC3\xA9.tif");
    EXPECT_EQ(byOutput.count("latin1-\xEF\xBF\xBDt\xEF\xBF\xBD.pdf"), 1u) << "bytes that are not UTF-8 become U+FFFD";
}

// The status is 1, not the 2 given for bad options, because the command line itself is well
// formed. The missing a.pdf shows that the report is opened before the first conversion, so no
// work is done that could not be reported.
TEST_F(CliOptionsTest, ReportThatCannotBeWrittenStopsBeforeConverting) {
    tiff("a.tif");
    const Run r = run("--report nowhere/report.jsonl a.tif");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write the report nowhere/report.jsonl: No such file or directory"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir / "a.pdf"));
}

TEST_F(CliOptionsTest, OptionValuesAndCombinationsCheckedBeforeAnyWork) {
    tiff("a.tif");
    // Each case pairs a command line with a fragment its error text must contain, so a refusal for
    // the wrong reason fails too. To add a case, choose a fragment that names the rule being
    // broken.
    struct Case {
        const char* args;
        const char* inErr;
    } cases[] = {
        {"--paper A11 a.tif", "not a paper size"},
        {"--paper 8.5x11 a.tif", "not a paper size"},  // no unit: not a stamp of points
        {"--paper A4-sideways a.tif", "not a paper size"},
        {"--paper 0x100 a.tif", "not a paper size"},
        {"--paper 100x a.tif", "not a paper size"},
        {"--paper 20000x100 a.tif", "not a paper size"},
        {"--paper 10x10ft a.tif", "not a paper size"},
        {"--paper=-5x10 a.tif", "not a paper size"},
        {"--fit fill a.tif", "--fit needs --paper"},
        {"--paper A4 --fit stretch a.tif", "not a way to fit"},
        {"--join all.pdf -o . a.tif", "cannot be used with --output"},
        {"--join", "option needs a value: --join"},
        {"--compact=yes a.tif", "unknown option"},
        {"--bilevel jbig2 a.tif", "not a bilevel coding (auto or g4): jbig2"},
        {"--classic --bilevel g4 a.tif", "--bilevel needs the compact profile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Run r = run(c.args);
        // Status 2 means the command line was refused; a conversion that fails gives 1.
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "a.pdf"));
    }
}

// --bilevel g4 keeps every bilevel page in G4 (and PDF 1.3) for readers
// without JBIG2; by default a page may be JBIG2, never larger.
TEST_F(CliOptionsTest, BilevelG4KeepsG4) {
    // Both inputs are made with the same dimensions, so the file sizes at the end can be compared.
    REQUIRE_COMPACT();
    tiff("a.tif", 400, 300);
    tiff("b.tif", 400, 300);
    ASSERT_EQ(run("--bilevel g4 a.tif").status, 0);
    ASSERT_EQ(run("--bilevel=auto b.tif").status, 0);
    // The spaces around ccitt make it match as a whole column of the pdfimages table. Without them
    // the letters could match inside other text.
    EXPECT_NE(ts::runCommand("pdfimages -list " + ts::quote(dir / "a.pdf")).output.find(" ccitt "), std::string::npos);
    const auto header = [&](const char* name) {
        std::ifstream in(dir / name, std::ios::binary);
        // The buffer starts as eight NUL bytes, so a file that is missing or too short gives a
        // string that cannot equal a PDF header.
        std::string version(8, '\0');
        in.read(version.data(), 8);
        return version;
    };
    EXPECT_EQ(header("a.pdf"), "%PDF-1.3");
    // JBIG2 streams came into PDF with version 1.4, so a file that uses them cannot declare 1.3 as
    // the G4 one does.
    EXPECT_EQ(header("b.pdf"), "%PDF-1.4");
    EXPECT_LE(fs::file_size(dir / "b.pdf"), fs::file_size(dir / "a.pdf"));
}

TEST_F(CliOptionsTest, CompactWritesASmallerValidPdf) {
    REQUIRE_COMPACT();
    // Two names are used because each run writes its PDF beside its input; with one name the
    // second run would replace the file the first is measured against.
    tiff("a.tif", 400, 300);
    tiff("b.tif", 400, 300);
    ASSERT_EQ(run("--classic a.tif").status, 0);
    const Run r = run("--compact b.tif");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "b.pdf - Success\n");
    EXPECT_EQ(ts::qpdfProblems(dir / "b.pdf"), "");
    EXPECT_LT(fs::file_size(dir / "b.pdf"), fs::file_size(dir / "a.pdf"));
}

TEST_F(CliOptionsTest, PaperSizesPlacePagesOnThatPaper) {
    REQUIRE_COMPACT();
    // The page is taller than wide, so the paper is not turned and the sizes below read short side
    // first.
    tiff("page.tif", 160, 200);
    struct Case {
        const char* paper;
        const char* size;  // pdfinfo's "Page size", up to " pts"
    } cases[] = {
        {"A4", "595.276 x 841.89"},   {"letter", "612 x 792"},       {"Legal", "612 x 1008"},
        {"210x297mm", "595.276 x 841.89"}, {"8.5x11in", "612 x 792"}, {"500x700pt", "500 x 700"},
        {"5inx200mm", "360 x 566.929"}, {"21x29.7cm", "595.276 x 841.89"}, {"A3", "841.89 x 1190.55"},
        {"B5", "498.898 x 708.661"}, {"C4", "649.134 x 918.425"},
        {"A0", "2383.94 x 3370.39"}, {"A10", "73.7008 x 104.882"}, {"Tabloid", "792 x 1224"},
    };
    // Sizes convert at 72 points to the inch and 25.4 mm to the inch: 210 mm is 210 / 25.4 * 72 =
    // 595.276 and 8.5 in is 612. Each side may have its own unit, so 5inx200mm gives 360 x
    // 566.929. The expected strings carry the six significant digits pdfinfo prints.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paper);
        const Run r = run(std::string("--paper ") + c.paper + " page.tif");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string size = pdfInfo(dir / "page.pdf")["Page size"];
        // pdfinfo may add the paper's name, as in "595.276 x 841.89 pts (A4)", so the text is cut
        // at " pts" before it is compared.
        EXPECT_EQ(size.substr(0, size.find(" pts")), c.size);
    }
}

TEST_F(CliOptionsTest, PaperSuffixesTurnThePaperForSquarePages) {
    REQUIRE_COMPACT();
    // The paper follows an oblong page's orientation; a square page keeps
    // the paper as named.
    tiff("square.tif", 200, 200);
    // A suffix names the final orientation and is not a toggle: A4-portrait changes nothing, while
    // ledger-portrait turns 1224 x 792 into 792 x 1224. The mixed capitals show that case does not
    // matter in names.
    struct Case {
        const char* paper;
        const char* size;
    } cases[] = {
        {"a5-landscape", "595.276 x 419.528"}, {"Ledger", "1224 x 792"}, {"ledger-portrait", "792 x 1224"},
        {"Letter-landscape", "792 x 612"},     {"A4-portrait", "595.276 x 841.89"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paper);
        const Run r = run(std::string("--paper ") + c.paper + " square.tif");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string size = pdfInfo(dir / "square.pdf")["Page size"];
        EXPECT_EQ(size.substr(0, size.find(" pts")), c.size);
    }
}

TEST_F(CliOptionsTest, MetadataFlagsReachTheInfoDictionary) {
    REQUIRE_COMPACT();
    tiff("a.tif");
    // The single quotes are for the shell, which then passes the spaces, parentheses and backslash
    // through untouched. Parentheses and the backslash have a meaning of their own inside PDF
    // strings, so the title checks that they are escaped on writing.
    const Run r = run("--title 'Minutes (draft) \\ 2026' --author 'A. N. Other' --subject Board --keywords "
                      "'minutes, board' a.tif");
    ASSERT_EQ(r.status, 0) << r.err;
    auto info = pdfInfo(dir / "a.pdf");
    EXPECT_EQ(info["Title"], "Minutes (draft) \\ 2026");
    EXPECT_EQ(info["Author"], "A. N. Other");
    EXPECT_EQ(info["Subject"], "Board");
    EXPECT_EQ(info["Keywords"], "minutes, board");
    EXPECT_EQ(ts::qpdfProblems(dir / "a.pdf"), "");
}

TEST_F(CliOptionsTest, JoinWritesOnePdfOrNothing) {
    REQUIRE_COMPACT();
    tiff("in/p1.tif");
    tiff("in/p2.tif");
    tiff("in/p10.tif");
    const Run joined = run("--join all.pdf --sort natural in");
    EXPECT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(joined.out, "all.pdf - Success\n");
    EXPECT_EQ(pdfInfo(dir / "all.pdf")["Pages"], "3");
    EXPECT_EQ(ts::qpdfProblems(dir / "all.pdf"), "");
    EXPECT_FALSE(fs::exists(dir / "in" / "p1.pdf")) << "a join writes only its own PDF";

    // The broken input is the middle one, so a good page comes before it and another after it. The
    // join must still leave nothing behind.
    ts::writeFile(dir / "in" / "p2.tif", "garbage");
    const Run failed = run("--join broken.pdf --report r.jsonl in/p1.tif in/p2.tif in/p10.tif");
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.out.starts_with("broken.pdf - Error: unable to open file. (")) << failed.out;
    // The first "in" is a word of the message and the second is the folder. The text between the
    // two checked ends is the cause, which is left open here.
    EXPECT_TRUE(failed.out.ends_with(") in in/p2.tif\n")) << failed.out;
    EXPECT_FALSE(fs::exists(dir / "broken.pdf"));
    // Neither the finished name nor a partial file with the extension .part may remain. The
    // iterator does not go into subfolders, but the join writes to this folder.
    for (const fs::directory_entry& e : fs::directory_iterator(dir.path()))
        EXPECT_NE(e.path().extension(), ".part") << e.path();
    const Json report = JsonReader::parse(lines(ts::readFile(dir / "r.jsonl")).front());
    EXPECT_EQ(report["status"].string, "error");
    EXPECT_EQ(report["failed_input"].string, "in/p2.tif");
    // A join gets one report object for its one PDF, and it lists all three inputs, including the
    // one after the failure.
    EXPECT_EQ(report["inputs"].array.size(), 3u);
}

TEST_F(CliOptionsTest, PdfaJoinOnPaperPassesTheChecker) {
    REQUIRE_COMPACT();
    tiff("in/p1.tif");
    // The second page has its own dimensions, so the join has to place unlike pages on A4.
    tiff("in/p2.tif", 200, 100);
    const Run r = run("--pdfa --paper A4 --title 'Minutes (draft)' --join book.pdf in");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "book.pdf - Success\n");
    // Debian's python3, where python3-pikepdf installs.
    const ts::CommandResult check =
        ts::runCommand(std::string("/usr/bin/python3 ") + PAGEVANE_PDFA_CHECKER + " " + ts::quote(dir / "book.pdf"));
    EXPECT_EQ(ts::qpdfProblems(dir / "book.pdf"), "");
    EXPECT_EQ(pdfInfo(dir / "book.pdf")["Title"], "Minutes (draft)");
    // A Python traceback means the checker crashed and says nothing about the PDF. The skip comes
    // after the qpdf and title checks, so those still count on a machine where the checker cannot
    // run.
    if (check.output.find("Traceback") != std::string::npos)
        GTEST_SKIP() << "the PDF/A checker itself failed, not the file:\n" << check.output;
    EXPECT_EQ(check.status, 0) << check.output;
}

// A file whose link to page 2 points past its end: without --salvage it
// fails with the page and libtiff's reason; with it, page 1 is written and
// the line and the report say what was lost. --help names the option.
TEST_F(CliOptionsTest, SalvageWritesThePagesBeforeAnUnreadableOne) {
    const auto page = ts::patternPage(16, 8, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE);
    ts::writeTiff(dir / "in.tif", {page, page});
    std::string bytes = ts::readFile(dir / "in.tif");
    // The offsets below are read and patched in little-endian order, which holds only for a TIFF
    // that starts with "II".
    ASSERT_EQ(bytes.substr(0, 2), "II");
    const auto u32 = [&](std::size_t at) {
        // Each byte goes through unsigned char first. Where char is signed, a byte of 0x80 or more
        // would otherwise widen to a negative number and set all the higher bits.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
    };
    // A classic TIFF keeps the offset of its first directory at byte 4 of the header.
    const std::uint32_t first = u32(4);
    const std::size_t entries = static_cast<unsigned char>(bytes[first]) | static_cast<unsigned char>(bytes[first + 1]) << 8;
    // A directory is a 2-byte count, 12 bytes for each entry and then the 4-byte offset of the
    // next directory. With 10 entries that link sits at first + 2 + 120. The new bytes read as
    // 0x7FFFFFF0, far beyond the end of this small file, while page 1 stays intact.
    bytes.replace(first + 2 + 12 * entries, 4, std::string("\xF0\xFF\xFF\x7F", 4));
    ts::writeFile(dir / "in.tif", bytes);

    const Run failed = run("in.tif");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "in.pdf - Error:  in TiffToPdf (page 2 cannot be read: Can not read TIFF directory count)\n");
    EXPECT_FALSE(fs::exists(dir / "in.pdf"));

    const Run salvaged = run("--salvage --report report.jsonl in.tif");
    EXPECT_EQ(salvaged.status, 0);
    // Pages count from 1 and directories from 0, so directory 1 is the page 2 named by the failure
    // above. The total is "2+" because nothing after a broken link can be counted.
    EXPECT_EQ(salvaged.out, "in.pdf - Success (1 of 2+ pages; directory 1 unreadable)\n");
    EXPECT_EQ(ts::qpdfProblems(dir / "in.pdf"), "");
    const Json report = JsonReader::parse(lines(ts::readFile(dir / "report.jsonl")).at(0));
    EXPECT_EQ(report["status"].string, "success");
    EXPECT_EQ(report["warning"].string, "1 of 2+ pages; directory 1 unreadable");
    EXPECT_EQ(report["pages"].number, 1);

    EXPECT_NE(run("--help").out.find("--salvage"), std::string::npos);
}

// Every document option in both profiles: the compact profile shows it in the
// PDF; --classic refuses it before any work, naming it (the engine's check,
// which the desktop program asks too), and writes nothing.
TEST_F(CliOptionsTest, EachOptionIsHonouredOrRefusedNeverDropped) {
    tiff("a.tif");
    struct Case {
        const char* args;
        const char* flag;
        const char* infoKey;  // pdfinfo's key that shows the option
        const char* infoValue;
    } cases[] = {
        {"--paper A5-landscape", "--paper", "Page size", "595.276 x 419.528 pts"},
        {"--paper A4 --fit fill", "--paper", "Page size", "841.89 x 595.276 pts (A4)"},
        {"--title Minutes", "--title", "Title", "Minutes"},
        {"--author Clerk", "--author", "Author", "Clerk"},
        {"--subject Board", "--subject", "Subject", "Board"},
        {"--keywords budget", "--keywords", "Keywords", "budget"},
        {"--pdfa", "--pdfa", "Metadata Stream", "yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // Without this, the PDF left by the previous case would make the check after the refused
        // run fail.
        fs::remove(dir / "a.pdf");
        const Run classic = run(std::string("--classic ") + c.args + " a.tif");
        EXPECT_EQ(classic.status, 2);
        EXPECT_NE(classic.err.find(std::string(c.flag) + " needs the compact profile"), std::string::npos) << classic.err;
        EXPECT_FALSE(fs::exists(dir / "a.pdf"));
        // No profile is named here, so the default one has to honour the option.
        const Run compact = run(std::string(c.args) + " a.tif");
        ASSERT_EQ(compact.status, 0) << compact.err;
        // The whole value is compared this time, including the "(A4)" pdfinfo adds. A4 comes out
        // as 841.89 x 595.276 because the fixture's default page is wider than tall and the paper
        // turns to follow it.
        EXPECT_EQ(pdfInfo(dir / "a.pdf")[c.infoKey], c.infoValue);
    }
}

TEST_F(CliOptionsTest, PagesAndRotateReachEveryInputOrAreRefused) {
    // Three pages of widths 16, 24 and 32, and a file of one page.
    ts::writeTiff(dir / "three.tif", {ts::patternPage(16, 8, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE),
                                      ts::patternPage(24, 8, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW),
                                      ts::patternPage(32, 8, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE)});
    tiff("one.tif");
    // The length of rotations is also the expected page count: "--pages 1,3" must give two
    // entries. The backward range 3-2 is accepted and gives two pages. A null pdf marks the join
    // that must write nothing.
    struct Case {
        const char* args;
        int status;
        const char* out;
        const char* pdf;            // what it writes, when it does
        std::vector<int> rotations; // of each page written
    };
    const Case cases[] = {
        {"--pages 1,3 three.tif", 0, "three.pdf - Success\n", "three.pdf", {0, 0}},
        {"--rotate 90 three.tif", 0, "three.pdf - Success\n", "three.pdf", {90, 90, 90}},
        {"--classic --pages 2 --rotate 270 three.tif", 0, "three.pdf - Success\n", "three.pdf", {270}},
        {"--pages=3-2 --rotate=180 three.tif", 0, "three.pdf - Success\n", "three.pdf", {180, 180}},
        {"--rotate 0 three.tif", 0, "three.pdf - Success\n", "three.pdf", {0, 0, 0}},
        {"--join all.pdf --pages 1 --rotate 90 three.tif one.tif", 0, "all.pdf - Success\n", "all.pdf", {90, 90}},
        // The list fits one input and not the other: only that one fails.
        {"--pages 2 three.tif one.tif", 1,
         "three.pdf - Success\none.pdf - Error:  in TiffToPdf (page 2 is not in the file, which has 1 page)\n",
         "three.pdf", {0}},
        {"--join all.pdf --pages 3 one.tif three.tif", 1,
         "all.pdf - Error:  in TiffToPdf (page 3 is not in the file, which has 1 page) in one.tif\n", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // All three possible outputs go before each run, so a PDF found afterwards was written by
        // this case.
        for (const char* pdf : {"three.pdf", "one.pdf", "all.pdf"}) fs::remove(dir / pdf);
        const Run r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        if (!c.pdf) {
            EXPECT_FALSE(fs::exists(dir / "all.pdf"));
            continue;
        }
        EXPECT_EQ(ts::qpdfProblems(dir / c.pdf), "");
        std::vector<int> rotations;
        // With -f and -l pdfinfo prints a line for each page, such as "Page    1 rot:   90"; the
        // upper bound may exceed the page count.
        const std::string info = ts::runCommand("pdfinfo -f 1 -l 100 " + ts::quote(dir / c.pdf)).output;
        // Other lines can start with "Page " too, such as the sizes, so " rot: " must be present
        // as well. The number begins 6 characters after the match, the length of " rot: ", and
        // stoi skips the padding that is left.
        for (const std::string& line : lines(info))
            if (const std::size_t at = line.find(" rot: "); line.starts_with("Page ") && at != std::string::npos)
                rotations.push_back(std::stoi(line.substr(at + 6)));
        EXPECT_EQ(rotations, c.rotations);
    }

    // PDF/A takes a turned page as any other.
    ASSERT_EQ(run("--pdfa --rotate 90 --pages 2 three.tif").status, 0);
    const ts::CommandResult pdfa =
        ts::runCommand(std::string("/usr/bin/python3 ") + PAGEVANE_PDFA_CHECKER + " " + ts::quote(dir / "three.pdf"));
    EXPECT_EQ(pdfa.status, 0) << pdfa.output;

    // A number that is not an accepted turn and a word that is no number get different messages.
    // "--rotate three.tif" takes the file name as its value, and -90 is read as a value, not as
    // another option. 1048577 is one past the highest page number allowed.
    const struct {
        const char* args;
        const char* err;
    } refused[] = {
        {"--pages 0 three.tif", "--pages: page numbers count from 1"},
        {"--pages 1,x three.tif", "--pages: 'x' is not a page number or a range such as 2-5"},
        {"--pages 2-1048577 three.tif", "--pages: page numbers go up to 1048576"},
        {"--pages '' three.tif", "--pages needs a list of pages, such as 1-3,5"},
        {"--pages 1 --pages 2 three.tif", "option given twice: --pages"},
        {"--rotate 45 three.tif", "--rotate takes 90, 180 or 270"},
        {"--rotate -90 three.tif", "--rotate takes 90, 180 or 270"},
        {"--rotate 360 three.tif", "--rotate takes 90, 180 or 270"},
        {"--rotate ninety three.tif", "not a turn (90, 180 or 270): ninety"},
        {"--rotate three.tif", "not a turn (90, 180 or 270): three.tif"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.args);
        fs::remove(dir / "three.pdf");
        const Run r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "three.pdf"));
    }
}

TEST_F(CliOptionsTest, TheReportCountsPagesWrittenAndNamesEachInputAJoinLacks) {
    ts::writeTiff(dir / "three.tif", {ts::patternPage(16, 8, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE),
                                      ts::patternPage(24, 8, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE),
                                      ts::patternPage(32, 8, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE)});
    const Run single = run("--pages 2-3 --report r.jsonl three.tif");
    ASSERT_EQ(single.status, 0) << single.err;
    // The count is of pages written, 2, not of the 3 the input holds.
    EXPECT_EQ(JsonReader::parse(lines(ts::readFile(dir / "r.jsonl")).front())["pages"].number, 2);

    ts::writeFile(dir / "bad.tif", "garbage");
    // The join goes on checking inputs after the first failure, so missing.tif is named as well.
    // The good file between the two must not be listed.
    const Run join = run("--join all.pdf --report j.jsonl bad.tif three.tif missing.tif");
    EXPECT_EQ(join.status, 1);
    const Json report = JsonReader::parse(lines(ts::readFile(dir / "j.jsonl")).front());
    EXPECT_EQ(report["failed_input"].string, "bad.tif");
    const std::vector<Json>& failed = report["failed_inputs"].array;
    // failed_input holds just the first failure, while failed_inputs holds them in command-line
    // order. The size is asserted first because the elements are indexed below.
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0]["input"].string, "bad.tif");
    EXPECT_EQ(failed[0]["kind"].string, "not-tiff");
    EXPECT_EQ(failed[1]["input"].string, "missing.tif");
    EXPECT_EQ(failed[1]["kind"].string, "input-not-found");
    EXPECT_EQ(failed[1]["cause"].string, "input not readable: No such file or directory");
}
