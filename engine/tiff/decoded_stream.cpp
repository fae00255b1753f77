// Pages whose stored form the direct writers do not take: other sample
// depths and formats, extra samples, separate planes, tiles, colour models
// that are not plain samples. Every sample becomes 8 bits; alpha is
// composited onto white; the page is written as grey, RGB or CMYK.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "tiff/encoded_sink.h"
#include "tiff/packed_samples.h"
#include "tiff/sample_streams.h"
#include "tiff/page_budget.h"
#include "tiff/page_layout.h"

namespace pagevane {
namespace {

// Decoded data held at once for a band of rows; larger strips or tiles come
// only from files no scanner writes, and are refused.

// One row of samples, samplesPerPixel a pixel: 0..255, or palette indices.
using Sample = std::uint16_t;
using RowSink = std::function<bool(const Sample* samples)>;

// How the stored samples of a page turn into 8-bit values.
struct SampleFormat {
    unsigned bits = 8;
    std::uint16_t format = SAMPLEFORMAT_UINT;
    unsigned samplesPerPixel = 1;
    bool indices = false;  // palette pages: the stored value, unscaled

    // The value of sample i of a row that starts at row (packed, samples
    // interleaved), scaled to 0..255 unless it is a palette index.
    std::uint16_t at(const std::uint8_t* row, std::size_t i) const {
        if (format == SAMPLEFORMAT_IEEEFP) return fromFloat(row, i);
        std::uint64_t v = 0;
        switch (bits) {
            case 8: v = row[i]; break;
            case 16: v = load<std::uint16_t>(row, i); break;
            case 24: v = load24(row, i); break;
            case 32: v = load<std::uint32_t>(row, i); break;
            // Only the upper 32 bits of a 64-bit sample are kept, so that v * 255 below still fits
            // in 64 bits.
            case 64: v = load<std::uint64_t>(row, i) >> 32; break;
            default: v = tiff_packedSample(row, i, bits); break;
        }
        // An index is returned before the sign change and the scaling, either of which would make
        // it point at another palette entry.
        if (indices) return static_cast<std::uint16_t>(std::min<std::uint64_t>(v, 65535));
        const unsigned width = bits == 64 ? 32 : bits;
        const std::uint64_t top = (std::uint64_t{1} << width) - 1;
        // Flipping the top bit moves the lowest signed value to 0: with 8 bits, -128 becomes 0, 0
        // becomes 128 and 127 becomes 255.
        if (format == SAMPLEFORMAT_INT) v ^= std::uint64_t{1} << (width - 1);  // signed to offset
        // Adding top / 2 rounds to the nearest value instead of down. A 4-bit 7 gives (1785 + 7) /
        // 15 = 119, and a 1-bit 1 gives 255.
        return static_cast<std::uint16_t>((v * 255 + top / 2) / top);
    }

private:
    template <class T>
    static std::uint64_t load(const std::uint8_t* row, std::size_t i) {
        T v;  // libtiff hands over wide samples in the host's byte order
        // Copied rather than read through a cast pointer, because a row's bytes need not be
        // aligned for T.
        std::memcpy(&v, row + i * sizeof(T), sizeof(T));
        return v;
    }

    // 24-bit samples come in the host's byte order too (little-endian here).
    static std::uint64_t load24(const std::uint8_t* row, std::size_t i) {
        const std::uint8_t* p = row + i * 3;
        if constexpr (std::endian::native == std::endian::little)
            return p[0] | std::uint64_t{p[1]} << 8 | std::uint64_t{p[2]} << 16;
        else
            return p[2] | std::uint64_t{p[1]} << 8 | std::uint64_t{p[0]} << 16;
    }

    std::uint16_t fromFloat(const std::uint8_t* row, std::size_t i) const {
        double v = 0;
        if (bits == 32) {
            float f;
            std::memcpy(&f, row + i * 4, 4);
            v = f;
        } else if (bits == 64) {
            std::memcpy(&v, row + i * 8, 8);
        } else if (bits == 16) {
            v = halfToDouble(static_cast<std::uint16_t>(load<std::uint16_t>(row, i)));
        }
        // The test is written as a negation because any comparison with NaN is false; v <= 0 would
        // let NaN through to the conversion below, which is undefined for it.
        if (!(v > 0)) return 0;  // NaN too
        if (v >= 1) return 255;
        // Rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
        return static_cast<std::uint16_t>(v * 255 + 0.5);
    }

    static double halfToDouble(std::uint16_t h) {
        const int exponent = (h >> 10) & 0x1F;
        const int mantissa = h & 0x3FF;
        const double sign = h & 0x8000 ? -1 : 1;
        // Subnormal halves have no implied leading one, so the mantissa counts units of 2^-24 by
        // itself.
        if (exponent == 0) return sign * std::ldexp(mantissa, -24);
        if (exponent == 31) return mantissa ? NAN : sign * INFINITY;
        // Adding 1024 restores the implied leading one. 0x3800 has exponent 14 and mantissa 0,
        // which gives 1024 * 2^-11 = 0.5.
        return sign * std::ldexp(mantissa + 1024, exponent - 25);
    }
};

// Tells whether SampleFormat::at can turn the stored samples into values. Floats pass only at the
// three widths fromFloat decodes, since it would give 0 for another one; integers pass up to 32
// bits, or at 64, where at() drops the lower half.
bool supportedDepth(const TiffImage& im) {
    if (im.sampleFormat == SAMPLEFORMAT_IEEEFP) return im.bitsPerSample == 16 || im.bitsPerSample == 32 || im.bitsPerSample == 64;
    if (im.sampleFormat != SAMPLEFORMAT_UINT && im.sampleFormat != SAMPLEFORMAT_INT && im.sampleFormat != SAMPLEFORMAT_VOID)
        return false;
    return (im.bitsPerSample >= 1 && im.bitsPerSample <= 32) || im.bitsPerSample == 64;
}

// Reads the page top to bottom and hands each row, as 8-bit samples
// interleaved, to sink: the first `kept` samples of each pixel, the rest
// (extra samples nobody shows) skipped unread, so that a file declaring
// thousands of samples a pixel costs no more than one with a few.
class RawRows {
public:
    // The image must outlive this object, which holds a reference to it and its bare TIFF handle.
    // kept is limited to samplesPerPixel so that a pixel's last kept sample never falls in the
    // next pixel; samplesPerPixel must be at least 1 for the clamp to be valid.
    RawRows(TiffImage& image, unsigned kept)
        : im_(image), tif_(image.tif.get()), kept_(std::clamp<unsigned>(kept, 1, image.samplesPerPixel)) {
        format_.bits = image.bitsPerSample;
        format_.format = image.sampleFormat == SAMPLEFORMAT_VOID ? SAMPLEFORMAT_UINT : image.sampleFormat;
        format_.samplesPerPixel = image.samplesPerPixel;
        format_.indices = image.photometric == PHOTOMETRIC_PALETTE;
        row8_.resize(std::size_t{image.width} * kept_);
    }

    // Tiles are tested first because readTiles copes with both interleaved and separate planes.
    // With one sample a pixel the two arrangements are the same, so such pages take the scanline
    // path even when marked separate. A false result can come after some rows have already reached
    // the sink.
    bool read(const RowSink& sink) {
        if (im_.isTiled) return readTiles(sink);
        if (im_.planarConfig == PLANARCONFIG_SEPARATE && im_.samplesPerPixel > 1) return readSeparateStrips(sink);
        return readScanlines(sink);
    }

private:
    std::vector<std::uint8_t> buffer(std::uint64_t size) const {
        // libtiff's size functions return 0 when the size cannot be computed, for example on
        // overflow, so 0 is treated as a failed allocation and not as an empty buffer.
        if (size == 0) throw std::bad_alloc();
        // Checked before allocating, so a size declared by the file cannot make the process
        // reserve more than the page's limit.
        if (size > im_.limits.chunkBytes()) throw PageTooLarge{size, im_.limits.chunkBytes()};
        return std::vector<std::uint8_t>(static_cast<std::size_t>(size));
    }

    bool readScanlines(const RowSink& sink) {
        std::vector<std::uint8_t> row = buffer(static_cast<std::uint64_t>(TIFFScanlineSize64(tif_)));
        const unsigned spp = im_.samplesPerPixel;
        // The loop below indexes by the page's own width, sample count and depth, so a row of that
        // size must fit in the buffer libtiff sized. Five pixels of three 4-bit samples take 60
        // bits, which round up to 8 bytes.
        if ((std::uint64_t{im_.width} * spp * format_.bits + 7) / 8 > row.size()) return false;
        for (std::uint32_t y = 0; y < im_.height; ++y) {
            // Rows are asked for strictly in ascending order, which is what libtiff needs to
            // decode compressed strips without starting them again.
            if (TIFFReadScanline(tif_, row.data(), y, 0) < 0) return false;
            for (std::size_t x = 0; x < im_.width; ++x)
                for (unsigned s = 0; s < kept_; ++s) row8_[x * kept_ + s] = format_.at(row.data(), x * spp + s);
            if (!sink(row8_.data())) return false;
        }
        return true;
    }

    bool readSeparateStrips(const RowSink& sink) {
        std::uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        // The tag's default is 2^32 - 1, meaning one strip for the whole page. Left unclamped it
        // would wrap the rounding on the next line: for 100 rows the sum becomes 98 and the strip
        // count 0. The lower bound of 1 avoids a division by zero.
        rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, std::max<std::uint32_t>(im_.height, 1));
        const std::uint32_t stripsPerPlane = (im_.height + rowsPerStrip - 1) / rowsPerStrip;
        const unsigned spp = im_.samplesPerPixel;
        // Each row of a plane starts on a byte boundary, so this rounded size is also the distance
        // between rows in a decoded strip.
        const std::uint64_t planeRow = (std::uint64_t{im_.width} * format_.bits + 7) / 8;
        // Strips are numbered plane after plane, so the file must have a full set for each sample.
        // The product is taken in 64 bits because a file with many samples could overflow 32.
        if (TIFFNumberOfStrips(tif_) < std::uint64_t{stripsPerPlane} * spp) return false;
        std::vector<std::vector<std::uint8_t>> planes(kept_);
        // One strip of each kept plane is held at once, because interleaving a row needs all of
        // its samples together.
        for (auto& p : planes) p = buffer(static_cast<std::uint64_t>(TIFFStripSize64(tif_)));
        for (std::uint32_t strip = 0; strip < stripsPerPlane; ++strip) {
            im_.checkCancelled();
            // The last strip may be short: 100 rows in strips of 30 leave min(30, 100 - 90) = 10.
            const std::uint32_t rows = std::min(rowsPerStrip, im_.height - strip * rowsPerStrip);
            for (unsigned s = 0; s < kept_; ++s) {
                // With 4 strips a plane, strip 2 of sample 1 is number 1 * 4 + 2 = 6.
                const tmsize_t got = TIFFReadEncodedStrip(tif_, s * stripsPerPlane + strip, planes[s].data(),
                                                          static_cast<tmsize_t>(planes[s].size()));
                // A strip that decodes to fewer bytes than its rows need fails the page; otherwise
                // the loop below would use bytes left from the strip before.
                if (got < 0 || static_cast<std::uint64_t>(got) < planeRow * rows) return false;
            }
            for (std::uint32_t r = 0; r < rows; ++r) {
                for (unsigned s = 0; s < kept_; ++s) {
                    const std::uint8_t* src = planes[s].data() + r * planeRow;
                    for (std::uint32_t x = 0; x < im_.width; ++x) row8_[std::size_t{x} * kept_ + s] = format_.at(src, x);
                }
                if (!sink(row8_.data())) return false;
            }
        }
        return true;
    }

    // Decodes a whole line of tiles into a band th rows high, then hands the band over row by row.
    // No row is complete until the last tile across the page has been placed, so nothing can reach
    // the sink earlier.
    bool readTiles(const RowSink& sink) {
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif_, TIFFTAG_TILELENGTH, &th);
        // The sizes start at 0 and TIFFGetField leaves them alone when a tag is absent, so this
        // also catches missing tags; a zero step would keep the loops below from advancing.
        if (tw == 0 || th == 0) return false;
        const unsigned spp = im_.samplesPerPixel;
        const bool separate = im_.planarConfig == PLANARCONFIG_SEPARATE && spp > 1;
        const unsigned perTile = separate ? 1 : spp;
        // Tiles at the right edge are stored at full width, so the distance between rows comes
        // from tw and not from the columns used.
        const std::uint64_t tileRow = (std::uint64_t{tw} * perTile * format_.bits + 7) / 8;
        std::vector<std::uint8_t> tile = buffer(static_cast<std::uint64_t>(TIFFTileSize64(tif_)));
        if (tileRow * th > tile.size()) return false;
        const unsigned kept = kept_;
        // The band is a second buffer beside the tile and has its own limit check, in 64 bits. A
        // page 1000 wide with 3 kept samples and tiles 256 high needs 1000 * 3 * 256 * 2 =
        // 1,536,000 bytes.
        const std::uint64_t bandBytes = std::uint64_t{im_.width} * kept * th * sizeof(Sample);
        if (bandBytes > im_.limits.chunkBytes()) throw PageTooLarge{bandBytes, im_.limits.chunkBytes()};
        std::vector<Sample> band(std::size_t{im_.width} * kept * th);
        for (std::uint32_t y = 0; y < im_.height; y += th) {
            im_.checkCancelled();
            const std::uint32_t rows = std::min(th, im_.height - y);
            for (std::uint32_t x = 0; x < im_.width; x += tw) {
                // Columns past the page edge are padding and are dropped: with a width of 100 and
                // tiles of 64, the second tile gives 36.
                const std::uint32_t cols = std::min(tw, im_.width - x);
                // Separate planes need one tile read for each kept sample; interleaved tiles hold
                // all samples, so one pass with plane 0 is enough.
                for (unsigned plane = 0; plane < (separate ? kept : 1u); ++plane) {
                    if (TIFFReadTile(tif_, tile.data(), x, y, 0, static_cast<std::uint16_t>(plane)) < 0) return false;
                    for (std::uint32_t r = 0; r < rows; ++r) {
                        const std::uint8_t* src = tile.data() + r * tileRow;
                        Sample* dst = band.data() + (std::size_t{r} * im_.width + x) * kept;
                        // On separate planes each pass fills one slot of each pixel, and the slots
                        // are complete after the last plane; on interleaved tiles the inner loop
                        // fills all kept slots at once.
                        for (std::uint32_t c = 0; c < cols; ++c)
                            for (unsigned s = 0; s < (separate ? 1u : kept); ++s)
                                dst[std::size_t{c} * kept + (separate ? plane : s)] = format_.at(src, std::size_t{c} * perTile + s);
                    }
                }
            }
            for (std::uint32_t r = 0; r < rows; ++r)
                if (!sink(band.data() + std::size_t{r} * im_.width * kept)) return false;
        }
        return true;
    }

    TiffImage& im_;
    TIFF* tif_;
    unsigned kept_;
    SampleFormat format_;
    std::vector<Sample> row8_;
};

// Colour over white. Associated alpha is already multiplied in.
std::uint8_t onWhite(unsigned c, unsigned a, bool associated) {
    // The white that shows through is 255 - a, added to a colour already weakened by alpha: 100 at
    // alpha 128 gives 227. The cap handles colours larger than their alpha, which would otherwise
    // wrap in 8 bits.
    if (associated) return static_cast<std::uint8_t>(std::min(c + (255 - a), 255u));
    // Weighs colour and white by alpha, with 127 added for rounding: 100 at alpha 128 gives 45312
    // / 255 = 177.
    return static_cast<std::uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

// Ink over white paper: no alpha, no ink.
std::uint8_t inkOnWhite(unsigned c, unsigned a, bool associated) {
    // Premultiplied ink cannot exceed its alpha, so larger values are cut to it; alpha 0 then
    // leaves bare paper.
    if (associated) return static_cast<std::uint8_t>(std::min(c, a));
    return static_cast<std::uint8_t>((c * a + 127) / 255);
}

struct PaletteMap {
    std::vector<RgbEntry> entries;
};

// Sizes the table for every value a sample can hold, 256 entries for 8 bits, before it is filled.
// The depth limit keeps the shift and the table small.
bool loadPalette(const TiffImage& im, PaletteMap& map) {
    if (im.bitsPerSample > 16) return false;
    map.entries.resize(std::size_t{1} << im.bitsPerSample);
    return im.buildColorTable(map.entries);
}

// Converts pages of plain samples, one row at a time, through RawRows. The layout's component
// count has to fit the colour model, four for separated and three for palette pages, because the
// row buffer is sized from the layout while the writes for those models are fixed.
template <class Sink>
bool writeRawPage(Sink& sink, TiffImage& im, const PageLayout& layout) {
    const unsigned colours = im.photometric == PHOTOMETRIC_RGB ? 3 : im.photometric == PHOTOMETRIC_SEPARATED ? 4 : 1;
    const unsigned spp = im.samplesPerPixel;
    // Past this test kept never exceeds samplesPerPixel, so RawRows does not lower it and both
    // sides step through pixels by the same amount.
    if (spp < colours) return false;
    // Extra samples of unspecified meaning are data we cannot show, not alpha.
    const bool hasAlpha = spp > colours && im.extraSamples > 0 &&
                          (im.extraSampleKind == EXTRASAMPLE_ASSOCALPHA || im.extraSampleKind == EXTRASAMPLE_UNASSALPHA);
    const bool associated = im.extraSampleKind == EXTRASAMPLE_ASSOCALPHA;
    const bool minIsWhite = im.photometric == PHOTOMETRIC_MINISWHITE;
    PaletteMap palette;
    if (im.photometric == PHOTOMETRIC_PALETTE && !loadPalette(im, palette)) return false;

    const std::uint32_t w = im.width;
    const auto comps = static_cast<std::size_t>(layout.components);
    std::vector<std::uint8_t> out(std::size_t{w} * comps);
    // Alpha, when there is one, is the sample straight after the colours, so one more sample is
    // enough to reach it as p[colours].
    const unsigned kept = hasAlpha ? colours + 1 : colours;
    RawRows rows(im, kept);
    return rows.read([&](const Sample* px) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const Sample* p = px + std::size_t{x} * kept;
            // Samples of palette pages arrive unscaled and can exceed 255; the cap keeps 255 - a
            // from wrapping. Without alpha the page counts as opaque.
            const unsigned a = hasAlpha ? std::min<unsigned>(p[colours], 255) : 255;
            std::uint8_t* o = out.data() + std::size_t{x} * comps;
            if (im.photometric == PHOTOMETRIC_SEPARATED) {
                for (unsigned c = 0; c < 4; ++c) o[c] = inkOnWhite(p[c], a, associated);
            } else if (im.photometric == PHOTOMETRIC_PALETTE) {
                const std::size_t index = p[0];
                // The index is held to the last entry, so the lookup stays inside the table
                // whatever the sample says.
                const RgbEntry& e = palette.entries[std::min(index, palette.entries.size() - 1)];
                // Table colours are never multiplied by alpha, so they are blended as unassociated
                // whatever the page declares.
                o[0] = onWhite(e.red, a, false);
                o[1] = onWhite(e.green, a, false);
                o[2] = onWhite(e.blue, a, false);
            } else if (comps == 1) {
                // Inverted before compositing, because onWhite takes 255 as white.
                o[0] = onWhite(minIsWhite ? 255u - p[0] : p[0], a, associated);
            } else {
                for (unsigned c = 0; c < 3; ++c) o[c] = onWhite(p[c], a, associated);
            }
        }
        // The same buffer is filled again for the next row, so the sink must be done with the
        // bytes when push returns.
        sink.push(out.data(), out.size());
        return true;
    });
}

// libtiff's RGBA reader for the colour models that are not plain samples.
struct RgbaImage {
    TIFFRGBAImage img{};
    // Set only after TIFFRGBAImageBegin succeeds, so the destructor ends the image on each way
    // out, exceptions included, and never one that was not begun.
    bool begun = false;
    ~RgbaImage() {
        if (begun) TIFFRGBAImageEnd(&img);
    }
};

// Lets libtiff convert the page to RGBA in bands, then composites each pixel onto white. Both
// callers keep four-component output away from here, since a pixel yields only three colours.
template <class Sink>
bool writeRgbaPage(Sink& sink, TiffImage& image, const PageLayout& layout) {
    TIFF* tif = image.tif.get();
    char message[1024] = {};
    RgbaImage rgba;
    // The argument 1 makes libtiff stop at the first read error, so a damaged band fails the page
    // instead of coming out partly blank. Either call leaves its reason in message.
    if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&rgba.img, tif, 1, message)) {
        image.reportError(message);
        return false;
    }
    rgba.begun = true;
    // Rows in stored order, as every other page is read.
    rgba.img.req_orientation = rgba.img.orientation;

    const std::uint32_t w = image.width;
    const std::uint32_t band = tiff_rgbaBandRows(image);
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(w) * band);
    const auto comps = static_cast<std::size_t>(layout.components);
    std::vector<std::uint8_t> row(std::size_t{w} * comps);
    for (std::uint32_t y = 0; y < image.height; y += band) {
        image.checkCancelled();
        const std::uint32_t rows = std::min(band, image.height - y);
        // TIFFRGBAImageGet starts at this row of the page and knows nothing of the band loop, so
        // the offset must be set before each call.
        rgba.img.row_offset = static_cast<int>(y);
        if (!TIFFRGBAImageGet(&rgba.img, raster.data(), w, rows)) return false;
        for (std::uint32_t r = 0; r < rows; ++r) {
            const std::uint32_t* px = raster.data() + static_cast<std::size_t>(r) * w;
            for (std::uint32_t x = 0; x < w; ++x) {
                const unsigned a = TIFFGetA(px[x]);
                const unsigned rgb[3] = {TIFFGetR(px[x]), TIFFGetG(px[x]), TIFFGetB(px[x])};
                // libtiff's raster holds colours already multiplied by alpha, hence the associated
                // form. A grey page takes the red value alone.
                for (std::size_t c = 0; c < comps; ++c) row[x * comps + c] = onWhite(rgb[c], a, true);
            }
            sink.push(row.data(), row.size());
        }
    }
    return true;
}

// Tells whether a pixel's samples can be used directly as grey, RGB, palette index or CMYK.
// Separated pages qualify only with the CMYK ink set, which is also the default when the tag is
// absent; with other inks the four values would not be CMYK.
bool isPlainSampleModel(const TiffImage& im) {
    switch (im.photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_RGB:
        case PHOTOMETRIC_PALETTE:
            return true;
        case PHOTOMETRIC_SEPARATED: {
            std::uint16_t inkSet = INKSET_CMYK;
            TIFFGetFieldDefaulted(im.tif.get(), TIFFTAG_INKSET, &inkSet);
            return inkSet == INKSET_CMYK;
        }
        default:
            return false;
    }
}

}  // namespace

// Tries the sample path first and leaves the other models and depths to libtiff's RGBA reader,
// unless CMYK is wanted, which that reader cannot give. On failure finish is not called, so
// whatever has reached out by then is not a complete stream.
bool tiff_writeDecodedStream(ByteSink& out, TiffImage& image, const PageLayout& layout) {
    EncodedSink sink(out);
    bool ok = false;
    if (isPlainSampleModel(image) && supportedDepth(image))
        ok = writeRawPage(sink, image, layout);
    else if (layout.colorSpace != ColorSpaceKind::Cmyk)
        ok = writeRgbaPage(sink, image, layout);
    if (!ok) return false;
    sink.finish();
    return true;
}

// Runs the same conversions but gives each finished row to onRow instead of encoding it. The
// pointer refers to a buffer reused for the next row, so onRow must copy what it wants to keep.
// Rows may already have been delivered when the result is false.
bool tiff_readDecodedRows(TiffImage& image, int components, const std::function<void(const std::uint8_t*)>& onRow) {
    // The page writers are templates that need only push from their sink, so this small adapter
    // can take the place of EncodedSink.
    struct RowSink {
        const std::function<void(const std::uint8_t*)>& onRow;
        void push(const std::uint8_t* data, std::size_t) { onRow(data); }
    } sink{onRow};
    PageLayout layout;
    layout.components = components;
    layout.colorSpace = components == 4 ? ColorSpaceKind::Cmyk : components == 3 ? ColorSpaceKind::Rgb : ColorSpaceKind::Gray;
    if (isPlainSampleModel(image) && supportedDepth(image)) return writeRawPage(sink, image, layout);
    return components != 4 && writeRgbaPage(sink, image, layout);
}

}  // namespace pagevane
