// Bilevel pages of the compact profile: one G4 stream a page, which poppler
// must decode to exactly libtiff's pixels, copied when the TIFF holds one;
// or JBIG2 where that is smaller, which jbig2dec, poppler, MuPDF and
// Ghostscript must all show as libtiff's pixels.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "pagevane/convert.h"
#include "support.h"
#include "coders/compact_fax.h"
#include "tiff/tiff_image.h"

// Last: it defines inline away for compilers it takes for old C ones.
extern "C" {
#include <jbig2.h>
}

using namespace pagevane;
namespace ts = testing_support;
namespace fs = std::filesystem;

namespace {

// The pattern's bytes make runs of every length, alternations and noise. At
// 72 pixels an inch the page has a point a pixel.
ts::PageSpec bilevel(std::uint32_t width, std::uint32_t height, std::uint16_t compression,
                     std::uint16_t photometric = PHOTOMETRIC_MINISWHITE) {
    ts::PageSpec p = ts::patternPage(width, height, 1, 1, photometric, compression);
    p.xResolution = p.yResolution = 72;
    p.resolutionUnit = RESUNIT_INCH;
    return p;
}

ts::PageSpec withStrips(ts::PageSpec p, std::uint32_t rowsPerStrip) {
    p.rowsPerStrip = rowsPerStrip;
    return p;
}

ts::PageSpec withFillOrder2(ts::PageSpec p) {
    p.fillOrder = FILLORDER_LSB2MSB;
    return p;
}

ts::PageSpec with2D(ts::PageSpec p) {
    p.group3Options = GROUP3OPT_2DENCODING;
    return p;
}

ts::PageSpec tiled(ts::PageSpec p, std::uint32_t size) {
    p.tileSize = size;
    return p;
}

// G4 unless asked: most cases here are about the G4 stream itself.
bool convertCompact(const fs::path& tiff, const fs::path& pdf, BilevelCoding bilevel = BilevelCoding::G4) {
    ConversionOptions options;
    options.profile = OutputProfile::Compact;
    options.bilevel = bilevel;
    char error[kErrorTextSize] = {};
    return TiffToPdf(error, tiff.c_str(), pdf.c_str(), options);
}

// The first image of the PDF as pdfimages -list describes it.
struct ImageListing {
    std::string encoding;
    std::uint32_t object = 0;
};

ImageListing firstImage(const fs::path& pdf) {
    const ts::CommandResult r = ts::runCommand("pdfimages -list " + ts::quote(pdf));
    std::istringstream lines(r.output);
    std::string line;
    for (int i = 0; i < 3; ++i) std::getline(lines, line);  // two lines of headings
    std::istringstream fields(line);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    if (f.size() < 11) return {};
    return {f[8], static_cast<std::uint32_t>(std::stoul(f[10]))};
}

// The stored bytes of the only strip, as libtiff reads them raw.
std::string rawStrip(const fs::path& tiff) {
    TiffHandle tif(TIFFOpen(tiff.c_str(), "r"));
    std::string strip(static_cast<std::size_t>(TIFFGetStrileByteCount(tif.get(), 0)), '\0');
    TIFFReadRawStrip(tif.get(), 0, strip.data(), static_cast<tmsize_t>(strip.size()));
    return strip;
}

std::string rawStream(const fs::path& pdf, std::uint32_t object) {
    const ts::CommandResult r = ts::runCommand("qpdf --show-object=" + std::to_string(object) + " --raw-stream-data " + ts::quote(pdf));
    return r.status == 0 ? r.output : "qpdf failed: " + r.output;
}

std::string reversedBits(std::string bytes) {
    TIFFReverseBits(reinterpret_cast<std::uint8_t*>(bytes.data()), static_cast<tmsize_t>(bytes.size()));
    return bytes;
}

enum class Stream { Recoded, Copied, CopiedReversed };

struct FaxCase {
    const char* name;
    ts::PageSpec page;
    Stream stream;
};

std::vector<FaxCase> faxCases() {
    constexpr auto black = PHOTOMETRIC_MINISBLACK;
    return {
        {"G3 1-D in strips", withStrips(bilevel(203, 40, COMPRESSION_CCITTFAX3), 7), Stream::Recoded},
        {"G3 2-D in strips", withStrips(with2D(bilevel(203, 40, COMPRESSION_CCITTFAX3)), 5), Stream::Recoded},
        {"G3 2-D, fill order 2, white is one", withFillOrder2(with2D(bilevel(77, 21, COMPRESSION_CCITTFAX3, black))), Stream::Recoded},
        {"G4 in one strip", bilevel(203, 40, COMPRESSION_CCITTFAX4), Stream::Copied},
        {"G4 in one strip, white is one", bilevel(203, 40, COMPRESSION_CCITTFAX4, black), Stream::Copied},
        {"G4 in one strip, fill order 2", withFillOrder2(bilevel(203, 40, COMPRESSION_CCITTFAX4)), Stream::CopiedReversed},
        {"G4 in strips", withStrips(bilevel(203, 40, COMPRESSION_CCITTFAX4), 8), Stream::Recoded},
        {"G4 in strips, fill order 2", withFillOrder2(withStrips(bilevel(99, 30, COMPRESSION_CCITTFAX4), 9)), Stream::Recoded},
        {"CCITT RLE", withStrips(bilevel(203, 40, COMPRESSION_CCITTRLE), 16), Stream::Recoded},
        {"uncompressed, white is one", bilevel(203, 40, COMPRESSION_NONE, black), Stream::Recoded},
        {"uncompressed in strips", withStrips(bilevel(203, 40, COMPRESSION_NONE), 3), Stream::Recoded},
        {"LZW", withStrips(bilevel(203, 40, COMPRESSION_LZW), 16), Stream::Recoded},
        {"PackBits, white is one", bilevel(203, 40, COMPRESSION_PACKBITS, black), Stream::Recoded},
        {"Deflate", bilevel(203, 40, COMPRESSION_ADOBE_DEFLATE), Stream::Recoded},
        {"tiled, partial tiles", tiled(bilevel(45, 37, COMPRESSION_LZW), 16), Stream::Recoded},
        {"tiled G4, white is one", tiled(bilevel(70, 33, COMPRESSION_CCITTFAX4, black), 32), Stream::Recoded},
        {"one pixel wide", bilevel(1, 25, COMPRESSION_CCITTFAX4), Stream::Copied},
        {"seven pixels wide", withStrips(bilevel(7, 25, COMPRESSION_CCITTFAX3), 4), Stream::Recoded},
        {"fax width plus one", bilevel(1729, 12, COMPRESSION_NONE), Stream::Recoded},
        {"one row, G4", bilevel(1729, 1, COMPRESSION_CCITTFAX4), Stream::Copied},
        {"one row, LZW", bilevel(203, 1, COMPRESSION_LZW, black), Stream::Recoded},
        {"one pixel", bilevel(1, 1, COMPRESSION_NONE), Stream::Recoded},
    };
}

// The image of a page rendered at `factor` device pixels a point, cut out of
// the page around it: a page under 3 points a side is widened with its
// image centred.
ts::Raster imageOfPage(const ts::Raster& render, const ts::Raster& image, std::uint32_t factor) {
    const std::uint32_t w = image.width * factor, h = image.height * factor;
    if (render.width <= w && render.height <= h) return render;
    ts::Raster cut = render;
    cut.width = std::min(w, render.width);
    cut.height = std::min(h, render.height);
    const std::uint32_t x0 = (render.width - cut.width) / 2, y0 = (render.height - cut.height) / 2;
    cut.samples.clear();
    for (std::uint32_t y = 0; y < cut.height; ++y) {
        const auto row = render.samples.begin() + static_cast<std::ptrdiff_t>((std::size_t{y0} + y) * render.width + x0);
        cut.samples.insert(cut.samples.end(), row, row + cut.width);
    }
    return cut;
}

}  // namespace

TEST(CompactFax, PopplerSeesLibtiffsPixels) {
    ts::TempDir dir;
    for (const FaxCase& c : faxCases()) {
        SCOPED_TRACE(c.name);
        const fs::path tiff = dir / "in.tif", pdf = dir / "out.pdf";
        ts::writeTiff(tiff, {c.page});
        ASSERT_TRUE(convertCompact(tiff, pdf));
        EXPECT_EQ(ts::qpdfProblems(pdf), "");
        const ImageListing image = firstImage(pdf);
        EXPECT_EQ(image.encoding, "ccitt");
        const auto pages = ts::libtiffPages(tiff);
        ASSERT_EQ(pages.size(), 1u);
        // Rendered, so that the decode array counts: black must come out black.
        fs::create_directories(dir / "render");
        const auto rendered = ts::popplerPages(pdf, dir / "render", 72 * 4);
        ASSERT_EQ(rendered.size(), 1u);
        EXPECT_EQ(ts::maxDifference(ts::fromBlocks(imageOfPage(rendered[0], pages[0], 4), 4), pages[0]), 0);

        const std::string stream = rawStream(pdf, image.object);
        const std::string strip = c.stream == Stream::Recoded ? std::string() : rawStrip(tiff);
        if (c.stream == Stream::Copied) {
            EXPECT_EQ(stream, strip);
        } else if (c.stream == Stream::CopiedReversed) {
            EXPECT_EQ(stream, reversedBits(strip));
        }
    }
}

namespace {

// jbig2dec's decode of an embedded JBIG2 stream as a grey image (black 0),
// its warnings and errors in problems.
ts::Raster jbig2decImage(const std::string& stream, std::string& problems) {
    ts::Raster r;
    Jbig2Ctx* ctx = jbig2_ctx_new(
        nullptr, JBIG2_OPTIONS_EMBEDDED, nullptr,
        [](void* data, const char* message, Jbig2Severity severity, std::uint32_t) {
            if (severity >= JBIG2_SEVERITY_WARNING) *static_cast<std::string*>(data) += std::string(message) + "\n";
        },
        &problems);
    jbig2_data_in(ctx, reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
    jbig2_complete_page(ctx);
    if (Jbig2Image* image = jbig2_page_out(ctx)) {
        r.width = image->width;
        r.height = image->height;
        r.components = 1;
        for (std::uint32_t y = 0; y < r.height; ++y)
            for (std::uint32_t x = 0; x < r.width; ++x)
                r.samples.push_back((image->data[std::size_t{y} * image->stride + x / 8] >> (7 - x % 8)) & 1 ? 0 : 255);
        jbig2_release_page(ctx, image);
    }
    jbig2_ctx_free(ctx);
    return r;
}

std::string header(const fs::path& pdf) {
    std::ifstream in(pdf, std::ios::binary);
    std::string line;
    std::getline(in, line, '\r');
    return line;
}

}  // namespace

// Every page kind once more with JBIG2 allowed: the page is never larger
// than its G4 version, and where it is JBIG2, the reference decoder and
// every renderer show libtiff's pixels.
TEST(CompactFax, Jbig2PagesAreSmallerAndEveryReaderSeesLibtiffsPixels) {
    ts::TempDir dir;
    int jbig2Pages = 0;
    for (const FaxCase& c : faxCases()) {
        SCOPED_TRACE(c.name);
        const fs::path tiff = dir / "in.tif", pdf = dir / "out.pdf", g4 = dir / "g4.pdf";
        ts::writeTiff(tiff, {c.page});
        ASSERT_TRUE(convertCompact(tiff, pdf, BilevelCoding::Smallest));
        ASSERT_TRUE(convertCompact(tiff, g4, BilevelCoding::G4));
        EXPECT_EQ(ts::qpdfProblems(pdf), "");
        EXPECT_LE(fs::file_size(pdf), fs::file_size(g4));
        EXPECT_EQ(header(pdf), "%PDF-1.4");
        EXPECT_EQ(header(g4), "%PDF-1.3");
        const ImageListing image = firstImage(pdf);
        const auto pages = ts::libtiffPages(tiff);
        ASSERT_EQ(pages.size(), 1u);
        if (image.encoding != "jbig2") {
            EXPECT_EQ(image.encoding, "ccitt");
            continue;
        }
        ++jbig2Pages;
        std::string problems;
        EXPECT_EQ(ts::maxDifference(jbig2decImage(rawStream(pdf, image.object), problems), pages[0]), 0);
        EXPECT_EQ(problems, "");
        fs::create_directories(dir / "render");
        for (const auto& [name, render] : {std::pair{"poppler", &ts::popplerPages}, std::pair{"MuPDF", &ts::mupdfPages},
                                            std::pair{"Ghostscript", &ts::ghostscriptPages}}) {
            SCOPED_TRACE(name);
            const auto rendered = render(pdf, dir / "render", 72 * 4);
            ASSERT_EQ(rendered.size(), 1u);
            // A page held to 3 pt a side shows its image centred on more
            // paper; the reference decoder above vouches for its pixels.
            if (rendered[0].width != pages[0].width * 4 || rendered[0].height != pages[0].height * 4) continue;
            EXPECT_EQ(ts::maxDifference(ts::fromBlocks(rendered[0], 4), pages[0]), 0);
        }
    }
    EXPECT_GT(jbig2Pages, 0);
}

TEST(CompactFax, OnlyOneBitGreyPagesAreBilevel) {
    ts::TempDir dir;
    struct Case {
        const char* name;
        ts::PageSpec page;
        bool bilevel;
    } cases[] = {
        {"G4, white is zero", bilevel(16, 4, COMPRESSION_CCITTFAX4), true},
        {"uncompressed, white is one", bilevel(16, 4, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK), true},
        {"1-bit palette", ts::patternPage(16, 4, 1, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE), false},
        {"2-bit grey", ts::patternPage(16, 4, 2, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE), false},
        {"1-bit RGB", ts::patternPage(16, 4, 1, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE), false},
        {"8-bit grey", ts::patternPage(16, 4, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ts::writeTiff(dir / "in.tif", {c.page});
        TiffImage image;
        ASSERT_TRUE(image.open((dir / "in.tif").c_str()));
        EXPECT_EQ(tiff_isBilevelPage(image), c.bilevel);
    }
}

namespace {

// Overwrites part of strip `strip`'s stored bytes, from `at` on, with `bytes`.
void garbleStrip(const fs::path& tiff, std::uint32_t strip, std::uint64_t at, const std::string& bytes) {
    std::uint64_t offset = 0;
    {
        TiffHandle tif(TIFFOpen(tiff.c_str(), "r"));
        offset = TIFFGetStrileOffset(tif.get(), strip);
    }
    std::fstream f(tiff, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset + at));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// libtiff's fax decoder fills a row it cannot decode with white and goes
// on; the page must fail rather than come out blank.
TEST(CompactFax, AStripLibtiffCannotDecodeFailsThePage) {
    ts::TempDir dir;
    // Zeros are no fax code but an end of line too long; all ones are LZW
    // codes far past the table.
    const std::string zeros(24, '\0'), ones(24, '\xFF');
    struct Case {
        const char* name;
        ts::PageSpec page;
        std::uint32_t strip;
        const std::string& garbage;
    } cases[] = {
        {"G4 in one strip", bilevel(203, 40, COMPRESSION_CCITTFAX4), 0, zeros},
        {"G4 in strips", withStrips(bilevel(203, 40, COMPRESSION_CCITTFAX4), 8), 2, zeros},
        {"G3 2-D in strips", withStrips(with2D(bilevel(203, 40, COMPRESSION_CCITTFAX3)), 8), 1, zeros},
        {"LZW", withStrips(bilevel(203, 40, COMPRESSION_LZW), 8), 3, ones},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path tiff = dir / "in.tif";
        ts::writeTiff(tiff, {c.page});
        garbleStrip(tiff, c.strip, 2, c.garbage);
        EXPECT_FALSE(convertCompact(tiff, dir / "out.pdf"));
        EXPECT_FALSE(fs::exists(dir / "out.pdf"));
    }
}

namespace {

// The file of page (G4 in one strip) again with the strip's bytes replaced
// and T6Options set.
void rewriteG4(const fs::path& tiff, const ts::PageSpec& page, const std::string& strip, std::uint32_t t6Options) {
    TiffHandle tif(TIFFOpen(tiff.c_str(), "w"));
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, page.photometric);
    TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif.get(), TIFFTAG_GROUP4OPTIONS, t6Options);
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, page.height);
    TIFFSetField(tif.get(), TIFFTAG_XRESOLUTION, 72.0f);
    TIFFSetField(tif.get(), TIFFTAG_YRESOLUTION, 72.0f);
    TIFFSetField(tif.get(), TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFWriteRawStrip(tif.get(), 0, const_cast<char*>(strip.data()), static_cast<tmsize_t>(strip.size()));
}

}  // namespace

// A strip that allows uncompressed rows is one libtiff cannot vouch for, so
// it is recoded; bytes after the end of block tell a copy from a recoding.
TEST(CompactFax, AG4StripAllowingUncompressedRowsIsRecoded) {
    ts::TempDir dir;
    const ts::PageSpec page = bilevel(203, 40, COMPRESSION_CCITTFAX4);
    ts::writeTiff(dir / "plain.tif", {page});
    const std::string strip = rawStrip(dir / "plain.tif") + std::string(4, '\0');
    for (const std::uint32_t options : {0u, static_cast<std::uint32_t>(GROUP4OPT_UNCOMPRESSED)}) {
        SCOPED_TRACE(options);
        const fs::path tiff = dir / "in.tif", pdf = dir / "out.pdf";
        rewriteG4(tiff, page, strip, options);
        ASSERT_TRUE(convertCompact(tiff, pdf));
        fs::create_directories(dir / "render");
        const auto rendered = ts::popplerPages(pdf, dir / "render", 72 * 4);
        ASSERT_EQ(rendered.size(), 1u);
        const ts::Raster decoded = ts::libtiffPages(tiff).at(0);
        EXPECT_EQ(ts::maxDifference(ts::fromBlocks(imageOfPage(rendered[0], decoded, 4), 4), decoded), 0);
        const bool copied = rawStream(pdf, firstImage(pdf).object) == strip;
        EXPECT_EQ(copied, options == 0);
    }
}

// A strip coded within the standard is copied even where libtiff would code
// its rows otherwise: every reader decodes it alike. One that only libtiff's
// forgiving decoder makes sense of is coded again from libtiff's rows.
TEST(CompactFax, OnlyStrictlyCodedStripsAreCopied) {
    ts::TempDir dir;
    // Codes for an 8-pixel row: horizontal mode, runs of white and black,
    // the same row again, the end of block.
    const std::string H = "001", W3 = "1000", W5 = "1100", B5 = "0011", V0 = "1";
    const std::string EOFB = "000000000001 000000000001";
    struct Case {
        const char* name;
        std::string codes;
        bool copied;
    } cases[] = {
        {"the same row coded twice in horizontal mode", H + W3 + B5 + H + W3 + B5 + EOFB, true},
        {"as libtiff codes it", H + W3 + B5 + V0 + V0 + EOFB, true},
        {"no end of block", H + W3 + B5 + V0 + V0, true},
        {"a stray bit after the end of block", H + W3 + B5 + V0 + V0 + EOFB + "1", false},
        {"runs past the row's end", H + W5 + B5 + V0 + V0 + EOFB, false},
    };
    const ts::PageSpec page = bilevel(8, 2, COMPRESSION_CCITTFAX4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes = ts::bitsFromText(c.codes);
        const std::string strip(bytes.begin(), bytes.end());
        const fs::path tiff = dir / "in.tif", pdf = dir / "out.pdf";
        rewriteG4(tiff, page, strip, 0);
        ASSERT_TRUE(convertCompact(tiff, pdf));
        EXPECT_EQ(rawStream(pdf, firstImage(pdf).object) == strip, c.copied);
        fs::create_directories(dir / "render");
        const auto rendered = ts::popplerPages(pdf, dir / "render", 72 * 4);
        ASSERT_EQ(rendered.size(), 1u);
        const ts::Raster decoded = ts::libtiffPages(tiff).at(0);
        EXPECT_EQ(ts::maxDifference(ts::fromBlocks(imageOfPage(rendered[0], decoded, 4), 4), decoded), 0);
    }
}

namespace {

// A one-strip bilevel page whose strip is the given codes as they stand.
void writeCodedPage(const fs::path& tiff, std::uint32_t width, std::uint32_t height, std::uint16_t compression,
                    const std::string& codes) {
    const std::vector<std::uint8_t> bytes = ts::bitsFromText(codes);
    TiffHandle tif(TIFFOpen(tiff.c_str(), "w"));
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, compression);
    if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif.get(), TIFFTAG_GROUP3OPTIONS, 0);
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(tif.get(), TIFFTAG_XRESOLUTION, 72.0f);
    TIFFSetField(tif.get(), TIFFTAG_YRESOLUTION, 72.0f);
    TIFFSetField(tif.get(), TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFWriteRawStrip(tif.get(), 0, const_cast<std::uint8_t*>(bytes.data()), static_cast<tmsize_t>(bytes.size()));
}

// Whether libtiff decodes the one strip whole, as its own tools read it.
bool libtiffDecodesStrip(const fs::path& tiff) {
    TiffHandle tif(TIFFOpen(tiff.c_str(), "r"));
    std::vector<std::uint8_t> strip(static_cast<std::size_t>(TIFFStripSize64(tif.get())));
    return TIFFReadEncodedStrip(tif.get(), 0, strip.data(), static_cast<tmsize_t>(strip.size())) >= 0;
}

Outcome convertWith(const std::vector<fs::path>& inputs, const fs::path& pdf, OutputProfile profile, bool ocr = false) {
    ConversionRequest request;
    request.options.ocr = ocr;
    if (inputs.size() == 1)
        request.input = inputs.front();
    else
        request.joined = inputs;
    request.output = pdf;
    request.options.profile = profile;
    request.options.onTiffMessage = [](const TiffMessage&) {};
    return convertFile(request);
}

std::string repeated(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

// Each fax page gets one verdict, libtiff's wherever the strict reader
// declines the codes: the classic profile, the compact one and a join of
// two such files all convert it or all refuse it, and what they show is
// libtiff's decode of the whole strip. A strip whose codes run out within
// a row fails libtiff's strip reader with only a warning; its RGBA reader
// shows the rows decoded and white for the rest, and so do both profiles.
TEST(CompactFax, OneVerdictAPageInEveryProfile) {
    const std::string EOL = "000000000001", W0 = "00110101", W1 = "000111", B1 = "010", W32 = "00011011",
                      B32 = "000001101010", H = "001", V0 = "1", W10 = "00111", B10 = "0000100";
    // A row of width w starting black, every pixel a run of its own: libtiff
    // holds only w rounded up to 32 runs of a 1-D row, so the leading white
    // run of nothing is one too many when w is a multiple of 32.
    const auto blackFirst = [&](int w) {
        std::string row = W0;
        for (int x = 0; x < w; ++x) row += x % 2 == 0 ? B1 : W1;
        return row;
    };
    // CCITT RLE rows start on a byte.
    const auto padded = [](std::string row) { return row + std::string((8 - row.size() % 8) % 8, '0'); };
    // G4 rows of 100 pixels: white 10, black 10, white to the end, cut off
    // a third of the way down.
    std::string g4 = H + W10 + B10 + V0 + repeated(V0 + V0 + V0, 199);
    g4.resize(g4.size() / 3);
    struct Case {
        const char* name;
        std::uint32_t width, height;
        std::uint16_t compression;
        std::string codes;
        bool converts;
        bool stripReads = converts;  // libtiff's strip reader takes it
    } cases[] = {
        {"G3 1-D, a run a pixel from black, width 32: libtiff's buffer overflows", 32, 4, COMPRESSION_CCITTFAX3,
         repeated(EOL + blackFirst(32), 4), false},
        {"G3 1-D, a run a pixel from black, width 31", 31, 4, COMPRESSION_CCITTFAX3, repeated(EOL + blackFirst(31), 4), true},
        {"CCITT RLE, a run a pixel from black, width 64", 64, 2, COMPRESSION_CCITTRLE, padded(blackFirst(64)) + padded(blackFirst(64)), false},
        {"G4 in one strip cut short: libtiff warns and fills the rest", 100, 200, COMPRESSION_CCITTFAX4, g4, true},
        {"G3 1-D whose last row is short", 64, 768, COMPRESSION_CCITTFAX3,
         repeated(EOL + W32 + B32, 767) + EOL + W32, true},
        {"G3 1-D whose codes end within the last row's end of line", 64, 768, COMPRESSION_CCITTFAX3,
         repeated(EOL + W32 + B32, 767) + "00000000", true, false},
        {"G3 1-D whose codes end two rows early", 64, 768, COMPRESSION_CCITTFAX3,
         repeated(EOL + W32 + B32, 766) + "00000000", true, false},
        {"CCITT RLE whose codes end a row early", 64, 3, COMPRESSION_CCITTRLE, repeated(padded(W32 + B32), 2), true, false},
        // A fault before the codes run out is damage, not a short strip.
        {"G3 1-D with a bad code before its codes end", 64, 768, COMPRESSION_CCITTFAX3,
         repeated(EOL + W32 + B32, 300) + EOL + "0000001" + repeated(EOL + W32 + B32, 466) + "00000000", false},
    };
    ts::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path tiff = dir / "in.tif", pdf = dir / "out.pdf";
        writeCodedPage(tiff, c.width, c.height, c.compression, c.codes);
        ASSERT_EQ(libtiffDecodesStrip(tiff), c.stripReads) << "libtiff's own verdict";
        std::size_t classicMessages = 0;
        for (const OutputProfile profile : {OutputProfile::Classic, OutputProfile::Compact}) {
            const Outcome single = convertWith({tiff}, pdf, profile);
            EXPECT_EQ(single.success, c.converts) << single.errorText << " " << single.cause;
            // One decode of the strip: the compact profile hears no more of
            // libtiff than the classic one.
            if (profile == OutputProfile::Classic) classicMessages = single.messages.size();
            else EXPECT_LE(single.messages.size(), classicMessages);
            if (!single.success) continue;
            fs::create_directories(dir / "render");
            const auto rendered = ts::popplerPages(pdf, dir / "render", 72 * 4);
            ASSERT_EQ(rendered.size(), 1u);
            const ts::Raster decoded = ts::libtiffPages(tiff).at(0);
        EXPECT_EQ(ts::maxDifference(ts::fromBlocks(imageOfPage(rendered[0], decoded, 4), 4), decoded), 0);
        }
        const Outcome joined = convertWith({tiff, tiff}, pdf, OutputProfile::Compact);
        EXPECT_EQ(joined.success, c.converts) << joined.errorText << " " << joined.cause;
        // Recognition reads the page as the writers do.
        if (c.stripReads != c.converts) {
            const Outcome recognised = convertWith({tiff}, pdf, OutputProfile::Compact, true);
            EXPECT_EQ(recognised.success, c.converts) << recognised.errorText << " " << recognised.cause;
        }
    }
}

// libtiff fills a row it cannot decode with white and goes on, reporting an
// error: the page fails in both profiles rather than come out blank in one.
TEST(CompactFax, AStripLibtiffReportsAnErrorInFailsInBothProfiles) {
    ts::TempDir dir;
    const std::string zeros(24, '\0');
    struct Case {
        const char* name;
        ts::PageSpec page;
        std::uint32_t strip;
    } cases[] = {
        {"G4 in one strip", bilevel(203, 40, COMPRESSION_CCITTFAX4), 0},
        {"G3 2-D in strips", withStrips(with2D(bilevel(203, 40, COMPRESSION_CCITTFAX3)), 8), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path tiff = dir / "in.tif";
        ts::writeTiff(tiff, {c.page});
        garbleStrip(tiff, c.strip, 2, zeros);
        for (const OutputProfile profile : {OutputProfile::Classic, OutputProfile::Compact}) {
            const Outcome o = convertWith({tiff}, dir / "out.pdf", profile);
            EXPECT_FALSE(o.success) << (profile == OutputProfile::Classic ? "classic" : "compact");
            EXPECT_FALSE(fs::exists(dir / "out.pdf"));
        }
    }
}
