// Where the PDF lands: through links, with long names, without unnamed
// files (and the temporaries a killed run leaves then), within its size
// limit and its disk's free space, and what the line says when the folder
// cannot be synced, that starting writeback on the way changes nothing, and
// that a folder swapped mid-run takes no PDF.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <tiffio.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "convert/output_target.h"
#include "convert/test_hooks.h"
#include "pagevane/batch.h"
#include "pagevane/convert.h"
#include "service_helpers.h"
#include "support.h"

using namespace pagevane;
namespace ts = testing_support;
namespace fs = std::filesystem;

namespace {

using service_helpers::convert;
using service_helpers::hiddenFiles;
using service_helpers::writeGreyTiff;

// The header is tested first, so plain text such as "old PDF" is turned down without asking qpdf.
bool isPdf(const fs::path& path) { return ts::readFile(path).starts_with("%PDF-") && ts::qpdfProblems(path).empty(); }

// Sets both the access and the modification time back by ageSeconds; 2 * 86400 makes a file two
// days old. A failed ASSERT leaves only this helper, not the test that called it.
void makeOld(const fs::path& path, long ageSeconds) {
    const timeval then[2] = {{time(nullptr) - ageSeconds, 0}, {time(nullptr) - ageSeconds, 0}};
    ASSERT_EQ(utimes(path.c_str(), then), 0);
}

// Simulates a file system without unnamed files for one test.
class NoUnnamedFiles {
public:
    // The hooks are shared by the whole process, so the setting reaches every conversion started
    // while this object lives.
    NoUnnamedFiles() { outputTestHooks().noUnnamedFiles = true; }
    // Runs on an early return from a failed ASSERT too, so the setting does not reach the tests
    // that follow.
    ~NoUnnamedFiles() { outputTestHooks().noUnnamedFiles = false; }
};

}  // namespace

// A link as output must have its target replaced, never itself. The cases share one folder and
// depend on their order: chain.pdf points to latest.pdf, which the first case creates.
TEST(OutputTarget, ALinkIsWrittenThroughAndStaysALink) {
    struct Case {
        const char* name;
        const char* link;         // the output named, relative to the test folder
        const char* pointsTo;     // what link holds
        const char* finalTarget;  // the file replaced or made
    } cases[] = {
        {"link to a PDF in another folder", "latest.pdf", "archive/2024.pdf", "archive/2024.pdf"},
        {"absolute link", "abs.pdf", "", "archive/abs-target.pdf"},
        {"link to a link", "chain.pdf", "latest.pdf", "archive/2024.pdf"},
        {"dangling link, its folder there", "new.pdf", "archive/new-target.pdf", "archive/new-target.pdf"},
        {"link in a linked folder", "via/2024.pdf", "", "archive/2024.pdf"},
    };
    // Once with unnamed files and once with named temporaries, since links have to be followed
    // whichever way the PDF is put in place.
    for (const bool unnamed : {true, false}) {
        ts::TempDir dir;
        writeGreyTiff(dir / "in.tif");
        fs::create_directories(dir / "archive");
        ts::writeFile(dir / "archive" / "2024.pdf", "old PDF");
        ts::writeFile(dir / "archive" / "abs-target.pdf", "old PDF");
        // Checked after all the cases, by which time this file has been replaced three times:
        // through latest.pdf, chain.pdf and via/2024.pdf.
        ASSERT_EQ(chmod((dir / "archive" / "2024.pdf").c_str(), 0640), 0);
        // Here the link is a folder on the way: via/2024.pdf is itself an ordinary file, reached
        // through a linked parent.
        fs::create_directory_symlink("archive", dir / "via");
        outputTestHooks().noUnnamedFiles = !unnamed;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (unnamed ? "" : ", named temporary"));
            const fs::path link = dir / c.link;
            // An absolute target can't stand in the table, because the test folder's path is known
            // only at run time. Such a case leaves pointsTo empty and gets the full path of
            // finalTarget.
            const std::string target = *c.pointsTo ? c.pointsTo : (dir / c.finalTarget).string();
            // No link is made for via/2024.pdf, since the name already leads to the file in
            // archive. is_symlink looks at the link itself, so a dangling link counts as present
            // as well.
            if (!fs::is_symlink(link) && std::string(c.link) != "via/2024.pdf") fs::create_symlink(target, link);
            const Outcome o = convert(dir / "in.tif", link);
            ASSERT_TRUE(o.success) << o.errorText << " " << o.cause;
            if (std::string(c.link) != "via/2024.pdf") {
                EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
                // The stored text must be unchanged: a relative link stays relative, and chain.pdf
                // still names latest.pdf rather than the file at the end.
                EXPECT_EQ(fs::read_symlink(link), target);
            }
            EXPECT_TRUE(isPdf(dir / c.finalTarget)) << "its target is replaced";
            EXPECT_TRUE(hiddenFiles(dir.path()).empty());
            // Link and target lie in different folders, so a leftover temporary could be in
            // either.
            EXPECT_TRUE(hiddenFiles(dir / "archive").empty());
        }
        // The mode 0640 set at the start. The mask keeps the nine permission bits and drops the
        // special ones.
        EXPECT_EQ(fs::status(dir / "archive" / "2024.pdf").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
            << "the target keeps its permissions";
        outputTestHooks().noUnnamedFiles = false;
    }
}

// Three links with no ordinary file at their end: one into a missing folder, two that point at
// each other, and one to a device. Whether or not the conversion succeeds, the link must still be
// there afterwards.
TEST(OutputTarget, LinksThatLeadNowhereFailAndStay) {
    ts::TempDir dir;
    writeGreyTiff(dir / "in.tif");
    // Unlike the dangling link in the test above, the target's folder is missing as well, and that
    // is what makes this one fail.
    fs::create_symlink("nowhere/x.pdf", dir / "dangling.pdf");
    fs::create_symlink("loop-b.pdf", dir / "loop-a.pdf");
    fs::create_symlink("loop-a.pdf", dir / "loop-b.pdf");
    fs::create_symlink("/dev/null", dir / "null.pdf");
    struct Case {
        const char* link;
        bool success;
        const char* cause;
    } cases[] = {
        {"dangling.pdf", false, "output folder does not exist"},
        {"loop-a.pdf", false, "output not writable: Too many levels of symbolic links"},
        {"null.pdf", true, ""},  // a character device is written directly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const Outcome o = convert(dir / "in.tif", dir / c.link);
        EXPECT_EQ(o.success, c.success);
        // The whole text is compared, so the loop must be reported with the system's own message,
        // and a success must carry no cause.
        EXPECT_EQ(o.cause, c.cause);
        EXPECT_TRUE(fs::is_symlink(dir / c.link));
    }
    // The missing folder must not be created on the way to the error.
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_TRUE(hiddenFiles(dir.path()).empty());
}

// Names of 255 bytes, the most that common file systems take. A named temporary adds a dot in
// front and a number and .part behind, so it cannot hold such a name in full and has to shorten
// it.
TEST(OutputTarget, TheLongestLegalNameConvertsWithEitherTemporary) {
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary" : "named temporary");
        ts::TempDir dir;
        writeGreyTiff(dir / "in.tif");
        outputTestHooks().noUnnamedFiles = !unnamed;
        // The limit counts bytes, not characters: 251 + 4 for ".pdf" make 255, and so do 249 + 2 +
        // 4, where the last letter of the stem takes two bytes in UTF-8.
        for (const std::string& stem : {std::string(251, 'a'), std::string(249, 'b') + "\xC3\xA9"}) {
            const fs::path out = dir / (stem + ".pdf");  // 255 bytes
            const Outcome o = convert(dir / "in.tif", out);
            EXPECT_TRUE(o.success) << o.errorText << " " << o.cause;
            EXPECT_TRUE(isPdf(out));
        }
        EXPECT_TRUE(hiddenFiles(dir.path()).empty());
        outputTestHooks().noUnnamedFiles = false;
    }
}

// A file is swept only if its name fits, it is old enough and it lies in the output's folder. Most
// entries that stay miss just one of these, so a failure points to the condition that broke.
TEST(OutputTarget, StaleTemporariesOfOursAreRemovedWhereNamedOnesAreUsed) {
    ts::TempDir dir;
    writeGreyTiff(dir / "in.tif");
    fs::create_directory(dir / "other");
    struct Entry {
        fs::path path;
        // In seconds. A day and a minute is old enough and an hour is not, so the limit the sweep
        // uses must lie between the two.
        long age;
        // What is expected after the run with named temporaries; the run before it must leave
        // every entry alone.
        bool stays;
    } entries[] = {
        {dir / ".scan.pdf.123456789.part", 2 * 86400, false},
        {dir / ".SCAN 2.PDF.7.part", 86400 + 60, false},
        {dir / ".fresh.pdf.42.part", 3600, true},            // perhaps another run's, still writing
        {dir / ".notes.txt.5.part", 3 * 86400, false},        // a recognised text's, beside its PDF
        {dir / ".notes.doc.5.part", 3 * 86400, true},         // not a name of ours
        {dir / ".x.pdf.1234567890.part", 3 * 86400, true},    // ten digits: not ours
        {dir / "scan.pdf.5.part", 3 * 86400, true},           // not hidden
        {dir / "other" / ".y.pdf.12.part", 3 * 86400, true},  // another folder
    };
    for (const Entry& e : entries) {
        ts::writeFile(e.path, "partial");
        // Has to follow the write, which sets the modification time to now.
        makeOld(e.path, e.age);
    }
    {
        // With unnamed files nothing is swept: nothing of ours can be left there.
        const Outcome o = convert(dir / "in.tif", dir / "out.pdf");
        ASSERT_TRUE(o.success);
        for (const Entry& e : entries) EXPECT_TRUE(fs::exists(e.path)) << e.path;
    }
    {
        // Lives until the end of this block, so the hook is off again before the results are
        // checked.
        NoUnnamedFiles simulated;
        const Outcome o = convert(dir / "in.tif", dir / "out.pdf");
        ASSERT_TRUE(o.success) << o.errorText << " " << o.cause;
    }
    // Checks both directions: what should go is gone, and what should stay is still there.
    for (const Entry& e : entries) EXPECT_EQ(fs::exists(e.path), e.stays) << e.path;
    EXPECT_TRUE(isPdf(dir / "out.pdf"));
}

// An own name is a dot, at least one character, .pdf or .txt in small or capital letters, a dot,
// one to nine digits, and .part in small letters at the very end. The sweep deletes files by such
// names, so a looser pattern would cost users their own files.
TEST(OutputTarget, OwnTemporaryNames) {
    for (const char* name : {".a.pdf.1.part", ".scan.PDF.123456789.part", ". .pdf.0.part", ".a.txt.1.part", ".b.TXT.2.part"})
        EXPECT_TRUE(isOwnTemporaryName(name)) << name;
    // Each breaks one part of the pattern: nothing before the extension, no leading dot, no
    // digits, a letter among them, another extension, something after .part, ten digits, or .part
    // in capitals.
    for (const char* name : {".pdf.1.part", "a.pdf.1.part", ".a.pdf..part", ".a.pdf.x1.part", ".a.tif.1.part",
                             ".a.pdf.1.part~", ".a.pdf.1234567890.part", ".a.pdf.1.PART", ".txt.1.part"})
        EXPECT_FALSE(isOwnTemporaryName(name)) << name;
}

// The PDF is already complete and in place when its folder is synced, so a failure there is
// reported as a warning and the outcome stays a success.
TEST(OutputTarget, AFolderThatCannotBeSyncedLeavesASuccessWithAWarning) {
    ts::TempDir dir;
    writeGreyTiff(dir / "in.tif");
    outputTestHooks().failFolderSync = true;
    const Outcome o = convert(dir / "in.tif", dir / "out.pdf");
    // Switched off at once, so that only the one conversion meets the failure.
    outputTestHooks().failFolderSync = false;
    EXPECT_TRUE(o.success);
    EXPECT_EQ(o.warning, "written; syncing its folder failed: Input/output error");
    EXPECT_EQ(formatLogLine(o), "out.pdf - Success (written; syncing its folder failed: Input/output error)");
    EXPECT_TRUE(isPdf(dir / "out.pdf"));
    // The same conversion with the hook off gives the plain line, which shows that the warning
    // came from the sync.
    EXPECT_EQ(formatLogLine(convert(dir / "in.tif", dir / "out.pdf")), "out.pdf - Success");
}

// Three ways to run out of room. Each must fail with its own cause, keep the earlier PDF byte for
// byte and leave no temporary.
TEST(OutputTarget, APdfPastItsLimitOrTheFreeSpaceFailsAndLeavesNothing) {
    struct Case {
        const char* name;
        // In bytes. Zero sets no limit, so in the last case the free space alone decides.
        std::uint64_t maxOutputBytes;
        std::uint64_t freeSpace;  // 0: measured
        // Sizes are given to a tenth in the largest unit that fits: 5000 / 1024 is 4.88, shown as
        // 4.9 KiB, while 1000 is less than a KiB and stays in bytes.
        const char* cause;
    } cases[] = {
        {"the caller's limit", 1000, 0, "the PDF would pass its size limit of 1000 bytes"},
        {"a limit in MiB", std::uint64_t{3} << 20, 0, "the PDF would pass its size limit of 3.0 MiB"},
        {"a nearly full disk", 0, 5000, "the PDF would not fit in the free space of its disk (room for 4.9 KiB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ts::TempDir dir;
        // Noise does not compress: the PDF is a little larger than its samples.
        ts::PageSpec page = ts::patternPage(2048, 2048, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE);
        // A fixed start gives the same noise on every run. The page has 2048 x 2048 samples of one
        // byte, 4 MiB in all, which is more than the 3 MiB limit.
        std::uint32_t state = 1;
        // The state wraps at 32 bits, and only its top eight are used: the low bits of such a
        // generator repeat after a few steps, and that pattern would compress.
        for (std::uint8_t& b : page.data) b = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
        ts::writeTiff(dir / "in.tif", {page});
        ts::writeFile(dir / "out.pdf", "an earlier PDF");
        ConversionOptions options;
        options.maxOutputBytes = c.maxOutputBytes;
        outputTestHooks().freeSpace = c.freeSpace;
        const Outcome o = convert(dir / "in.tif", dir / "out.pdf", options);
        // Back to measuring the real free space for the conversions that follow.
        outputTestHooks().freeSpace = 0;
        EXPECT_FALSE(o.success);
        // The same error for all three cases; only the cause tells them apart.
        EXPECT_EQ(o.errorText, "unable to write file.");
        EXPECT_EQ(o.cause, c.cause);
        EXPECT_EQ(ts::readFile(dir / "out.pdf"), "an earlier PDF");
        EXPECT_TRUE(hiddenFiles(dir.path()).empty());
    }
}

// Text taken from a damaged file can hold control characters. They are written out as visible
// escapes, so that one outcome stays one line and nothing in it acts on the terminal.
TEST(OutputTarget, CausesWithLineBreaksStayOnOneLine) {
    Outcome o;
    o.output = "x.pdf";
    o.errorText = "unable to open file.";
    // The end of this text is the terminal sequence that clears the screen. Its escape character
    // becomes \x1B in the line, while the printable "[2J" after it stays as it is.
    o.cause = "TIFFReadDirectory: bad\nvalue\r\x1b[2J";
    EXPECT_EQ(formatLogLine(o), "x.pdf - Error: unable to open file. (TIFFReadDirectory: bad\\nvalue\\r\\x1B[2J)");
}

TEST(PdfOutput, WritebackOnTheWayChangesNoByteAndFailsNothing) {
    // The start of writeback is a hint: a descriptor it means nothing to (a
    // pipe) must not fail the PDF, and the flushes it takes must keep order.
    std::string expected;
    // Numbered pieces, so that a lost, repeated or swapped flush changes the text. Together they
    // come to 20890 bytes.
    for (int i = 0; i < 2000; ++i) expected += "piece " + std::to_string(i) + "\r";
    ts::TempDir dir;
    const fs::path file = dir / "out.pdf";
    int pipeEnds[2];
    // Nothing reads from the pipe until all is written, so a text larger than its room would block
    // the test for good.
    ASSERT_EQ(::pipe(pipeEnds), 0);  // 64 KiB of room: more than the pieces
    struct Case {
        const char* name;
        std::FILE* stream;
    } cases[] = {
        {"regular file", std::fopen(file.c_str(), "wb")},
        {"pipe", ::fdopen(pipeEnds[1], "wb")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.stream, nullptr);
        PdfOutput out{FileHandle(c.stream)};
        out.setWritebackInterval(100);
        // 37 bytes at a time, which cuts across the numbered pieces. 20890 is 564 times 37 with 22
        // left over, and substr shortens the last write to those 22.
        for (std::size_t at = 0; at < expected.size(); at += 37) out.write(std::string_view(expected).substr(at, 37));
        EXPECT_TRUE(out.close());
        // The position counts what was written and must still be right after closing.
        EXPECT_EQ(out.position(), expected.size());
    }
    EXPECT_EQ(ts::readFile(file), expected);
    // One byte more than expected, so that a surplus byte would show in the count read.
    std::string piped(expected.size() + 1, '\0');
    EXPECT_EQ(::read(pipeEnds[0], piped.data(), piped.size()), static_cast<ssize_t>(expected.size()));
    // Drops the spare byte again, which would otherwise make the comparison fail.
    piped.resize(expected.size());
    EXPECT_EQ(piped, expected);
    ::close(pipeEnds[0]);
}

// The output folder a run writes into is the folder it started with: one
// renamed, replaced or swapped for a link mid-run takes no PDF of this run,
// and none goes where the link points; each such file's line says why.
TEST(OutputTarget, AFolderSwappedMidRunRedirectsNoPdf) {
    using Swap = std::function<void(const fs::path& out, const fs::path& moved, const fs::path& elsewhere)>;
    // Renaming comes first, as it frees the name for the link. The folder the run started with
    // lives on as moved, with whatever was already written in it.
    const Swap toLink = [](const fs::path& out, const fs::path& moved, const fs::path& elsewhere) {
        fs::rename(out, moved);
        fs::create_directory_symlink(elsewhere, out);
    };
    struct Case {
        const char* name;
        bool whileWriting;  // during b.pdf, after its pages; else between a.pdf and b.pdf
        Swap swap;
        // Also tells where to look for a.pdf later, because the folder is renamed in exactly the
        // cases where this is true.
        bool followingFail;  // b.pdf and c.pdf
        // The error shows how far b.pdf had come: "unable to open" if the swap came before its PDF
        // was opened, "unable to write" if it came during the writing.
        const char* bLine;
    } cases[] = {
        {"swapped for a link between two files", false, toLink, true,
         "b.pdf - Error: unable to open file. (output folder moved or replaced during the run)"},
        {"swapped for a link while a file is written", true, toLink, true,
         "b.pdf - Error: unable to write file. (output folder moved or replaced during the run)"},
        {"renamed between two files", false,
         [](const fs::path& out, const fs::path& moved, const fs::path&) { fs::rename(out, moved); }, true,
         "b.pdf - Error: unable to open file. (output folder moved or replaced during the run)"},
        {"replaced by a new folder while a file is written", true,
         [](const fs::path& out, const fs::path& moved, const fs::path&) {
             fs::rename(out, moved);
             fs::create_directory(out);
         },
         true, "b.pdf - Error: unable to write file. (output folder moved or replaced during the run)"},
        {"left alone", false, [](const fs::path&, const fs::path&, const fs::path&) {}, false, "b.pdf - Success"},
    };
    for (const bool unnamed : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (unnamed ? "" : ", named temporary"));
            outputTestHooks().noUnnamedFiles = !unnamed;
            ts::TempDir dir;
            const fs::path out = dir / "out", moved = dir / "moved", elsewhere = dir / "elsewhere";
            fs::create_directory(out);
            fs::create_directory(elsewhere);
            std::vector<BatchItem> items;
            for (const char* name : {"a", "b", "c"}) {
                writeGreyTiff(dir / (std::string(name) + ".tif"));
                BatchItem item;
                item.input = (dir / (std::string(name) + ".tif")).string();
                item.output = (out / (std::string(name) + ".pdf")).string();
                items.push_back(std::move(item));
            }
            // a.pdf is synced and moved into place while b.tif is read, so
            // the swap waits for a.pdf's verdict: b.pdf alone is in its way.
            std::mutex mutex;
            std::condition_variable aDone;
            // Set by onFinish and awaited in swapOnceAfterA, which may run on different threads,
            // so it is touched only under the mutex.
            bool aFinished = false;
            bool swapped = false;
            // Called from inside the conversion of b.tif, which it holds up until a.pdf is
            // finished. Waiting releases the mutex, so onFinish can get in. The limit of 60
            // seconds turns a wait that would never end into a failure, and the ASSERT then
            // returns from this lambda with the folder unswapped.
            const auto swapOnceAfterA = [&] {
                std::unique_lock lock(mutex);
                ASSERT_TRUE(aDone.wait_for(lock, std::chrono::seconds(60), [&] { return aFinished; }));
                // One swap in each run: a second call would rename the link or the new folder that
                // now stands at out.
                if (!swapped) c.swap(out, moved, elsewhere);
                swapped = true;
            };
            BatchHooks hooks;
            std::vector<std::string> lines;
            // Lines are collected as results arrive and compared by position below, so the results
            // must come in the order of the items.
            hooks.onResult = [&](std::size_t i, const BatchResult& r) {
                lines.push_back(formatBatchLine(items[i], r, fs::path(items[i].output).filename().string()));
            };
            // Item 0 is a.pdf. Once it is finished, the swap waiting in b.tif's hook may go ahead.
            hooks.onFinish = [&](std::size_t i, const BatchResult&) {
                if (i != 0) return;
                std::lock_guard lock(mutex);
                aFinished = true;
                aDone.notify_all();
            };
            // Between two files: after b.tif is planned, before its PDF is opened.
            test_hooks::setAfterPlanning([&](const fs::path& input) {
                // This hook and the one below test whileWriting in opposite ways, so each case
                // swaps at one of the two points only.
                if (!c.whileWriting && input.filename() == "b.tif") swapOnceAfterA();
            });
            test_hooks::setAfterReading([&](const fs::path& input) {
                if (c.whileWriting && input.filename() == "b.tif") swapOnceAfterA();
            });
            ConversionOptions options;
            const BatchCounts counts = runBatch(items, options, 1, hooks);
            // Both hooks refer to locals of this round, so they must be cleared before those go
            // out of scope.
            test_hooks::setAfterPlanning({});
            test_hooks::setAfterReading({});
            outputTestHooks().noUnnamedFiles = false;

            // A file that fails still gets its line, and the batch goes on to c.pdf after b.pdf
            // has failed.
            ASSERT_EQ(lines.size(), 3u);
            EXPECT_EQ(lines[0], "a.pdf - Success");
            EXPECT_EQ(lines[1], c.bLine);
            // Both b.pdf and c.pdf fail, since the folder the run started with does not come back
            // under its name for the later file.
            EXPECT_EQ(counts.failed, c.followingFail ? 2u : 0u);
            // a.pdf stays where it was written, in the folder as it is named now.
            const fs::path original = c.followingFail ? moved : out;
            // Finished before the swap, so it must be whole and have moved along with its folder.
            EXPECT_TRUE(isPdf(original / "a.pdf"));
            // Must not turn up in the renamed folder either, even though that is the one the run
            // started with.
            EXPECT_EQ(fs::exists(original / "b.pdf"), !c.followingFail);
            EXPECT_TRUE(hiddenFiles(original).empty()) << "no temporary left in the folder held";
            EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing goes where the link points";
            // True only for the case that puts a new folder in place. is_directory follows a link,
            // so is_symlink has to rule out the link cases, and after a plain rename there is
            // nothing at out to look into.
            if (c.followingFail && fs::is_directory(out) && !fs::is_symlink(out)) {
                EXPECT_TRUE(fs::is_empty(out)) << "nothing goes into the folder put in its place";
            }
        }
    }
}
