// Page pictures for the preview: each pixel is the mean of the stored pixels
// it covers, as libtiff's own decode of the page gives them; a page that
// cannot be decoded says why in its place, and the others still show.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "pagevane/thumbnail.h"
#include "support.h"

using namespace pagevane;
namespace ts = testing_support;
namespace fs = std::filesystem;

namespace {

// The reference: libtiff's RGB decode reduced by the same partition of
// columns and rows (stored x goes to x * outWidth / width).
std::vector<std::uint8_t> boxReduced(const ts::Raster& page, std::uint32_t outWidth, std::uint32_t outHeight,
                                     int channels) {
    // Three sums and one count per output pixel; 64 bits leave ample room for the samples of a
    // large box.
    std::vector<std::uint64_t> sums(std::size_t{outWidth} * outHeight * 3), counts(std::size_t{outWidth} * outHeight);
    for (std::uint32_t y = 0; y < page.height; ++y)
        for (std::uint32_t x = 0; x < page.width; ++x) {
            // The division rounds down, so each stored pixel falls in exactly one box: with 10
            // columns reduced to 4, column 3 goes to 3 * 4 / 10 = 1.
            const std::size_t o = std::size_t{y * outHeight / page.height} * outWidth + x * outWidth / page.width;
            for (int c = 0; c < 3; ++c) sums[o * 3 + c] += page.samples[(std::size_t{y} * page.width + x) * 3 + c];
            ++counts[o];
        }
    std::vector<std::uint8_t> out;
    // Adding half the count rounds to the nearest value: a sum of 5 over 2 pixels gives (5 + 1) /
    // 2 = 3. With one channel only the first of the three sums is used, which suffices for grey.
    // The output must not be larger than the page, or a count would be 0.
    for (std::size_t o = 0; o < counts.size(); ++o)
        for (int c = 0; c < channels; ++c)
            out.push_back(static_cast<std::uint8_t>((sums[o * 3 + c] + counts[o] / 2) / counts[o]));
    return out;
}

// Looks only at the length both share, so the caller must check first that the sizes are equal.
// The bytes are widened to int before subtracting and cannot wrap.
int largestDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int most = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

// This and the helpers below take the page by value and return the changed copy, so that they can
// be nested inside the table of cases.
ts::PageSpec at(ts::PageSpec p, float xDpi, float yDpi) {
    p.xResolution = xDpi;
    p.yResolution = yDpi;
    p.resolutionUnit = RESUNIT_INCH;
    return p;
}

ts::PageSpec strips(ts::PageSpec p, std::uint32_t rows) {
    p.rowsPerStrip = rows;
    return p;
}

ts::PageSpec tiles(ts::PageSpec p, std::uint32_t size) {
    p.tileSize = size;
    return p;
}

// Fill order 2 stores the first pixel in the lowest bit of each byte.
ts::PageSpec reversed(ts::PageSpec p) {
    p.fillOrder = 2;
    return p;
}

// Declares the fourth sample as alpha not multiplied into the colours, so the page must have four
// samples.
ts::PageSpec withAlpha(ts::PageSpec p) {
    p.extraSamples = {EXTRASAMPLE_UNASSALPHA};
    return p;
}

ts::PageSpec palette(std::uint32_t w, std::uint32_t h) {
    ts::PageSpec p = ts::patternPage(w, h, 4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_LZW);
    // The 16 entries of a 4-bit palette are laid out one channel after another, 48 values in all.
    // The mask keeps them within 16 bits: i = 15 and c = 2 give 61485 + 40000 = 101485, stored as
    // 35949.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 16; ++i) p.colormap.push_back(static_cast<std::uint16_t>((i * 4099 + c * 20000) & 0xFFFF));
    return p;
}

// Overwrites the first strip of directory `page` with bytes no decoder takes.
void garbleFirstStrip(const fs::path& tiff, tdir_t page, const std::string& bytes) {
    std::uint64_t offset = 0;
    {
        // The handle closes at the end of this block, before the file is opened again for writing.
        std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(tiff.c_str(), "r"), TIFFClose);
        ASSERT_TRUE(TIFFSetDirectory(tif.get(), page));
        offset = TIFFGetStrileOffset(tif.get(), 0);
    }
    std::fstream f(tiff, std::ios::in | std::ios::out | std::ios::binary);
    // The first two bytes of the strip stay as they are. The bytes given must fit in the rest of
    // the strip, or they would overwrite whatever follows it in the file.
    f.seekp(static_cast<std::streamoff>(offset + 2));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST(PageImages, PicturesAreLibtiffsDecodeReduced) {
    using ts::patternPage;
    struct Case {
        const char* name;
        ts::PageSpec page;
        std::uint32_t maxSide;
        int channels;
        ColourKind colour;
        const char* compression;
        int tolerance;  // the RGBA reader scales wide samples and alpha its own way
    } cases[] = {
        {"G4 at 300 dpi", at(patternPage(613, 411, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4), 300, 300), 64,
         1, ColourKind::Bilevel, "G4", 0},
        {"G3 in strips", strips(patternPage(203, 97, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3), 16), 50, 1,
         ColourKind::Bilevel, "G3", 0},
        {"1-bit, 1 white, LZW", strips(patternPage(211, 90, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW), 9), 40,
         1, ColourKind::Bilevel, "LZW", 0},
        {"G3 with bits reversed", reversed(patternPage(177, 60, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3)),
         30, 1, ColourKind::Bilevel, "G3", 0},
        {"grey in strips", strips(patternPage(157, 201, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW), 7), 33, 1,
         ColourKind::Grey, "LZW", 0},
        {"RGB in tiles", tiles(patternPage(150, 97, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE), 32), 40, 3,
         ColourKind::Rgb, "Deflate", 0},
        {"4-bit palette", palette(91, 67), 20, 3, ColourKind::Palette, "LZW", 0},
        {"16-bit grey", patternPage(120, 80, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE), 31, 1, ColourKind::Grey,
         "none", 1},
        {"CMYK", patternPage(64, 48, 8, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_PACKBITS), 16, 3, ColourKind::Cmyk,
         "PackBits", 1},
        {"RGB with alpha", withAlpha(patternPage(60, 90, 8, 4, PHOTOMETRIC_RGB, COMPRESSION_LZW)), 25, 3,
         ColourKind::Rgb, "LZW", 1},
        {"smaller than the picture", patternPage(37, 21, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE), 256, 3,
         ColourKind::Rgb, "none", 0},
    };
    ts::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path tiff = dir / "in.tif";
        ts::writeTiff(tiff, {c.page});
        const Thumbnail t = renderThumbnail(tiff, 0, ThumbnailOptions{c.maxSide, 0, nullptr});
        ASSERT_EQ(t.error, "");
        EXPECT_EQ(t.page.width, c.page.width);
        EXPECT_EQ(t.page.height, c.page.height);
        EXPECT_EQ(t.page.colour, c.colour);
        EXPECT_EQ(t.page.compression, c.compression);
        EXPECT_EQ(t.channels, c.channels);
        // The longer side is maxSide unless the page is smaller, as pictures are not enlarged: 613
        // by 411 at 64 gives 64, but 37 by 21 at 256 stays 37.
        EXPECT_EQ(std::max(t.width, t.height), std::min(c.maxSide, std::max(c.page.width, c.page.height)));
        const double pageShape = double(c.page.width) / c.page.height, shape = double(t.width) / t.height;
        // Sides are whole pixels, so the shape can only be close: 150 by 97 at 40 would need a
        // height of 25.87. The margin is two pixels of the shorter side.
        EXPECT_NEAR(shape, pageShape, pageShape * 2.0 / std::min(t.width, t.height));
        const std::vector<ts::Raster> decoded = ts::libtiffPages(tiff);
        ASSERT_EQ(decoded.size(), 1u);
        // The reference is reduced to the size the picture really has, so the rounding of its
        // sides does not count as a pixel difference.
        const std::vector<std::uint8_t> expected = boxReduced(decoded[0], t.width, t.height, c.channels);
        ASSERT_EQ(t.pixels.size(), expected.size());
        EXPECT_LE(largestDifference(t.pixels, expected), c.tolerance);
    }
}

// A fax page of 204 by 98 dpi is twice as tall on paper as its rows say:
// the picture stands as the paper does.
TEST(PageImages, PixelsThatAreNotSquareAreMadeSo) {
    ts::TempDir dir;
    const fs::path tiff = dir / "fax.tif";
    // On paper this is 408 / 204 = 2 inches wide and 98 / 98 = 1 inch high, hence 100 by 50. Going
    // by pixels alone, the height would be about 24.
    ts::writeTiff(tiff, {at(ts::patternPage(408, 98, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3), 204, 98)});
    const Thumbnail t = renderThumbnail(tiff, 0, ThumbnailOptions{100, 0, nullptr});
    ASSERT_EQ(t.error, "");
    EXPECT_DOUBLE_EQ(t.page.xDpi, 204);
    EXPECT_DOUBLE_EQ(t.page.yDpi, 98);
    EXPECT_EQ(t.width, 100u);
    EXPECT_EQ(t.height, 50u);
}

TEST(PageImages, AnUndecodablePageSaysWhyAndTheOthersShow) {
    ts::TempDir dir;
    const fs::path tiff = dir / "in.tif";
    const ts::PageSpec fax = at(ts::patternPage(203, 80, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4), 200, 200);
    ts::writeTiff(tiff, {fax, fax, fax});
    // Zeros are no fax code but an end of line too long.
    garbleFirstStrip(tiff, 1, std::string(24, '\0'));

    // A single reader serves every render below, so a page that fails could disturb the ones drawn
    // after it. The list still has three pages, because only image data was overwritten and not a
    // directory.
    PageImages images(tiff);
    ASSERT_EQ(images.pages().pages.size(), 3u);
    EXPECT_EQ(images.pages().error, "");
    const ThumbnailOptions options{64, 0, nullptr};
    for (const std::uint32_t page : {0u, 2u}) {
        const Thumbnail t = images.render(page, options);
        EXPECT_EQ(t.error, "") << page;
        EXPECT_FALSE(t.pixels.empty()) << page;
    }
    const Thumbnail bad = images.render(1, options);
    EXPECT_NE(bad.error, "");
    // A failed decode and a cancelled one both leave the pixels empty; this flag tells them apart.
    EXPECT_FALSE(bad.cancelled);
    EXPECT_TRUE(bad.pixels.empty());
    // The reader is not left on a broken page: a later page still shows.
    EXPECT_EQ(images.render(0, options).error, "");
}

TEST(PageImages, FilesThatCannotBeReadSayWhy) {
    ts::TempDir dir;
    ts::writeFile(dir / "not.tif", "this is text, not an image");
    struct Case {
        const char* name;
        fs::path path;
        const char* cause;
    } cases[] = {
        {"not a TIFF", dir / "not.tif", ""},
        {"missing", dir / "missing.tif", "input not readable"},
        {"a folder", dir.path(), "input is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PageInfoList infos = readPageInfos(c.path);
        EXPECT_TRUE(infos.pages.empty());
        EXPECT_NE(infos.error, "");
        EXPECT_NE(infos.error.find(c.cause), std::string::npos) << infos.error;
        const Thumbnail t = renderThumbnail(c.path, 0, ThumbnailOptions{});
        // A picture asked for directly gives the same message as the page list, so both report one
        // cause for the file.
        EXPECT_EQ(t.error, infos.error);
    }
}

// A directory chain that breaks off after two pages: both show, and the
// list says where the file ends.
TEST(PageImages, PagesBeforeAnUnreadableDirectoryShow) {
    ts::TempDir dir;
    const fs::path tiff = dir / "in.tif";
    const ts::PageSpec grey = ts::patternPage(30, 20, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE);
    ts::writeTiff(tiff, {grey, grey, grey});
    std::uint64_t third = 0;
    {
        std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(tiff.c_str(), "r"), TIFFClose);
        ASSERT_TRUE(TIFFSetDirectory(tif.get(), 2));
        // Where the third directory begins; its first two bytes hold the number of its entries.
        third = TIFFCurrentDirOffset(tif.get());
    }
    {
        std::fstream f(tiff, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(third));
        // Both bytes are the same, so the count reads as 65535 in either byte order.
        const char count[2] = {'\xFF', '\xFF'};  // more entries than the file holds
        f.write(count, 2);
    }
    PageImages images(tiff);
    EXPECT_EQ(images.pages().pages.size(), 2u);
    EXPECT_NE(images.pages().error.find("page 3 cannot be read"), std::string::npos) << images.pages().error;
    EXPECT_EQ(images.render(1, ThumbnailOptions{}).error, "");
    // Index 2 is the third page, which the list does not hold; asking for it returns the error of
    // the list, where the same page is called page 3.
    EXPECT_EQ(images.render(2, ThumbnailOptions{}).error, images.pages().error);
}

TEST(PageImages, ACancelledPictureSaysSo) {
    ts::TempDir dir;
    const fs::path tiff = dir / "in.tif";
    ts::writeTiff(tiff, {ts::patternPage(300, 400, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW)});
    // Set before the render starts, so the result does not depend on timing. The options hold only
    // a pointer to it, so it must outlive the call.
    std::atomic<bool> cancel{true};
    const Thumbnail t = renderThumbnail(tiff, 0, ThumbnailOptions{64, 0, &cancel});
    EXPECT_TRUE(t.cancelled);
    EXPECT_TRUE(t.pixels.empty());
}
