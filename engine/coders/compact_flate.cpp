// Samples go into the PDF at their stored depth (1, 2, 4, 8 or 16 bits) in
// the colour space they were stored in; what PDF cannot carry as stored is
// decoded to 8 bits. Alpha becomes a soft mask, written in a second pass over
// the page so that no more than a band of rows is ever held.
#include "coders/compact_flate.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pdf/flate_stream.h"
#include "pdf/icc_stream.h"
#include "pdf/pdf_image.h"
#include "pdf/pdf_literals.h"
#include "pdf/writer_failure.h"
#include "tiff/icc_profile.h"
#include "tiff/packed_samples.h"
#include "tiff/row_source.h"

namespace pagevane {
namespace {

// Raw bytes read at once when a Deflate strip is copied.
constexpr std::size_t kCopyChunk = 256 * 1024;

[[noreturn]] void fail() { throw WriterFailure{PdfWriter::XObject}; }

// ---- Samples in packed rows -----------------------------------------------

template <class T>
T loadHost(const std::uint8_t* p) {
    T v;  // libtiff hands over wide samples in the host's byte order
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// ---- Rows from the reader ------------------------------------------------

// The colour map's entry as libtiff's RGBA reader scales it: 16-bit maps
// (any entry above 255) keep their high byte.
struct ColourMap {
    const std::uint16_t* channel[3] = {};
    std::size_t size = 0;
    bool sixteen = false;

    bool load(const TiffImage& im) {
        std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (!TIFFGetField(im.tif.get(), TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) return false;
        channel[0] = r;
        channel[1] = g;
        channel[2] = b;
        size = std::size_t{1} << im.bitsPerSample;
        for (std::size_t j = 0; j < size; ++j) sixteen = sixteen || r[j] > 255 || g[j] > 255 || b[j] > 255;
        return true;
    }
    std::uint8_t at(unsigned c, std::size_t index) const {
        const std::uint16_t v = channel[c][std::min(index, size - 1)];
        return static_cast<std::uint8_t>(sixteen ? v >> 8 : v);
    }
};

// A palette too large for PDF's, as its entries are written out.
std::vector<RgbEntry> paletteEntries(const TiffImage& image) {
    ColourMap map;
    if (!map.load(image)) fail();
    std::vector<RgbEntry> entries(map.size);
    for (std::size_t j = 0; j < map.size; ++j) entries[j] = {map.at(0, j), map.at(1, j), map.at(2, j)};
    return entries;
}

RowForm formOf(const FlatePlan& plan) {
    switch (plan.reader) {
        case Reader::Rgba: return RowForm::Rgba;
        case Reader::Palette: return RowForm::Palette;
        case Reader::Scaled: return plan.paletteIndices ? RowForm::Indices : RowForm::Scaled;
        case Reader::Stored: break;
    }
    return RowForm::Stored;
}

// Every row of the page as the plan's reader hands it over.
void readRows(TiffImage& image, const FlatePlan& plan, const RowSink& sink) {
    if (plan.jpegAsRgb && !TIFFSetField(image.tif.get(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) fail();
    RowRequest request{formOf(plan), plan.readSamples, {}};
    std::vector<RgbEntry> palette;
    if (request.form == RowForm::Palette) {
        palette = paletteEntries(image);
        request.palette = palette;
    }
    std::vector<std::uint8_t> narrowed(request.form == RowForm::Indices ? std::size_t{image.width} * plan.readSamples : 0);
    try {
        if (request.form != RowForm::Indices) return tiff_readRows(image, request, sink);
        // Indices of palettes PDF takes, at a depth it does not: one byte each.
        tiff_readRows(image, request, [&](const std::uint8_t* row) {
            for (std::size_t i = 0; i < narrowed.size(); ++i)
                narrowed[i] = static_cast<std::uint8_t>(std::min<std::uint16_t>(loadHost<std::uint16_t>(row + i * 2), 255));
            sink(narrowed.data());
        });
    } catch (const RowReadFailure&) {
        fail();
    }
}

// ---- Planning -------------------------------------------------------------

bool pdfDepth(unsigned bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16; }

bool isJpeg(const TiffImage& im) { return im.compression == COMPRESSION_JPEG || im.compression == COMPRESSION_OJPEG; }

// Colour components of a plain-sample colour model, 0 for the others.
unsigned plainColours(const TiffImage& im) {
    switch (im.photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_PALETTE:
            return 1;
        case PHOTOMETRIC_RGB:
        case PHOTOMETRIC_CIELAB:
            return 3;
        case PHOTOMETRIC_SEPARATED: {
            std::uint16_t inkSet = INKSET_CMYK;
            TIFFGetFieldDefaulted(im.tif.get(), TIFFTAG_INKSET, &inkSet);
            return inkSet == INKSET_CMYK ? 4 : 0;
        }
        default:
            return 0;
    }
}

Colour colourOf(const TiffImage& im) {
    switch (im.photometric) {
        case PHOTOMETRIC_RGB: return Colour::Rgb;
        case PHOTOMETRIC_SEPARATED: return Colour::Cmyk;
        case PHOTOMETRIC_CIELAB: return Colour::Lab;
        case PHOTOMETRIC_PALETTE: return Colour::Indexed;
        default: return Colour::Gray;
    }
}

FlatePlan rgbaPlan(const TiffImage& im) {
    FlatePlan plan;
    plan.reader = Reader::Rgba;
    plan.colour = Colour::Rgb;
    plan.colours = 3;
    plan.readSamples = 4;
    plan.readBits = plan.bits = 8;
    const bool hasAlpha = im.extraSamples > 0 && (im.extraSampleKind == EXTRASAMPLE_ASSOCALPHA ||
                                                  im.extraSampleKind == EXTRASAMPLE_UNASSALPHA);
    plan.alpha = hasAlpha ? Alpha::Associated : Alpha::None;
    return plan;
}

FlatePlan planPage(const TiffImage& im) {
    const unsigned colours = plainColours(im);
    const unsigned spp = im.samplesPerPixel;
    if (im.compression == COMPRESSION_OJPEG || colours == 0 || spp < colours) return rgbaPlan(im);
    FlatePlan plan;
    plan.colour = colourOf(im);
    plan.colours = static_cast<std::uint8_t>(colours);
    const std::uint16_t format = im.sampleFormat == SAMPLEFORMAT_VOID ? SAMPLEFORMAT_UINT : im.sampleFormat;
    const bool alphaKind = im.extraSamples > 0 && (im.extraSampleKind == EXTRASAMPLE_ASSOCALPHA ||
                                                   im.extraSampleKind == EXTRASAMPLE_UNASSALPHA);
    if (spp > colours && alphaKind)
        plan.alpha = im.extraSampleKind == EXTRASAMPLE_ASSOCALPHA ? Alpha::Associated : Alpha::Unassociated;
    // Samples nobody shows are never read.
    plan.readSamples = static_cast<std::uint8_t>(plan.alpha != Alpha::None ? colours + 1 : colours);
    plan.inverted = im.photometric == PHOTOMETRIC_MINISWHITE;

    // Premultiplied samples have a matte colour only where zero means no
    // colour; for palettes, inverted grey and Lab the reader works it out.
    if (plan.alpha == Alpha::Associated && (plan.inverted || plan.colour == Colour::Indexed || plan.colour == Colour::Lab))
        return rgbaPlan(im);

    if (plan.colour == Colour::Lab) {
        if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_INT) return rgbaPlan(im);
        if (im.bitsPerSample != 8 && im.bitsPerSample != 16) return rgbaPlan(im);
        plan.readBits = plan.bits = static_cast<std::uint8_t>(im.bitsPerSample);
        plan.flipMask = 0b110;
        return plan;
    }
    if (plan.colour == Colour::Indexed) {
        if (format != SAMPLEFORMAT_UINT) return rgbaPlan(im);
        if (im.bitsPerSample > 8) {  // PDF's palettes stop at 256 entries
            if (im.bitsPerSample != 16 || plan.alpha != Alpha::None) return rgbaPlan(im);
            plan.reader = Reader::Palette;
            plan.colour = Colour::Rgb;
            plan.colours = plan.readSamples = 3;
            plan.readBits = plan.bits = 8;
            return plan;
        }
        if (pdfDepth(im.bitsPerSample)) {
            plan.readBits = plan.bits = static_cast<std::uint8_t>(im.bitsPerSample);
            return plan;
        }
        plan.reader = Reader::Scaled;
        plan.paletteIndices = true;
        plan.readBits = plan.bits = 8;
        return plan;
    }
    const bool wholeInt = (format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_INT) && pdfDepth(im.bitsPerSample);
    const bool signedKept = format == SAMPLEFORMAT_INT && (im.bitsPerSample == 8 || im.bitsPerSample == 16);
    if (wholeInt && (format == SAMPLEFORMAT_UINT || signedKept)) {
        plan.readBits = plan.bits = static_cast<std::uint8_t>(im.bitsPerSample);
        if (signedKept) plan.flipMask = static_cast<std::uint8_t>((1u << colours) - 1);
        return plan;
    }
    const bool scalable = format == SAMPLEFORMAT_IEEEFP
                              ? (im.bitsPerSample == 16 || im.bitsPerSample == 32 || im.bitsPerSample == 64)
                              : (im.bitsPerSample >= 1 && im.bitsPerSample <= 32) || im.bitsPerSample == 64;
    if (!scalable || (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_INT && format != SAMPLEFORMAT_IEEEFP)) {
        plan.refused = true;
        return plan;
    }
    plan.reader = Reader::Scaled;
    plan.readBits = plan.bits = 8;
    return plan;
}

}  // namespace

// YCbCr JPEG pages come through libtiff's RGB conversion as plain RGB.
FlatePlan tiff_planFlate(const TiffImage& im) {
    if (isJpeg(im) && im.photometric == PHOTOMETRIC_YCBCR && im.compression == COMPRESSION_JPEG &&
        im.samplesPerPixel == 3 && !(im.planarConfig == PLANARCONFIG_SEPARATE)) {
        FlatePlan plan;
        plan.colour = Colour::Rgb;
        plan.colours = plan.readSamples = 3;
        plan.readBits = plan.bits = 8;
        plan.jpegAsRgb = true;
        return plan;
    }
    if (im.photometric == PHOTOMETRIC_YCBCR) return rgbaPlan(im);
    return planPage(im);
}

namespace {

// Palette and sub-byte pages compress better unpredicted: the filters
// work on bytes, which there hold several pixels or an index, not a level.
bool predicts(const FlatePlan& plan) { return plan.colour != Colour::Indexed && plan.bits >= 8; }

// ---- Splitting rows into colour and alpha ----------------------------------

class RowSplitter {
public:
    RowSplitter(const FlatePlan& plan, std::uint32_t width)
        : plan_(plan), width_(width), colour_((std::size_t{width} * plan.colours * plan.bits + 7) / 8),
          alpha_((std::size_t{width} * plan.bits + 7) / 8) {}

    const std::uint8_t* colour(const std::uint8_t* row) {
        const unsigned in = plan_.readSamples;
        const unsigned out = plan_.colours;
        if (plan_.bits == 8) {
            // Rows with nothing to drop or flip go as they are: copied a
            // sample at a time, they took 8% of a palette page's conversion.
            if (in == out && !plan_.flipMask) return row;
            for (std::size_t x = 0; x < width_; ++x)
                for (unsigned c = 0; c < out; ++c) colour_[x * out + c] = row[x * in + c];
        } else if (plan_.bits == 16) {
            for (std::size_t x = 0; x < width_; ++x)
                for (unsigned c = 0; c < out; ++c) putBigEndian(colour_.data() + (x * out + c) * 2, row + (x * in + c) * 2);
        } else if (in == out) {
            return row;
        } else {
            for (std::size_t x = 0; x < width_; ++x)
                for (unsigned c = 0; c < out; ++c) tiff_copySample(row, x * in + c, colour_.data(), x * out + c, plan_.bits);
        }
        if (plan_.flipMask) flipSigns();
        return colour_.data();
    }

    const std::uint8_t* alpha(const std::uint8_t* row) {
        const unsigned in = plan_.readSamples;
        const unsigned at = plan_.colours;
        if (plan_.bits == 8)
            for (std::size_t x = 0; x < width_; ++x) alpha_[x] = row[x * in + at];
        else if (plan_.bits == 16)
            for (std::size_t x = 0; x < width_; ++x) putBigEndian(alpha_.data() + x * 2, row + (x * in + at) * 2);
        else
            for (std::size_t x = 0; x < width_; ++x) tiff_copySample(row, x * in + at, alpha_.data(), x, plan_.bits);
        return alpha_.data();
    }

private:
    static void putBigEndian(std::uint8_t* dst, const std::uint8_t* hostSample) {
        const std::uint16_t v = loadHost<std::uint16_t>(hostSample);
        dst[0] = static_cast<std::uint8_t>(v >> 8);
        dst[1] = static_cast<std::uint8_t>(v);
    }

    // The top bit of a big-endian sample is in its first byte.
    void flipSigns() {
        const unsigned out = plan_.colours;
        const std::size_t step = plan_.bits / 8;
        for (std::size_t x = 0; x < width_; ++x)
            for (unsigned c = 0; c < out; ++c)
                if (plan_.flipMask & (1u << c)) colour_[(x * out + c) * step] ^= 0x80;
    }

    const FlatePlan& plan_;
    std::size_t width_;
    std::vector<std::uint8_t> colour_;
    std::vector<std::uint8_t> alpha_;
};

// ---- Objects around the image ---------------------------------------------

struct Entry {
    std::string text;
    void add(const char* fmt, std::initializer_list<PdfArg> args = {}) { pdf_format(text, fmt, args); }
};

// The white point L*a*b* samples are relative to, as X and Z with Y 1:
// the WhitePoint tag's chromaticity where the TIFF has one (libtiff reads
// the samples so), else D50, as libtiff takes it then.
struct LabWhite {
    std::string x = lit::kD50WhiteX;
    std::string z = lit::kD50WhiteZ;
};

std::string fixedFour(double v) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 4);
    return ec == std::errc() ? std::string(text, end) : std::string("0");
}

LabWhite labWhite(const TiffImage& im) {
    LabWhite white;
    float* chromaticity = nullptr;
    if (!TIFFGetField(im.tif.get(), TIFFTAG_WHITEPOINT, &chromaticity) || !chromaticity) return white;
    const double x = chromaticity[0], y = chromaticity[1];
    if (!(x > 0 && y > 0 && x + y < 1)) return white;
    white.x = fixedFour(x / y);
    white.z = fixedFour((1 - x - y) / y);
    return white;
}

std::string imageHead(const TiffImage& im, unsigned bits) {
    Entry e{pdf_imageHead(im.width, im.height)};
    e.add(lit::kXObjectBits, {bits});
    return e.text;
}

// 3 bytes an entry, as libtiff's RGBA reader scales them.
std::string paletteLookup(const TiffImage& im) {
    ColourMap map;
    if (!map.load(im)) fail();
    std::string lookup;
    lookup.reserve(3 * map.size);
    for (std::size_t j = 0; j < map.size; ++j)
        for (unsigned c = 0; c < 3; ++c) lookup.push_back(static_cast<char>(map.at(c, j)));
    return lookup;
}

// The page's ICC profile when it describes the colour space the samples are
// written in (not libtiff's RGBA conversion of them).
std::string_view iccProfile(const TiffImage& im, const FlatePlan& plan) {
    if (plan.colour != Colour::Gray && plan.colour != Colour::Rgb && plan.colour != Colour::Cmyk) return {};
    if (plan.reader == Reader::Rgba) return {};
    return tiff_matchingIccProfile(im, plan.colours);
}

// ---- Writing --------------------------------------------------------------

enum class Part { Colour, Alpha };

void writeSamples(TiffImage& image, const FlatePlan& plan, Part part, ByteSink& out) {
    const unsigned components = part == Part::Colour ? plan.colours : 1;
    FlateRowWriter writer(out, RowFormat{components, plan.bits, image.width}, predicts(plan), image.height);
    RowSplitter split(plan, image.width);
    readRows(image, plan, [&](const std::uint8_t* row) {
        writer.pushRow(part == Part::Colour ? split.colour(row) : split.alpha(row));
    });
    writer.finish();
}

std::string predictorEntry(const FlatePlan& plan, unsigned components, std::uint32_t width) {
    return predicts(plan) ? flate_predictorParms(RowFormat{components, plan.bits, width}) : std::string{};
}

void writeSoftMask(PdfDocument& doc, std::uint32_t n, TiffImage& image, const FlatePlan& plan) {
    Entry e;
    e.text = imageHead(image, plan.bits);
    e.add(lit::kFlateGray);
    e.add(lit::kFlateFilter);
    e.text += predictorEntry(plan, 1, image.width);
    if (plan.alpha == Alpha::Associated) {
        // The colour was multiplied by alpha: premultiplied onto zero.
        e.add(lit::kFlateMatteOpen);
        for (unsigned c = 0; c < plan.colours; ++c) e.add(lit::kFlateMatteZero);
        e.add(lit::kFlateMatteClose);
    }
    doc.writeStream(n, e.text, [&](ByteSink& out) { writeSamples(image, plan, Part::Alpha, out); });
}

// ---- Copying a Deflate strip as it is ------------------------------------

struct StripCopy {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint16_t predictor = PREDICTOR_NONE;
};

// Reads the raw bytes of the strip in chunks through libtiff's own I/O, so
// that a page's compressed data is never held whole.
template <class Chunk>
void readRawStrip(TIFF* tif, const StripCopy& strip, std::vector<std::uint8_t>& buffer, Chunk&& chunk) {
    thandle_t handle = TIFFClientdata(tif);
    if (TIFFGetSeekProc(tif)(handle, static_cast<toff_t>(strip.offset), SEEK_SET) != static_cast<toff_t>(strip.offset))
        fail();
    std::uint64_t left = strip.size;
    while (left > 0) {
        const auto part = static_cast<tmsize_t>(std::min<std::uint64_t>(left, buffer.size()));
        if (TIFFGetReadProc(tif)(handle, buffer.data(), part) != part) fail();
        chunk(buffer.data(), static_cast<std::size_t>(part));
        left -= static_cast<std::uint64_t>(part);
    }
}

struct InflateState {
    z_stream z{};
    bool ready = false;
    ~InflateState() {
        if (ready) inflateEnd(&z);
    }
};

// True when the strip is one complete zlib stream holding at least the
// page's rows: only then is a copy as good as libtiff's decode.
bool inflatesToPage(TIFF* tif, const StripCopy& strip, std::uint64_t pageBytes) {
    InflateState s;
    if (inflateInit(&s.z) != Z_OK) return false;
    s.ready = true;
    std::vector<std::uint8_t> in(kCopyChunk), out(kCopyChunk);
    std::uint64_t produced = 0;
    bool ended = false, broken = false;
    readRawStrip(tif, strip, in, [&](const std::uint8_t* data, std::size_t n) {
        if (ended || broken) return;
        s.z.next_in = const_cast<Bytef*>(data);
        s.z.avail_in = static_cast<uInt>(n);
        while (s.z.avail_in > 0 && !ended && !broken) {
            s.z.next_out = out.data();
            s.z.avail_out = static_cast<uInt>(out.size());
            const int rc = inflate(&s.z, Z_NO_FLUSH);
            produced += out.size() - s.z.avail_out;
            if (rc == Z_STREAM_END) ended = true;
            else if (rc != Z_OK) broken = true;
        }
    });
    return ended && produced >= pageBytes;
}

std::uint64_t storedPageBytes(const TiffImage& im, const FlatePlan& plan) {
    return (std::uint64_t{im.width} * plan.colours * plan.bits + 7) / 8 * im.height;
}

// A single Deflate strip whose rows PDF reads as they are stored.
bool copyableStrip(const TiffImage& im, const FlatePlan& plan, StripCopy& strip) {
    TIFF* tif = im.tif.get();
    if (im.compression != COMPRESSION_ADOBE_DEFLATE && im.compression != COMPRESSION_DEFLATE) return false;
    if (plan.reader != Reader::Stored || plan.alpha != Alpha::None || plan.flipMask || plan.jpegAsRgb) return false;
    if (im.samplesPerPixel != plan.colours || im.isTiled || TIFFNumberOfStrips(tif) != 1) return false;
    // Wide samples are stored in the file's byte order; PDF's is big-endian.
    if (plan.bits == 16 && !TIFFIsBigEndian(tif)) return false;
    std::uint16_t fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    if (fillOrder != FILLORDER_MSB2LSB) return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &strip.predictor);
    // Horizontal differencing of 8-bit samples is PDF's /Predictor 2 as it
    // stands; other depths are differenced differently by some readers.
    if (strip.predictor != PREDICTOR_NONE && !(strip.predictor == PREDICTOR_HORIZONTAL && plan.bits == 8))
        return false;
    std::uint64_t* offsets = nullptr;
    std::uint64_t* sizes = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) || !TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &sizes) ||
        !offsets || !sizes || sizes[0] < 2)
        return false;
    strip.offset = offsets[0];
    strip.size = sizes[0];
    return inflatesToPage(tif, strip, storedPageBytes(im, plan));
}

bool recodingIsWorthTrying(const TiffImage& im, const FlatePlan& plan) {
    return storedPageBytes(im, plan) <= kFlateSearchedImage;
}

std::string colourSpaceEntry(PdfDocument& doc, const TiffImage& im, const FlatePlan& plan, std::uint32_t& extra) {
    Entry e;
    extra = 0;
    if (plan.colour == Colour::Indexed) {
        extra = doc.reserve();
        e.add(lit::kFlateIndexed, {(1u << im.bitsPerSample) - 1, extra});
    } else if (plan.colour == Colour::Lab) {
        const LabWhite white = labWhite(im);
        e.add(plan.bits == 16 ? lit::kFlateLab16 : lit::kFlateLab8, {white.x, white.z});
    } else if (!iccProfile(im, plan).empty()) {
        extra = doc.reserve();
        e.text += pdf_iccBasedEntry(extra);
    } else {
        e.add(plan.colour == Colour::Rgb ? lit::kFlateRgb : plan.colour == Colour::Cmyk ? lit::kFlateCmyk : lit::kFlateGray);
    }
    if (plan.inverted) e.add(lit::kFlateDecodeInverted);
    return e.text;
}

void writeColourSpaceObject(PdfDocument& doc, std::uint32_t n, const TiffImage& im, const FlatePlan& plan) {
    if (n == 0) return;
    if (plan.colour == Colour::Indexed)
        doc.writeStream(n, {}, paletteLookup(im));
    else
        pdf_writeIccStream(doc, n, iccProfile(im, plan), plan.colours);
}

}  // namespace

std::uint32_t tiff_writeFlateImage(PdfDocument& doc, TiffImage& image, const FlatePlan& plan) {
    if (image.width == 0 || image.height == 0 || plan.refused) fail();
    StripCopy strip;
    const bool copy = copyableStrip(image, plan, strip);

    const std::uint32_t n = doc.reserve();
    const std::uint32_t mask = plan.alpha != Alpha::None ? doc.reserve() : 0;
    std::uint32_t colourObject = 0;
    Entry e;
    e.text = imageHead(image, plan.bits);
    e.text += colourSpaceEntry(doc, image, plan, colourObject);
    e.add(lit::kFlateFilter);
    const RowFormat rows{plan.colours, plan.bits, image.width};
    if (copy && recodingIsWorthTrying(image, plan)) {
        // A small strip may have been deflated by a weaker coder than ours:
        // whichever is smaller is written.
        StringSink recoded;
        writeSamples(image, plan, Part::Colour, recoded);
        if (recoded.bytes.size() < strip.size) {
            e.text += predictorEntry(plan, plan.colours, image.width);
            doc.writeStream(n, e.text, recoded.bytes);
            writeColourSpaceObject(doc, colourObject, image, plan);
            return n;
        }
    }
    if (copy) {
        if (strip.predictor == PREDICTOR_HORIZONTAL) e.text += flate_tiffPredictorParms(rows);
        doc.writeStream(n, e.text, [&](ByteSink& out) {
            std::vector<std::uint8_t> buffer(kCopyChunk);
            readRawStrip(image.tif.get(), strip, buffer, [&](const std::uint8_t* data, std::size_t size) { out.write(data, size); });
        });
    } else {
        e.text += predictorEntry(plan, plan.colours, image.width);
        if (mask) e.add(lit::kFlateSMask, {mask});
        doc.writeStream(n, e.text, [&](ByteSink& out) { writeSamples(image, plan, Part::Colour, out); });
    }
    writeColourSpaceObject(doc, colourObject, image, plan);
    if (mask) writeSoftMask(doc, mask, image, plan);
    return n;
}

}  // namespace pagevane
