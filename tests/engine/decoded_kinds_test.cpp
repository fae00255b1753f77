// Page kinds that are not written as stored: each must show what libtiff
// decodes, within one step where samples were scaled to 8 bits.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <string>
#include <vector>

#include "pagevane/convert.h"
#include "support.h"

using namespace pagevane;
namespace ts = testing_support;
namespace fs = std::filesystem;

namespace {

// One page and the largest difference allowed per sample. The tolerance is 0 where decoding gives
// exact 8-bit values and 1 where scaling from 16 bits or applying alpha may round differently from
// libtiff.
struct KindCase {
    const char* name;
    ts::PageSpec page;
    int tolerance;
};

// Works on its own copy of the page. The extra sample must already be part of the sample count, as
// in 4 samples for RGB plus alpha; this only states what the last one means.
ts::PageSpec withAlpha(ts::PageSpec p, std::uint16_t kind) {
    p.extraSamples = {kind};
    return p;
}

// TIFF wants tile sides in multiples of 16. The tiled pages avoid such sizes: 40 by 37 pixels with
// 16-pixel tiles leaves a last column 8 pixels wide and a last row 5 pixels high, so padding must
// be cut off.
ts::PageSpec tiled(ts::PageSpec p, std::uint32_t size) {
    p.tileSize = size;
    return p;
}

std::vector<KindCase> kindCases() {
    using ts::patternPage;
    // Associated alpha never exceeds its colour; keep the pattern honest.
    ts::PageSpec associated = withAlpha(patternPage(23, 16, 8, 4, PHOTOMETRIC_RGB, COMPRESSION_NONE), EXTRASAMPLE_ASSOCALPHA);
    // Raises alpha to the largest colour of its pixel: 10, 200, 30 gets alpha 200. The bound i + 3
    // keeps the loop inside the data.
    for (std::size_t i = 0; i + 3 < associated.data.size(); i += 4)
        associated.data[i + 3] = std::max({associated.data[i], associated.data[i + 1], associated.data[i + 2]});
    return {
        {"16-bit grey", patternPage(31, 16, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW), 1},
        {"16-bit grey white is zero", patternPage(31, 16, 16, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE), 1},
        {"16-bit RGB", patternPage(29, 16, 16, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW), 1},
        {"RGB unassociated alpha", withAlpha(patternPage(23, 16, 8, 4, PHOTOMETRIC_RGB, COMPRESSION_LZW), EXTRASAMPLE_UNASSALPHA), 1},
        {"RGB associated alpha", associated, 1},
        {"grey unspecified extra sample", withAlpha(patternPage(23, 16, 8, 2, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE), EXTRASAMPLE_UNSPECIFIED), 0},
        {"RGB separate planes", patternPage(27, 16, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, 2), 0},
        {"16-bit RGB separate planes", patternPage(27, 16, 16, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, 2), 1},
        {"grey tiled", tiled(patternPage(40, 37, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW), 16), 0},
        {"RGB tiled", tiled(patternPage(40, 37, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE), 16), 0},
        {"RGBA tiled separate planes", tiled(withAlpha(patternPage(33, 20, 8, 4, PHOTOMETRIC_RGB, COMPRESSION_NONE, 2), EXTRASAMPLE_UNASSALPHA), 16), 1},
        {"1-bit palette", patternPage(21, 9, 1, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE), 0},
        {"8-bit palette tiled", tiled(patternPage(40, 20, 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE), 16), 0},
    };
}

ConversionOptions classicOptions() {
    ConversionOptions options;
    options.profile = OutputProfile::Classic;
    return options;
}

}  // namespace

// Each page takes two routes, through the PDF and poppler on one side and straight through libtiff
// on the other, and the two rasters are compared sample by sample.
TEST(DecodedKinds, ReadersSeeWhatLibtiffDecodes) {
    ts::TempDir dir;
    for (const KindCase& c : kindCases()) {
        SCOPED_TRACE(c.name);
        ts::writeTiff(dir / "in.tif", {c.page});
        char error[kErrorTextSize] = {};
        ConversionOptions options;
        options.profile = OutputProfile::Classic;
        ASSERT_TRUE(TiffToPdf(error, (dir / "in.tif").c_str(), (dir / "out.pdf").c_str(), options)) << error;
        EXPECT_EQ(ts::qpdfProblems(dir / "out.pdf"), "");
        // The folder is reused by all cases; create_directories accepts one that already exists.
        fs::create_directories(dir / "img");
        const auto images = ts::popplerImages(dir / "out.pdf", dir / "img");
        const auto pages = ts::libtiffPages(dir / "in.tif");
        // These stop the test before the [0] accesses below, which would be out of range on an
        // empty list.
        ASSERT_EQ(images.size(), 1u);
        ASSERT_EQ(pages.size(), 1u);
        const auto diff = ts::firstDifference(images[0], pages[0], c.tolerance);
        EXPECT_FALSE(diff.found) << diff.text();
    }
}

// Kinds libtiff's RGBA reader does not take: checked against the values
// they must give.
TEST(DecodedKinds, SamplesLibtiffCannotShowAreScaledToEightBits) {
    ts::TempDir dir;
    struct Case {
        const char* name;
        std::uint16_t bits, format, samples, photometric;
        std::vector<std::uint8_t> row;  // one row of 3 pixels as stored (host order)
        // Full range maps to 0..255 with rounding. The 12-bit row holds 0, 0x800 and 0xFFF, and
        // 2048 * 255 / 4095 = 127.5 gives 128. Signed samples are shifted up by 128, so -128, 0,
        // 127 become 0, 128, 255. In 5 bits, 16 * 255 / 31 = 131.6 gives 132. Four-bit values are
        // multiplied by 17 and two-bit values by 85.
        std::vector<int> expected;      // what a reader must see, a value per sample
    } cases[] = {
        {"12-bit grey", 12, SAMPLEFORMAT_UINT, 1, PHOTOMETRIC_MINISBLACK, {0x00, 0x08, 0x00, 0xFF, 0xF0}, {0, 128, 255}},
        {"signed 8-bit grey", 8, SAMPLEFORMAT_INT, 1, PHOTOMETRIC_MINISBLACK, {0x80, 0x00, 0x7F}, {0, 128, 255}},
        {"float grey", 32, SAMPLEFORMAT_IEEEFP, 1, PHOTOMETRIC_MINISBLACK, {}, {0, 128, 255}},
        {"5-bit grey", 5, SAMPLEFORMAT_UINT, 1, PHOTOMETRIC_MINISBLACK, {0x04, 0x3E}, {0, 132, 255}},  // 0, 16, 31
        {"4-bit RGB", 4, SAMPLEFORMAT_UINT, 3, PHOTOMETRIC_RGB, {0x0F, 0x80, 0xF1, 0x23, 0x40}, {0, 255, 136, 0, 255, 17, 34, 51, 68}},
        {"2-bit RGB", 2, SAMPLEFORMAT_UINT, 3, PHOTOMETRIC_RGB, {0x1B, 0xE4, 0x00}, {0, 85, 170, 255, 255, 170, 85, 0, 0}},
        {"24-bit grey, host order", 24, SAMPLEFORMAT_UINT, 1, PHOTOMETRIC_MINISBLACK,
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF}, {0, 128, 255}},
        // An extra sample of unstated meaning is not alpha: it is left out.
        {"RGB with an unspecified extra sample", 8, SAMPLEFORMAT_UINT, 4, PHOTOMETRIC_RGB,
         {10, 20, 30, 0, 40, 50, 60, 1, 70, 80, 90, 255}, {10, 20, 30, 40, 50, 60, 70, 80, 90}},
    };
    // Floats count from 0 to 1: -0.5 is clipped to 0, 2.0 to 255, and 0.5 gives 127.5, rounded to
    // 128.
    const float floats[3] = {-0.5f, 0.5f, 2.0f};
    // Not const, because the float case has an empty row in the table and gets its bytes inside
    // the loop.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pattern supplies the page's shape, three pixels in one row; its data is replaced by
        // the row of the case.
        ts::PageSpec p = ts::patternPage(3, 1, c.bits, c.samples, c.photometric, COMPRESSION_NONE);
        p.sampleFormat = c.format;
        if (c.samples == 4) p.extraSamples = {EXTRASAMPLE_UNSPECIFIED};
        // Copies the three floats as 12 raw bytes, which puts them in host order like the other
        // rows.
        if (c.format == SAMPLEFORMAT_IEEEFP) c.row.assign(reinterpret_cast<const std::uint8_t*>(floats),
                                                          reinterpret_cast<const std::uint8_t*>(floats) + 12);
        p.data = c.row;
        ts::writeTiff(dir / "in.tif", {p});
        char error[kErrorTextSize] = {};
        ASSERT_TRUE(TiffToPdf(error, (dir / "in.tif").c_str(), (dir / "out.pdf").c_str(), classicOptions())) << error;
        fs::create_directories(dir / "img");
        const auto images = ts::popplerImages(dir / "out.pdf", dir / "img");
        ASSERT_EQ(images.size(), 1u);
        const auto stride = static_cast<std::size_t>(images[0].components);
        // Three values mean one per pixel, nine mean three. The stride comes from the extracted
        // image instead, so the walk stays aligned if that image has more components than the case
        // expects.
        const std::size_t perPixel = c.expected.size() / 3;
        for (std::size_t x = 0; x < 3; ++x)
            for (std::size_t k = 0; k < perPixel; ++k)
                EXPECT_EQ(images[0].samples[x * stride + k], c.expected[x * perPixel + k]) << x << ',' << k;
    }
}

// The grey page in front makes the CMYK page the second one, so its colour space cannot simply
// follow from the first page.
TEST(DecodedKinds, CmykAfterTheFirstPageKeepsFourComponents) {
    ts::TempDir dir;
    ts::PageSpec cmyk = ts::patternPage(10, 4, 8, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE);
    ts::writeTiff(dir / "in.tif", {ts::patternPage(10, 4, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE), cmyk});
    char error[kErrorTextSize] = {};
    ASSERT_TRUE(TiffToPdf(error, (dir / "in.tif").c_str(), (dir / "out.pdf").c_str(), classicOptions())) << error;
    const std::string pdf = ts::readFile(dir / "out.pdf");
    EXPECT_NE(pdf.find("/DeviceCMYK\rendobj\r"), std::string::npos);
    // Pins the object numbers of the two pages. The qpdf call below relies on the same numbering
    // when it asks for object 15, so a change in the order of written objects shows up here first.
    EXPECT_NE(pdf.find("/Kids [4 0 R 12 0 R ]"), std::string::npos);
    // qpdf decodes the stream: four bytes a pixel, as stored.
    const ts::CommandResult r = ts::runCommand("qpdf --show-object=15 --filtered-stream-data " + ts::quote(dir / "out.pdf"));
    ASSERT_EQ(r.status, 0) << r.output;
    // Built from iterators because the samples may contain zero bytes, which would end a C string
    // early.
    EXPECT_EQ(r.output, std::string(cmyk.data.begin(), cmyk.data.end()));
}

namespace {

// The pixel checks above are only as good as the compare helper: it must
// name the first differing sample, grey against every channel.
TEST(PixelCompare, NamesTheFirstDifferenceBeyondTheTolerance) {
    ts::Raster libtiff{2, 2, 3, {10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40}};
    // One grey value stands against all three channels of a pixel: 21 against 20 and 45 against 40
    // each count three times, giving the 6 differing samples below.
    ts::Raster grey{2, 2, 1, {10, 21, 30, 45}};
    auto d = ts::firstDifference(grey, libtiff);
    EXPECT_TRUE(d.found);
    EXPECT_EQ(d.text(), "page 0: first at (1,0) channel 0: PDF 21, libtiff 20; 6 samples differ, by up to 5");
    // The tolerance is inclusive: a difference of exactly 5 passes at 5.
    EXPECT_FALSE(ts::firstDifference(grey, libtiff, 5).found);
    // Page 0 is equal, and on page 1 the difference of 1 at (1,0) is within the tolerance, so the
    // first hit moves on to (1,1).
    d = ts::firstDifference({libtiff, grey}, {libtiff, libtiff}, 1);
    EXPECT_EQ(d.page, 1u);
    EXPECT_EQ(d.x, 1u);
    EXPECT_EQ(d.y, 1u);
    EXPECT_EQ(d.pdfValue, 45);
    // Differing sizes are reported as such, width first, without comparing samples.
    ts::Raster narrow{1, 2, 1, {10, 30}};
    EXPECT_EQ(ts::firstDifference(narrow, libtiff).text(), "page 0: PDF 1x2, libtiff 2x2");
}

}  // namespace
