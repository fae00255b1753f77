#include "tiff/row_source.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tiff/fax_strips.h"
#include "tiff/jpeg_stream.h"
#include "tiff/limits.h"
#include "tiff/packed_samples.h"
#include "tiff/page_budget.h"

namespace pagevane {
namespace {

[[noreturn]] void unreadable() { throw RowReadFailure{RowFault::Unreadable}; }

std::vector<std::uint8_t> chunkBuffer(std::uint64_t size, std::uint64_t cap) {
    if (size == 0) unreadable();  // libtiff could not size it
    if (size > cap) throw PageTooLarge{size, cap};
    return std::vector<std::uint8_t>(static_cast<std::size_t>(size));
}

std::uint64_t packedBytes(std::uint64_t samples, unsigned bits) { return (samples * bits + 7) / 8; }

// Samples first..last of a packed row copied to the same places of another:
// whole bytes at once where both ends fall on bytes.
void copySamples(const std::uint8_t* src, std::size_t srcFirst, std::uint8_t* dst, std::size_t dstFirst,
                 std::size_t count, unsigned bits) {
    const std::uint64_t srcBit = std::uint64_t{srcFirst} * bits, dstBit = std::uint64_t{dstFirst} * bits;
    const std::uint64_t bitCount = std::uint64_t{count} * bits;
    if (srcBit % 8 == 0 && dstBit % 8 == 0 && bitCount % 8 == 0) {
        std::memcpy(dst + dstBit / 8, src + srcBit / 8, static_cast<std::size_t>(bitCount / 8));
        return;
    }
    for (std::size_t i = 0; i < count; ++i) tiff_copySample(src, srcFirst + i, dst, dstFirst + i, bits);
}

// ---- Rows as stored -------------------------------------------------------

// libtiff's and libjpeg's JPEG warnings after which the decoder goes on with
// rows it never decoded (left black or as they were): a frame smaller than
// its strip or tile, data that ends early or is lost. A page read through
// one would show the missing rows as if the file held them.
constexpr std::string_view kJpegRowsMissing[] = {
    "Improper JPEG strip/tile size",
    "Premature end of JPEG file",
    "Corrupt JPEG data: premature end of data segment",
    "Corrupt JPEG data: found marker",
    "Corrupt JPEG data: bad Huffman code",
    "Application transferred too many scanlines",
};

bool meansMissingRows(const TiffMessage& m) {
    if (m.kind != TiffMessageKind::Warning) return false;
    for (const std::string_view text : kJpegRowsMissing)
        if (std::string_view(m.text).starts_with(text)) return true;
    return false;
}

// Watches libtiff's messages about the page while it is read (its errors,
// and the JPEG warnings that mean rows are missing), and passes them on to
// whoever listened before.
class ReadWatch {
public:
    explicit ReadWatch(TiffImage& image) : image_(image), before_(std::move(image.messages)) {
        image_.messages = [this](const TiffMessage& m) {
            if (m.kind == TiffMessageKind::Error) ++errors_;
            if (missingRows_.empty() && meansMissingRows(m))
                missingRows_ = m.module.empty() ? m.text : m.module + ": " + m.text;
            if (before_) before_(m);
        };
    }
    ~ReadWatch() { image_.messages = std::move(before_); }
    ReadWatch(const ReadWatch&) = delete;
    ReadWatch& operator=(const ReadWatch&) = delete;

    int errors() const { return errors_; }
    // Fails the read once rows are known to be missing, with the warning as
    // the page's error (the cause its failure shows).
    void failOnMissingRows() {
        if (missingRows_.empty()) return;
        image_.reportError(missingRows_.c_str());
        unreadable();
    }

private:
    TiffImage& image_;
    TiffMessageSink before_;
    int errors_ = 0;
    std::string missingRows_;
};

// The header of the page's first strip or tile, read a piece at a time.
std::optional<jpeg::Header> firstJpegHeader(TIFF* tif, bool tiled) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t size = 4096;; size *= 4) {
        size = std::min(size, kMaxJpegHeaderBytes);
        bytes.resize(size);
        const tmsize_t got = tiled ? TIFFReadRawTile(tif, 0, bytes.data(), static_cast<tmsize_t>(size))
                                   : TIFFReadRawStrip(tif, 0, bytes.data(), static_cast<tmsize_t>(size));
        if (got <= 0) return std::nullopt;
        bytes.resize(static_cast<std::size_t>(got));
        jpeg::Header header;
        const jpeg::ParseStatus status = jpeg::parseHeader(bytes, header);
        if (status == jpeg::ParseStatus::Complete) return header;
        if (status == jpeg::ParseStatus::Invalid || bytes.size() < size || size == kMaxJpegHeaderBytes)
            return std::nullopt;
    }
}

// A YCbCr JPEG page whose YCbCrSubsampling tag contradicts its frames, which
// say how they are coded and decode as they say: libtiff, told the frames'
// sampling, decodes them as the compact profile copies them, rather than
// refusing every strip.
void takeFramesSampling(TiffImage& image) {
    if (image.photometric != PHOTOMETRIC_YCBCR || image.planarConfig != PLANARCONFIG_CONTIG ||
        image.samplesPerPixel != 3 || image.bitsPerSample != 8)
        return;
    TIFF* tif = image.tif.get();
    std::uint16_t h = 0, v = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &h, &v);
    const std::optional<jpeg::Header> header = firstJpegHeader(tif, image.isTiled);
    if (!header || header->frame.components.size() != 3) return;
    const jpeg::Component& luma = header->frame.components[0];
    const auto valid = [](std::uint8_t f) { return f == 1 || f == 2 || f == 4; };
    if ((luma.h == h && luma.v == v) || !valid(luma.h) || !valid(luma.v)) return;
    TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, std::uint16_t{luma.h}, std::uint16_t{luma.v});
}


// A row as the walk hands it over: the kept samples of each pixel first,
// `stride` samples a pixel, at the page's stored depth.
using StoredSink = std::function<void(std::uint8_t* row, unsigned stride)>;

// Walks the page's strips, planes or tiles and hands over each row with its
// first `kept` samples a pixel; planes of the other samples are never read,
// so that a page declaring thousands of samples a pixel costs no more than
// one with a few.
class StoredWalk {
public:
    // errors, when given, counts libtiff's errors while the walk reads.
    StoredWalk(TiffImage& image, unsigned kept, bool wholeStrips, const ReadWatch* errors)
        : im_(image), tif_(image.tif.get()), errors_(errors), wholeStrips_(wholeStrips), spp_(std::max<unsigned>(image.samplesPerPixel, 1)),
          kept_(std::clamp<unsigned>(kept, 1, spp_)), bits_(image.bitsPerSample),
          keptRow_(packedBytes(std::uint64_t{image.width} * kept_, bits_)) {}

    void run(const StoredSink& sink) {
        if (im_.isTiled)
            readTiles(sink);
        else if (separate())
            readPlanes(sink);
        else if (wholeStrips_)
            readStrips(sink);
        else
            readScanlines(sink);
    }

private:
    bool separate() const { return im_.planarConfig == PLANARCONFIG_SEPARATE && spp_ > 1; }

    void readScanlines(const StoredSink& sink) {
        std::vector<std::uint8_t> row = chunkBuffer(static_cast<std::uint64_t>(TIFFScanlineSize64(tif_)), kMaxRowBytes);
        if (packedBytes(std::uint64_t{im_.width} * spp_, bits_) > row.size()) unreadable();
        for (std::uint32_t y = 0; y < im_.height; ++y) {
            if (TIFFReadScanline(tif_, row.data(), y, 0) < 0) unreadable();
            sink(row.data(), spp_);
        }
    }

    void readStrips(const StoredSink& sink) {
        std::uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, std::max<std::uint32_t>(im_.height, 1));
        const std::uint32_t strips = (im_.height + rowsPerStrip - 1) / rowsPerStrip;
        if (TIFFNumberOfStrips(tif_) < strips) unreadable();
        const std::uint64_t rowBytes = packedBytes(std::uint64_t{im_.width} * spp_, bits_);
        std::vector<std::uint8_t> strip = chunkBuffer(static_cast<std::uint64_t>(TIFFStripSize64(tif_)), im_.limits.chunkBytes());
        for (std::uint32_t s = 0; s < strips; ++s) {
            im_.checkCancelled();
            const std::uint32_t rows = std::min(rowsPerStrip, im_.height - s * rowsPerStrip);
            const int errorsBefore = errors_ ? errors_->errors() : 0;
            tmsize_t got = TIFFReadEncodedStrip(tif_, s, strip.data(), static_cast<tmsize_t>(strip.size()));
            if (got < 0 && faxDataEnded(s, errorsBefore)) got = endShortFaxStrip(s, strip, rowBytes * rows);
            if (got < 0 || static_cast<std::uint64_t>(got) < rowBytes * rows) unreadable();
            for (std::uint32_t r = 0; r < rows; ++r) sink(strip.data() + r * rowBytes, spp_);
        }
    }

    // libtiff's fax decoders stop where the codes run out within a row,
    // finish that row white and fail the strip with no more than a warning
    // ("Premature EOL"): the rows before are as libtiff's own readers show
    // them, when the codes before their end are sound.
    bool faxDataEnded(std::uint32_t strip, int errorsBefore) const {
        return errors_ && errors_->errors() == errorsBefore && tiff_faxStripEndsEarly(im_, strip);
    }

    // The strip decoded again into zeros, without a word: the rows the
    // decoder never reached keep the zeros (white runs) libtiff's readers
    // show for them. Its size then, or -1 when even that fails.
    tmsize_t endShortFaxStrip(std::uint32_t index, std::vector<std::uint8_t>& strip, std::uint64_t bytes) const {
        std::fill(strip.begin(), strip.end(), std::uint8_t{0});
        im_.quiet = true;
        const tmsize_t again = TIFFReadEncodedStrip(tif_, index, strip.data(), static_cast<tmsize_t>(strip.size()));
        im_.quiet = false;
        return again < 0 && bytes <= strip.size() ? static_cast<tmsize_t>(bytes) : again;
    }

    void readPlanes(const StoredSink& sink) {
        std::uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, std::max<std::uint32_t>(im_.height, 1));
        const std::uint32_t stripsPerPlane = (im_.height + rowsPerStrip - 1) / rowsPerStrip;
        if (TIFFNumberOfStrips(tif_) < std::uint64_t{stripsPerPlane} * spp_) unreadable();
        const std::uint64_t planeRow = packedBytes(im_.width, bits_);
        const auto stripBytes = static_cast<std::uint64_t>(TIFFStripSize64(tif_));
        if (stripBytes > im_.limits.chunkBytes() / kept_) throw PageTooLarge{stripBytes * kept_, im_.limits.chunkBytes()};
        std::vector<std::vector<std::uint8_t>> planes(kept_);
        for (auto& p : planes) p = chunkBuffer(stripBytes, im_.limits.chunkBytes());
        std::vector<std::uint8_t> row = chunkBuffer(keptRow_, kMaxRowBytes);
        for (std::uint32_t strip = 0; strip < stripsPerPlane; ++strip) {
            im_.checkCancelled();
            const std::uint32_t rows = std::min(rowsPerStrip, im_.height - strip * rowsPerStrip);
            for (unsigned s = 0; s < kept_; ++s) {
                const tmsize_t got = TIFFReadEncodedStrip(tif_, s * stripsPerPlane + strip, planes[s].data(),
                                                          static_cast<tmsize_t>(planes[s].size()));
                if (got < 0 || static_cast<std::uint64_t>(got) < planeRow * rows) unreadable();
            }
            for (std::uint32_t r = 0; r < rows; ++r) {
                for (unsigned s = 0; s < kept_; ++s) {
                    const std::uint8_t* src = planes[s].data() + r * planeRow;
                    if (kept_ == 1)
                        std::memcpy(row.data(), src, static_cast<std::size_t>(planeRow));
                    else
                        for (std::uint32_t x = 0; x < im_.width; ++x) tiff_copySample(src, x, row.data(), std::size_t{x} * kept_ + s, bits_);
                }
                sink(row.data(), kept_);
            }
        }
    }

    void readTiles(const StoredSink& sink) {
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif_, TIFFTAG_TILELENGTH, &th);
        if (tw == 0 || th == 0) unreadable();
        const bool planar = separate();
        const unsigned perTile = planar ? 1 : spp_;
        const std::uint64_t tileRow = packedBytes(std::uint64_t{tw} * perTile, bits_);
        std::vector<std::uint8_t> tile = chunkBuffer(static_cast<std::uint64_t>(TIFFTileSize64(tif_)), im_.limits.chunkBytes());
        if (tileRow * th > tile.size()) unreadable();
        if (keptRow_ > im_.limits.chunkBytes() / th) throw PageTooLarge{keptRow_ * th, im_.limits.chunkBytes()};
        std::vector<std::uint8_t> band = chunkBuffer(std::uint64_t{th} * keptRow_, im_.limits.chunkBytes());
        const auto rowBytes = static_cast<std::size_t>(keptRow_);
        for (std::uint32_t y = 0; y < im_.height; y += th) {
            im_.checkCancelled();
            const std::uint32_t rows = std::min(th, im_.height - y);
            for (std::uint32_t x = 0; x < im_.width; x += tw) {
                const std::uint32_t cols = std::min(tw, im_.width - x);
                for (unsigned plane = 0; plane < (planar ? kept_ : 1u); ++plane) {
                    if (TIFFReadTile(tif_, tile.data(), x, y, 0, static_cast<std::uint16_t>(plane)) < 0) unreadable();
                    for (std::uint32_t r = 0; r < rows; ++r)
                        placeTileRow(tile.data() + r * tileRow, band.data() + std::size_t{r} * rowBytes, x, cols, perTile,
                                     planar ? plane : 0);
                }
            }
            for (std::uint32_t r = 0; r < rows; ++r) sink(band.data() + std::size_t{r} * rowBytes, kept_);
        }
    }

    // One row of a tile into the band's row at column x: the kept samples
    // of each of its cols pixels (of a plane of its own when planar).
    void placeTileRow(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t x, std::uint32_t cols, unsigned perTile,
                      unsigned plane) const {
        if (perTile == kept_) {
            copySamples(src, 0, dst, std::size_t{x} * kept_, std::size_t{cols} * kept_, bits_);
            return;
        }
        const unsigned taken = separate() ? 1 : kept_;
        for (std::uint32_t c = 0; c < cols; ++c)
            for (unsigned s = 0; s < taken; ++s)
                tiff_copySample(src, std::size_t{c} * perTile + s, dst, (std::size_t{x} + c) * kept_ + (separate() ? plane : s), bits_);
    }

    TiffImage& im_;
    TIFF* tif_;
    const ReadWatch* errors_;
    bool wholeStrips_;
    unsigned spp_;
    unsigned kept_;
    unsigned bits_;
    std::uint64_t keptRow_;
};

// ---- Samples scaled to 8 bits ---------------------------------------------

double halfToDouble(std::uint16_t h) {
    const int exponent = (h >> 10) & 0x1F;
    const int mantissa = h & 0x3FF;
    const double sign = h & 0x8000 ? -1 : 1;
    if (exponent == 0) return sign * std::ldexp(mantissa, -24);
    if (exponent == 31) return mantissa ? NAN : sign * INFINITY;
    return sign * std::ldexp(mantissa + 1024, exponent - 25);
}

template <class T>
std::uint64_t loadHost(const std::uint8_t* p) {
    T v;  // libtiff hands over wide samples in the host's byte order
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// How the stored samples of a page turn into 8-bit values.
struct SampleScale {
    unsigned bits = 8;
    std::uint16_t format = SAMPLEFORMAT_UINT;
    bool indices = false;  // the stored value, unscaled

    explicit SampleScale(const TiffImage& im, bool keepIndices)
        : bits(im.bitsPerSample), format(im.sampleFormat == SAMPLEFORMAT_VOID ? SAMPLEFORMAT_UINT : im.sampleFormat),
          indices(keepIndices) {}

    // Sample i of a packed row: 0..255, or the index itself up to 65535.
    std::uint16_t at(const std::uint8_t* row, std::size_t i) const {
        if (format == SAMPLEFORMAT_IEEEFP) return fromFloat(row, i);
        std::uint64_t v = 0;
        switch (bits) {
            case 8: v = row[i]; break;
            case 16: v = loadHost<std::uint16_t>(row + i * 2); break;
            case 24: v = load24(row + i * 3); break;
            case 32: v = loadHost<std::uint32_t>(row + i * 4); break;
            case 64: v = loadHost<std::uint64_t>(row + i * 8) >> 32; break;
            default: v = tiff_packedSample(row, i, bits); break;
        }
        if (indices) return static_cast<std::uint16_t>(std::min<std::uint64_t>(v, 65535));
        const unsigned width = bits == 64 ? 32 : bits;
        const std::uint64_t top = (std::uint64_t{1} << width) - 1;
        if (format == SAMPLEFORMAT_INT) v ^= std::uint64_t{1} << (width - 1);  // signed to offset
        return static_cast<std::uint16_t>((v * 255 + top / 2) / top);
    }

private:
    // 24-bit samples come in the host's byte order too.
    static std::uint64_t load24(const std::uint8_t* p) {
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
            v = halfToDouble(static_cast<std::uint16_t>(loadHost<std::uint16_t>(row + i * 2)));
        }
        if (!(v > 0)) return 0;  // NaN too
        if (v >= 1) return 255;
        return static_cast<std::uint16_t>(v * 255 + 0.5);
    }
};

// ---- libtiff's RGBA reader ------------------------------------------------

struct RgbaImage {
    TIFFRGBAImage img{};
    bool begun = false;
    ~RgbaImage() {
        if (begun) TIFFRGBAImageEnd(&img);
    }
};

void readRgbaRows(TiffImage& image, const RowSink& sink) {
    TIFF* tif = image.tif.get();
    char message[1024] = {};
    RgbaImage rgba;
    if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&rgba.img, tif, 1, message)) {
        image.reportError(message);  // the reader hands its refusal back instead of reporting it
        unreadable();
    }
    rgba.begun = true;
    rgba.img.req_orientation = rgba.img.orientation;  // rows as stored, as every other page is read
    const std::uint32_t w = image.width;
    const std::uint32_t band = tiff_rgbaBandRows(image);
    std::vector<std::uint32_t> raster(std::size_t{w} * band);
    std::vector<std::uint8_t> row(std::size_t{w} * 4);
    for (std::uint32_t y = 0; y < image.height; y += band) {
        image.checkCancelled();
        const std::uint32_t rows = std::min(band, image.height - y);
        rgba.img.row_offset = static_cast<int>(y);
        if (!TIFFRGBAImageGet(&rgba.img, raster.data(), w, rows)) unreadable();
        for (std::uint32_t r = 0; r < rows; ++r) {
            const std::uint32_t* px = raster.data() + std::size_t{r} * w;
            for (std::uint32_t x = 0; x < w; ++x) {
                row[x * 4] = static_cast<std::uint8_t>(TIFFGetR(px[x]));
                row[x * 4 + 1] = static_cast<std::uint8_t>(TIFFGetG(px[x]));
                row[x * 4 + 2] = static_cast<std::uint8_t>(TIFFGetB(px[x]));
                row[x * 4 + 3] = static_cast<std::uint8_t>(TIFFGetA(px[x]));
            }
            sink(row.data());
        }
    }
}

unsigned keptSamples(const TiffImage& image, const RowRequest& request) {
    const unsigned spp = std::max<unsigned>(image.samplesPerPixel, 1);
    if (request.form == RowForm::Palette) return 1;
    return request.samples == 0 ? spp : std::min(request.samples, spp);
}

void readForm(TiffImage& image, const RowRequest& request, const RowSink& sink, const ReadWatch* errors) {
    if (request.form == RowForm::Rgba) return readRgbaRows(image, sink);
    if (request.form != RowForm::Stored && !tiff_isScalableDepth(image)) unreadable();
    const unsigned kept = keptSamples(image, request);
    const unsigned bits = image.bitsPerSample;
    const std::size_t width = image.width;
    std::vector<std::uint8_t> out(tiff_rowBytes(image, request));
    StoredWalk walk(image, kept, request.wholeStrips, errors);
    switch (request.form) {
        case RowForm::Stored:
            walk.run([&](std::uint8_t* row, unsigned stride) {
                if (stride == kept) return sink(row);
                for (std::size_t x = 0; x < width; ++x) copySamples(row, x * stride, out.data(), x * kept, kept, bits);
                sink(out.data());
            });
            return;
        case RowForm::Scaled:
        case RowForm::Indices: {
            const SampleScale scale(image, request.form == RowForm::Indices);
            const bool wide = request.form == RowForm::Indices;
            walk.run([&](std::uint8_t* row, unsigned stride) {
                for (std::size_t x = 0; x < width; ++x)
                    for (unsigned s = 0; s < kept; ++s) {
                        const std::uint16_t v = scale.at(row, x * stride + s);
                        if (wide)
                            std::memcpy(out.data() + (x * kept + s) * 2, &v, 2);
                        else
                            out[x * kept + s] = static_cast<std::uint8_t>(v);
                    }
                sink(out.data());
            });
            return;
        }
        case RowForm::Palette: {
            if (request.palette.empty() || bits > 16) unreadable();
            const SampleScale scale(image, true);
            const std::span<const RgbEntry> map = request.palette;
            walk.run([&](std::uint8_t* row, unsigned stride) {
                for (std::size_t x = 0; x < width; ++x) {
                    const RgbEntry& e = map[std::min<std::size_t>(scale.at(row, x * stride), map.size() - 1)];
                    out[x * 3] = e.red;
                    out[x * 3 + 1] = e.green;
                    out[x * 3 + 2] = e.blue;
                }
                sink(out.data());
            });
            return;
        }
        case RowForm::Rgba:
            break;
    }
}

}  // namespace

bool tiff_isScalableDepth(const TiffImage& im) {
    if (im.sampleFormat == SAMPLEFORMAT_IEEEFP) return im.bitsPerSample == 16 || im.bitsPerSample == 32 || im.bitsPerSample == 64;
    if (im.sampleFormat != SAMPLEFORMAT_UINT && im.sampleFormat != SAMPLEFORMAT_INT && im.sampleFormat != SAMPLEFORMAT_VOID)
        return false;
    return (im.bitsPerSample >= 1 && im.bitsPerSample <= 32) || im.bitsPerSample == 64;
}

std::size_t tiff_rowBytes(const TiffImage& image, const RowRequest& request) {
    const std::uint64_t pixels = image.width;
    const unsigned kept = keptSamples(image, request);
    switch (request.form) {
        case RowForm::Stored: return static_cast<std::size_t>(packedBytes(pixels * kept, image.bitsPerSample));
        case RowForm::Scaled: return static_cast<std::size_t>(pixels * kept);
        case RowForm::Indices: return static_cast<std::size_t>(pixels * kept * 2);
        case RowForm::Palette: return static_cast<std::size_t>(pixels * 3);
        case RowForm::Rgba: return static_cast<std::size_t>(pixels * 4);
    }
    return 0;
}

void tiff_readRows(TiffImage& image, const RowRequest& request, const RowSink& sink) {
    const bool jpeg = image.compression == COMPRESSION_JPEG || image.compression == COMPRESSION_OJPEG;
    if (image.compression == COMPRESSION_JPEG) takeFramesSampling(image);
    if (!request.errorsFail && !jpeg) return readForm(image, request, sink, nullptr);
    ReadWatch watch(image);
    readForm(
        image, request,
        [&](std::uint8_t* row) {
            watch.failOnMissingRows();
            sink(row);
        },
        &watch);
    watch.failOnMissingRows();
    if (request.errorsFail && watch.errors() > 0) unreadable();
}

}  // namespace pagevane
