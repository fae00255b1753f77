// The one row reader, through both profiles: every storage form decodes as
// libtiff decodes it, and planes of samples no page shows are never read.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <fstream>
#include <string>
#include <vector>

#include "pagevane/convert.h"
#include "support.h"
#include "tiff/row_source.h"

using namespace pagevane;
namespace ts = testing_support;
namespace fs = std::filesystem;

namespace {

// Takes the page by value and hands back the changed copy, so a call can wrap `patternPage` inside
// a table row.
ts::PageSpec strips(ts::PageSpec p, std::uint32_t rows) {
    p.rowsPerStrip = rows;
    return p;
}

// Tiles are square, and TIFF asks for sides that are multiples of 16.
ts::PageSpec tiles(ts::PageSpec p, std::uint32_t size) {
    p.tileSize = size;
    return p;
}

// A page with `extra` samples of no stated meaning after its colour.
ts::PageSpec withUnshown(std::uint32_t w, std::uint32_t h, std::uint16_t bits, std::uint16_t colours,
                         std::uint16_t photometric, std::uint16_t extra, std::uint16_t planar) {
    // The sample count covers colours and extras together, and each extra needs its own
    // ExtraSamples entry. The compression matters too: `garblePlanesFrom` relies on codes that LZW
    // rejects.
    ts::PageSpec p = ts::patternPage(w, h, bits, static_cast<std::uint16_t>(colours + extra), photometric,
                                     COMPRESSION_LZW, planar);
    p.extraSamples.assign(extra, EXTRASAMPLE_UNSPECIFIED);
    return p;
}

struct FormCase {
    const char* name;
    ts::PageSpec page;
    // 1 for the two 16-bit pages, which leaves room for rounding; 0 asks for equal samples.
    int tolerance;
    std::uint16_t shownPlanes;  // planes a page shows, when the others are planes of their own; 0 otherwise
};

std::vector<FormCase> formCases() {
    using ts::patternPage;
    // Many sizes leave remainders: 37 rows in strips of 8 end with a strip of 5, 40 columns in
    // tiles of 16 leave the last tile half used, and 41 pixels of 2 bits end inside a byte. The
    // interleaved extras have 0 shown planes because they share strips with the grey and cannot be
    // left unread.
    return {
        {"grey in strips", strips(patternPage(40, 37, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW), 8), 0, 0},
        {"2-bit grey in one strip", patternPage(41, 9, 2, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE), 0, 0},
        {"16-bit RGB in strips", strips(patternPage(29, 16, 16, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW), 5), 1, 0},
        {"RGB in separate planes", strips(patternPage(27, 16, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, 2), 4), 0, 0},
        {"grey in tiles", tiles(patternPage(40, 37, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW), 16), 0, 0},
        {"4-bit grey in tiles", tiles(patternPage(45, 33, 4, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE), 16), 0, 0},
        {"RGB in tiles of separate planes", tiles(patternPage(33, 20, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, 2), 16), 0, 0},
        {"grey and 2 unshown samples interleaved", withUnshown(23, 16, 8, 1, PHOTOMETRIC_MINISBLACK, 2, 1), 0, 0},
        {"grey and 40 unshown planes", strips(withUnshown(23, 16, 8, 1, PHOTOMETRIC_MINISBLACK, 40, 2), 6), 0, 1},
        {"16-bit grey and 9 unshown planes", withUnshown(19, 11, 16, 1, PHOTOMETRIC_MINISBLACK, 9, 2), 1, 1},
        {"RGB and 5 unshown planes in tiles", tiles(withUnshown(37, 21, 8, 3, PHOTOMETRIC_RGB, 5, 2), 16), 0, 3},
    };
}

// Fills the stored bytes of every strip or tile of the planes from `from`
// on with codes no LZW decoder takes: a reader that reads one fails.
void garblePlanesFrom(const fs::path& tiff, std::uint16_t from) {
    // The places are gathered first, and the inner block closes the TIFF before the same file is
    // opened for writing.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    {
        std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(tiff.c_str(), "r"), TIFFClose);
        std::uint16_t spp = 1;
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
        const std::uint32_t striles = TIFFIsTiled(tif.get()) ? TIFFNumberOfTiles(tif.get()) : TIFFNumberOfStrips(tif.get());
        // Separate planes are stored one after another, each with an equal run of strips or tiles;
        // interleaved samples would make this division wrong. 16 rows in strips of 6 take 3 strips
        // a plane, so `from` 1 starts at strip 3.
        const std::uint32_t perPlane = striles / spp;
        for (std::uint32_t s = perPlane * from; s < striles; ++s)
            spans.emplace_back(TIFFGetStrileOffset(tif.get(), s), TIFFGetStrileByteCount(tif.get(), s));
    }
    // Opening for reading as well keeps the contents, where writing alone would empty the file.
    // Each span is overwritten at its old length, so the directory's offsets and counts still
    // hold.
    std::fstream f(tiff, std::ios::in | std::ios::out | std::ios::binary);
    for (const auto& [offset, size] : spans) {
        const std::string garbage(static_cast<std::size_t>(size), '\xFF');
        f.seekp(static_cast<std::streamoff>(offset));
        f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
}

// Whether libtiff can decode every strip or tile of the file.
bool libtiffDecodesEveryStrile(const fs::path& tiff) {
    std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(tiff.c_str(), "r"), TIFFClose);
    const bool tiled = TIFFIsTiled(tif.get());
    const std::uint32_t n = tiled ? TIFFNumberOfTiles(tif.get()) : TIFFNumberOfStrips(tif.get());
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(tiled ? TIFFTileSize64(tif.get()) : TIFFStripSize64(tif.get())));
    // The handler is shared by the whole process, so it is silenced only for the reads, where
    // failures are expected, and then put back.
    const TIFFErrorHandler before = TIFFSetErrorHandler(nullptr);
    bool all = true;
    for (std::uint32_t s = 0; s < n && all; ++s) {
        const tmsize_t got = tiled ? TIFFReadEncodedTile(tif.get(), s, buffer.data(), static_cast<tmsize_t>(buffer.size()))
                                   : TIFFReadEncodedStrip(tif.get(), s, buffer.data(), static_cast<tmsize_t>(buffer.size()));
        all = got >= 0;
    }
    TIFFSetErrorHandler(before);
    return all;
}

}  // namespace

TEST(RowSource, EveryStorageFormDecodesAlikeInBothProfilesReadingOnlyShownPlanes) {
    ts::TempDir dir;
    for (const FormCase& c : formCases()) {
        SCOPED_TRACE(c.name);
        // These names are reused for every form and profile, which is why the copy overwrites and
        // the image directory is cleared below.
        const fs::path clean = dir / "clean.tif", tiff = dir / "in.tif", pdf = dir / "out.pdf";
        ts::writeTiff(clean, {c.page});
        // libtiff's decode of the samples the page shows, from a file that
        // holds no others.
        ts::PageSpec shown = c.page;
        if (c.shownPlanes) {
            shown.samples = c.shownPlanes;
            shown.extraSamples.clear();
            // The data holds one plane after another, shown ones first, so cutting the tail drops
            // the rest. For 23 x 16 grey with 40 extras, 15088 / 41 * 1 leaves 368 bytes.
            shown.data.resize(c.page.data.size() / c.page.samples * c.shownPlanes);
        }
        ts::writeTiff(dir / "shown.tif", {shown});
        const auto pages = ts::libtiffPages(dir / "shown.tif");
        ASSERT_EQ(pages.size(), 1u);
        fs::copy_file(clean, tiff, fs::copy_options::overwrite_existing);
        if (c.shownPlanes) {
            garblePlanesFrom(tiff, c.shownPlanes);
            // Without this check, garbling that had no effect would let a reader of every plane
            // pass.
            ASSERT_FALSE(libtiffDecodesEveryStrile(tiff)) << "the unshown planes are not broken";
        }
        for (const OutputProfile profile : {OutputProfile::Classic, OutputProfile::Compact}) {
            SCOPED_TRACE(profile == OutputProfile::Classic ? "classic" : "compact");
            ConversionOptions options;
            options.profile = profile;
            char error[kErrorTextSize] = {};
            // For a garbled file, success here is what shows that the unshown planes were skipped.
            ASSERT_TRUE(TiffToPdf(error, tiff.c_str(), pdf.c_str(), options)) << error;
            EXPECT_EQ(ts::qpdfProblems(pdf), "");
            fs::remove_all(dir / "img");
            fs::create_directories(dir / "img");
            const auto images = ts::popplerImages(pdf, dir / "img");
            ASSERT_EQ(images.size(), 1u);
            const auto diff = ts::firstDifference(images[0], pages[0], c.tolerance);
            EXPECT_FALSE(diff.found) << diff.text();
        }
    }
}

// The reader's forms of one row against the samples as stored: the kept
// samples only, scaled, as indices, and a failure where libtiff cannot read.
TEST(RowSource, FormsOfARowAndItsFailures) {
    ts::TempDir dir;
    ts::PageSpec page = withUnshown(5, 3, 16, 1, PHOTOMETRIC_MINISBLACK, 2, 2);
    page.compression = COMPRESSION_NONE;
    // 37 is odd and the data is only 90 bytes long, so no two bytes are equal and a stored sample
    // from a wrong row or plane shows up.
    for (std::size_t i = 0; i < page.data.size(); ++i) page.data[i] = static_cast<std::uint8_t>(i * 37);
    ts::writeTiff(dir / "in.tif", {page});
    TiffImage image;
    ASSERT_TRUE(image.open((dir / "in.tif").c_str()));
    // Plane 0 as stored, in the file's byte order (little-endian here).
    const auto stored = [&](std::uint32_t y, std::uint32_t x) {
        const std::size_t at = (std::size_t{y} * page.width + x) * 2;
        return static_cast<unsigned>(page.data[at] | page.data[at + 1] << 8);
    };
    struct Form {
        RowForm form;
        // Five pixels with one kept sample each: 2 bytes a sample as stored and as indices, 1 byte
        // when scaled.
        std::size_t bytes;
    } forms[] = {{RowForm::Stored, 10}, {RowForm::Scaled, 5}, {RowForm::Indices, 10}};
    for (const Form& f : forms) {
        const RowRequest request{f.form, 1, {}};
        EXPECT_EQ(tiff_rowBytes(image, request), f.bytes);
        std::uint32_t y = 0;
        tiff_readRows(image, request, [&](const std::uint8_t* row) {
            for (std::uint32_t x = 0; x < page.width; ++x) {
                const unsigned v = stored(y, x);
                // Adding 32767, half the divisor, rounds to the nearest: the first sample is 37 *
                // 256 = 9472, which scales to 36.86 and so 37.
                if (f.form == RowForm::Scaled)
                    EXPECT_EQ(row[x], (v * 255 + 32767) / 65535);
                else
                    EXPECT_EQ(static_cast<unsigned>(row[x * 2] | row[x * 2 + 1] << 8), v);
            }
            ++y;
        });
        // The checks inside the callback prove nothing if it never runs, so the rows are counted
        // as well.
        EXPECT_EQ(y, page.height);
    }
    // A page whose samples no reader scales.
    image.sampleFormat = SAMPLEFORMAT_COMPLEXINT;
    EXPECT_THROW(tiff_readRows(image, RowRequest{RowForm::Scaled, 1, {}}, [](const std::uint8_t*) {}), RowReadFailure);
}
