/*
 * Compares the pages of a TIFF with the images in the PDF made from it, pixel by pixel, taking
 * libtiff's decode as the reference. checkPages has pdfimages list and extract the PDF's images,
 * then walks the TIFF's directories: readAttributes gathers the tags, decodeWithLibtiff fills a
 * raster (falling back to decodeRaw and RawSamples), and checkImage sets it against the extracted
 * image. A JBIG2 page found exact goes on to Jbig2Check, which brings in more decoders and
 * renderers. Errors collect in a Messages object per open TIFF, where text left over from one step
 * would fail the next. serialize writes the result as tab-separated lines, and parse reads them
 * back.
 */
#include "page_check.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <iterator>
#include <sstream>

#include "child_process.h"
#include "pagevane/convert.h"

namespace corpus {
namespace fs = std::filesystem;
namespace {

// A raster larger than this is left unchecked rather than risk the memory of
// a sanitizer build; no page of the corpus comes near.
constexpr std::uint64_t kMaxPixels = std::uint64_t{64} << 20;
// Applies to each child process by itself, so the check of one file may take several times as
// long.
constexpr std::chrono::seconds kToolLimit{120};

// Errors reported on one TIFF handle since the string was last cleared. The decoders below treat a
// non-empty string as a failure even where libtiff's call itself returned success.
struct Messages {
    std::string errors;
};

// Several errors are joined with "; ", and each is cut to what fits in text. Returning non-zero
// tells libtiff the message is dealt with, so its global handler does not print it as well.
int collectError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    char text[1024];
    std::vsnprintf(text, sizeof text, fmt, ap);
    auto& m = *static_cast<Messages*>(user);
    if (!m.errors.empty()) m.errors += "; ";
    m.errors += (module ? std::string(module) + ": " : std::string()) + text;
    return 1;
}

// Leaves errors untouched, so a decode that only warns still counts as good; the fax retry in
// decodeWithLibtiff depends on telling the two apart.
int dropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Called by unique_ptr only for a non-null handle, so a failed open is not closed.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using Tiff = std::unique_ptr<TIFF, TiffCloser>;

// Per-handle handlers: libtiff's messages about this file only, and none on
// the terminal.
Tiff openTiff(const std::string& path, Messages& messages) {
    // The options are needed only during the open and are freed whether or not it worked. The
    // handle keeps the address of messages, so the caller's object must stay in place until the
    // handle is closed. A null result means the open failed, with the reason in messages.
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, collectError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, dropWarning, &messages);
    Tiff tif(TIFFOpenExt(path.c_str(), "r", options));
    TIFFOpenOptionsFree(options);
    return tif;
}

// A missing tag gets a name of its own and an unknown value keeps its number, so the kind text
// tells the two apart.
std::string photometricName(TIFF* tif) {
    std::uint16_t p = 0;
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p)) return "no-photometric";
    switch (p) {
    case PHOTOMETRIC_MINISWHITE: return "miniswhite";
    case PHOTOMETRIC_MINISBLACK: return "minisblack";
    case PHOTOMETRIC_RGB: return "rgb";
    case PHOTOMETRIC_PALETTE: return "palette";
    case PHOTOMETRIC_MASK: return "mask";
    case PHOTOMETRIC_SEPARATED: return "separated";
    case PHOTOMETRIC_YCBCR: return "ycbcr";
    case PHOTOMETRIC_CIELAB: return "cielab";
    case PHOTOMETRIC_ICCLAB: return "icclab";
    case PHOTOMETRIC_ITULAB: return "itulab";
    case PHOTOMETRIC_LOGL: return "logl";
    case PHOTOMETRIC_LOGLUV: return "logluv";
    default: return "photometric#" + std::to_string(p);
    }
}

// Both deflate codes share one name, so pages that differ only in that code are reported as the
// same kind.
std::string compressionName(std::uint16_t c) {
    switch (c) {
    case COMPRESSION_NONE: return "none";
    case COMPRESSION_CCITTRLE: return "ccittrle";
    case COMPRESSION_CCITTFAX3: return "g3";
    case COMPRESSION_CCITTFAX4: return "g4";
    case COMPRESSION_LZW: return "lzw";
    case COMPRESSION_OJPEG: return "ojpeg";
    case COMPRESSION_JPEG: return "jpeg";
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return "deflate";
    case COMPRESSION_PACKBITS: return "packbits";
    case COMPRESSION_THUNDERSCAN: return "thunderscan";
    case COMPRESSION_SGILOG: return "sgilog";
    case COMPRESSION_SGILOG24: return "sgilog24";
    case COMPRESSION_LZMA: return "lzma";
    case COMPRESSION_ZSTD: return "zstd";
    case COMPRESSION_WEBP: return "webp";
    case COMPRESSION_JBIG: return "jbig";
    default: return "compression#" + std::to_string(c);
    }
}

// The tags of one directory, with initial values that stand when a tag cannot be read. A
// photometric of 0xffff marks a missing tag until readAttributes puts a value in its place.
struct PageAttributes {
    std::uint32_t width = 0, height = 0;
    std::uint16_t photometric = 0xffff, bits = 1, samples = 1, compression = 1, planar = 1, format = 1;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    // extraKind describes the first extra sample only, however many extraCount gives.
    std::uint16_t extraCount = 0, extraKind = 0;
    bool tiled = false;
    std::string kind;

    // Covers both polarities; code that needs the polarity must look at photometric itself.
    bool grey() const { return photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE; }
    // Kinds whose samples reach the PDF without any arithmetic: anything
    // else (other depths, colour maps, alpha, colour conversions) may round.
    bool exactKind() const {
        if (extraCount != 0 || format == SAMPLEFORMAT_INT || format == SAMPLEFORMAT_IEEEFP) return false;
        // These depths scale to 8 bits by a whole factor, since 255 is divisible by 1, 3, 15 and
        // 255. A 4-bit sample of 7 becomes 7 * 17 = 119 with nothing to round, so checkImage can
        // insist on equality.
        if (grey() && samples == 1) return bits == 1 || bits == 2 || bits == 4 || bits == 8;
        return photometric == PHOTOMETRIC_RGB && samples == 3 && bits == 8;
    }
};

// A plain TIFFGetField leaves its target alone when the tag is missing, so the initial values of
// PageAttributes show through; the Defaulted calls let libtiff supply its own default.
PageAttributes readAttributes(TIFF* tif) {
    PageAttributes a;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &a.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &a.height);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &a.photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &a.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &a.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &a.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &a.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &a.format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &a.orientation);
    std::uint16_t* extraKinds = nullptr;
    // The array belongs to libtiff and goes with the current directory, so the value is copied out
    // here rather than the pointer kept.
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &a.extraCount, &extraKinds) && a.extraCount > 0 && extraKinds)
        a.extraKind = extraKinds[0];
    a.tiled = TIFFIsTiled(tif) != 0;

    std::ostringstream k;
    k << photometricName(tif) << ' ' << a.bits;
    if (a.format == SAMPLEFORMAT_INT) k << "-int";
    if (a.format == SAMPLEFORMAT_IEEEFP) k << "-float";
    k << ' ' << compressionName(a.compression);
    // The number of colour samples the photometric calls for; the kind mentions the sample count
    // only where it is not this plus the extras. RGB with 4 samples and 1 extra gives 3 + 1 = 4
    // and no note, while 4 samples and no extra adds " spp=4".
    const int colour = a.grey() || a.photometric == PHOTOMETRIC_PALETTE || a.photometric == PHOTOMETRIC_LOGL ? 1
                       : a.photometric == PHOTOMETRIC_SEPARATED                                              ? 4
                                                                                                             : 3;
    if (a.samples != colour + a.extraCount) k << " spp=" << a.samples;
    if (a.samples > 1 && a.planar == PLANARCONFIG_SEPARATE) k << " planar";
    if (a.tiled) k << " tiled";
    if (a.extraCount > 0) {
        k << (a.extraKind == EXTRASAMPLE_ASSOCALPHA     ? " +alpha"
              : a.extraKind == EXTRASAMPLE_UNASSALPHA ? " +unassoc-alpha"
                                                      : " +extra");
        if (a.extraCount > 1) k << "x" << a.extraCount;
    }
    // Fixed before the missing photometric is replaced below, so the report still says
    // "no-photometric" while the decoders work with the assumed value.
    a.kind = k.str();
    // Without the tag libtiff reads one colour sample as black-is-zero grey
    // and three as RGB; so does the converter.
    if (a.photometric == 0xffff && colour == 3 && a.samples - a.extraCount == 1) a.photometric = PHOTOMETRIC_MINISBLACK;
    if (a.photometric == 0xffff && a.samples - a.extraCount == 3) a.photometric = PHOTOMETRIC_RGB;
    return a;
}

// Raster: the reference pixels are filled in. NoRule: there is nothing to compare with, and
// checkPages reports Unverified unless the PDF image has the wrong size or number. Failed: libtiff
// cannot decode the page, which is reported as Unreadable.
enum class Decode { Raster, NoRule, Failed };

// Every strip or tile of the page as libtiff decodes it, and the samples
// read out of them: for the depths libtiff's RGBA reader does not take.
class RawSamples {
public:
    // Only takes the layout and makes room for the list of chunks; read() must succeed before
    // samples are asked for. It also turns down a tile size of zero, by which sample() would
    // divide.
    RawSamples(TIFF* tif, const PageAttributes& a) : a_(a) {
        tiled_ = a.tiled;
        if (tiled_) {
            TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth_);
            TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength_);
            rowBytes_ = TIFFTileRowSize64(tif);
            chunkSize_ = TIFFTileSize64(tif);
            chunks_.resize(TIFFNumberOfTiles(tif));
        } else {
            TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip_);
            // RowsPerStrip defaults to 2^32 - 1, one strip for the whole page. Left so, the
            // rounding up in sample() would wrap: for height 100, 100 + (2^32 - 1) - 1 becomes 98
            // and gives 0 strips per plane. Clamped to 100 it gives 199 / 100 = 1. The lower bound
            // of 1 keeps the divisor from being zero.
            rowsPerStrip_ = std::min(std::max<std::uint32_t>(rowsPerStrip_, 1), std::max<std::uint32_t>(a.height, 1));
            rowBytes_ = TIFFScanlineSize64(tif);
            chunkSize_ = TIFFStripSize64(tif);
            chunks_.resize(TIFFNumberOfStrips(tif));
        }
        // With one sample per pixel both planar layouts hold the same bytes, so such a page is
        // read as contiguous.
        separate_ = a.planar == PLANARCONFIG_SEPARATE && a.samples > 1;
    }

    // Decodes every strip or tile into memory and stops at the first failure, with the reason in
    // why. messages must be empty on entry, since an old error would be blamed on the first chunk;
    // decodeWithLibtiff clears it before calling decodeRaw.
    bool read(TIFF* tif, Messages& messages, std::string& why) {
        if (tiled_ && (tileWidth_ == 0 || tileLength_ == 0)) {
            why = "libtiff gives no tile size";
            return false;
        }
        if (chunkSize_ == 0 || chunkSize_ > (std::uint64_t{1} << 31)) {
            why = "libtiff gives no usable strip or tile size";
            return false;
        }
        for (std::size_t i = 0; i < chunks_.size(); ++i) {
            // The buffer has the full chunk size and starts as zeros, so a last strip with fewer
            // rows leaves zeros behind its data.
            chunks_[i].resize(chunkSize_);
            const tmsize_t n = tiled_ ? TIFFReadEncodedTile(tif, static_cast<std::uint32_t>(i), chunks_[i].data(), chunkSize_)
                                      : TIFFReadEncodedStrip(tif, static_cast<std::uint32_t>(i), chunks_[i].data(), chunkSize_);
            // An error message counts as failure even when a byte count came back, because libtiff
            // can report damage and still return data.
            if (n < 0 || !messages.errors.empty()) {
                why = "libtiff fails to decode " + std::string(tiled_ ? "tile " : "strip ") + std::to_string(i) + ": " +
                      messages.errors;
                return false;
            }
        }
        return true;
    }

    // Sample s of pixel (x, y): wider samples come in the host's byte order,
    // narrower ones packed from the most significant bit.
    std::uint64_t sample(std::uint32_t x, std::uint32_t y, std::uint32_t s) const {
        // With separate planes the sample number picks the plane, and a pixel takes one sample
        // there; otherwise it is an offset among the pixel's samples.
        const std::uint32_t plane = separate_ ? s : 0, inPixel = separate_ ? 1 : a_.samples, which = separate_ ? 0 : s;
        std::size_t chunk;
        std::uint64_t row, column;
        if (tiled_) {
            const std::uint32_t across = (a_.width + tileWidth_ - 1) / tileWidth_;
            const std::uint32_t down = (a_.height + tileLength_ - 1) / tileLength_;
            // Tiles are numbered along a row of tiles, then down, then plane by plane. For a
            // 100x100 page of 64x64 tiles, across and down are both 2, so pixel (70, 10) of plane
            // 1 is in tile 1 * 2 * 2 + 0 * 2 + 1 = 5, at column 6 and row 10.
            chunk = std::size_t{plane} * across * down + std::size_t{y / tileLength_} * across + x / tileWidth_;
            row = y % tileLength_;
            column = x % tileWidth_;
        } else {
            const std::uint32_t perPlane = (a_.height + rowsPerStrip_ - 1) / rowsPerStrip_;
            // For height 100 and 30 rows per strip there are 129 / 30 = 4 strips per plane, so row
            // 65 of plane 1 is row 5 of strip 4 + 2 = 6.
            chunk = std::size_t{plane} * perPlane + y / rowsPerStrip_;
            row = y % rowsPerStrip_;
            column = x;
        }
        // Data the page does not have reads as zero, here for a whole chunk and below for single
        // bytes past a chunk's end.
        if (chunk >= chunks_.size()) return 0;
        const std::vector<std::uint8_t>& data = chunks_[chunk];
        // Rows start on a byte boundary, which rowBytes_ accounts for; within a row the samples
        // are packed without gaps. With three 4-bit samples to a pixel, sample 1 of column 5
        // starts at bit (5 * 3 + 1) * 4 = 64 of its row.
        const std::uint64_t bit = row * rowBytes_ * 8 + (column * inPixel + which) * a_.bits;
        if (a_.bits % 8 == 0 && a_.bits >= 16) {
            std::uint64_t v = 0;
            const std::uint64_t at = bit / 8;
            // Goes from the highest address down, so the byte at the lowest address ends up least
            // significant: the bytes 34 12 (hex) give 0x1234.
            for (int b = a_.bits / 8 - 1; b >= 0; --b) v = v << 8 | (at + b < data.size() ? data[at + b] : 0);
            return v;
        }
        std::uint64_t v = 0;
        // Goes bit by bit, so a sample may straddle bytes, as 12-bit ones do. In the byte
        // 10110100, the 2-bit sample starting at bit 2 is 11, or 3.
        for (std::uint64_t b = bit; b < bit + a_.bits; ++b) {
            const std::uint64_t byte = b / 8;
            v = v << 1 | (byte < data.size() ? (data[byte] >> (7 - b % 8)) & 1 : 0);
        }
        return v;
    }

    // v * 255 / (2^bits - 1), rounded; signed samples from their least
    // value up, so that 0 is mid-grey; floating-point samples from 0 to 1,
    // clamped, NaN as 0.
    std::uint32_t scaled(std::uint32_t x, std::uint32_t y, std::uint32_t s) const {
        if (a_.format == SAMPLEFORMAT_IEEEFP) {
            const double v = floatSample(x, y, s);
            // Written as a negation because comparisons with NaN are false: NaN lands here
            // together with zero and the negatives.
            if (!(v > 0)) return 0;
            return v >= 1 ? 255 : static_cast<std::uint32_t>(std::floor(v * 255 + 0.5));
        }
        // ldexp in place of a shift, since shifting a 64-bit one by 64 places is undefined and
        // a.bits may be 64. For 12 bits max is 4095, and a sample of 2048 gives 127.53, rounded to
        // 128.
        const long double max = std::ldexp(1.0L, a_.bits) - 1;
        std::uint64_t v = sample(x, y, s);
        // Flipping the sign bit moves the least value to zero and keeps the order: in 8 bits, -128
        // becomes 0, 0 becomes 128 and 127 becomes 255.
        if (a_.format == SAMPLEFORMAT_INT) v ^= std::uint64_t{1} << (a_.bits - 1);
        return static_cast<std::uint32_t>(std::floor(static_cast<long double>(v) * 255 / max + 0.5L));
    }

    // Takes depths other than 64 and 32 to be 16; decodeRaw turns other floating-point depths away
    // before samples are scaled.
    double floatSample(std::uint32_t x, std::uint32_t y, std::uint32_t s) const {
        const std::uint64_t bits = sample(x, y, s);
        if (a_.bits == 64) {
            double d;
            // Copying the bytes reinterprets the bit pattern without breaking the aliasing rules.
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        if (a_.bits == 32) {
            const auto narrow = static_cast<std::uint32_t>(bits);
            float f;
            std::memcpy(&f, &narrow, sizeof f);
            return f;
        }
        // IEEE half: 1 sign bit, 5 exponent bits, 10 fraction bits.
        const int exponent = static_cast<int>(bits >> 10 & 0x1f), fraction = static_cast<int>(bits & 0x3ff);
        const double sign = bits & 0x8000 ? -1 : 1;
        if (exponent == 0x1f) return fraction ? std::nan("") : sign * HUGE_VAL;
        // Subnormal: no implicit leading one, and the fraction counts steps of 2^-24. A zero
        // fraction gives zero.
        if (exponent == 0) return sign * std::ldexp(fraction, -24);
        // Adding 1024 restores the implicit leading one. The pattern 0x3800 has exponent 14 and
        // fraction 0, so it is 1024 * 2^-11 = 0.5.
        return sign * std::ldexp(fraction + 1024, exponent - 25);
    }

private:
    // A copy, so the object does not depend on the caller's attributes staying alive.
    PageAttributes a_;
    bool tiled_ = false, separate_ = false;
    // The tile fields stay zero on a page of strips, and rowsPerStrip_ stays zero on a tiled page;
    // sample() reads only the ones that fit tiled_.
    std::uint32_t tileWidth_ = 0, tileLength_ = 0, rowsPerStrip_ = 0;
    // rowBytes_ is the distance between rows inside one chunk, chunkSize_ the decoded size of a
    // full chunk.
    std::uint64_t rowBytes_ = 0, chunkSize_ = 0;
    // Indexed by libtiff's strip or tile number; with separate planes, the chunks of plane 0 come
    // first, then those of plane 1 and so on.
    std::vector<std::vector<std::uint8_t>> chunks_;
};

// libtiff's samples scaled to 8 bits (v * 255 / (2^bits - 1), rounded) and
// alpha applied as libtiff's RGBA reader applies it: the raster holds colours
// premultiplied by their alpha.
Decode decodeRaw(TIFF* tif, const PageAttributes& a, Messages& messages, std::vector<std::uint32_t>& raster,
                 std::string& why) {
    // Holds the depth to 1 to 64, which the shifts in RawSamples rely on, and rules out empty
    // pages before sizes are computed.
    if (a.bits == 0 || a.bits > 64 || a.samples == 0 || a.width == 0 || a.height == 0) {
        why = "libtiff cannot take " + std::to_string(a.bits) + "-bit samples";
        return Decode::Failed;
    }
    RawSamples raw(tif, a);
    // The data is read before the kind is judged, so a damaged page is Failed even if its kind has
    // no rule below, and the NoRule results after this point mean that libtiff did decode the
    // samples.
    if (!raw.read(tif, messages, why)) return Decode::Failed;
    const bool rgb = a.photometric == PHOTOMETRIC_RGB && a.samples >= 3;
    // The limit of 16 bits bounds the 2^bits colour map entries the code below walks through and
    // indexes.
    const bool palette = a.photometric == PHOTOMETRIC_PALETTE && a.bits <= 16;
    if (a.format == SAMPLEFORMAT_IEEEFP && a.bits != 16 && a.bits != 32 && a.bits != 64) {
        why = std::to_string(a.bits) + "-bit floating-point samples";
        return Decode::NoRule;
    }
    std::uint16_t inks = INKSET_CMYK;
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
    const bool cmyk = a.photometric == PHOTOMETRIC_SEPARATED && inks == INKSET_CMYK && a.samples >= 4;
    if (!a.grey() && !rgb && !palette && !cmyk) {
        why = "libtiff decodes the samples; no 8-bit reading of this kind to compare with";
        return Decode::NoRule;
    }
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (palette && !TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) {
        why = "palette page without a colour map";
        return Decode::Failed;
    }
    std::uint32_t mapDivisor = 255;  // a map of 8-bit values, as libtiff takes one
    // One entry above 255 in any of the three maps makes the whole map count as 16-bit. The
    // palette test in the condition also keeps the null map pointers of other kinds from being
    // read.
    for (std::uint64_t i = 0; palette && i < (std::uint64_t{1} << a.bits); ++i)
        if (red[i] > 255 || green[i] > 255 || blue[i] > 255) mapDivisor = 65535;
    // Also the index of the first extra sample, which is where alpha is read from.
    const std::uint32_t colour = rgb ? 3 : cmyk ? 4 : 1;
    const bool alpha = a.extraCount > 0 && a.samples > colour &&
                       (a.extraKind == EXTRASAMPLE_ASSOCALPHA || a.extraKind == EXTRASAMPLE_UNASSALPHA);
    // Looked at only together with alpha, so its value for pages without extra samples does not
    // matter.
    const bool premultiplied = a.extraKind != EXTRASAMPLE_UNASSALPHA;
    raster.assign(std::size_t{a.width} * a.height, 0);
    for (std::uint32_t y = 0; y < a.height; ++y) {
        for (std::uint32_t x = 0; x < a.width; ++x) {
            std::uint32_t c[3];
            std::uint32_t alphaValue = alpha ? raw.scaled(x, y, colour) : 255;
            if (cmyk) {
                // Inks over white paper: no ink where the page is transparent.
                // Then to RGB as libtiff's RGBA reader turns the PDF's CMYK.
                std::uint32_t ink[4];
                for (std::uint32_t k = 0; k < 4; ++k) {
                    ink[k] = raw.scaled(x, y, k);
                    // Scaling ink, not colour, lets a transparent spot fade to white paper: ink
                    // 200 under alpha 128 becomes (25600 + 127) / 255 = 100.
                    if (alpha && !premultiplied) ink[k] = (ink[k] * alphaValue + 127) / 255;
                }
                // Black darkens what the other ink leaves. With both inks at 55 this is 200 * 200
                // / 255 = 156; the division cuts off rather than rounds.
                for (std::uint32_t k = 0; k < 3; ++k) c[k] = (255 - ink[3]) * (255 - ink[k]) / 255;
                // Marked opaque because alpha already went into the inks; onWhite would otherwise
                // apply it again.
                raster[std::size_t{y} * a.width + x] = c[0] | c[1] << 8 | c[2] << 16 | 0xff000000u;
                continue;
            }
            if (palette) {
                // The map index is the sample as stored, not scaled to 8 bits.
                const std::uint64_t i = std::min<std::uint64_t>(raw.sample(x, y, 0), (std::uint64_t{1} << a.bits) - 1);
                const std::uint16_t* maps[3] = {red, green, blue};
                // Adding half the divisor rounds to nearest: 32768 in a 16-bit map gives (32768 *
                // 255 + 32767) / 65535 = 128. With a divisor of 255 the entry comes out unchanged.
                for (int k = 0; k < 3; ++k) c[k] = (maps[k][i] * 255u + mapDivisor / 2) / mapDivisor;
            } else {
                // Grey repeats sample 0 in the three channels, so grey and colour pages share one
                // raster format.
                for (std::uint32_t k = 0; k < 3; ++k) c[k] = raw.scaled(x, y, rgb ? k : 0);
                // The inversion has to come before the alpha step below: a sample of 55 is colour
                // 200, which alpha 128 takes to 100. Inverting afterwards would turn transparent
                // spots white at full strength.
                if (a.photometric == PHOTOMETRIC_MINISWHITE) c[0] = c[1] = c[2] = 255 - c[0];
            }
            // onWhite expects premultiplied colours, so unassociated alpha is multiplied in here;
            // associated alpha is in the samples already.
            if (alpha && !premultiplied)
                for (auto& v : c) v = (v * alphaValue + 127) / 255;
            raster[std::size_t{y} * a.width + x] = c[0] | c[1] << 8 | c[2] << 16 | alphaValue << 24;
        }
    }
    return Decode::Raster;
}

// libtiff's decode of the page, rows in stored order (its RGBA reader would
// otherwise turn the rows by the Orientation tag, which the PDF page does not).
// Where the RGBA reader does not take the page, or would read it wrongly,
// libtiff's decoded samples are scaled here instead.
Decode decodeWithLibtiff(TIFF* tif, const PageAttributes& a, Messages& messages, std::vector<std::uint32_t>& raster,
                         bool& scaledHere, std::string& why) {
    // Tells checkImage which path made the raster: pixels scaled here may differ from the PDF's by
    // one level of rounding.
    scaledHere = false;
    // The product is taken in 64 bits, as two 32-bit sizes can overflow 32. An oversized page ends
    // as NoRule, not as a failure.
    if (std::uint64_t{a.width} * a.height > kMaxPixels) {
        why = "page too large for the test's raster";
        return Decode::NoRule;
    }
    char text[1024] = {};
    messages.errors.clear();
    // The RGBA reader takes signed samples for unsigned ones: -1 would be white.
    const bool signedSamples = a.format == SAMPLEFORMAT_INT &&
                               (a.grey() || a.photometric == PHOTOMETRIC_RGB || a.photometric == PHOTOMETRIC_PALETTE ||
                                a.photometric == PHOTOMETRIC_SEPARATED);
    // Nor does it apply a CMYK page's alpha.
    const bool cmykAlpha = a.photometric == PHOTOMETRIC_SEPARATED && a.extraCount > 0 &&
                           (a.extraKind == EXTRASAMPLE_ASSOCALPHA || a.extraKind == EXTRASAMPLE_UNASSALPHA);
    if (!signedSamples && !cmykAlpha && TIFFRGBAImageOK(tif, text)) {
        raster.assign(std::size_t{a.width} * a.height, 0);
        // The page's own orientation is passed as the one wanted, which leaves the reader nothing
        // to turn. The last argument, 1, makes it stop at the first error.
        int ok = TIFFReadRGBAImageOriented(tif, a.width, a.height, raster.data(), a.orientation, 1);
        // A fax strip whose codes run out within a row fails with only a
        // warning; the reader then shows the rows decoded, the rest white.
        const bool fax = a.compression == COMPRESSION_CCITTFAX3 || a.compression == COMPRESSION_CCITTFAX4 ||
                         a.compression == COMPRESSION_CCITTRLE || a.compression == COMPRESSION_CCITTRLEW;
        // Only a failure without an error message is tried again, this time reading on past bad
        // strips; a reported error goes on to decodeRaw instead.
        if (!ok && fax && messages.errors.empty()) {
            // Clears what the first attempt left. A pixel of zero has alpha 0, which onWhite turns
            // into white, hence the white rest of the page.
            raster.assign(raster.size(), 0);
            ok = TIFFReadRGBAImageOriented(tif, a.width, a.height, raster.data(), a.orientation, 0);
        }
        if (ok && messages.errors.empty()) {
            // Extra samples of no stated meaning are not alpha, whatever the
            // RGBA reader guesses for four-sample RGB.
            if (a.extraCount > 0 && a.extraKind == EXTRASAMPLE_UNSPECIFIED)
                for (auto& px : raster) px |= 0xff000000u;
            return Decode::Raster;
        }
        // Keeps the RGBA reader's error for the text of why below, since messages must be cleared
        // before decodeRaw runs.
        std::snprintf(text, sizeof text, "%s", messages.errors.empty() ? "no message" : messages.errors.c_str());
        messages.errors.clear();
    }
    scaledHere = true;
    const Decode d = decodeRaw(tif, a, messages, raster, why);
    // For signed samples and CMYK with alpha the RGBA reader was not asked, so there is no message
    // of its own to add.
    if (d != Decode::Raster && !signedSamples && !cmykAlpha) why += std::string(" (libtiff's RGBA reader: ") + text + ")";
    return d;
}

// One row of pdfimages -list. page counts from 1 and number is the image's number in that run;
// together they name the extracted file.
struct PdfImage {
    int page = 0, number = 0;
    std::uint32_t width = 0, height = 0;
    std::string color;
    int components = 0, bits = 0;
    std::string encoding;
    double ppi = 72;  // the larger of the image's resolutions on the page
    std::string form() const {
        return color + " " + std::to_string(components) + "x" + std::to_string(bits) + "bit";
    }
};

// Reads the columns by position. A row whose columns up to the encoding do not parse is left out;
// one that fails only in the later columns is kept with the default resolution.
std::vector<PdfImage> listPdfImages(const std::string& listing) {
    std::vector<PdfImage> images;
    std::istringstream in(listing);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        if (++lineNo <= 2) continue;  // the header and its rule
        std::istringstream f(line);
        PdfImage im;
        std::string type;
        if (f >> im.page >> im.number >> type >> im.width >> im.height >> im.color >> im.components >> im.bits >>
            im.encoding) {
            std::string interpolate, object, generation;
            double xPpi = 0, yPpi = 0;
            // The floor of 72 keeps Jbig2Check from rendering at a resolution near zero when the
            // image is stretched over a large page.
            if (f >> interpolate >> object >> generation >> xPpi >> yPpi) im.ppi = std::max({xPpi, yPpi, 72.0});
            images.push_back(im);
        }
    }
    return images;
}

// The PDF's pixel over white next to libtiff's, whose colours are
// premultiplied by their alpha: c + (255 - a) puts them on white.
struct Comparison {
    std::uint64_t differing = 0;
    // The largest difference in any one colour channel, not a sum over the three.
    int maxDiff = 0;
    // The first differing pixel in row order, with both its values as compared; meaningful only
    // when differing is not zero.
    std::uint32_t x = 0, y = 0;
    std::uint32_t pdf = 0, ref = 0;
};

std::uint32_t onWhite(std::uint32_t px) {
    const std::uint32_t a = TIFFGetA(px);
    // A premultiplied 100 under alpha 128 becomes 100 + 255 - 128 = 227. The limit catches colours
    // larger than their alpha, which would spill into the next channel.
    auto c = [&](std::uint32_t v) { return std::min<std::uint32_t>(v + 255 - a, 255); };
    return c(TIFFGetR(px)) | c(TIFFGetG(px)) << 8 | c(TIFFGetB(px)) << 16 | 0xff000000u;
}

// Takes the PDF side as a function of x and y, so checkImage can compare a flipped or inverted
// view without building another raster. Only ref goes through onWhite; the PDF pixel's alpha byte
// is ignored.
template <typename PdfPixel>
Comparison compare(std::uint32_t w, std::uint32_t h, const std::vector<std::uint32_t>& ref, PdfPixel pdfPixel) {
    Comparison c;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t r = onWhite(ref[std::size_t{y} * w + x]);
            const std::uint32_t p = pdfPixel(x, y);
            int d = 0;
            for (int shift = 0; shift < 24; shift += 8)
                d = std::max(d, std::abs(static_cast<int>((p >> shift) & 0xff) - static_cast<int>((r >> shift) & 0xff)));
            if (d == 0) continue;
            if (c.differing++ == 0) c.x = x, c.y = y, c.pdf = p, c.ref = r;
            c.maxDiff = std::max(c.maxDiff, d);
        }
    }
    return c;
}

std::string rgbText(std::uint32_t px) {
    char s[32];
    std::snprintf(s, sizeof s, "(%u,%u,%u)", TIFFGetR(px), TIFFGetG(px), TIFFGetB(px));
    return s;
}

// Sets the page's form and verdict, and the detail where there is a mismatch. ref must hold
// a.width * a.height pixels with the stored top row first, as decodeWithLibtiff leaves them.
void checkImage(PageCheck& page, const PageAttributes& a, const std::vector<std::uint32_t>& ref, const PdfImage& im,
                const std::string& imagePath, bool scaledHere) {
    page.pdfForm = im.form();
    // The comparison below indexes both rasters with the page's width, so it makes sense only for
    // equal sizes.
    if (im.width != a.width || im.height != a.height) {
        page.verdict = Verdict::Mismatch;
        page.detail = "PDF image is " + std::to_string(im.width) + "x" + std::to_string(im.height) + ", the page " +
                      std::to_string(a.width) + "x" + std::to_string(a.height);
        return;
    }
    if (a.grey() && im.components != 1) {
        page.verdict = Verdict::Mismatch;
        page.detail = "grey page written as " + im.color + " (grey stays one component)";
        // Fall through to the pixels as well: both faults are worth knowing.
    }
    // Declared before the handle, so that it is destroyed after it: libtiff writes here as long as
    // the file is open.
    Messages messages;
    Tiff tif = openTiff(imagePath, messages);
    std::vector<std::uint32_t> pdf(std::size_t{a.width} * a.height);
    if (!tif || !TIFFReadRGBAImageOriented(tif.get(), a.width, a.height, pdf.data(), ORIENTATION_TOPLEFT, 1)) {
        page.verdict = Verdict::Mismatch;
        page.detail = "poppler's image of the page cannot be read back: " + messages.errors;
        return;
    }
    const std::uint32_t w = a.width, h = a.height;
    const Comparison c = compare(w, h, ref, [&](std::uint32_t x, std::uint32_t y) { return pdf[std::size_t{y} * w + x]; });
    // The verdict doubles as a flag for the grey fault above, so the page must come in with
    // another verdict than Mismatch. When set, matching pixels do not clear it.
    const bool wrongForm = page.verdict == Verdict::Mismatch;
    // One level of difference passes only where rounding had a part: in this file's own scaling,
    // or in a kind that is not exact. An 8-bit RGB page read by the RGBA reader fails on a single
    // pixel that is off by one.
    if (c.differing == 0 || (c.maxDiff <= 1 && (scaledHere || !a.exactKind()))) {
        if (!wrongForm) page.verdict = c.differing == 0 ? Verdict::Exact : Verdict::Near;
        return;
    }
    std::ostringstream d;
    if (wrongForm) d << page.detail << "; ";
    d << c.differing << " of " << std::uint64_t{w} * h << " pixels differ, by up to " << c.maxDiff << "; first at ("
      << c.x << "," << c.y << "): PDF " << rgbText(c.pdf) << ", libtiff " << rgbText(c.ref);
    // Common ways to be wrong, named so that the cause is quicker to find.
    const Comparison flipped =
        compare(w, h, ref, [&](std::uint32_t x, std::uint32_t y) { return pdf[std::size_t{h - 1 - y} * w + x]; });
    // The complement also clears the opaque alpha byte, so that byte is set again.
    const Comparison inverted =
        compare(w, h, ref, [&](std::uint32_t x, std::uint32_t y) { return ~pdf[std::size_t{y} * w + x] | 0xff000000u; });
    // Uses the one-level tolerance for any kind, since this is only a hint added to a page that
    // has already failed.
    if (flipped.maxDiff <= 1) d << "; matches with its rows upside down";
    if (inverted.maxDiff <= 1) d << "; matches inverted";
    page.verdict = Verdict::Mismatch;
    page.detail = d.str();
}

// A binary PBM as jbig2dec writes it: 1 is black.
struct Pbm {
    std::uint32_t width = 0, height = 0;
    std::string bits;
    bool black(std::uint32_t x, std::uint32_t y) const {
        const std::size_t rowBytes = (std::size_t{width} + 7) / 8;
        // Rows are padded to whole bytes: at width 10 a row takes 2, and pixel 9 is bit 6 of the
        // second. The cast keeps a char with its top bit set from being shifted as a negative
        // number.
        return (static_cast<unsigned char>(bits[y * rowBytes + x / 8]) >> (7 - x % 8)) & 1u;
    }
};

// Returns nothing for a wrong magic, an unreadable size or too little data, so black() can index
// bits without a check of its own for pixels inside the image.
std::optional<Pbm> readPbm(const fs::path& path) {
    std::istringstream in(readFile(path));
    std::string magic;
    Pbm p;
    if (!(in >> magic >> p.width >> p.height) || magic != "P4") return std::nullopt;
    // Exactly one whitespace byte separates the height from the pixels; skipping more would
    // swallow pixel bytes that happen to look like whitespace.
    in.get();
    p.bits.assign(std::istreambuf_iterator<char>(in), {});
    if (p.bits.size() < (std::size_t{p.width} + 7) / 8 * p.height) return std::nullopt;
    return p;
}

// The JBIG2 page's checks beyond poppler's: jbig2dec decodes the embedded
// stream to libtiff's pixels, and poppler, MuPDF and Ghostscript each
// render the page exactly as they render the same page written as G4.
class Jbig2Check {
public:
    // The paths are copied but tools is kept by reference, so it must outlive this object. The
    // subdirectory keeps these files apart from the ones checkPages writes.
    Jbig2Check(const std::string& tiffPath, const std::string& pdfPath, const fs::path& workDir, const Tools& tools)
        : tiffPath_(tiffPath), pdfPath_(pdfPath), dir_(workDir / "jbig2"), tools_(tools) {}

    // A fault found, or empty. The page is rendered at its image's own
    // resolution (up to 600 dpi), so that no renderer averages pixels: the
    // same pixels may average otherwise under another /Decode.
    std::string check(const PdfImage& im, const std::vector<std::uint32_t>& ref) {
        // A missing tool is returned as a fault, which makes the page a mismatch, so the check
        // cannot drop out unnoticed.
        for (const std::string* tool : {&tools_.jbig2dec, &tools_.pdftoppm, &tools_.mutool, &tools_.gs})
            if (tool->empty()) return "an oracle of JBIG2 pages is missing (jbig2dec, poppler-utils, mupdf-tools, ghostscript)";
        fs::create_directories(dir_);
        if (std::string fault = decodeWithJbig2dec(im, ref); !fault.empty()) return fault;
        // The G4 version holds the whole document, so it is written at the first JBIG2 page and
        // used again for later ones. A failure is remembered and reported for each of them.
        if (!g4Written_) writeG4();
        if (!g4Fault_.empty()) return g4Fault_;
        // Rounded up to whole dots per inch and capped: 299.4 gives 300, and 1200 gives 600.
        const int resolution = static_cast<int>(std::min(std::ceil(im.ppi), 600.0));
        for (const Renderer& r : renderers()) {
            std::string fault;
            const std::optional<std::string> ours = render(r, pdfPath_, im.page, resolution, "jbig2", fault);
            const std::optional<std::string> g4 = render(r, (dir_ / "g4.pdf").string(), im.page, resolution, "g4", fault);
            // A page the renderer refuses in either coding (MuPDF's limit on
            // an image's height) says nothing of JBIG2.
            if (!ours && !g4) continue;
            // One version rendered and the other did not, so fault holds the message of the one
            // that failed.
            if (!ours || !g4) return fault;
            // Compares the output files byte for byte. Both come from the same renderer at the
            // same resolution; different renderers are not compared with each other.
            if (*ours != *g4) return std::string(r.name) + " renders the JBIG2 page otherwise than its G4 version";
        }
        return "";
    }

private:
    struct Renderer {
        const char* name;
        // A plain function pointer, so the lambdas below cannot capture. out is a path without
        // extension, and the command must write its result to out + ".pgm", where render looks for
        // it.
        std::vector<std::string> (*command)(const Tools&, const std::string& pdf, int page, int dpi, const std::string& out);
    };

    // The commands ask for one page in grey at the given resolution. pdftoppm adds ".pgm" to the
    // name itself, while the other two are given the full name.
    static std::vector<Renderer> renderers() {
        return {
            {"poppler",
             [](const Tools& t, const std::string& pdf, int page, int dpi, const std::string& out) {
                 const std::string n = std::to_string(page);
                 return std::vector<std::string>{t.pdftoppm, "-gray", "-aa", "no", "-aaVector", "no", "-r", std::to_string(dpi), "-f", n, "-l", n,
                                                 "-singlefile", pdf, out};
             }},
            {"MuPDF",
             [](const Tools& t, const std::string& pdf, int page, int dpi, const std::string& out) {
                 return std::vector<std::string>{t.mutool, "draw", "-q", "-A", "0", "-c", "gray", "-r", std::to_string(dpi), "-o",
                                                 out + ".pgm", pdf, std::to_string(page)};
             }},
            {"Ghostscript",
             [](const Tools& t, const std::string& pdf, int page, int dpi, const std::string& out) {
                 const std::string n = std::to_string(page);
                 return std::vector<std::string>{t.gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw",
                                                 "-r" + std::to_string(dpi), "-dFirstPage=" + n, "-dLastPage=" + n,
                                                 "-o", out + ".pgm", pdf};
             }},
        };
    }

    std::optional<std::string> render(const Renderer& r, const std::string& pdf, int page, int dpi, const char* name,
                                      std::string& fault) {
        const std::string out = (dir_ / name).string();
        // Pages share the same output names, so a file left by an earlier page could otherwise
        // pass for this one's result.
        fs::remove(out + ".pgm");
        const ChildResult c = runChild(r.command(tools_, pdf, page, dpi, out), dir_ / "render.out", dir_ / "render.err", kToolLimit);
        if (!c.exited() || c.exitCode != 0) {
            fault = std::string(r.name) + " cannot render the " + name + " page: " + readFile(dir_ / "render.err");
            return std::nullopt;
        }
        return readFile(out + ".pgm");
    }

    std::string decodeWithJbig2dec(const PdfImage& im, const std::vector<std::uint32_t>& ref) {
        const std::string n = std::to_string(im.page);
        // Clears the streams of an earlier page, so that the existence test below speaks for this
        // page alone.
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().starts_with("stream")) fs::remove(e.path());
        const ChildResult extract = runChild({tools_.pdfimages, "-all", "-f", n, "-l", n, pdfPath_, (dir_ / "stream").string()},
                                       dir_ / "x.out", dir_ / "x.err", kToolLimit);
        // With -all, pdfimages writes a JBIG2 stream undecoded as .jb2e. Numbering starts at 000
        // in each run, and checkPages calls only for pages with a single image, so this is the one
        // wanted.
        const fs::path stream = dir_ / "stream-000.jb2e", pbm = dir_ / "jbig2dec.pbm";
        if (!extract.exited() || extract.exitCode != 0 || !fs::exists(stream)) return "pdfimages cannot extract the JBIG2 stream";
        const ChildResult d = runChild({tools_.jbig2dec, "-e", "-t", "pbm", "-o", pbm.string(), stream.string()},
                                       dir_ / "d.out", dir_ / "d.err", kToolLimit);
        const std::optional<Pbm> p = readPbm(pbm);
        if (!d.exited() || d.exitCode != 0 || !p) return "jbig2dec cannot decode the stream: " + readFile(dir_ / "d.err");
        // ref is indexed with the decoded width below. checkImage has already matched the listed
        // size to the page, so agreement with im means agreement with ref.
        if (p->width != im.width || p->height != im.height) return "jbig2dec decodes an image of another size";
        for (std::uint32_t y = 0; y < p->height; ++y)
            for (std::uint32_t x = 0; x < p->width; ++x)
                if (p->black(x, y) != ((onWhite(ref[std::size_t{y} * p->width + x]) & 0xFFFFFF) == 0))
                    return "jbig2dec's pixel (" + std::to_string(x) + "," + std::to_string(y) + ") differs from libtiff's";
        return "";
    }

    void writeG4() {
        // Set before the attempt, so that a conversion that fails is not run again for the next
        // page.
        g4Written_ = true;
        pagevane::ConversionOptions options;
        options.profile = pagevane::OutputProfile::Compact;
        options.bilevel = pagevane::BilevelCoding::G4;
        options.creationTime = 0;
        char error[pagevane::kErrorTextSize] = {};
        // Converts the whole TIFF, not one page: render asks for the same page number in both
        // PDFs, so their pages must correspond.
        if (!pagevane::TiffToPdf(error, tiffPath_.c_str(), (dir_ / "g4.pdf").c_str(), options))
            g4Fault_ = std::string("the G4 version cannot be written: ") + error;
    }

    std::string tiffPath_, pdfPath_;
    fs::path dir_;
    const Tools& tools_;
    bool g4Written_ = false;
    std::string g4Fault_;
};

// Tabs and line breaks separate fields and records in serialize's output, so free text must not
// contain them.
std::string oneLine(std::string s) {
    std::replace(s.begin(), s.end(), '\n', ' ');
    std::replace(s.begin(), s.end(), '\t', ' ');
    std::replace(s.begin(), s.end(), '\r', ' ');
    return s;
}

}  // namespace

// parse recognises a verdict by these names, so they must stay distinct, and a new verdict must
// also be added to the list there.
const char* verdictName(Verdict v) {
    switch (v) {
    case Verdict::Exact: return "exact";
    case Verdict::Near: return "near";
    case Verdict::Mismatch: return "mismatch";
    case Verdict::Unreadable: return "unreadable";
    case Verdict::Unverified: return "unverified";
    case Verdict::NotWritten: return "not-written";
    }
    return "?";
}

// A missing tag reads as 0, an ordinary page.
static std::uint32_t subfileType(TIFF* tif) {
    std::uint32_t type = 0;
    TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &type);
    return type;
}

// GDAL's overviews and transparency masks follow their image and are no
// pages: a directory so marked that is smaller than the page before it, or
// one sample deep for a mask. A page itself marked reduced (a file of
// overviews only) has no overviews.
static bool isOverviewOrMask(TIFF* tif, const PageAttributes& a, const PageAttributes& page, bool pageIsReduced) {
    const std::uint32_t type = subfileType(tif);
    // A one-sample mask is passed over whatever its size; one with more samples goes on to the
    // size test, if it is marked reduced as well.
    if ((type & FILETYPE_MASK) && a.samples == 1) return true;
    // After a page of 1000x800, a reduced directory of 500x400 is an overview, while one of
    // 1000x800 counts as a page because neither side is smaller.
    return (type & FILETYPE_REDUCEDIMAGE) && !pageIsReduced && a.width <= page.width && a.height <= page.height &&
           (a.width < page.width || a.height < page.height);
}

// An empty pdfPath means there is no PDF: the tools are skipped, and readable pages come out as
// NotWritten. If a tool fails or the TIFF does not open, the result has a problem text and no
// pages.
FileCheck checkPages(const std::string& tiffPath, const std::string& pdfPath, const std::string& workDir,
                     const Tools& tools) {
    FileCheck check;
    std::vector<PdfImage> images;
    if (!pdfPath.empty()) {
        const fs::path listing = fs::path(workDir) / "pdfimages-list.txt";
        const fs::path errors = fs::path(workDir) / "pdfimages-errors.txt";
        const ChildResult list = runChild({tools.pdfimages, "-list", pdfPath}, listing, errors, kToolLimit);
        // -p puts the page number into the file names, which the name built for checkImage further
        // down relies on.
        const ChildResult extract =
            runChild({tools.pdfimages, "-tiff", "-p", pdfPath, (fs::path(workDir) / "img").string()},
                     fs::path(workDir) / "pdfimages-out.txt", errors, kToolLimit);
        const fs::path pages = fs::path(workDir) / "npages.txt";
        const ChildResult npages = runChild({tools.qpdf, "--show-npages", pdfPath}, pages, errors, kToolLimit);
        if (!list.exited() || list.exitCode != 0 || !extract.exited() || extract.exitCode != 0 || !npages.exited() ||
            npages.exitCode != 0) {
            check.problem = "pdfimages or qpdf could not read the PDF: " + readFile(errors);
            return check;
        }
        images = listPdfImages(readFile(listing));
        check.pdfPages = std::atoi(readFile(pages).c_str());
    }

    Messages messages;
    Tiff tif = openTiff(tiffPath, messages);
    if (!tif) {
        check.problem = "libtiff cannot open the file: " + messages.errors;
        return check;
    }
    std::vector<std::uint32_t> raster;
    // One object for the whole file, so its JBIG2 pages share a single G4 version.
    Jbig2Check jbig2(tiffPath, pdfPath, workDir, tools);
    int index = 0;
    PageAttributes last;
    bool lastIsReduced = false;
    do {
        const PageAttributes a = readAttributes(tif.get());
        // In a do-while loop, continue jumps to the condition, so the next directory is still read
        // while index stays put. That keeps index in step with the PDF's pages.
        if (index > 0 && isOverviewOrMask(tif.get(), a, last, lastIsReduced)) continue;
        // Updated only for directories counted as pages, so a run of ever smaller overviews is
        // measured against the page they follow.
        last = a;
        lastIsReduced = (subfileType(tif.get()) & FILETYPE_REDUCEDIMAGE) != 0;
        PageCheck page;
        page.index = index;
        page.kind = a.kind;
        std::string why;
        bool scaledHere = false;
        const Decode decoded = decodeWithLibtiff(tif.get(), a, messages, raster, scaledHere, why);
        // Tested before the missing PDF, so an unreadable page is reported as such even when
        // nothing was written.
        if (decoded == Decode::Failed) {
            page.verdict = Verdict::Unreadable;
            page.detail = why;
        } else if (pdfPath.empty()) {
            page.verdict = Verdict::NotWritten;
        } else {
            std::vector<PdfImage> onPage;
            for (const auto& im : images)
                if (im.page == index + 1) onPage.push_back(im);
            // Rows count whatever their type column says, so a separately listed mask would make
            // two images of one.
            if (onPage.size() != 1) {
                page.verdict = Verdict::Mismatch;
                page.detail = "PDF page " + std::to_string(index + 1) + " has " + std::to_string(onPage.size()) + " images";
            } else {
                char name[64];
                // The numbers are padded to at least three digits: image 0 of page 1 is
                // img-001-000.tif.
                std::snprintf(name, sizeof name, "img-%03d-%03d.tif", onPage[0].page, onPage[0].number);
                if (decoded == Decode::Raster) {
                    checkImage(page, a, raster, onPage[0], (fs::path(workDir) / name).string(), scaledHere);
                    // The further checks run only on an exact page, so a mismatch already found
                    // keeps its own detail.
                    if (onPage[0].encoding == "jbig2" && page.verdict == Verdict::Exact) {
                        if (std::string fault = jbig2.check(onPage[0], raster); !fault.empty()) {
                            page.verdict = Verdict::Mismatch;
                            page.detail = fault;
                        }
                    }
                } else {
                    page.verdict = Verdict::Unverified;
                    page.pdfForm = onPage[0].form();
                    page.detail = why;
                    // Without reference pixels the size can still be wrong, and that outranks
                    // Unverified.
                    if (onPage[0].width != a.width || onPage[0].height != a.height) {
                        page.verdict = Verdict::Mismatch;
                        page.detail = "PDF image is " + std::to_string(onPage[0].width) + "x" +
                                      std::to_string(onPage[0].height);
                    }
                }
            }
        }
        page.detail = oneLine(page.detail);
        check.pages.push_back(page);
        ++index;
        messages.errors.clear();
    } while (index < 65536 && TIFFReadDirectory(tif.get()));
    // Counts pages only, not the overviews and masks passed over.
    check.tiffPages = index;
    return check;
}

// Writes one record to a line, its name first and then tab-separated fields; a new field needs the
// same position in parse.
std::string serialize(const FileCheck& check) {
    std::ostringstream out;
    out << "tiffpages\t" << check.tiffPages << "\n";
    out << "pdfpages\t" << check.pdfPages << "\n";
    if (!check.problem.empty()) out << "problem\t" << oneLine(check.problem) << "\n";
    for (const auto& p : check.pages)
        out << "page\t" << p.index << "\t" << p.kind << "\t" << verdictName(p.verdict) << "\t" << p.pdfForm << "\t"
            << p.detail << "\n";
    return out.str();
}

FileCheck parse(const std::string& text) {
    FileCheck check;
    // Stays -1 when the text has no tiffpages record, which tells cut or empty output from a file
    // with zero pages.
    check.tiffPages = -1;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t')) f.push_back(field);
        if (f.size() >= 2 && f[0] == "tiffpages") check.tiffPages = std::atoi(f[1].c_str());
        if (f.size() >= 2 && f[0] == "pdfpages") check.pdfPages = std::atoi(f[1].c_str());
        if (f.size() >= 2 && f[0] == "problem") check.problem = f[1];
        // Four fields are enough because reading up to a tab yields nothing after a final one: an
        // exact page with an empty detail comes back as five fields, not six.
        if (f.size() >= 4 && f[0] == "page") {
            PageCheck p;
            p.index = std::atoi(f[1].c_str());
            p.kind = f[2];
            for (Verdict v : {Verdict::Exact, Verdict::Near, Verdict::Mismatch, Verdict::Unreadable, Verdict::Unverified,
                          Verdict::NotWritten})
                if (f[3] == verdictName(v)) p.verdict = v;
            if (f.size() >= 5) p.pdfForm = f[4];
            if (f.size() >= 6) p.detail = f[5];
            check.pages.push_back(p);
        }
    }
    return check;
}

}  // namespace corpus
