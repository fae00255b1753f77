// Pages left out and pages turned, through the conversion service: which
// pages a PDF holds (qpdf), how poppler shows them turned, and that a
// turned page's image stream is byte for byte the one of the page as it is.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "../cli/json_reader.h"
#include "hostile_tiffs.h"
#include "pagevane/batch.h"
#include "pagevane/convert.h"
#include "pagevane/job.h"
#include "pagevane/pages.h"
#include "pagevane/platform.h"
#include "support.h"

using namespace pagevane;
namespace ts = testing_support;
namespace fs = std::filesystem;
using cli_testing::Json;
using cli_testing::JsonReader;

namespace {

// Four pages, each of its own width (which tells them apart in a PDF) and
// its own kind, so that every page writer of both profiles is met.
const std::uint32_t kWidths[] = {48, 56, 64, 80};

// Every page is 32 rows high, so the width is the only dimension that tells them apart; the tests
// rely on page i having the width kWidths[i].
void writeFourPages(const fs::path& path) {
    std::vector<ts::PageSpec> pages = {
        ts::patternPage(kWidths[0], 32, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4),
        ts::patternPage(kWidths[1], 32, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW),
        ts::patternPage(kWidths[2], 32, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE),
        ts::patternPage(kWidths[3], 32, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE),
    };
    for (ts::PageSpec& p : pages) {
        p.xResolution = p.yResolution = 100;
        p.resolutionUnit = RESUNIT_INCH;
    }
    ts::writeTiff(path, pages);
}

struct PdfPage {
    std::uint32_t image = 0;  // the image XObject's object number
    std::uint32_t width = 0;  // the image's, in pixels
};

// A reference such as "7 0 R" gives 7: stoul reads the leading digits, stops at the space, and
// throws when the text does not begin with a number.
std::uint32_t objectNumber(const std::string& reference) { return static_cast<std::uint32_t>(std::stoul(reference)); }

// Each page's image as qpdf lists them, in page order.
std::vector<PdfPage> pagesOf(const fs::path& pdf) {
    // Stderr is dropped so that qpdf's warnings do not end up in the text that is parsed as JSON.
    const ts::CommandResult r = ts::runCommand("qpdf --json --json-key=pages " + ts::quote(pdf) + " 2>/dev/null");
    const Json json = JsonReader::parse(r.output);
    std::vector<PdfPage> pages;
    for (const Json& page : json["pages"].array) {
        // Only the first image of a page is taken. A page without one makes at(0) throw, which
        // fails the test instead of reading past the array.
        const Json& image = page["images"].array.at(0);
        pages.push_back({objectNumber(image["object"].string), static_cast<std::uint32_t>(image["width"].number)});
    }
    return pages;
}

// Each page's turn as poppler reads it.
std::vector<int> rotationsOf(const fs::path& pdf) {
    // Given a page range, pdfinfo prints one numbered "rot:" line per page; without it there is a
    // single line with no number, which the pattern below does not match. The high last page takes
    // in every page of these small files.
    const ts::CommandResult r = ts::runCommand("pdfinfo -f 1 -l 100000 " + ts::quote(pdf) + " 2>&1");
    std::vector<int> turns;
    // The page number must stand between "Page" and "rot:", and the one capture is the angle:
    // "Page    2 rot:   270" adds 270.
    static const std::regex line(R"(Page +\d+ rot: +(\d+))");
    for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), line); it != std::sregex_iterator(); ++it)
        turns.push_back(std::stoi((*it)[1].str()));
    return turns;
}

// The raw data is the stream before its filters are undone, so equal results mean the same
// compressed bytes and not merely the same pixels.
std::string rawStream(const fs::path& pdf, std::uint32_t object) {
    return ts::runCommand("qpdf --show-object=" + std::to_string(object) + " --raw-stream-data " + ts::quote(pdf))
        .output;
}

// Runs one conversion. A single input goes through request.input and request.edits, several
// through the joined fields, where the edits are matched to the inputs by position; a null entry
// leaves that input as it is.
Outcome convertWith(const std::vector<fs::path>& inputs, const fs::path& out, OutputProfile profile,
                    std::vector<std::shared_ptr<const PageEdits>> edits, std::uint32_t* reportedPages = nullptr) {
    ConversionRequest request;
    request.output = out;
    if (inputs.size() == 1) {
        request.input = inputs.front();
        // Only the first entry counts for a single input, and an empty list becomes a null
        // pointer, meaning no edits.
        request.edits = edits.empty() ? nullptr : edits.front();
    } else {
        request.joined = inputs;
        request.joinedEdits = std::move(edits);
    }
    request.options.profile = profile;
    // A fixed time keeps the clock out of the PDF, without which two conversions of the same pages
    // could not be compared byte for byte.
    request.options.creationTime = 0;
    // The callback adds to the caller's counter, so the counter must start at 0 and outlive the
    // conversion.
    if (reportedPages)
        request.options.onPage = [reportedPages](std::uint32_t, std::uint32_t pages, std::uint64_t) {
            *reportedPages += pages;  // once per input, as its pages begin, and again after each
        };
    return convertFile(request);
}

// Makes edits from a page list as a user would type it and a turn in degrees, which must be a
// multiple of 90: 270 / 90 gives 3 quarter turns. With no list, the turn applies to all pages.
std::shared_ptr<const PageEdits> listed(const std::string& list, int degrees) {
    std::string reason;
    // The parser refuses a text without pages, so an empty list goes around it. Both branches give
    // an optional, so the empty vector still counts as a value and passes the check below.
    const auto pages = list.empty() ? std::vector<int>{} : parsePageList(list, reason);
    EXPECT_TRUE(pages) << reason;
    return std::make_shared<const PageEdits>(pageEditsOf(pages.value_or(std::vector<int>{}), degrees / 90));
}

// Builds edits entry by entry, for combinations a page list cannot express: entry i holds whether
// page i + 1 is kept and its own quarter turns. keepRest decides about the pages past the last
// entry.
std::shared_ptr<const PageEdits> edited(std::vector<PageEdit> pages, int allQuarterTurns, bool keepRest = true) {
    PageEdits edits;
    edits.pages = std::move(pages);
    edits.allQuarterTurns = allQuarterTurns;
    edits.keepRest = keepRest;
    return std::make_shared<const PageEdits>(std::move(edits));
}

// One page expected in the PDF; its position in the expected list is its position in the PDF.
struct Written {
    std::size_t page;  // the TIFF's page, from 0
    int rotate;        // degrees
};

std::string profileName(OutputProfile profile) { return profile == OutputProfile::Classic ? "classic" : "compact"; }

}  // namespace

// Each case is converted once per profile and compared with an unedited conversion of the same
// file. A list chooses pages but does not order them: "4,2" writes page 2 and then page 4.
TEST(PageEdits, PagesWrittenAreThoseKeptAndTurnedPagesKeepTheirImageBytes) {
    struct Case {
        const char* name;
        std::shared_ptr<const PageEdits> edits;
        std::vector<Written> expected;
    };
    // In the case of own turns, the turn of all is 2: page 1 has 1 + 2 = 3 quarters, 270 degrees;
    // page 2 is left out; page 3 has 3 + 2 = 5, which wraps to 1, 90 degrees; page 4 has no entry
    // and gets 2, 180 degrees.
    const Case cases[] = {
        {"every page turned", listed("", 90), {{0, 90}, {1, 90}, {2, 90}, {3, 90}}},
        {"a list out of order", listed("4,2", 0), {{1, 0}, {3, 0}}},
        {"a range and a page, turned", listed("1-2,4", 270), {{0, 270}, {1, 270}, {3, 270}}},
        {"the last page only, upside down", listed("4", 180), {{3, 180}}},
        // Own turns plus the turn of all, past a full turn; the page past the
        // edits is kept with the turn of all.
        {"own turns and a turn of all", edited({{true, 1}, {false, 0}, {true, 3}}, 2), {{0, 270}, {2, 90}, {3, 180}}},
        {"only the middle left out", edited({{true, 0}, {false, 0}}, 0), {{0, 0}, {2, 0}, {3, 0}}},
    };
    ts::TempDir dir;
    writeFourPages(dir / "four.tif");
    for (const OutputProfile profile : {OutputProfile::Classic, OutputProfile::Compact}) {
        const fs::path plain = dir / ("plain-" + profileName(profile) + ".pdf");
        ASSERT_TRUE(convertWith({dir / "four.tif"}, plain, profile, {}).success);
        const std::vector<PdfPage> plainPages = pagesOf(plain);
        // The loop below indexes plainPages by TIFF page, so the test must stop here if any of the
        // four is missing.
        ASSERT_EQ(plainPages.size(), 4u);
        for (const Case& c : cases) {
            SCOPED_TRACE(profileName(profile) + ": " + c.name);
            const fs::path pdf = dir / "edited.pdf";
            // Declared inside the loop because convertWith adds to it; a counter kept from the
            // case before would spoil the sum.
            std::uint32_t reported = 0;
            const Outcome o = convertWith({dir / "four.tif"}, pdf, profile, {c.edits}, &reported);
            ASSERT_TRUE(o.success) << o.errorText << " " << o.cause;
            EXPECT_EQ(o.pages, c.expected.size());
            // The progress counts pages written: once as they begin, then after each.
            EXPECT_EQ(reported, (c.expected.size() + 1) * c.expected.size());
            EXPECT_EQ(ts::qpdfProblems(pdf), "");
            const std::vector<PdfPage> pages = pagesOf(pdf);
            // Without this stop, a PDF with too many pages would have the loop read past the end
            // of c.expected.
            ASSERT_EQ(pages.size(), c.expected.size());
            std::vector<int> turns;
            for (std::size_t i = 0; i < pages.size(); ++i) {
                const PdfPage& original = plainPages[c.expected[i].page];
                EXPECT_EQ(pages[i].width, kWidths[c.expected[i].page]) << "page " << i + 1;
                // The same image may have another object number in each PDF, so each stream is
                // fetched by the number its own PDF lists.
                EXPECT_EQ(rawStream(pdf, pages[i].image), rawStream(plain, original.image)) << "page " << i + 1;
                turns.push_back(c.expected[i].rotate);
            }
            EXPECT_EQ(rotationsOf(pdf), turns);
        }
    }
}

// Compares whole files, not just images, so it depends on convertWith setting the same creation
// time for both conversions. Four quarter turns make 360 degrees, which must count as no turn.
TEST(PageEdits, NoEditsAndEditsThatChangeNothingLeaveTheBytesAsTheyWere) {
    ts::TempDir dir;
    writeFourPages(dir / "four.tif");
    for (const OutputProfile profile : {OutputProfile::Classic, OutputProfile::Compact}) {
        SCOPED_TRACE(profileName(profile));
        ASSERT_TRUE(convertWith({dir / "four.tif"}, dir / "plain.pdf", profile, {}).success);
        // A full turn, and a list of every page: the file as it is.
        for (const auto& edits : {listed("", 0), edited({{true, 4}}, 0), listed("1-4", 0)}) {
            ASSERT_TRUE(convertWith({dir / "four.tif"}, dir / "same.pdf", profile, {edits}).success);
            EXPECT_EQ(ts::readFile(dir / "same.pdf"), ts::readFile(dir / "plain.pdf"));
        }
    }
}

// Edits that do not fit are a PageSelection failure: no page is written and the PDF already at the
// output path stays untouched.
TEST(PageEdits, EditsThatDoNotFitTheFileFailItAndLeaveTheOldPdf) {
    struct Case {
        const char* name;
        std::shared_ptr<const PageEdits> edits;
        std::string cause;
        std::uint32_t page;
    };
    // The page reported is the one the file lacks: 7 for "2,7" and 5 for "3-5", as pages 3 and 4
    // exist. It is 0 where no single page is at fault. The four entries that leave pages out cover
    // the file exactly; with a fifth page, keepRest would keep that one.
    const Case cases[] = {
        {"a page past the end", listed("2,7", 0), "page 7 is not in the file, which has 4 pages", 7},
        {"a range past the end", listed("3-5", 90), "page 5 is not in the file, which has 4 pages", 5},
        {"every page left out", edited({{false, 0}, {false, 0}, {false, 0}, {false, 0}}, 1), "every page is left out", 0},
        {"nothing kept by a list", edited({}, 0, false), "every page is left out", 0},
    };
    ts::TempDir dir;
    writeFourPages(dir / "four.tif");
    for (const OutputProfile profile : {OutputProfile::Classic, OutputProfile::Compact})
        for (const Case& c : cases) {
            SCOPED_TRACE(profileName(profile) + ": " + c.name);
            // Written anew for each case, so a case that did overwrite it cannot affect the next.
            // The text is only compared, never opened as a PDF.
            ts::writeFile(dir / "four.pdf", "%PDF-1.4 the old one");
            const Outcome o = convertWith({dir / "four.tif"}, dir / "four.pdf", profile, {c.edits});
            EXPECT_FALSE(o.success);
            EXPECT_EQ(o.kind, FailureKind::PageSelection);
            EXPECT_EQ(o.cause, c.cause);
            EXPECT_EQ(o.failedPage, c.page);
            EXPECT_EQ(o.pages, 0u);
            EXPECT_EQ(ts::readFile(dir / "four.pdf"), "%PDF-1.4 the old one");
        }
}

TEST(PageEdits, AListEndingBeforeADamagedDirectoryReadsNoFurther) {
    ts::TempDir dir;
    ts::writeFile(dir / "broken.tif", crashers::brokenSecondDirectory(10));
    // This failure shows that the damage does stop a full conversion; otherwise the success of the
    // list "1" below would prove nothing.
    const Outcome whole = convertWith({dir / "broken.tif"}, dir / "whole.pdf", OutputProfile::Compact, {});
    ASSERT_FALSE(whole.success);
    EXPECT_EQ(whole.kind, FailureKind::PageUnreadable);
    const Outcome first = convertWith({dir / "broken.tif"}, dir / "first.pdf", OutputProfile::Compact, {listed("1", 0)});
    ASSERT_TRUE(first.success) << first.errorText << " " << first.cause;
    EXPECT_EQ(first.pages, 1u);
    EXPECT_EQ(ts::qpdfProblems(dir / "first.pdf"), "");
    // A page past the damage is not there to write.
    const Outcome second = convertWith({dir / "broken.tif"}, dir / "second.pdf", OutputProfile::Compact, {listed("2", 0)});
    EXPECT_FALSE(second.success);
    // The kind is PageUnreadable here, unlike the PageSelection that a list reaching past the end
    // of an intact file gives.
    EXPECT_EQ(second.kind, FailureKind::PageUnreadable);
}

// With only page 3 listed, the failing page would be the first of the PDF, so a reported 1 would
// mean that the count followed the output instead of the TIFF.
TEST(PageEdits, AFailureNamesThePageOfTheFileNotOfThePdf) {
    ts::TempDir dir;
    std::vector<ts::PageSpec> pages(3, ts::patternPage(40, 40, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW));
    ts::writeTiff(dir / "damaged.tif", pages);
    // Page 3's data made codes no LZW table holds.
    std::uint64_t offset = 0, size = 0;
    {
        // Directories count from 0, so 2 is page 3. The block closes the file before it is read
        // and rewritten below.
        TIFF* tif = TIFFOpen((dir / "damaged.tif").c_str(), "r");
        ASSERT_NE(tif, nullptr);
        ASSERT_TRUE(TIFFSetDirectory(tif, 2));
        offset = TIFFGetStrileOffset(tif, 0);
        size = TIFFGetStrileByteCount(tif, 0);
        TIFFClose(tif);
    }
    std::string bytes = ts::readFile(dir / "damaged.tif");
    // The replacement has the same length, so every offset stored in the TIFF still points to the
    // right place.
    bytes.replace(offset, size, std::string(size, '\xFF'));
    ts::writeFile(dir / "damaged.tif", bytes);
    for (const OutputProfile profile : {OutputProfile::Classic, OutputProfile::Compact}) {
        SCOPED_TRACE(profileName(profile));
        const Outcome o = convertWith({dir / "damaged.tif"}, dir / "out.pdf", profile, {listed("3", 90)});
        ASSERT_FALSE(o.success);
        EXPECT_EQ(o.kind, FailureKind::PageUnreadable);
        EXPECT_EQ(o.failedPage, 3u);
        EXPECT_TRUE(o.cause.starts_with("page 3: ")) << o.cause;
        // Page 2 of the same damaged file converts, so data of pages that are not listed does not
        // make a conversion fail.
        EXPECT_TRUE(convertWith({dir / "damaged.tif"}, dir / "out.pdf", profile, {listed("2", 90)}).success);
    }
}

// The reduced image is the second directory of the file, but page 2 must mean the third. The
// widths show which one was taken: 72 for the real page, 32 for the overview.
TEST(PageEdits, PagesCountAsPagesNotAsTheOverviewsBetweenThem) {
    ts::TempDir dir;
    ts::PageSpec first = ts::patternPage(64, 32, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW);
    ts::PageSpec overview = ts::patternPage(32, 16, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW);
    overview.subfileType = FILETYPE_REDUCEDIMAGE;
    ts::PageSpec second = ts::patternPage(72, 32, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW);
    ts::writeTiff(dir / "overview.tif", {first, overview, second});
    const Outcome o = convertWith({dir / "overview.tif"}, dir / "out.pdf", OutputProfile::Compact, {listed("2", 90)});
    ASSERT_TRUE(o.success) << o.errorText << " " << o.cause;
    const std::vector<PdfPage> pages = pagesOf(dir / "out.pdf");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].width, 72u);
    EXPECT_EQ(rotationsOf(dir / "out.pdf"), std::vector<int>{90});
}

TEST(PageEdits, AJoinTakesEachInputsOwnEdits) {
    ts::TempDir dir;
    writeFourPages(dir / "a.tif");
    writeFourPages(dir / "b.tif");
    writeFourPages(dir / "c.tif");
    ASSERT_TRUE(convertWith({dir / "a.tif"}, dir / "plain.pdf", OutputProfile::Compact, {}).success);
    const std::vector<PdfPage> plain = pagesOf(dir / "plain.pdf");
    // a: pages 3 and 1 turned; b: as it is; c: page 2 upside down.
    const Outcome o = convertWith({dir / "a.tif", dir / "b.tif", dir / "c.tif"}, dir / "joined.pdf",
                                  OutputProfile::Compact, {listed("3,1", 90), nullptr, listed("2", 180)});
    ASSERT_TRUE(o.success) << o.errorText << " " << o.cause;
    // Two pages from a, four from b and one from c.
    EXPECT_EQ(o.pages, 7u);
    EXPECT_EQ(ts::qpdfProblems(dir / "joined.pdf"), "");
    const std::vector<PdfPage> pages = pagesOf(dir / "joined.pdf");
    // The source page of each joined page, from 0: a gives 0 and 2, since "3,1" keeps file order,
    // b gives 0 to 3, and c gives 1. The three files are written alike, so the plain PDF of a
    // serves as the reference for all.
    const std::size_t from[] = {0, 2, 0, 1, 2, 3, 1};
    ASSERT_EQ(pages.size(), 7u);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].width, kWidths[from[i]]) << "page " << i + 1;
        EXPECT_EQ(rawStream(dir / "joined.pdf", pages[i].image), rawStream(dir / "plain.pdf", plain[from[i]].image))
            << "page " << i + 1;
    }
    EXPECT_EQ(rotationsOf(dir / "joined.pdf"), (std::vector<int>{90, 90, 0, 0, 0, 0, 180}));
}

TEST(PageEdits, AJoinNamesEveryInputThatFailsAndNoOther) {
    ts::TempDir dir;
    // The first two bytes, 'n' and 'o' (0x6e, 0x6f), read as a little-endian number are 0x6f6e, or
    // 28526: the magic number quoted in the line expected below.
    ts::writeFile(dir / "a.tif", "not a TIFF");
    writeFourPages(dir / "b.tif");
    writeFourPages(dir / "c.tif");
    writeFourPages(dir / "d.tif");
    // a cannot be opened, b is fine, c lacks a page asked for, d is missing.
    fs::remove(dir / "d.tif");
    const std::vector<fs::path> inputs = {dir / "a.tif", dir / "b.tif", dir / "c.tif", dir / "d.tif"};
    // The edits may be fewer than the inputs: d has no entry and is handled as having none.
    const Outcome o = convertWith(inputs, dir / "all.pdf", OutputProfile::Compact, {nullptr, nullptr, listed("9", 0)});
    ASSERT_FALSE(o.success);
    EXPECT_FALSE(fs::exists(dir / "all.pdf"));
    // failedInput names the first failing input, while failedInputs holds them all in input order,
    // each with its index in the request; b, at index 1, does not appear.
    EXPECT_EQ(o.failedInput, dir / "a.tif");
    ASSERT_EQ(o.failedInputs.size(), 3u);
    const std::size_t indexes[] = {0, 2, 3};
    const FailureKind kinds[] = {FailureKind::NotTiff, FailureKind::PageSelection, FailureKind::InputNotFound};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(o.failedInputs[i].index, indexes[i]);
        EXPECT_EQ(o.failedInputs[i].input, inputs[indexes[i]]);
        EXPECT_EQ(o.failedInputs[i].kind, kinds[i]);
    }
    EXPECT_EQ(o.failedInputs[1].cause, "page 9 is not in the file, which has 4 pages");

    // The same outcome is then formatted as a batch line, which joins the failures with semicolons
    // and names each input by its file name alone.
    BatchItem item;
    item.joined = inputs;
    item.output = (dir / "all.pdf").string();
    BatchResult result;
    result.status = ItemStatus::Error;
    result.outcome = o;
    EXPECT_EQ(formatBatchLine(item, result, "all.pdf", InputNaming::FileName),
              "all.pdf - Error: unable to open file. (Not a TIFF or MDI file, bad magic number 28526 (0x6f6e)) in a.tif;"
              "  in TiffToPdf (page 9 is not in "
              "the file, which has 4 pages) in c.tif; unable to open file. (input not readable: No such file or "
              "directory) in d.tif");
}

TEST(PageEdits, BatchItemsCarryTheJobsPagesToTheirConversions) {
    ts::TempDir dir;
    writeFourPages(dir / "a.tif");
    writeFourPages(dir / "b.tif");
    ConversionJob job;
    job.pages = "2-3";
    job.rotate = 270;
    ItemPlanner planner(job);
    // Both ways of planning are covered: one item per file, then a join of the same two files. The
    // job's page list and turn must reach each of them.
    std::vector<BatchItem> items = planItems({(dir / "a.tif").string(), (dir / "b.tif").string()}, "", planner);
    items.push_back(planner.planJoin({(dir / "a.tif").string(), (dir / "b.tif").string()}, (dir / "ab.pdf").string()));
    std::vector<Outcome> outcomes(items.size());
    BatchHooks hooks;
    // Results are stored by item index, so the order in which they arrive does not matter. The
    // vector has its full size beforehand because the hook assigns to slots and does not append.
    hooks.onResult = [&](std::size_t i, const BatchResult& r) { outcomes[i] = r.outcome; };
    runBatch(items, ConversionOptions{}, 2, hooks);
    // Pages 2 and 3 of each file make 2 pages, and 2 + 2 = 4 in the join.
    const std::size_t expected[] = {2, 2, 4};
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items[i].output);
        ASSERT_TRUE(outcomes[i].success) << outcomes[i].errorText << " " << outcomes[i].cause;
        EXPECT_EQ(outcomes[i].pages, expected[i]);
        EXPECT_EQ(rotationsOf(pathFromUtf8(items[i].output)), std::vector<int>(expected[i], 270));
    }
}

TEST(PageLists, ReadAsPageNumbersOrRefusedWithAReason) {
    struct Case {
        const char* text;
        std::vector<int> pages;
        const char* reason;  // empty: read
    };
    // Pages come back ascending and without repeats: " 2 - 4 , 3 " gives 2, 3, 4. A range may run
    // backwards, while "-3" is refused as a malformed entry and not taken for a negative number.
    // The highest page number accepted is 1048576.
    const Case cases[] = {
        {"1-3,5", {1, 2, 3, 5}, ""},
        {"5,1-3", {1, 2, 3, 5}, ""},
        {" 2 - 4 , 3 ", {2, 3, 4}, ""},
        {"4-2", {2, 3, 4}, ""},
        {"7", {7}, ""},
        {"1048576", {}, ""},
        {"", {}, "no pages listed"},
        {" ", {}, "no pages listed"},
        {"1,,2", {}, "an empty entry in the list"},
        {"1,", {}, "an empty entry in the list"},
        {"0", {}, "page numbers count from 1"},
        {"0-3", {}, "page numbers count from 1"},
        {"-3", {}, "'-3' is not a page number or a range such as 2-5"},
        {"1-", {}, "'1-' is not a page number or a range such as 2-5"},
        {"1-2-3", {}, "'1-2-3' is not a page number or a range such as 2-5"},
        {"a", {}, "'a' is not a page number or a range such as 2-5"},
        {"2x", {}, "'2x' is not a page number or a range such as 2-5"},
        {"1048577", {}, "page numbers go up to 1048576"},
        {"99999999999999999999", {}, "page numbers go up to 1048576"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        std::string reason;
        const auto pages = parsePageList(c.text, reason);
        EXPECT_EQ(reason, c.reason);
        // The reason in the table also decides the outcome: a case with a reason must give no list
        // at all, not an empty one.
        if (*c.reason) {
            EXPECT_FALSE(pages);
        } else if (std::string(c.text) == "1048576") {
            ASSERT_TRUE(pages);
            EXPECT_EQ(pages->size(), 1u);
        } else {
            EXPECT_EQ(pages, c.pages);
        }
    }
}

TEST(PageLists, EditsAreDescribedForTheirRow) {
    struct Case {
        PageEdits edits;
        int pages;
        const char* text;
    };
    // In the third case page 2 is left out and page 4, past the entries, is kept: 3 of 4 pages,
    // with only page 3 turned. The turn of a page left out is not counted, and "of" is dropped
    // when every page is kept.
    const Case cases[] = {
        {PageEdits{}, 4, ""},
        {PageEdits{{{true, 4}}, 0, true}, 4, ""},
        {PageEdits{{{true, 0}, {false, 0}, {true, 1}}, 0, true}, 4, "3 of 4 pages, 1 turned"},
        {PageEdits{{{false, 1}}, 0, true}, 4, "3 of 4 pages"},
        {PageEdits{{}, 2, true}, 4, "4 pages, 4 turned"},
        {PageEdits{{}, 1, true}, 1, "1 page, 1 turned"},
        {pageEditsOf({2, 3}, 0), 4, "2 of 4 pages"},
        {pageEditsOf({1}, 3), 1, "1 page, 1 turned"},
        // Edits of pages the file no longer has say nothing of them.
        {PageEdits{{{true, 0}, {true, 0}, {false, 0}}, 0, true}, 2, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(describePageEdits(c.edits, c.pages), c.text);
}

TEST(PageLists, EditsSurviveTheirSettingsLine) {
    struct Case {
        PageEdits edits;
        const char* text;
    };
    // Turns are written within one full turn, so -1 quarter becomes 270. A page's own turn stays
    // apart from the turn of all, as in "270 1; all 90". A page left out keeps its own turn in the
    // text: page 4 stands in both "out 2,4-5" and "90 3-4".
    const Case cases[] = {
        {PageEdits{}, ""},
        {PageEdits{{{true, 4}, {true, 0}}, 0, true}, ""},
        {PageEdits{{{true, 0}, {false, 0}, {true, 1}, {false, 1}, {false, 0}, {true, 2}}, 0, true},
         "out 2,4-5; 90 3-4; 180 6"},
        {PageEdits{{{true, 3}}, 1, true}, "270 1; all 90"},
        {PageEdits{{}, -1, true}, "all 270"},
        {pageEditsOf({1, 2, 3, 5}, 2), "only 1-3,5; all 180"},
        {PageEdits{{{false, 1}}, 0, false}, "only; 90 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pageEditsText(c.edits), c.text);
        const std::optional<PageEdits> read = parsePageEditsText(c.text);
        ASSERT_TRUE(read);
        // keepRest is compared only through empty(): where that holds on a side, the flag itself
        // makes no difference.
        EXPECT_EQ(read->keepRest || read->empty(), c.edits.keepRest || c.edits.empty());
        // Ten pages reach past the longest list of entries here, which has six, so the answers for
        // pages without an entry are compared too.
        for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(read->at(i), c.edits.at(i)) << "page " << i + 1;
        EXPECT_EQ(pageEditsText(*read), c.text);
    }
    // Each text breaks one rule: a word without its pages or degrees, page 0, a turn that is no
    // multiple of 90, an unknown word, an empty part between semicolons, or a page that is no
    // number.
    for (const char* bad : {"out", "out 0", "45 2", "all", "all 45", "turn 2", "out 1;; 90 2", "90 x"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parsePageEditsText(bad));
    }
}
