// What the command line promises a user who types what other tools take:
// no option destroys an input or a file that is not a PDF, no folder is
// skipped in silence, and habits from elsewhere get a helpful answer.
#include <gtest/gtest.h>

#include <tiffio.h>
#include <unistd.h>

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

// Every regular file below folder with its bytes, to tell what a run changed.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    // Keys are relative paths and the map sorts them, so two snapshots compare equal whatever
    // order the directory is read in. is_regular_file() follows symbolic links, hence the extra
    // test that leaves links out; empty folders leave no trace either.
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && !e.is_symlink())
            files[fs::relative(e.path(), folder).string()] = ts::readFile(e.path());
    return files;
}

// Reads size bytes (at most 4) from the highest down: 1C 01 gives 0x01, then 0x011C = 284. The
// cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the others. The
// caller must keep at + size within bytes.
std::uint32_t littleEndian(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Gives the last entry of a page's directory a tag libtiff does not know, so
// that reading that page draws a warning. The entry's own tag must be one
// whose default stands in for it.
void addUnknownTag(const fs::path& tiff, int page) {
    std::string bytes = ts::readFile(tiff);
    // Only a classic little-endian TIFF fits the offsets below. The length 4 is given because the
    // literal holds a zero byte, at which a plain C string would end. A failed ASSERT leaves this
    // helper but not the test that called it.
    ASSERT_EQ(bytes.substr(0, 4), std::string("II*\0", 4));
    std::size_t ifd = littleEndian(bytes, 4, 4);
    // Pages count from 1. A directory is a 2-byte entry count, 12 bytes an entry, then the 4-byte
    // offset of the next directory: with 10 entries that offset lies at ifd + 122. For page 2 the
    // loop follows one such link.
    for (int p = 1; p < page; ++p) ifd = littleEndian(bytes, ifd + 2 + 12 * littleEndian(bytes, ifd, 2), 4);
    const std::size_t last = ifd + 2 + 12 * (littleEndian(bytes, ifd, 2) - 1);
    const std::uint32_t tag = littleEndian(bytes, last, 2);
    // Entries are sorted by tag, so the last has the highest, and a still higher one in its place
    // keeps the order. Readers fall back on a default when one of these three is absent; losing
    // another tag could make the page unreadable.
    ASSERT_TRUE(tag == TIFFTAG_PLANARCONFIG || tag == TIFFTAG_RESOLUTIONUNIT || tag == TIFFTAG_SAMPLEFORMAT) << tag;
    constexpr std::uint16_t kUnknown = 65000;
    // 65000 is 0xFDE8, stored low byte first as E8 FD. Only the tag changes, so the file keeps its
    // length and its other offsets still hold.
    bytes[last] = static_cast<char>(kUnknown & 0xFF);
    bytes[last + 1] = static_cast<char>(kUnknown >> 8);
    ts::writeFile(tiff, bytes);
}

// Root reads folders whatever their permission bits say, so tests that lock a folder must drop the
// cases that count on being refused.
bool runsAsRoot() {
    return geteuid() == 0;
}

}  // namespace

class CliGuardTest : public CliTest {
protected:
    // a.tif, b.tif, a hard link and a symbolic link to a.tif, a TIFF named
    // x.pdf beside x.tif, and files that are not PDFs.
    void makeTree() {
        // b.tif is wider so that its bytes differ from a.tif's, x.pdf is a TIFF under a PDF's
        // name, and real.pdf only starts like a PDF. hard.tif and link.tif reach a.tif's data
        // under other names, which comparing path strings would miss.
        tiff("a.tif");
        tiff("b.tif", 24);
        tiff("x.tif");
        fs::copy_file(dir / "a.tif", dir / "x.pdf");
        fs::create_hard_link(dir / "a.tif", dir / "hard.tif");
        fs::create_symlink("a.tif", dir / "link.tif");
        ts::writeFile(dir / "notes.txt", "my notes");
        ts::writeFile(dir / "empty.pdf", "");
        ts::writeFile(dir / "real.pdf", "%PDF-1.4 not really, but a PDF by its start");
        ts::writeFile(dir / "old.jsonl", "{\"input\":\"a.tif\"}\n");
    }
};

TEST_F(CliGuardTest, NoOptionOverwritesAnInputOrAFileThatIsNotAPdf) {
    makeTree();
    const auto before = snapshot(dir.path());
    struct Case {
        const char* args;
        const char* err;  // the usage error
    } cases[] = {
        // The report's name forgotten: the first TIFF would have become it.
        {"--report a.tif b.tif", "--report a.tif: a TIFF file exists there; give the report's name\n"},
        {"--report b.tif a.tif b.tif", "--report b.tif: that is an input file\n"},
        {"--report hard.tif a.tif", "--report hard.tif: that is an input file\n"},
        {"--report ./link.tif a.tif", "--report ./link.tif: that is an input file\n"},
        {"--join a.tif b.tif", "--join a.tif: a TIFF file exists there; give the PDF's name\n"},
        {"--join hard.tif a.tif b.tif", "--join hard.tif: that is an input file\n"},
        {"--join notes.txt a.tif", "--join notes.txt: a file that is not a PDF exists there; give the PDF's name\n"},
        {"--join empty.pdf a.tif", "--join empty.pdf: a file that is not a PDF exists there; give the PDF's name\n"},
        {"--report notes.txt a.tif", "--report notes.txt: a file that is not a report exists there; give the "
                                     "report's name\n"},
        {"--report real.pdf a.tif", "--report real.pdf: a file that is not a report exists there; give the "
                                    "report's name\n"},
        {"--report a.pdf b.tif a.tif", "--report a.pdf: that is a PDF this run writes\n"},
        {"--report all.pdf --join all.pdf a.tif", "--report all.pdf: that is a PDF this run writes\n"},
        // A TIFF named x.pdf, beside x.tif or listed with it, is not replaced.
        {"a.tif x.tif", "x.pdf (the PDF of x.tif): a TIFF file exists there; move it away first\n"},
        {"x.tif x.pdf", "x.pdf (the PDF of x.tif): a TIFF file exists there; move it away first\n"},
        // Peer habits: an output named like a PDF.
        {"a.tif out.pdf", "-o takes a folder; to name one PDF, use --join out.pdf\n"},
        {"-o out.pdf a.tif", "-o takes a folder; to name one PDF, use --join out.pdf\n"},
    };
    // The cases share one tree, which works because a refused run must leave it as it was; a case
    // that did write something would make the later ones fail too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Run r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with(std::string("pagevane-convert: ") + c.err)) << r.err;
        EXPECT_EQ(snapshot(dir.path()), before) << "refused before any work: nothing written";
        // snapshot() leaves links out, so a deleted link would go unnoticed without this.
        EXPECT_TRUE(fs::is_symlink(dir / "link.tif"));
    }
}

TEST_F(CliGuardTest, TargetsThatMayBeReplacedAre) {
    makeTree();
    struct Case {
        const char* args;
        const char* out;
        const char* written;
    } cases[] = {
        {"--report old.jsonl a.tif", "a.pdf - Success\n", "old.jsonl"},
        {"--join real.pdf a.tif b.tif", "real.pdf - Success\n", "real.pdf"},
        {"--report /dev/null b.tif", "b.pdf - Success\n", "b.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string tiffBefore = ts::readFile(dir / "a.tif");
        const Run r = run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(ts::readFile(dir / "a.tif"), tiffBefore);
        EXPECT_NE(ts::readFile(dir / c.written).find_first_of("{%"), std::string::npos);
    }
    // real.pdf began as one line of text that is no valid PDF, so qpdf finding no problems shows
    // that the joined PDF took its place.
    EXPECT_EQ(ts::qpdfProblems(dir / "real.pdf"), "");
    EXPECT_EQ(JsonReader::parse(ts::readFile(dir / "old.jsonl"))["input"].string, "a.tif");
}

TEST_F(CliGuardTest, FolderScansTakeTiffExtensionsAndSayWhatTheyCannotRead) {
    // The files all hold valid TIFFs, so the name alone decides what a scan takes. UPPER.TIFF
    // counts in spite of its capitals; scan.tif~, old.TIF.orig and notes.tif.txt do not, as their
    // last extension is another.
    tiff("scans/scan.tif");
    tiff("scans/UPPER.TIFF");
    tiff("scans/scan.tif~");
    tiff("scans/old.TIF.orig");
    tiff("scans/notes.tif.txt");
    tiff("scans/drafts/draft-1.tif");
    tiff("scans/keep/draft-2.tif");
    tiff("scans/locked/hidden.tif");
    fs::permissions(dir / "scans" / "locked", fs::perms::none);
    const bool permissionsBind = !runsAsRoot();
    // With -j 1 the result lines come in a fixed order and can be compared whole. The first case
    // converts what it can and still ends with 1 for the locked folder. In the second, excluding
    // locked removes that error, and keep/draft-2.tif goes by the pattern draft-*.
    struct Case {
        const char* args;
        int status;
        const char* out;
        const char* err;  // standard error, exactly
    } cases[] = {
        {"-j 1 -o out scans", 1, "draft-1.pdf - Success\ndraft-2.pdf - Success\nscan.pdf - Success\nUPPER.pdf - Success\n",
         "pagevane-convert: cannot read folder scans/locked/: Permission denied\n"},
        {"-j 1 -o out --exclude drafts --exclude=locked --exclude 'draft-*' scans", 0,
         "scan.pdf - Success\nUPPER.pdf - Success\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // As root the locked folder opens and hidden.tif would be converted too; the case with
        // status 0 excludes that folder and holds for any user.
        if (!permissionsBind && c.status == 1) continue;
        fs::remove_all(dir / "out");
        const Run r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(fs::exists(dir / "out" / "scan.tif~.pdf"));
        EXPECT_FALSE(fs::exists(dir / "out" / "notes.tif.pdf"));
        EXPECT_FALSE(fs::exists(dir / "out" / "old.TIF.pdf"));
    }
    // Needed so that the folder can be emptied and removed after the test. The checks above are
    // EXPECTs, which carry on after a failure, so this line is still reached.
    fs::permissions(dir / "scans" / "locked", fs::perms::owner_all);
}

TEST_F(CliGuardTest, LinesNameTheInputWhenThePdfNameDoesNot) {
    // 300 characters exceed the 255 bytes that common Linux file systems allow for one name, so
    // opening the file fails whoever runs the test.
    const std::string longName(300, 'x');
    const std::string tooLong = longName + ".tif";
    const std::string tooLongLine = tooLong + " \u2192 " + longName +
                                    ".pdf - Error: unable to open file. (input not readable: File name too long)\n";
    const char* kTooLong = tooLong.c_str();
    const char* kTooLongLine = tooLongLine.c_str();
    tiff("in/a.tif", 16);
    // alias leads to in, so alias/a.tif is the same file as in/a.tif though the paths differ.
    fs::create_directory_symlink("in", dir / "alias");
    tiff("locked/x.tif");
    fs::permissions(dir / "locked", fs::perms::none);
    const bool permissionsBind = !runsAsRoot();
    struct Case {
        const char* args;
        int status;
        const char* out;
    } cases[] = {
        // One file, three spellings: converted once, the others not failures.
        {"-j 2 in/a.tif in/a.tif alias/a.tif",
         0,
         "a.pdf - Success\n"
         "in/a.tif \u2192 a.pdf - Skipped: listed twice (first as in/a.tif)\n"
         "alias/a.tif \u2192 a.pdf - Skipped: listed twice (first as in/a.tif)\n"},
        // An input whose folder may not be entered: its own cause, not
        // "output file is the input file."
        {"locked/x.tif", 1,
         "locked/x.tif \u2192 x.pdf - Error: unable to open file. (input not readable: Permission denied)\n"},
        // Input and output both fail to resolve (as root too): still two files.
        {kTooLong, 1, kTooLongLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        if (!permissionsBind && std::string(c.args).starts_with("locked")) continue;
        // The report of one case is still there for the next, which is allowed since an existing
        // report may be replaced.
        const Run r = run(std::string(c.args) + " --report r.jsonl");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_NE(ts::readFile(dir / "r.jsonl").find("\"input\":"), std::string::npos);
    }
    EXPECT_EQ(ts::qpdfProblems(dir / "in" / "a.pdf"), "");
    fs::permissions(dir / "locked", fs::perms::owner_all);
}

TEST_F(CliGuardTest, OptionFormsAndUsageErrors) {
    tiff("a.tif");
    fs::create_directories(dir / "out");
    // Short and long forms count as one option, so -j2 with --jobs=1 is a repeat. Repeating
    // --classic or --exclude is accepted, while --classic with --compact fails in either order.
    // The text for -j 100000 stops before the number the program settles on, so the test does not
    // depend on it.
    struct Case {
        const char* args;
        int status;
        const char* err;  // within standard error; null: nothing expected there
        const char* pdf;  // a PDF the run writes, or null
    } cases[] = {
        {"-oout a.tif", 0, nullptr, "out/a.pdf"},
        {"--output=made a.tif", 0, nullptr, "made/a.pdf"},
        {"-j2 --jobs=1 a.tif", 2, "option given twice: --jobs", nullptr},
        {"--report r1.jsonl --report r2.jsonl a.tif", 2, "option given twice: --report", nullptr},
        {"--join '' a.tif", 2, "--join needs the PDF's name", nullptr},
        {"--join= a.tif", 2, "--join needs the PDF's name", nullptr},
        {"--classic --paper A4 a.tif", 2, "--paper needs the compact profile", nullptr},
        {"--classic --title T a.tif", 2, "--title needs the compact profile", nullptr},
        {"--pdfa --classic a.tif", 2, "--pdfa needs the compact profile", nullptr},
        {"--classic --join all.pdf a.tif", 2, "--join needs the compact profile", nullptr},
        {"--progress xml a.tif", 2, "not a progress format (json): xml", nullptr},
        {"-j 100000 a.tif", 0, "-j 100000: using ", "a.pdf"},
        {"--classic --compact a.tif", 2, "--classic and --compact contradict each other", nullptr},
        {"--compact --classic a.tif", 2, "--classic and --compact contradict each other", nullptr},
        {"--classic --classic --exclude x --exclude y a.tif", 0, nullptr, "a.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // Clears what an earlier case wrote, so the checks on a.pdf below speak of this run alone.
        // remove() is no error when there is nothing to delete.
        fs::remove(dir / "a.pdf");
        const Run r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.err) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
        if (c.pdf) {
            EXPECT_EQ(ts::qpdfProblems(dir / c.pdf), "");
        }
        if (c.status == 2) {
            EXPECT_FALSE(fs::exists(dir / "a.pdf"));
        }
    }
}

TEST_F(CliGuardTest, ListsThatAreEmptyOrCannotBeRead) {
    tiff("a.tif");
    fs::create_directories(dir / "folder");
    fs::create_directories(dir / "nothing-here");
    ts::writeFile(dir / "empty.txt", "");
    ts::writeFile(dir / "empty-folder.txt", "nothing-here\n");
    // An empty list is a success with nothing to do (0), an unreadable one a usage error (2). A
    // folder without TIFFs fails (1) when named directly but gives 0 through a list. The arguments
    // pass through a shell, so </dev/null really redirects the program's input.
    struct Case {
        const char* args;
        int status;
        const char* err;  // standard error, exactly
    } cases[] = {
        {"--files-from empty.txt", 0, "pagevane-convert: nothing to convert\n"},
        {"--files-from empty-folder.txt", 0, "pagevane-convert: nothing to convert\n"},
        {"--files-from - </dev/null", 0, "pagevane-convert: nothing to convert\n"},
        {"--files-from folder", 2,
         "pagevane-convert: cannot read the list of files folder: Is a directory\n"
         "Try 'pagevane-convert --help' for more information.\n"},
        {"--files-from nolist.txt", 2,
         "pagevane-convert: cannot read the list of files nolist.txt: No such file or directory\n"
         "Try 'pagevane-convert --help' for more information.\n"},
        {"--files-from a.tif", 2,
         "pagevane-convert: cannot read the list of files a.tif: not a list of paths (binary data)\n"
         "Try 'pagevane-convert --help' for more information.\n"},
        // A folder named on the command line is another matter.
        {"nothing-here", 1, "pagevane-convert: no TIFF files found in nothing-here\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Run r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(fs::exists(dir / "a.pdf"));
    }
}

TEST_F(CliGuardTest, ProgressJsonAndLibtiffLinesCarryFileAndPage) {
    std::vector<ts::PageSpec> pages;
    for (int i = 0; i < 3; ++i) pages.push_back(ts::patternPage(64, 32, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE));
    ts::writeTiff(dir / "three.tif", pages);
    addUnknownTag(dir / "three.tif", 2);  // libtiff warns about the second page
    const Run r = run("--progress json three.tif");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "three.pdf - Success\n");
    std::vector<Json> progress;
    std::vector<std::string> others;
    for (std::size_t at = 0; at < r.err.size();) {
        const std::size_t end = r.err.find('\n', at);
        const std::string line = r.err.substr(at, end - at);
        if (line.starts_with("{"))
            progress.push_back(JsonReader::parse(line));
        else
            others.push_back(line);
        at = end + 1;
    }
    ASSERT_EQ(progress.size(), 3u) << r.err;
    double bytes = 0;
    for (std::size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i]["file"].string, "three.tif");
        EXPECT_EQ(progress[i]["page"].number, static_cast<double>(i + 1));
        EXPECT_EQ(progress[i]["pages"].number, 3);
        EXPECT_GT(progress[i]["bytes"].number, bytes);
        bytes = progress[i]["bytes"].number;
    }
    // The PDF may still grow after the last page's record, so the final count may fall short of
    // the file's size but not exceed it.
    EXPECT_LE(bytes, static_cast<double>(fs::file_size(dir / "three.pdf")));
    // Without this, a run that printed no warning would pass the loop below unnoticed.
    ASSERT_FALSE(others.empty()) << r.err;
    for (const std::string& line : others) EXPECT_TRUE(line.starts_with("warning: three.tif: page 2: ")) << line;
}

TEST_F(CliGuardTest, EveryOptionOfTheHelpIsInTheManualPage) {
    const std::string help = run("--help").out;
    const std::string man = ts::readFile(PAGEVANE_MAN_PAGE);
    // The manual is read as roff source, where a hyphen is written \-. Stopping here when the
    // title is absent keeps a wrong file from giving one failure per option.
    ASSERT_NE(man.find(".TH PAGEVANE\\-CONVERT 1"), std::string::npos);
    std::size_t options = 0;
    // Visits each hyphen of the help. --files-from is taken whole at its first hyphen and again as
    // -files-from at the second, whose escaped form is found inside the first's; the hyphen before
    // "from" follows a letter and is passed over.
    for (std::size_t at = help.find('-'); at != std::string::npos; at = help.find('-', at + 1)) {
        // An option begins a word: "-o", "--output"; "run-length" is no option.
        if (at > 0 && help[at - 1] != ' ' && help[at - 1] != '\n' && help[at - 1] != '-') continue;
        std::size_t end = at;
        while (end < help.size() && (std::isalnum(static_cast<unsigned char>(help[end])) || help[end] == '-')) ++end;
        const std::string option = help.substr(at, end - at);
        // Drops a lone hyphen, a bare -- and words that do not end in a letter, such as -1. The
        // size test comes first, so back() has a character to look at.
        if (option.size() < 2 || option == "--" || !std::isalpha(static_cast<unsigned char>(option.back()))) continue;
        std::string escaped;
        for (const char ch : option) escaped += ch == '-' ? std::string("\\-") : std::string(1, ch);
        EXPECT_NE(man.find(escaped), std::string::npos) << option;
        ++options;
    }
    // An empty help text would leave the loop nothing to check and let the test pass.
    EXPECT_GT(options, 0u);
}

TEST_F(CliGuardTest, AFolderThroughABindMountIsOneFolder) {
    // The two inputs differ in extension and width but both map to in/x.pdf; the width later tells
    // whose picture it holds.
    tiff("in/x.tif", 16);
    tiff("in/x.tiff", 24);
    fs::create_directories(dir / "bound");
    const std::string mount = "mount --bind " + ts::quote(dir / "in") + " " + ts::quote(dir / "bound") + " 2>&1";
    if (ts::runCommand(mount).status != 0) GTEST_SKIP() << "bind mounts need privileges this run does not have";
    // Unmounted whatever happens, before the folder is removed through it.
    struct Unmount {
        fs::path at;
        // The destructor also runs when ASSERT_EQ returns early, and this local goes before the
        // fixture's dir does.
        ~Unmount() { ts::runCommand("umount " + ts::quote(at)); }
    } unmount{dir / "bound"};
    // A bind mount shows the same files under a second path without being a link, so resolving
    // symbolic links does not reveal it. In the first case two different files want one PDF, an
    // error; in the second one file is named twice, which is only skipped.
    struct Case {
        const char* args;
        int status;
        const char* out;
    } cases[] = {
        {"-j 2 in/x.tif bound/x.tiff", 1,
         "in/x.pdf - Success\n"
         "bound/x.tiff \u2192 bound/x.pdf - Error: output file already taken in this run. (by in/x.tif)\n"},
        {"-j 2 in/x.tif bound/x.tif", 0,
         "in/x.pdf - Success\nbound/x.tif \u2192 bound/x.pdf - Skipped: listed twice (first as in/x.tif)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Run r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        const std::vector<ts::Raster> images = ts::popplerImages(dir / "in" / "x.pdf", dir.path());
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images.front().width, 16u) << "the first input's PDF stands";
    }
}
