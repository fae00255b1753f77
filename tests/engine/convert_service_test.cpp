// The conversion service: outcomes, causes, log lines, and the output's
// safety (unnamed temporary, kept permissions, pipes refused, cancelling,
// memory budget).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <tiffio.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <string>

#include "convert/memory_pool.h"
#include "convert/output_target.h"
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

}  // namespace

// One table of failing conversions runs in a single folder. The error text is coarse: the first
// seven rows all read "unable to open file.", so the cause and the kind are what tell a missing
// input from a FIFO or a folder in the way.
TEST(ConvertService, FailuresCarryTheConvertersTextAndTheirCause) {
    ts::TempDir dir;
    writeGreyTiff(dir / "good.tif");
    ts::writeFile(dir / "text.tif", "just some text, not an image\n");
    // Neither FIFO has a process at its other end, so a plain blocking open would hang the whole
    // test instead of failing it.
    ASSERT_EQ(mkfifo((dir / "pipe.tif").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.pdf");
    struct Case {
        const char* name;
        fs::path in, out;
        const char* text;
        // Matched as a prefix, so a row may leave out the tail of the message. An empty string
        // matches any cause; the loop then asks separately that some cause was given.
        const char* cause;  // the start of it
        FailureKind kind;
    } cases[] = {
        {"missing input", dir / "missing.tif", dir / "m.pdf", "unable to open file.",
         "input not readable: No such file or directory", FailureKind::InputNotFound},
        {"not a TIFF", dir / "text.tif", dir / "t.pdf", "unable to open file.", "", FailureKind::NotTiff},
        // Opened without blocking and refused: a FIFO must never stall a batch.
        {"FIFO as input", dir / "pipe.tif", dir / "p.pdf", "unable to open file.", "input is not a regular file",
         FailureKind::InputNotReadable},
        {"FIFO as output", dir / "good.tif", dir / "pipe.pdf", "unable to open file.", "output is a pipe or socket",
         FailureKind::OutputNotWritable},
        {"folder as output", dir / "good.tif", dir / "folder.pdf", "unable to open file.", "output is a folder",
         FailureKind::OutputNotWritable},
        {"output folder missing", dir / "good.tif", dir / "nowhere" / "x.pdf", "unable to open file.",
         "output folder does not exist", FailureKind::OutputNotWritable},
        {"output folder is a file", dir / "good.tif", dir / "text.tif" / "x.pdf", "unable to open file.",
         "output folder is a file", FailureKind::OutputNotWritable},
        {"output on a full device", dir / "good.tif", "/dev/full", "unable to write file.",
         "writing the PDF failed: No space left on device", FailureKind::WriteFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = convert(c.in, c.out);
        EXPECT_FALSE(o.success);
        EXPECT_EQ(o.errorText, c.text);
        EXPECT_TRUE(o.cause.starts_with(c.cause)) << o.cause;
        // The kinds are compared through their names so that a mismatch prints words instead of a
        // raw enum value.
        EXPECT_EQ(failureKindName(o.kind), failureKindName(c.kind));
        if (*c.cause == 0) {
            EXPECT_FALSE(o.cause.empty());  // libtiff's own words
        }
    }
    // One look after the loop covers all rows that aim at this folder, since a hidden leftover
    // from an earlier row would still be here.
    EXPECT_TRUE(hiddenFiles(dir.path()).empty());
}

// The outcome is checked against the file on disk and not just against itself: the path, the page
// count and the byte count must all describe the PDF that was written.
TEST(ConvertService, SuccessReportsPagesBytesAndTheLogLine) {
    ts::TempDir dir;
    ts::writeTiff(dir / "two.tif", {ts::patternPage(16, 8, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE),
                                    ts::patternPage(16, 8, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE)});
    // With an empty output path the PDF goes beside the input under the same stem, so two.tif
    // gives two.pdf.
    const Outcome o = convert(dir / "two.tif", {});
    ASSERT_TRUE(o.success) << o.errorText << " " << o.cause;
    EXPECT_EQ(o.output, dir / "two.pdf");
    EXPECT_EQ(o.pages, 2u);
    EXPECT_EQ(o.bytes, fs::file_size(dir / "two.pdf"));
    EXPECT_EQ(formatLogLine(o), "two.pdf - Success");
    EXPECT_EQ(ts::qpdfProblems(dir / "two.pdf"), "");
}

// A page count comes back as an optional: 3 for the three-page file, and nullopt, not 0 or an
// exception, for a text file, a missing path or a folder.
TEST(ConvertService, CountPagesWithoutConverting) {
    ts::TempDir dir;
    ts::writeTiff(dir / "three.tif", {ts::patternPage(16, 8, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE),
                                      ts::patternPage(16, 8, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE),
                                      ts::patternPage(16, 8, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE)});
    {
        // The stream lives in its own block so that its destructor flushes and closes the file
        // before countPages opens it.
        std::ofstream text(dir / "text.tif");
        text << "not a TIFF file\n";
    }
    EXPECT_EQ(countPages(dir / "three.tif"), std::optional<std::uint32_t>(3));
    EXPECT_EQ(countPages(dir / "text.tif"), std::nullopt);
    EXPECT_EQ(countPages(dir / "missing.tif"), std::nullopt);
    EXPECT_EQ(countPages(dir.path()), std::nullopt);  // a folder
    // Counting must have no side effect: the PDF a conversion would have put beside the input is
    // absent.
    EXPECT_FALSE(fs::exists(dir / "three.pdf"));
}

// The outcomes are filled in by hand, so this checks the formatting alone. The line shows the file
// name without its folder, and the cause goes in brackets after the error text.
TEST(ConvertService, LogLinesShowTheCauseAndOneFileOnOneLine) {
    Outcome failed;
    failed.errorText = "unable to open file.";
    failed.cause = "output folder not writable: Permission denied";
    failed.output = "/x/report.pdf";
    EXPECT_EQ(formatLogLine(failed),
              "report.pdf - Error: unable to open file. (output folder not writable: Permission denied)");
    Outcome writer;
    // This error text begins with a space of its own, which is kept. The expected line therefore
    // has two spaces after "Error:", and with no cause there are no brackets.
    writer.errorText = " in function tiff_writePDFXObject";
    writer.output = "scan.pdf";
    EXPECT_EQ(formatLogLine(writer), "scan.pdf - Error:  in function tiff_writePDFXObject");
    Outcome ok;
    ok.success = true;
    // The second argument replaces the name taken from the output. A newline in a file name would
    // otherwise split one log entry into two lines.
    EXPECT_EQ(formatLogLine(ok, "two\nlines\t\x01.pdf"), "two\\nlines\\t\\x01.pdf - Success");
    // The backslash itself is doubled, so a name holding a real newline and a name holding a
    // backslash followed by n stay distinguishable in the log.
    EXPECT_EQ(escapeControlCharacters("a\\b\r\x7f"), "a\\\\b\\r\\x7F");
}

// One formatter for the command line (inputs as given) and the desktop
// program (inputs by file name): the same words either way.
TEST(ConvertService, BatchLinesNameInputsAsGivenOrByFileName) {
    BatchItem single;
    single.input = "scans/a.tiff";
    single.output = "out/a.pdf";
    // A join has several inputs and leaves the single input field empty. Its line starts with the
    // output, and an input is named only where one of them failed.
    BatchItem join;
    join.output = "out/all.pdf";
    join.joined = {"scans/a.tif", "scans/c\n.tif"};

    BatchResult taken;
    taken.outcome.errorText = "output file already taken in this run.";
    taken.outcome.cause = "by scans/a.tif";
    // This flag puts the input and an arrow in front of the output, for lines where the output
    // name alone would not tell which list entry is meant.
    taken.namesInput = true;
    BatchResult twice;
    twice.status = ItemStatus::Skipped;
    // A skipped item also counts as a success, so the formatter has to look at the status first;
    // going by the success flag alone would print "Success".
    twice.outcome.success = true;
    twice.outcome.errorText = "listed twice";
    twice.outcome.cause = "first as scans/a.tiff";
    twice.namesInput = true;
    // Skipped without any text: the line ends after the word, with no colon and no brackets.
    BatchResult upToDate;
    upToDate.status = ItemStatus::Skipped;
    upToDate.outcome.success = true;
    BatchResult joinFailed;
    joinFailed.outcome.errorText = "unable to open file.";
    // The failed member of a join is added after the error text as "in" and its name. The newline
    // in that name must come out escaped here too.
    joinFailed.outcome.failedInput = "scans/c\n.tif";

    struct Case {
        // The rows hold references, so the items and results above have to outlive the table.
        const BatchItem& item;
        const BatchResult& result;
        std::string_view shown;
        std::string asGiven;
        std::string byFileName;
    };
    const Case cases[] = {
        {single, taken, "a.pdf",
         "scans/a.tiff \u2192 a.pdf - Error: output file already taken in this run. (by scans/a.tif)",
         "a.tiff \u2192 a.pdf - Error: output file already taken in this run. (by scans/a.tif)"},
        {single, twice, "out/a.pdf", "scans/a.tiff \u2192 out/a.pdf - Skipped: listed twice (first as scans/a.tiff)",
         "a.tiff \u2192 out/a.pdf - Skipped: listed twice (first as scans/a.tiff)"},
        {single, upToDate, "a.pdf", "a.pdf - Skipped", "a.pdf - Skipped"},
        {join, joinFailed, "all.pdf", "all.pdf - Error: unable to open file. in scans/c\\n.tif",
         "all.pdf - Error: unable to open file. in c\\n.tif"},
    };
    for (const Case& c : cases) {
        // The call without a naming argument must give the same line as AsGiven, so callers that
        // leave it out keep full input paths.
        EXPECT_EQ(formatBatchLine(c.item, c.result, c.shown), c.asGiven);
        EXPECT_EQ(formatBatchLine(c.item, c.result, c.shown, InputNaming::AsGiven), c.asGiven);
        // FileName shortens the item's own inputs and nothing else: the shown output "out/a.pdf"
        // and the path inside the cause, "scans/a.tiff", stay as they are.
        EXPECT_EQ(formatBatchLine(c.item, c.result, c.shown, InputNaming::FileName), c.byFileName);
    }
}

// Zero pages means no recognition ran and adds nothing. Pages without words say "no words", as
// there is no mean to give. A confidence of 90.5 must print as 91, which rounding halves to even
// would turn into 90. A warning comes before the OCR part, and a failed line drops the OCR part
// altogether.
TEST(ConvertService, RecognisedTextAddsPagesAndConfidenceToASuccessLineOnly) {
    struct Case {
        bool success;
        std::uint32_t pages;
        std::uint64_t words;
        double confidence;
        const char* warning;
        const char* line;
    };
    const Case cases[] = {
        {true, 0, 0, 0, "", "a.pdf - Success"},  // no recognition: the line as it always was
        {true, 1, 0, 0, "", "a.pdf - Success; OCR: 1 page, no words"},
        {true, 3, 12, 90.5, "", "a.pdf - Success; OCR: 3 pages, mean confidence 91%"},
        {true, 1, 2, 0.4, "", "a.pdf - Success; OCR: 1 page, mean confidence 0%"},
        {true, 2, 5, 77, "1 of 3+ pages; directory 1 unreadable",
         "a.pdf - Success (1 of 3+ pages; directory 1 unreadable); OCR: 2 pages, mean confidence 77%"},
        {false, 2, 5, 77, "", "a.pdf - Error: OCR failed (the page could not be decoded)"},
    };
    for (const Case& c : cases) {
        Outcome o;
        o.success = c.success;
        o.output = "/x/a.pdf";
        o.ocrPages = c.pages;
        o.ocrWords = c.words;
        o.ocrConfidence = c.confidence;
        o.warning = c.warning;
        if (!c.success) {
            o.errorText = "OCR failed";
            o.cause = "the page could not be decoded";
        }
        EXPECT_EQ(formatLogLine(o), c.line);
    }
}

// The new PDF takes over the mode of the file it replaces, here 0640, instead of the mode a newly
// created file would get.
TEST(ConvertService, ReplacedFileKeepsItsPermissions) {
    ts::TempDir dir;
    writeGreyTiff(dir / "in.tif");
    ts::writeFile(dir / "out.pdf", "old");
    // The mode is set with chmod because the mode given when a file is created is cut down by the
    // umask.
    ASSERT_EQ(chmod((dir / "out.pdf").c_str(), 0640), 0);
    ASSERT_TRUE(convert(dir / "in.tif", dir / "out.pdf").success);
    struct stat st {};
    ASSERT_EQ(stat((dir / "out.pdf").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Without this, a conversion that left the old file alone would pass the permission check as
    // well.
    EXPECT_NE(ts::readFile(dir / "out.pdf"), "old");
}

// Renaming a new file over an old one needs write permission on the folder, not on the old file.
// The converter therefore has to honour the 0444 mode itself, and the old content must survive.
TEST(ConvertService, AReadOnlyTargetIsNotReplaced) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write any file: the protection cannot be seen as root";
    ts::TempDir dir;
    writeGreyTiff(dir / "in.tif");
    ts::writeFile(dir / "out.pdf", "old");
    ASSERT_EQ(chmod((dir / "out.pdf").c_str(), 0444), 0);
    const Outcome o = convert(dir / "in.tif", dir / "out.pdf");
    EXPECT_FALSE(o.success);
    EXPECT_EQ(o.errorText, "unable to open file.");
    EXPECT_EQ(o.cause, "output not writable: Permission denied");
    EXPECT_EQ(ts::readFile(dir / "out.pdf"), "old");
}

TEST(ConvertService, NoNamedTemporaryExistsWhileWriting) {
    // A process killed mid-file must leave nothing: the file being written
    // has no name until it is complete.
    ts::TempDir dir;
    writeGreyTiff(dir / "in.tif");
    std::vector<std::string> seen;
    ConversionOptions options;
    // The trace callback runs inside convert, which makes it a way to look into the folder while
    // the conversion is under way.
    options.trace = [&](std::string_view) {
        for (const std::string& name : hiddenFiles(dir.path())) seen.push_back(name);
    };
    ASSERT_TRUE(convert(dir / "in.tif", dir / "out.pdf", options).success);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(seen.empty()) << seen.front();
    EXPECT_TRUE(hiddenFiles(dir.path()).empty());
}

// The flag is raised from the trace line that announces the image object, so cancelling happens at
// a fixed point in the work and does not depend on timing. The previous out.pdf must keep its
// content.
TEST(ConvertService, CancellingStopsAtTheNextWriteAndLeavesNothing) {
    ts::TempDir dir;
    writeGreyTiff(dir / "in.tif", 300, 300);
    ts::writeFile(dir / "out.pdf", "old");
    std::atomic<bool> cancel{false};
    ConversionOptions options;
    // The options hold a pointer to the flag, which must stay alive until convert returns.
    options.cancel = &cancel;
    options.trace = [&](std::string_view line) {
        if (line.starts_with("Writing PDF XObject object")) cancel = true;
    };
    const Outcome o = convert(dir / "in.tif", dir / "out.pdf", options);
    EXPECT_FALSE(o.success);
    EXPECT_TRUE(o.cancelled);
    EXPECT_EQ(ts::readFile(dir / "out.pdf"), "old");
    EXPECT_TRUE(hiddenFiles(dir.path()).empty());
}

// The budget of 16 * 1024 bytes appears in the cause as "limit 16 KiB". The same input and output
// path are then converted under the default budget, which shows that the limit alone caused the
// failure.
TEST(ConvertService, APageOverTheMemoryBudgetFailsBeforeAllocating) {
    ts::TempDir dir;
    writeGreyTiff(dir / "in.tif", 4000, 10);
    ConversionOptions options;
    options.maxMemory = 16 * 1024;  // a 4000-pixel row alone takes more
    const Outcome o = convert(dir / "in.tif", dir / "out.pdf", options);
    EXPECT_FALSE(o.success);
    EXPECT_EQ(o.errorText, " in function tiff_writePDFXObject");
    EXPECT_TRUE(o.cause.starts_with("page needs ")) << o.cause;
    EXPECT_TRUE(o.cause.ends_with(", limit 16 KiB")) << o.cause;
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));
    options.maxMemory = 0;  // the default budget takes it
    EXPECT_TRUE(convert(dir / "in.tif", dir / "out.pdf", options).success);
}

TEST(ConvertService, PagesOfSeveralConversionsShareOneBudget) {
    std::atomic<bool> secondIn{false};
    // Declared outside the block so that it can be joined after the first reservation has ended.
    std::thread second;
    {
        // Holds 200 of 256 bytes until the closing brace, where its destructor gives them back and
        // lets the waiting thread in.
        const PageMemory first(200, 256);
        second = std::thread([&] {
            const PageMemory other(100, 256);  // 300 > 256: waits for the first
            secondIn = true;
        });
        std::this_thread::yield();
        // This cannot fail by bad luck: the flag is still false whether the thread is already
        // waiting or has not started yet.
        EXPECT_FALSE(secondIn.load());
        // A reservation that is still waiting is not counted, so the total is 200 and not 300.
        EXPECT_EQ(PageMemory::held(), 200u);
    }
    // Joining inside the block would deadlock, as the thread waits for memory that is released at
    // the end of that block.
    second.join();
    EXPECT_TRUE(secondIn.load());
    EXPECT_EQ(PageMemory::held(), 0u);
}

// A PDF is synced and put in place while its worker reads the next file:
// every line must still come in list order, and only once its PDF (or its
// folder's sync warning) is final; a missing input, which fails at once,
// is not finished before the PDF ahead of it.
TEST(ConvertService, BatchLinesComeInOrderOnceTheirPdfIsInPlace) {
    struct Case {
        const char* name;
        unsigned jobs;
        bool failFolderSync;
    } cases[] = {
        {"one job", 1, false},
        {"two jobs", 2, false},
        {"one job, folder sync failing", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ts::TempDir dir;
        std::vector<BatchItem> items;
        for (int i = 0; i < 7; ++i) {
            const std::string name = "f" + std::to_string(i);
            // The fourth input is missing: its failure sits between successes.
            if (i != 3) writeGreyTiff(dir / (name + ".tif"), 40 + 8 * i, 30);
            BatchItem item;
            item.input = (dir / (name + ".tif")).string();
            item.output = (dir / (name + ".pdf")).string();
            items.push_back(std::move(item));
        }
        // This switch is shared state outside the batch, so it is set before the run and cleared
        // right after it, or later tests would see failing syncs.
        outputTestHooks().failFolderSync = c.failFolderSync;
        std::vector<std::size_t> order, finished;
        BatchHooks hooks;
        // onFinish records when an item's work is done, onResult when its line is due. The two
        // orders are kept apart because they may differ with several workers.
        hooks.onFinish = [&](std::size_t index, const BatchResult&) { finished.push_back(index); };
        hooks.onResult = [&](std::size_t index, const BatchResult& result) {
            order.push_back(index);
            const fs::path pdf = items[index].output;
            if (index == 3) {
                EXPECT_EQ(result.status, ItemStatus::Error);
                EXPECT_FALSE(fs::exists(pdf));
                return;
            }
            // ASSERT inside a lambda leaves only the lambda, so the batch goes on and later items
            // are still checked.
            ASSERT_EQ(result.status, ItemStatus::Success) << result.outcome.errorText;
            ASSERT_TRUE(fs::exists(pdf)) << index;
            // A size equal to the reported byte count shows that the complete PDF is already under
            // its final name when the line is given out.
            EXPECT_EQ(fs::file_size(pdf), result.outcome.bytes) << index;
            // A failed folder sync does not fail the item: it stays a success and carries a
            // warning.
            EXPECT_EQ(result.outcome.warning.empty(), !c.failFolderSync) << index;
        };
        const BatchCounts counts = runBatch(items, ConversionOptions{}, c.jobs, hooks);
        outputTestHooks().failFolderSync = false;
        EXPECT_EQ(counts.failed, 1u);
        EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6}));
        // One worker finishes its items in list order too (the report's order).
        if (c.jobs == 1) {
            // With two jobs a later item may finish before an earlier one, so this order is asked
            // of a single worker only.
            EXPECT_EQ(finished, order);
        }
        EXPECT_TRUE(hiddenFiles(dir.path()).empty());
    }
}
