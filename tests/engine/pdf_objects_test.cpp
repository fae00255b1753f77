/*
 * Checks how the attributes of a TIFF page turn into PDF object text, page sizes in points and
 * colour tables, against exact strings and numbers. The page writer tests build a record in
 * memory, pass it through `classicPageOf` and collect what one object writer puts out, so they
 * need no file. Tests of tags and palettes instead write a small multi-page TIFF to a temporary
 * directory, open it as a `TiffImage` and call `selectPage` before they look at a page's
 * attributes.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/page_plan.h"
#include "pdf/pdf_objects.h"
#include "support.h"
#include "tiff/page_layout.h"
#include "tiff/tiff_image.h"

using namespace pagevane;
namespace ts = testing_support;

namespace {

// A page record without a file, for the writers that read attributes only.
// isRgb is given, not derived: deriving it here would restate the reader.
std::unique_ptr<TiffImage> pageOf(std::uint32_t width, std::uint32_t height, std::uint16_t bits,
                                  std::uint16_t photometric, float xRes = 200, float yRes = 200, bool isRgb = false) {
    auto page = std::make_unique<TiffImage>();
    TiffImage& im = *page;
    im.width = width;
    im.height = height;
    im.bitsPerSample = bits;
    im.photometric = photometric;
    im.compression = COMPRESSION_NONE;
    im.samplesPerPixel = photometric == PHOTOMETRIC_RGB ? 3 : 1;
    im.planarConfig = PLANARCONFIG_CONTIG;
    im.sampleFormat = SAMPLEFORMAT_UINT;
    im.xResolution = xRes;
    im.yResolution = yRes;
    im.isRgb = isRgb;
    return page;
}

// Runs one writer and returns its bytes unchanged, carriage returns included. `bytes` is declared
// before `out`, so the string outlives the writer that points at it.
std::string written(const std::function<void(PdfOutput&)>& write) {
    std::string bytes;
    PdfOutput out(&bytes);
    write(out);
    return bytes;
}

}  // namespace

// A side is pixels * 72 / resolution, and the two sides are not rounded alike: 107 pixels at 200
// dpi are 38.52 points, which gives a width of 38 but a height of 39. Only a result of 0 is lifted
// to 3: 1 pixel is 0.36 points and becomes 3, while a width of 8 pixels is 2.88 and stays 2.
TEST(PageGeometry, FollowsPixelsAndResolution) {
    struct Case {
        std::uint32_t w, h;
        float xRes, yRes;
        std::int64_t width, height;
    } cases[] = {
        {1700, 2200, 200, 200, 612, 792},  // letter at 200 dpi
        {1728, 2200, 204, 196, 609, 808},  // width truncated, height rounded
        {107, 107, 200, 200, 38, 39},      // same pixels, one point apart
        // A side that would be 0 points takes the least a page may have;
        // sides of 1 and 2 points stand as computed.
        {1, 1, 200, 200, 3, 3},
        {64, 1, 300, 300, 15, 3},
        {1, 200, 200, 200, 3, 72},
        {8, 2, 200, 200, 2, 1},
        {2480, 3508, 300, 300, 595, 842},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const PageGeometry g = classicPageOf(*pageOf(c.w, c.h, 1, 0, c.xRes, c.yRes)).geometry;
        EXPECT_EQ(g.width, c.width);
        EXPECT_EQ(g.height, c.height);
    }
}

TEST(PageGeometry, HostileResolutionsStayDefined) {
    // Resolutions are cleaned when tags are read; a tiny one still gives a
    // huge but defined number rather than undefined behaviour.
    const PageGeometry g = classicPageOf(*pageOf(100000, 100000, 1, 0, 1e-30f, 1e-30f)).geometry;
    EXPECT_GT(g.width, 0);
    EXPECT_GT(g.height, 0);
}

TEST(PageObjects, PageAndContentsCarryTheGeometryAndImageName) {
    auto imPage = pageOf(1700, 2200, 1, 0);
    TiffImage& im = *imPage;
    // Given 3, the page names 3 as its parent, 5 as its contents, 6 as its ProcSet and 7 as its
    // image. These are references, so the objects must be written under the same numbers.
    EXPECT_EQ(written([&](PdfOutput& o) { pdf_writePageObject(o, pdf_classicObjects(3), classicPageOf(im)); }),
              "<<\r/Type /Page\r/Parent 3 0 R\r/MediaBox [0 0 612 792]\r/Resources\r<<\r"
              "/XObject << /Im0 7 0 R >>\r/ProcSet 6 0 R \r>>\r/Contents [5 0 R]\r>>\rendobj\r");
    // The length counts from `q` up to and including `Q`, without the carriage return before
    // `endstream`: 2 + 19 + 8 + 1 = 30 bytes. /Im0 must match the name in the page's /XObject
    // entry, or there is no image to draw.
    EXPECT_EQ(written([&](PdfOutput& o) { pdf_writeContentsObject(o, classicPageOf(im)); }),
              "<<\r/Length 30\r>>\rstream\r\nq\r612 0 0 792 0 0 cm\r/Im0 Do\rQ\rendstream\rendobj\r");
    auto faxPage = pageOf(1728, 2200, 1, 0, 204, 196);
    TiffImage& fax = *faxPage;
    // The image name takes its number from `currentPage`. The second digit makes the stream one
    // byte longer, so /Length has to follow the text.
    fax.currentPage = 12;
    EXPECT_EQ(written([&](PdfOutput& o) { pdf_writeContentsObject(o, classicPageOf(fax)); }),
              "<<\r/Length 31\r>>\rstream\r\nq\r609 0 0 808 0 0 cm\r/Im12 Do\rQ\rendstream\rendobj\r");
}

TEST(PageObjects, ColourSpaceAndProcSetFollowTheKindOfPage) {
    struct Case {
        const char* name;
        std::uint16_t bits, photometric;
        bool isRgb;  // as the reader sets it for this kind
        // In an indexed space the number before the palette reference is the highest index, 2^bits
        // - 1: 255, 15 or 3.
        const char* colorSpace;
        const char* procSet;
        // 2 where the colour space refers to a separate palette object, 1 where a device space is
        // enough.
        int result;
    } cases[] = {
        {"bilevel", 1, PHOTOMETRIC_MINISWHITE, false, "/DeviceGray\rendobj\r", "[ /PDF /ImageI ]\rendobj\r", 1},
        {"8-bit RGB", 8, PHOTOMETRIC_RGB, true, "/DeviceRGB\rendobj\r", "[ /PDF /ImageC ]\rendobj\r", 1},
        // Stored as is it would be three 4-bit samples under a 16-colour
        // palette, which shows nothing sound; it is decoded to RGB instead.
        {"4-bit RGB", 4, PHOTOMETRIC_RGB, false, "/DeviceRGB\rendobj\r", "[ /PDF /ImageC ]\rendobj\r", 1},
        {"8-bit grey", 8, PHOTOMETRIC_MINISBLACK, false, "[ /Indexed /DeviceRGB 255 10 0 R ]\rendobj\r", "[ /PDF /ImageI ]\rendobj\r", 2},
        {"4-bit palette", 4, PHOTOMETRIC_PALETTE, false, "[ /Indexed /DeviceRGB 15 10 0 R ]\rendobj\r", "[ /PDF /ImageI ]\rendobj\r", 2},
        {"2-bit grey", 2, PHOTOMETRIC_MINISWHITE, false, "[ /Indexed /DeviceRGB 3 10 0 R ]\rendobj\r", "[ /PDF /ImageI ]\rendobj\r", 2},
        {"CMYK", 8, PHOTOMETRIC_SEPARATED, true, "/DeviceCMYK\rendobj\r", "[ /PDF /ImageC ]\rendobj\r", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto imPage = pageOf(10, 10, c.bits, c.photometric, 200, 200, c.isRgb);
    TiffImage& im = *imPage;
        // `pageOf` gives one sample a pixel to everything but RGB, so CMYK needs its four set
        // here.
        if (c.photometric == PHOTOMETRIC_SEPARATED) im.samplesPerPixel = 4;
        int result = 0;
        EXPECT_EQ(written([&](PdfOutput& o) { result = pdf_writeColorSpaceObject(o, pdf_classicObjects(3), classicPageOf(im)); }), c.colorSpace);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(written([&](PdfOutput& o) { pdf_writeProcSetObject(o, classicPageOf(im)); }), c.procSet);
    }
}

TEST(PageObjects, PagesTreeListsKidsWithTheTrailingBlank) {
    // Each reference ends in a blank, the last one too. The empty /MediaBox would be inherited
    // only by a page without one, and the page object carries its own.
    EXPECT_EQ(written([](PdfOutput& o) { pdf_writePagesObject(o, {4, 10, 16}); }),
              "<<\r/Type /Pages\r/Kids [4 0 R 10 0 R 16 0 R ]\r/Count 3\r/MediaBox [0 0 0 0]\r>>\rendobj\r");
}

TEST(PageObjects, InfoDateHoldsAnLfAndNamesAreEnglish) {
    // The names must not follow the locale; a comma-decimal locale must not
    // change a number either.
    const ts::ScopedLocale german("de_DE.UTF-8");
    if (!german.active()) GTEST_SKIP() << "locale de_DE.UTF-8 missing (scripts/install-deps generates it)";
    InfoTexts info;
    info.creationTime = 1491506895;  // a Thursday in April 2017
    const std::string body = written([&](PdfOutput& o) { pdf_writeInfoObject(o, info); });
    // The clock time between the two fragments is left unchecked. The second one pins the line
    // feed before the closing bracket and the empty author, which `info` never sets.
    EXPECT_NE(body.find("/CreationDate (Thu Apr 06 "), std::string::npos) << body;
    EXPECT_NE(body.find(" 2017\n)\r/Author ()\r"), std::string::npos) << body;
}

// ASCII text keeps one byte a character, with brackets, backslashes and line breaks escaped. Other
// text becomes UTF-16BE and is then escaped byte by byte: U+1F4C4 splits into D83D DCC4, and of
// its bytes only 3D is printable, so it shows as `=` between octal codes. The bracket after the
// bad byte shows that escaping applies inside UTF-16 too.
TEST(InfoText, EscapesWhatCouldBreakTheFile) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"scan.tif", "scan.tif"},
        {"a(b)c\\d.tif", "a\\(b\\)c\\\\d.tif"},
        {"line\nbreak\r.tif", "line\\012break\\015.tif"},
        {"caf\xC3\xA9", "\\376\\377\\000c\\000a\\000f\\000\\351"},          // UTF-16BE with its mark
        {"\xF0\x9F\x93\x84", "\\376\\377\\330=\\334\\304"},                    // a surrogate pair
        {"\xFF(", "\\376\\377\\377\\375\\000\\("},                            // bad UTF-8 shows as U+FFFD
    };
    for (const Case& c : cases) EXPECT_EQ(pdf_textString(c.in), c.out) << c.in;
}

TEST(TiffImageTags, RgbFlagFollowsPhotometricAndDepth) {
    ts::TempDir dir;
    struct Case {
        std::uint16_t bits, samples, photometric;
        bool isRgb;
    } cases[] = {
        {8, 3, PHOTOMETRIC_RGB, true},       {4, 3, PHOTOMETRIC_RGB, false},
        {8, 1, PHOTOMETRIC_MINISBLACK, false}, {8, 4, PHOTOMETRIC_SEPARATED, true},
        {8, 3, PHOTOMETRIC_YCBCR, true},
    };
    std::vector<ts::PageSpec> pages;
    pages.push_back(ts::patternPage(4, 2, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE));
    for (const Case& c : cases) pages.push_back(ts::patternPage(4, 2, c.bits, c.samples, c.photometric, COMPRESSION_NONE));
    ts::writeTiff(dir / "kinds.tif", pages);
    TiffImage im;
    ASSERT_TRUE(im.open((dir / "kinds.tif").c_str()));
    ASSERT_EQ(planDocument(im).size(), 6u);
    ASSERT_EQ(im.pageCount, 6);
    // Page 0 is the extra grey page, so case i is page i + 1. The flag changes between true and
    // false along the way, so a value left over from the page before would show.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        im.selectPage(static_cast<std::int32_t>(i + 1));
        EXPECT_EQ(im.isRgb, cases[i].isRgb) << "page " << i + 1;
    }
}

// Pages of 800 x 800 pixels: 800 * 72 / r points a side.
TEST(TiffImageTags, MissingOrBadResolutionsBecome200AndMissingDepthIsOne) {
    ts::TempDir dir;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each axis is judged on its own, so a bad value becomes 200 while a good one beside it stays.
    // The limits themselves are allowed: 19200 dpi gives exactly 3 points and 4 dpi exactly
    // 14,400, while 19201 and 3 dpi fall outside and are replaced.
    struct Case {
        std::optional<float> x, y;
        float wantX, wantY;
    } cases[] = {
        {std::nullopt, std::nullopt, 200, 200}, {0.0f, 300.0f, 200, 300}, {72.0f, 72.0f, 72, 72},
        {-50.0f, 100.0f, 200, 100},             {nan, 96.0f, 200, 96},
        // Outside 1 to 100,000 dpi, or a side under 3 pt or over 14,400 pt.
        {1e30f, 4294967295.0f, 200, 200},       {0.5f, 100001.0f, 200, 200},
        {3.0f, 19200.0f, 200, 19200},           {4.0f, 19201.0f, 4, 200},
    };
    std::vector<ts::PageSpec> pages;
    for (const Case& c : cases) {
        ts::PageSpec p = ts::patternPage(800, 800, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE);
        p.xResolution = c.x;
        p.yResolution = c.y;
        // A conversion from centimetres would turn 72 into 182.88, which the exact comparison
        // below would catch.
        p.resolutionUnit = RESUNIT_CENTIMETER;  // still read as pixels per inch
        p.writeBitsPerSample = false;
        pages.push_back(p);
    }
    ts::writeTiff(dir / "res.tif", pages);
    TiffImage im;
    ASSERT_TRUE(im.open((dir / "res.tif").c_str()));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        im.selectPage(static_cast<std::int32_t>(i));
        EXPECT_EQ(im.xResolution, cases[i].wantX) << "page " << i;
        EXPECT_EQ(im.yResolution, cases[i].wantY) << "page " << i;
        EXPECT_EQ(im.bitsPerSample, 1) << "page " << i;
    }
}

TEST(ColorTable, RampsAndMapsGiveTheExpectedEntries) {
    struct Case {
        const char* name;
        std::uint16_t bits, photometric;
        // The ramp spreads 0 to 255 over 2^bits entries, rounded to the nearest: with 3 bits,
        // entry 2 is 2 * 255 / 7 = 72.86, so 73. White-is-zero, RGB and mask pages run it
        // backwards.
        std::vector<int> grey;  // the entries' grey values
    } cases[] = {
        {"1 bit black is zero", 1, PHOTOMETRIC_MINISBLACK, {0, 255}},
        {"1 bit white is zero", 1, PHOTOMETRIC_MINISWHITE, {255, 0}},
        {"2 bits black is zero", 2, PHOTOMETRIC_MINISBLACK, {0, 85, 170, 255}},
        {"2 bits white is zero", 2, PHOTOMETRIC_MINISWHITE, {255, 170, 85, 0}},
        {"3 bits", 3, PHOTOMETRIC_MINISBLACK, {0, 36, 73, 109, 146, 182, 219, 255}},
        {"4 bits", 4, PHOTOMETRIC_MINISBLACK, {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}},
        {"4-bit RGB", 4, PHOTOMETRIC_RGB, {255, 238, 221, 204, 187, 170, 153, 136, 119, 102, 85, 68, 51, 34, 17, 0}},
        {"mask", 1, PHOTOMETRIC_MASK, {255, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto imPage = pageOf(1, 1, c.bits, c.photometric);
    TiffImage& im = *imPage;
        std::vector<RgbEntry> table(c.grey.size());
        ASSERT_TRUE(im.buildColorTable(table));
        for (std::size_t j = 0; j < table.size(); ++j) {
            EXPECT_EQ(table[j].red, c.grey[j]) << j;
            EXPECT_EQ(table[j].green, c.grey[j]) << j;
            EXPECT_EQ(table[j].blue, c.grey[j]) << j;
        }
    }
    auto eightPage = pageOf(1, 1, 8, PHOTOMETRIC_MINISBLACK);
    TiffImage& eight = *eightPage;
    std::vector<RgbEntry> table(256);
    eight.buildColorTable(table);
    // At 8 bits the step is exactly 1, so an entry equals its index.
    for (int j = 0; j < 256; ++j) EXPECT_EQ(table[static_cast<std::size_t>(j)].red, j);
}

// One value above 255 anywhere makes the whole map 16-bit, and each entry becomes v * 255 / 65535,
// rounded to the nearest. In the last case 200 gives 0.78 and so 1, where dropping the low byte
// would give 0. A 16-bit map with no value above 255 looks the same as an 8-bit one and is copied.
TEST(ColorTable, PaletteMapsAreScaledOnlyWhenSixteenBitsWide) {
    ts::TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::uint16_t> map;  // 4 entries each of red, green, blue
        std::vector<int> expected;       // the same 12 values after building
    } cases[] = {
        {"8-bit map copied", {0, 10, 200, 255, 1, 2, 3, 4, 250, 128, 64, 0}, {0, 10, 200, 255, 1, 2, 3, 4, 250, 128, 64, 0}},
        {"16-bit map scaled", {65535, 32768, 257, 128, 0, 0, 0, 0, 0, 0, 0, 0}, {255, 128, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a dark 16-bit map reads as 8-bit", {0, 100, 200, 255, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 100, 200, 255, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"one 256 in blue scales all", {0, 100, 200, 255, 0, 0, 0, 0, 0, 0, 0, 256}, {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1}},
    };
    std::vector<ts::PageSpec> pages;
    for (const Case& c : cases) {
        ts::PageSpec p = ts::patternPage(4, 1, 2, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE);
        p.colormap = c.map;
        pages.push_back(p);
    }
    ts::writeTiff(dir / "pal.tif", pages);
    TiffImage im;
    ASSERT_TRUE(im.open((dir / "pal.tif").c_str()));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        im.selectPage(static_cast<std::int32_t>(i));
        std::vector<RgbEntry> table(4);
        ASSERT_TRUE(im.buildColorTable(table));
        for (std::size_t j = 0; j < 4; ++j) {
            // The map stores all reds, then all greens, then all blues, so the parts of entry j
            // lie four apart.
            EXPECT_EQ(table[j].red, cases[i].expected[j]);
            EXPECT_EQ(table[j].green, cases[i].expected[4 + j]);
            EXPECT_EQ(table[j].blue, cases[i].expected[8 + j]);
        }
    }
}
