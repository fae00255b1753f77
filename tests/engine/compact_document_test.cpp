// The compact profile's document: placement on the page, joining, metadata,
// repeatable bytes and PDF/A, checked by qpdf, poppler and the PDF/A checker.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "convert/page_placement.h"
#include "pdf/pdf_objects.h"
#include "pagevane/convert.h"
#include "support.h"

using namespace pagevane;
namespace ts = testing_support;
namespace fs = std::filesystem;

namespace {

// Builds an 8-bit grey LZW page with the same resolution both ways. At the default 100 dpi a side
// of 20 pixels is 20 * 72 / 100 = 14.4 points, a size that a later test looks for in the PDF's
// text.
ts::PageSpec greyPage(std::uint32_t w, std::uint32_t h, float dpi = 100) {
    ts::PageSpec page = ts::patternPage(w, h, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW);
    page.xResolution = dpi;
    page.yResolution = dpi;
    page.resolutionUnit = RESUNIT_INCH;
    return page;
}

// One path goes in as a plain input, any other number as a join, so the tests reach both routes
// through the same call.
Outcome run(const std::vector<fs::path>& inputs, const fs::path& out, ConversionOptions options) {
    ConversionRequest request;
    request.output = out;
    if (inputs.size() == 1)
        request.input = inputs.front();
    else
        request.joined = inputs;
    // Classic is replaced before the options are moved into the request, so options passed as {}
    // still end in a compact conversion and no test can reach the classic profile through this
    // helper.
    if (options.profile == OutputProfile::Classic) options.profile = OutputProfile::Compact;
    request.options = std::move(options);
    return convertFile(request);
}

// Returns an empty string when the checker exits with 0, otherwise what it printed. Its error
// stream is merged in, so a Python error shows up in the failed expectation as well.
std::string pdfaProblems(const fs::path& pdf) {
    const ts::CommandResult r =
        ts::runCommand(ts::quote(PAGEVANE_PYTHON) + " " + ts::quote(PAGEVANE_PDFA_CHECKER) + " " + ts::quote(pdf) + " 2>&1");
    return r.status == 0 ? std::string() : r.output;
}

}  // namespace

// An expected 200 marks the fallback, apart from the row whose own resolution is 200. 12 pixels at
// 300 dpi make 2.88 points, under the 3 point minimum, while 200 dpi gives 4.32, so the fallback
// wins. One pixel at 72 dpi is 1 point, but 200 dpi would give 0.36, so there the file's value
// stays. Centimetre values are multiplied by 2.54 to get dots per inch.
TEST(CompactPlacement, ResolutionFallsBackWhereItCannotBeRight) {
    struct Case {
        double resolution;
        std::uint16_t unit;
        std::uint32_t pixels;
        double dpi;
    } cases[] = {
        {300, RESUNIT_INCH, 2480, 300},
        {118.11, RESUNIT_CENTIMETER, 2480, 118.11 * 2.54},
        {0, RESUNIT_INCH, 100, 200},              // missing
        {1, RESUNIT_INCH, 256, 200},              // 256 inches wide: a wrong resolution
        {1, RESUNIT_NONE, 100, 200},              // unitless and implausible
        {72, RESUNIT_NONE, 720, 72},              // unitless but plausible
        {NAN, RESUNIT_INCH, 100, 200},
        {200, RESUNIT_INCH, 40000, 200},          // exactly 200 inches is still taken
        {1e30, RESUNIT_INCH, 2480, 200},          // a page of no size
        {4294967295.0, RESUNIT_INCH, 2480, 200},
        {100001, RESUNIT_INCH, 10000000, 200},    // over 100,000 dpi, whatever the page
        {0.5, RESUNIT_INCH, 1, 200},              // under 1 dpi
        {300, RESUNIT_INCH, 12, 200},             // 2.88 pt
        {300, RESUNIT_INCH, 13, 300},             // 3.12 pt
        {24, RESUNIT_INCH, 1, 24},                // exactly 3 pt
        {72, RESUNIT_INCH, 1, 72},                // 1 pt, but 200 dpi would make it smaller
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.resolution) + " unit " + std::to_string(c.unit));
        EXPECT_NEAR(effectiveDpi(c.resolution, c.unit, c.pixels), c.dpi, 1e-9);
    }
}

// Without fill an image is only ever scaled down. 1700 x 2200 pixels at 200 dpi are 612 x 792
// points, wider than A4, so the width becomes 595.2756 and the height follows in proportion, about
// 770.36. 100 pixels at 100 dpi are 72 points and stay so unless fill is set. A landscape image
// swaps the paper's sides, which is why the second case expects the A4 height as its media width.
TEST(CompactPlacement, PaperScalesDownCentresAndTurnsWithThePage) {
    const PaperSize a4{595.2756, 841.8898};
    struct Case {
        const char* name;
        std::uint32_t w, h;
        double dpi;
        bool fill;
        double mediaW, mediaH, drawnW, drawnH;
    } cases[] = {
        {"portrait letter scan", 1700, 2200, 200, false, a4.width, a4.height, 595.2756, 595.2756 * 2200 / 1700},
        {"landscape page on landscape paper", 2200, 1700, 200, false, a4.height, a4.width, 595.2756 * 2200 / 1700,
         595.2756},
        {"tiny page not enlarged", 100, 100, 100, false, a4.width, a4.height, 72, 72},
        {"tiny page filled", 100, 100, 100, true, a4.width, a4.height, a4.width, a4.width},
        {"huge page", 20000, 20000, 100, false, a4.width, a4.height, a4.width, a4.width},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Orientation 1 means no turn, so the drawn width and height stand alone in matrix[0] and
        // matrix[3], and the offsets in matrix[4] and matrix[5] are the left and bottom margins.
        const Placement p = placeImage(c.w, c.h, c.dpi, c.dpi, 1, a4, c.fill);
        EXPECT_NEAR(p.mediaWidth, c.mediaW, 1e-6);
        EXPECT_NEAR(p.mediaHeight, c.mediaH, 1e-6);
        EXPECT_NEAR(p.matrix[0], c.drawnW, 1e-3);
        EXPECT_NEAR(p.matrix[3], c.drawnH, 1e-3);
        // Centred: equal margins on both sides.
        EXPECT_NEAR(p.matrix[4] * 2 + p.matrix[0], p.mediaWidth, 1e-6);
        // For the tiny page that is not enlarged the left margin is (595.2756 - 72) / 2 =
        // 261.6378; twice that plus 72 gives the paper width again.
        EXPECT_NEAR(p.matrix[5] * 2 + p.matrix[3], p.mediaHeight, 1e-6);
    }
}

TEST(CompactPlacement, OrientationMapsTheStoredCornersUpright) {
    // Where the stored image's first pixel (top-left of the unit square:
    // u=0, v=1) lands on a 2x1 displayed page, for each Orientation value.
    struct Case {
        // Values 5 to 8 put the first pixel in the same corners as 1 to 4, but with rows and
        // columns exchanged, so the stored sides must be swapped for the displayed page to keep
        // its shape.
        std::uint16_t orientation;
        double x, y;
    } cases[] = {{1, 0, 1}, {2, 2, 1}, {3, 2, 0}, {4, 0, 0}, {5, 0, 1}, {6, 2, 1}, {7, 2, 0}, {8, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        // Stored 1x2 for the turned ones, so that the page is 2x1 either way.
        const bool turned = c.orientation >= 5;
        // At 72 dpi a pixel is one point, and with no paper given the page takes the image's own
        // size, so the expected corners can be written as whole points on a 2 x 1 page.
        const Placement p = placeImage(turned ? 1 : 2, turned ? 2 : 1, 72, 72, c.orientation, std::nullopt, false);
        EXPECT_NEAR(p.mediaWidth, 2, 1e-9);
        EXPECT_NEAR(p.mediaHeight, 1, 1e-9);
        const auto& m = p.matrix;
        // A PDF matrix sends (u, v) to (m[0]u + m[2]v + m[4], m[1]u + m[3]v + m[5]). With u = 0
        // and v = 1 the first terms vanish, leaving the two sums checked here. For orientation 3,
        // a half turn, they must give the bottom right corner, (2, 0).
        EXPECT_NEAR(m[2] * 1 + m[4], c.x, 1e-9);  // u=0, v=1
        EXPECT_NEAR(m[3] * 1 + m[5], c.y, 1e-9);
    }
}

// Each page has a width of its own, 40 to 70 pixels, so a swapped, lost or repeated page shows in
// the list of image widths.
TEST(CompactDocument, JoinsFilesInOrderWithOneBookmarkEach) {
    ts::TempDir dir;
    ts::writeTiff(dir / "a.tif", {greyPage(40, 30)});
    ts::writeTiff(dir / "b.tif", {greyPage(50, 30), greyPage(60, 30)});
    ts::writeTiff(dir / "c (copy).tif", {greyPage(70, 30)});
    // Each input is opened and planned once; the trace says so once.
    ConversionOptions traced;
    std::string trace;
    // The callback appends to a local string by reference, so that string has to outlive the
    // conversion.
    traced.trace = [&trace](std::string_view line) { trace += line; };
    const Outcome o = run({dir / "a.tif", dir / "b.tif", dir / "c (copy).tif"}, dir / "all.pdf", traced);
    ASSERT_TRUE(o.success) << o.errorText << " " << o.cause;
    EXPECT_EQ(o.pages, 4u);
    std::size_t opened = 0;
    for (std::size_t at = trace.find("Opended Image!"); at != std::string::npos; at = trace.find("Opended Image!", at + 1))
        ++opened;
    // Counts files and not pages: b.tif holds two pages but may add only one such message. The
    // searched text has to match the trace letter for letter, its spelling included.
    EXPECT_EQ(opened, 3u) << trace;
    EXPECT_EQ(ts::qpdfProblems(dir / "all.pdf"), "");
    fs::create_directory(dir / "img");
    const std::vector<ts::Raster> images = ts::popplerImages(dir / "all.pdf", dir / "img");
    ASSERT_EQ(images.size(), 4u);
    const std::uint32_t widths[] = {40, 50, 60, 70};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(images[i].width, widths[i]) << "page " << i;
    // The script prints each bookmark's title with the zero-based index of the page it leads to.
    // b.tif fills pages 1 and 2, so the third file starts at 3. The brackets in that file's name
    // also have to survive being written as a PDF string.
    const ts::CommandResult outline = ts::runCommand(
        ts::quote(PAGEVANE_PYTHON) + " -c \"import pikepdf,sys; p=pikepdf.open(sys.argv[1]); "
        "[print(str(i.title), p.pages.index(pikepdf.Page(i.destination[0]))) for i in p.open_outline().root]\" " +
        ts::quote(dir / "all.pdf"));
    EXPECT_EQ(outline.output, "a.tif 0\nb.tif 1\nc (copy).tif 3\n");
}

// The bad file stands between two good ones, so the join has to name the input that failed and
// leave no output, even though a usable file came before it.
TEST(CompactDocument, AFailingInputFailsTheJoinAndLeavesNoFile) {
    ts::TempDir dir;
    ts::writeTiff(dir / "a.tif", {greyPage(40, 30)});
    ts::writeFile(dir / "b.tif", "not a TIFF");
    ts::writeTiff(dir / "c.tif", {greyPage(40, 30)});
    const Outcome o = run({dir / "a.tif", dir / "b.tif", dir / "c.tif"}, dir / "all.pdf", {});
    EXPECT_FALSE(o.success);
    EXPECT_EQ(o.errorText, "unable to open file.");
    EXPECT_EQ(o.failedInput, dir / "b.tif");
    EXPECT_FALSE(fs::exists(dir / "all.pdf"));
    // A name starting with a dot would be a leftover working file beside the output; checking for
    // all.pdf alone would not notice it.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
}

TEST(CompactDocument, MetadataComesFromOptionsThenTagsAndIsEscaped) {
    ts::TempDir dir;
    ts::PageSpec page = greyPage(20, 20);
    ts::writeTiff(dir / "tagged.tif", {page});
    {
        // DocumentName, Artist, ImageDescription and DateTime of the page.
        TIFF* tif = TIFFOpen((dir / "tagged.tif").c_str(), "r+");
        ASSERT_NE(tif, nullptr);
        // Brackets and the backslash are special inside a PDF literal string, so each must come
        // out with a backslash before it.
        TIFFSetField(tif, TIFFTAG_DOCUMENTNAME, "Minutes (draft) \\ 2024");
        // These are UTF-8 bytes whose last character, U+00EB, is not ASCII. The Author entry is
        // therefore expected as UTF-16 with the byte order mark FE FF, written in octal: \353 is
        // 0xEB, and each character has a zero byte before it.
        TIFFSetField(tif, TIFFTAG_ARTIST, "Zo\xC3\xAB");
        TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, "board <meeting> & notes");
        TIFFSetField(tif, TIFFTAG_DATETIME, "2024:03:05 14:07:09");
        TIFFRewriteDirectory(tif);
        TIFFClose(tif);
    }
    ConversionOptions fromTags;
    fromTags.pdfa = true;
    ASSERT_TRUE(run({dir / "tagged.tif"}, dir / "tags.pdf", fromTags).success);
    const std::string tags = ts::readFile(dir / "tags.pdf");
    EXPECT_NE(tags.find("/Title (Minutes \\(draft\\) \\\\ 2024)"), std::string::npos);
    EXPECT_NE(tags.find("/Author (\\376\\377\\000Z\\000o\\000\\353)"), std::string::npos);
    // A TIFF DateTime carries no time zone; the expected date keeps its digits and marks them as
    // UTC with Z.
    EXPECT_NE(tags.find("/CreationDate (D:20240305140709Z)"), std::string::npos);
    // In the XMP the description is XML text, so the angle brackets and the ampersand must become
    // entities. The Info string checked further down keeps them as they are.
    EXPECT_NE(tags.find("<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">board &lt;meeting&gt; &amp; notes"),
              std::string::npos);
    EXPECT_EQ(pdfaProblems(dir / "tags.pdf"), "");

    // Starts from a copy so that PDF/A stays on. The given title must win over the DocumentName
    // tag, while the subject, which is not given, must still come from ImageDescription.
    ConversionOptions given = fromTags;
    given.title = "Given title";
    given.keywords = "k1, k2";
    ASSERT_TRUE(run({dir / "tagged.tif"}, dir / "given.pdf", given).success);
    const std::string text = ts::readFile(dir / "given.pdf");
    EXPECT_NE(text.find("/Title (Given title)"), std::string::npos);
    EXPECT_NE(text.find("/Keywords (k1, k2)"), std::string::npos);
    EXPECT_NE(text.find("/Subject (board <meeting> & notes)"), std::string::npos);
    EXPECT_EQ(pdfaProblems(dir / "given.pdf"), "");
}

// Both runs read the same input but write to different names, so equal bytes also show that the
// output's name does not get into the file.
TEST(CompactDocument, SourceDateEpochMakesTwoRunsByteForByteEqual) {
    ts::TempDir dir;
    ts::writeTiff(dir / "in.tif", {greyPage(30, 20), greyPage(20, 30)});
    // 1700000000 seconds after the epoch is 2023-11-14 22:13:20 UTC, the creation date expected
    // below. Without a fixed time, two runs in different seconds could differ in their dates.
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    ASSERT_TRUE(run({dir / "in.tif"}, dir / "one.pdf", {}).success);
    ASSERT_TRUE(run({dir / "in.tif"}, dir / "two.pdf", {}).success);
    unsetenv("SOURCE_DATE_EPOCH");
    EXPECT_EQ(ts::readFile(dir / "one.pdf"), ts::readFile(dir / "two.pdf"));
    EXPECT_NE(ts::readFile(dir / "one.pdf").find("/CreationDate (D:20231114221320Z)"), std::string::npos);
}

TEST(CompactDocument, PdfaHoldsForJoinedAndPaperPlacedFiles) {
    ts::TempDir dir;
    ts::writeTiff(dir / "a.tif", {greyPage(40, 30), greyPage(30, 40)});
    // An RGB page joined to grey ones makes the PDF/A check cover more than one kind of colour in
    // the same document.
    ts::writeTiff(dir / "b.tif", {ts::patternPage(24, 16, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE)});
    ConversionOptions options;
    options.pdfa = true;
    options.paper = PaperSize{595.2756, 841.8898};
    const Outcome joined = run({dir / "a.tif", dir / "b.tif"}, dir / "joined.pdf", options);
    ASSERT_TRUE(joined.success) << joined.errorText << " " << joined.cause;
    EXPECT_EQ(ts::qpdfProblems(dir / "joined.pdf"), "");
    EXPECT_EQ(pdfaProblems(dir / "joined.pdf"), "");
    const std::string text = ts::readFile(dir / "joined.pdf");
    // The 30 x 40 page is upright and so gets portrait A4; the wider pages are placed on turned
    // paper, so their boxes read the other way round.
    EXPECT_NE(text.find("/MediaBox [0 0 595.2756 841.8898]"), std::string::npos);

    // The same options that worked above must refuse a CMYK page, and the cause must say why.
    ts::writeTiff(dir / "cmyk.tif", {ts::patternPage(8, 8, 8, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE)});
    const Outcome cmyk = run({dir / "cmyk.tif"}, dir / "cmyk.pdf", options);
    EXPECT_FALSE(cmyk.success);
    EXPECT_TRUE(cmyk.cause.starts_with("PDF/A: CMYK")) << cmyk.cause;
}

// JPEG pages keep their ICC profiles as /ICCBased colour spaces, which
// PDF/A-2b takes beside the sRGB output intent.
TEST(CompactDocument, PdfaHoldsForJpegPagesWithTheirProfiles) {
    ts::TempDir dir;
    ts::PageSpec rgb = ts::patternPage(32, 24, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_JPEG);
    rgb.iccProfile = ts::tinyIccProfile("RGB ");
    ts::PageSpec grey = ts::patternPage(32, 24, 8, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_JPEG);
    grey.iccProfile = ts::tinyIccProfile("GRAY");
    ts::writeTiff(dir / "in.tif", {rgb, grey});
    ConversionOptions options;
    options.pdfa = true;
    const Outcome outcome = run({dir / "in.tif"}, dir / "out.pdf", options);
    ASSERT_TRUE(outcome.success) << outcome.errorText << " " << outcome.cause;
    const std::string pdf = ts::readFile(dir / "out.pdf");
    std::size_t jpegPages = 0, profiles = 0;
    // Counting names in the raw bytes works because these dictionaries stand uncompressed in the
    // file. One match per page shows that both pages were written as JPEG.
    for (std::size_t at = pdf.find("/DCTDecode"); at != std::string::npos; at = pdf.find("/DCTDecode", at + 1)) ++jpegPages;
    for (std::size_t at = pdf.find("/ICCBased"); at != std::string::npos; at = pdf.find("/ICCBased", at + 1)) ++profiles;
    EXPECT_EQ(jpegPages, 2u);
    // One colour space per page is expected. The output intent refers to its profile under a
    // different key and so does not add to this count.
    EXPECT_EQ(profiles, 2u);
    EXPECT_EQ(ts::qpdfProblems(dir / "out.pdf"), "");
    EXPECT_EQ(pdfaProblems(dir / "out.pdf"), "");

    // The checker reads the profiles: one whose /N is not its colour space fails.
    std::string broken = pdf;
    const std::size_t n = broken.find("/N 1\r");
    ASSERT_NE(n, std::string::npos);
    // Offset 3 is the digit after "/N ". Turning 1 into 3 makes the grey profile claim three
    // components, and as the length does not change, the cross-reference offsets stay right and
    // only this fault is left to find.
    broken[n + 3] = '3';
    ts::writeFile(dir / "broken.pdf", broken);
    EXPECT_NE(pdfaProblems(dir / "broken.pdf").find("ICCBased /N does not match"), std::string::npos);
}

TEST(PdfaChecker, FindsWhatBreaksTheRules) {
    // The checker itself must see a broken file: a plain compact file has no
    // XMP, output intent or PDF/A identification.
    ts::TempDir dir;
    ts::writeTiff(dir / "in.tif", {greyPage(20, 20)});
    ASSERT_TRUE(run({dir / "in.tif"}, dir / "plain.pdf", {}).success);
    const std::string problems = pdfaProblems(dir / "plain.pdf");
    EXPECT_NE(problems.find("catalog: no /Metadata"), std::string::npos) << problems;
    EXPECT_NE(problems.find("output intent"), std::string::npos) << problems;
}

// Texts XML 1.0 cannot carry, or carries changed (a CR is read as LF), must
// reach Info and XMP the same way, from tags and options alike.
TEST(CompactDocument, PdfaSaysTheSameInInfoAndXmpWhateverTheTextsHold) {
    // A CR LF pair becomes one LF and so does a lone CR. Control characters are dropped, but tab
    // and LF stay. U+FFFE and U+FFFF each turn into one U+FFFD (EF BF BD), while the encoded
    // surrogate is not valid UTF-8, and each of its three bytes gives a U+FFFD of its own.
    struct Case {
        const char* name;
        const char* text;
        const char* written;  // in the XMP, and as Info's text
    } cases[] = {
        {"CR LF and lone CR", "line 1\r\nline 2\rline 3\n", "line 1\nline 2\nline 3\n"},
        {"C0 controls", "a\x01" "b\x1f" "c\td", "abc\td"},
        {"U+FFFE and U+FFFF", "x\xEF\xBF\xBEy\xEF\xBF\xBFz", "x\xEF\xBF\xBDy\xEF\xBF\xBDz"},
        {"an encoded lone surrogate", "s\xED\xA0\x80t", "s\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDt"},
    };
    for (const Case& c : cases) {
        // Each text goes in once as a tag, which ends up as dc:description, and once as an option,
        // which ends up as dc:title, so both ways in must treat it alike.
        for (const bool fromTag : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (fromTag ? " in ImageDescription" : " in the title"));
            ts::TempDir dir;
            ts::writeTiff(dir / "in.tif", {greyPage(20, 20)});
            ConversionOptions options;
            options.pdfa = true;
            if (fromTag) {
                TIFF* tif = TIFFOpen((dir / "in.tif").c_str(), "r+");
                ASSERT_NE(tif, nullptr);
                TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, c.text);
                TIFFRewriteDirectory(tif);
                TIFFClose(tif);
            } else {
                options.title = c.text;
            }
            const Outcome o = run({dir / "in.tif"}, dir / "out.pdf", options);
            ASSERT_TRUE(o.success) << o.errorText << " " << o.cause;
            EXPECT_EQ(ts::qpdfProblems(dir / "out.pdf"), "");
            EXPECT_EQ(pdfaProblems(dir / "out.pdf"), "");
            const std::string element = fromTag ? "dc:description" : "dc:title";
            const std::string pdf = ts::readFile(dir / "out.pdf");
            // The text is searched for together with its opening and closing tags, so a character
            // left over at either end fails the test too.
            const std::string xmp = "<rdf:li xml:lang=\"x-default\">" + std::string(c.written) + "</rdf:li>";
            EXPECT_NE(pdf.find("<" + element + "><rdf:Alt>" + xmp), std::string::npos);
        }
    }
}

// The long strip is 60000 / 200 = 300 inches, or 21600 points, and is scaled by 2/3 to 14400. Its
// height shrinks along with it, from 3.6 points to 2.4, and then the page, not the image, is
// raised to 3. The single pixel and the 2 point paper are below the minimum from the start.
TEST(CompactDocument, PdfaPagesStayWithinThreeTo14400Points) {
    struct Case {
        const char* name;
        std::uint32_t width, height;
        float dpi;
        std::optional<PaperSize> paper;
        double mediaWidth, mediaHeight;
    } cases[] = {
        {"one pixel at 300 dpi", 1, 1, 300, std::nullopt, 3, 3},
        {"a strip 300 inches long", 60000, 10, 200, std::nullopt, 14400, 2.4},  // then widened to 3
        {"paper of 2 points", 20, 20, 100, PaperSize{2, 2}, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ts::TempDir dir;
        ts::PageSpec page = ts::patternPage(c.width, c.height, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4);
        page.xResolution = page.yResolution = c.dpi;
        page.resolutionUnit = RESUNIT_INCH;
        ts::writeTiff(dir / "in.tif", {page});
        ConversionOptions options;
        options.pdfa = true;
        options.paper = c.paper;
        const Outcome o = run({dir / "in.tif"}, dir / "out.pdf", options);
        ASSERT_TRUE(o.success) << o.errorText << " " << o.cause;
        EXPECT_EQ(ts::qpdfProblems(dir / "out.pdf"), "");
        EXPECT_EQ(pdfaProblems(dir / "out.pdf"), "");
        const std::string pdf = ts::readFile(dir / "out.pdf");
        // The table keeps the strip's height as 2.4, its value after scaling, so the lower limit
        // of 3 is applied here before the expected box is put into words.
        const std::string media = "/MediaBox [0 0 " + pdf_realText(c.mediaWidth) + " " +
                                  pdf_realText(std::max(c.mediaHeight, 3.0)) + "]";
        EXPECT_NE(pdf.find(media), std::string::npos) << media;
        // The whole image is still on the page.
        fs::create_directory(dir / "img");
        const std::vector<ts::Raster> images = ts::popplerImages(dir / "out.pdf", dir / "img");
        ASSERT_EQ(images.size(), 1u);
        // The width in pixels must be unchanged: fitting the page alters the size at which the
        // image is drawn, not its samples.
        EXPECT_EQ(images.front().width, c.width);
    }
}

TEST(CompactPlacement, HeldPagesKeepTheImageWholeAndCentred) {
    Placement p = placeImage(100, 1, 72, 72, 6, std::nullopt, false);  // turned: 1 x 100 points
    // The 100 point height exceeds 50, so everything is halved to 0.5 x 50. The width is then
    // under 3, so the page alone is widened and the image stays centred on it.
    holdPageWithin(p, 3, 50);
    EXPECT_NEAR(p.mediaWidth, 3, 1e-9);
    EXPECT_NEAR(p.mediaHeight, 50, 1e-9);
    // The image's box: half a point wide, 50 high, centred across.
    const double x0 = std::min(p.matrix[4], p.matrix[4] + p.matrix[2]);
    // Orientation 6 turns the image by a quarter, so its width across the page is in matrix[2] and
    // its height in matrix[1]. Either may be negative depending on the turn, hence the absolute
    // values, and the smaller of the two ends as the left edge.
    EXPECT_NEAR(std::abs(p.matrix[2]), 0.5, 1e-9);
    EXPECT_NEAR(std::abs(p.matrix[1]), 50, 1e-9);
    // The left margin is (3 - 0.5) / 2 = 1.25 points; twice that plus the image's half point is
    // the page width.
    EXPECT_NEAR(x0 * 2 + 0.5, 3, 1e-9);
}

// Makes a file that follows the rules and then damages it by hand in two places, so that the
// checker has to report both faults from one run.
TEST(PdfaChecker, FindsTextsXmpCannotCarryAndPagesOutOfBounds) {
    ts::TempDir dir;
    ts::writeTiff(dir / "in.tif", {greyPage(20, 20)});
    ConversionOptions options;
    options.pdfa = true;
    options.subject = "a\nb";
    ASSERT_TRUE(run({dir / "in.tif"}, dir / "good.pdf", options).success);
    std::string pdf = ts::readFile(dir / "good.pdf");
    // Same lengths: the cross-reference table stays right.
    const std::size_t lf = pdf.find("/Subject (a\\012b)");
    ASSERT_NE(lf, std::string::npos);
    // Octal 012 is a line feed and 015 a carriage return. Both spellings take 17 characters, so
    // nothing after them moves.
    pdf.replace(lf, 17, "/Subject (a\\015b)");
    const std::size_t media = pdf.find("/MediaBox [0 0 14.4 14.4]");
    ASSERT_NE(media, std::string::npos);
    // 20 pixels at 100 dpi gave the 14.4 points searched for. The leading zero in 02.4 keeps the
    // entry at 25 characters, and it still reads as 2.4, which is below the minimum of 3.
    pdf.replace(media, 25, "/MediaBox [0 0 14.4 02.4]");
    ts::writeFile(dir / "bad.pdf", pdf);
    const std::string problems = pdfaProblems(dir / "bad.pdf");
    EXPECT_NE(problems.find("Info /Subject: a carriage return"), std::string::npos) << problems;
    EXPECT_NE(problems.find("page 1: /MediaBox height 2.4 outside 3 to 14400"), std::string::npos) << problems;
}
