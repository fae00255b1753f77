#include "tiff/compact_fax.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pdf/pdf_image.h"
#include "pdf/pdf_literals.h"
#include "pdf/writer_failure.h"
#include "tiff/fax_codes.h"
#include "tiff/page_budget.h"

namespace pagevane {
namespace {

using RowSink = std::function<void(std::uint8_t* row)>;

[[noreturn]] void fail() { throw WriterFailure{PdfWriter::XObject}; }

bool isBilevelCompression(std::uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE:
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTRLEW:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4:
        case COMPRESSION_LZW:
        case COMPRESSION_PACKBITS:
        case COMPRESSION_DEFLATE:
        case COMPRESSION_ADOBE_DEFLATE:
            return TIFFIsCODECConfigured(compression) != 0;
        default:
            return false;
    }
}

// Notes libtiff's errors about the page while it is read, and passes its
// messages on to whoever listened before. libtiff's fax decoder reports a bad
// code and goes on with the rows filled white, so its return value alone
// would let a damaged page through as a blank one.
class MessageWatch {
public:
    explicit MessageWatch(TiffImage& image) : image_(image), before_(std::move(image.messages)) {
        image_.messages = [this](const TiffMessage& m) {
            if (m.kind == TiffMessageKind::Error) ++errors_;
            if (before_) before_(m);
        };
    }
    ~MessageWatch() { image_.messages = std::move(before_); }
    MessageWatch(const MessageWatch&) = delete;
    MessageWatch& operator=(const MessageWatch&) = delete;

    int errors() const { return errors_; }

private:
    TiffImage& image_;
    TiffMessageSink before_;
    int errors_ = 0;
};

std::vector<std::uint8_t> buffer(std::uint64_t size, std::uint64_t limit) {
    if (size == 0) fail();
    if (size > limit) throw PageTooLarge{size, limit};
    return std::vector<std::uint8_t>(static_cast<std::size_t>(size));
}

void readStripRows(TiffImage& image, const RowSink& sink) {
    TIFF* tif = image.tif.get();
    const std::uint64_t rowBytes = (std::uint64_t{image.width} + 7) / 8;
    const auto scanline = static_cast<std::uint64_t>(TIFFScanlineSize64(tif));
    if (scanline < rowBytes) fail();
    std::vector<std::uint8_t> row = buffer(scanline, image.limits.faxBandBytes());
    for (std::uint32_t y = 0; y < image.height; ++y) {
        if (TIFFReadScanline(tif, row.data(), y, 0) < 0) fail();
        sink(row.data());
    }
}

// Tiles of a bilevel page are a multiple of 16 pixels wide, so each starts
// on a byte of the band's rows.
void readTileRows(TiffImage& image, const RowSink& sink) {
    TIFF* tif = image.tif.get();
    std::uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
    if (tileWidth == 0 || tileWidth % 8 != 0 || tileHeight == 0) fail();
    const std::uint64_t tileRowBytes = tileWidth / 8;
    const std::uint64_t bandRowBytes = (std::uint64_t{image.width} + 7) / 8;
    std::vector<std::uint8_t> tile = buffer(static_cast<std::uint64_t>(TIFFTileSize64(tif)), image.limits.faxBandBytes());
    if (tile.size() < tileRowBytes * tileHeight) fail();
    std::vector<std::uint8_t> band = buffer(bandRowBytes * tileHeight, image.limits.faxBandBytes());
    for (std::uint32_t y = 0; y < image.height; y += tileHeight) {
        image.checkCancelled();
        const std::uint32_t rows = std::min(tileHeight, image.height - y);
        for (std::uint32_t x = 0; x < image.width; x += tileWidth) {
            if (TIFFReadTile(tif, tile.data(), x, y, 0, 0) < 0) fail();
            const std::uint64_t bytes = std::min<std::uint64_t>(tileRowBytes, bandRowBytes - x / 8);
            for (std::uint32_t r = 0; r < rows; ++r)
                std::copy_n(tile.data() + r * tileRowBytes, bytes, band.data() + r * bandRowBytes + x / 8);
        }
        for (std::uint32_t r = 0; r < rows; ++r) sink(band.data() + r * bandRowBytes);
    }
}

// Hands the page's rows to sink top first, packed, as libtiff decodes them.
// Throws when libtiff cannot decode the page or reports an error while it does.
void readRows(TiffImage& image, const RowSink& sink, MessageWatch& watch) {
    if (image.isTiled)
        readTileRows(image, sink);
    else
        readStripRows(image, sink);
    if (watch.errors() > 0) fail();
}

// A G4 page in one strip, which is copied when it is coded strictly.
bool isCopyableG4(const TiffImage& image) {
    TIFF* tif = image.tif.get();
    if (image.compression != COMPRESSION_CCITTFAX4 || image.isTiled || TIFFNumberOfStrips(tif) != 1) return false;
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (rowsPerStrip < image.height) return false;
    // Rows in uncompressed mode: libtiff does not decode them, so it cannot
    // vouch for the strip.
    std::uint32_t options = 0;
    TIFFGetField(tif, TIFFTAG_GROUP4OPTIONS, &options);
    if (options & GROUP4OPT_UNCOMPRESSED) return false;
    const std::uint64_t size = TIFFGetStrileByteCount(tif, 0);
    return size > 0 && size <= image.limits.faxStripBytes();
}

// How the page's strips are fax coded, when they are and the codes are
// ones the strict reader knows (no uncompressed mode, no word alignment).
std::optional<FaxScheme> codedScheme(const TiffImage& image) {
    if (image.isTiled) return std::nullopt;
    TIFF* tif = image.tif.get();
    std::uint32_t options = 0;
    switch (image.compression) {
        case COMPRESSION_CCITTFAX4:
            TIFFGetField(tif, TIFFTAG_GROUP4OPTIONS, &options);
            if (options & GROUP4OPT_UNCOMPRESSED) return std::nullopt;
            return FaxScheme::G4;
        case COMPRESSION_CCITTFAX3:
            TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &options);
            if (options & GROUP3OPT_UNCOMPRESSED) return std::nullopt;
            return (options & GROUP3OPT_2DENCODING) ? FaxScheme::G3TwoD : FaxScheme::G3OneD;
        case COMPRESSION_CCITTRLE:
            return FaxScheme::Rle;
        default:
            return std::nullopt;
    }
}

// A strip's stored bytes in the order PDF reads them, high bit first.
bool readCodedStrip(TiffImage& image, std::uint32_t strip, std::vector<std::uint8_t>& bytes) {
    TIFF* tif = image.tif.get();
    const std::uint64_t size = TIFFGetStrileByteCount(tif, strip);
    if (size == 0 || size > image.limits.faxStripBytes()) return false;
    bytes.resize(static_cast<std::size_t>(size));
    if (TIFFReadRawStrip(tif, strip, bytes.data(), static_cast<tmsize_t>(size)) != static_cast<tmsize_t>(size))
        return false;
    std::uint16_t fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    if (fillOrder == FILLORDER_LSB2MSB) TIFFReverseBits(bytes.data(), static_cast<tmsize_t>(size));
    return true;
}

using ChangesSink = std::function<void(const std::int32_t* changes, std::size_t count)>;

// Reads every row of the page from its codes, strip by strip, handing
// each row's changes to sink. False when a strip is not coded strictly:
// libtiff's forgiving decoder is then the one to say what it holds.
bool decodeStrips(TiffImage& image, FaxScheme scheme, const ChangesSink& sink) {
    TIFF* tif = image.tif.get();
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (rowsPerStrip == 0) return false;
    const std::uint32_t strips = TIFFNumberOfStrips(tif);
    std::vector<std::uint8_t> bytes;
    std::uint32_t y = 0;
    for (std::uint32_t strip = 0; y < image.height; ++strip) {
        image.checkCancelled();
        if (strip >= strips || !readCodedStrip(image, strip, bytes)) return false;
        const std::uint32_t rows = std::min(rowsPerStrip, image.height - y);
        FaxRowReader reader(bytes.data(), bytes.size(), image.width, scheme);
        for (std::uint32_t r = 0; r < rows; ++r) {
            if (!reader.next()) return false;
            sink(reader.changes(), reader.changeCount());
        }
        y += rows;
    }
    return true;
}

// Coded rows hand over white runs first as the page's zeros; a page whose
// zero is black is turned over, as G4 codes long white runs shortest.
ChangesSink rowsTo(FaxG4Writer& writer, const TiffImage& image) {
    if (image.photometric != PHOTOMETRIC_MINISBLACK)
        return [&writer](const std::int32_t* c, std::size_t n) { writer.writeRow(c, n); };
    return [&writer, swapped = std::vector<std::int32_t>()](const std::int32_t* c, std::size_t n) mutable {
        swapped.clear();
        if (n > 0 && c[0] == 0) {
            swapped.assign(c + 1, c + n);
        } else {
            swapped.push_back(0);
            swapped.insert(swapped.end(), c, c + n);
        }
        writer.writeRow(swapped.data(), swapped.size());
    };
}

// Rows of a page whose zero is black are turned over first: G4's codes are
// shortest for long white runs and short black ones, as paper has them.
void encodeRows(TiffImage& image, ByteSink& out) {
    FaxG4Writer writer(out, image.width);
    MessageWatch watch(image);
    const unsigned whiteBit = image.photometric == PHOTOMETRIC_MINISBLACK ? 1 : 0;
    std::vector<std::int32_t> changes;
    readRows(image, [&](std::uint8_t* row) {
        fax_rowChanges(row, image.width, whiteBit, changes);
        writer.writeRow(changes.data(), changes.size());
    }, watch);
    writer.finish();
}

// True when the page's one G4 strip is coded strictly, its rows and its
// end alike: every reader then decodes it as libtiff does.
bool codedStrictly(const std::vector<std::uint8_t>& strip, const TiffImage& image) {
    FaxRowReader reader(strip.data(), strip.size(), image.width, FaxScheme::G4);
    for (std::uint32_t y = 0; y < image.height; ++y)
        if (!reader.next()) return false;
    return reader.endsCleanly();
}

// The strip's G4 bytes with the page's zeros as white, to be written as
// they are; none when the page is to be recoded. Readers differ on codes
// libtiff's decoder lets pass, so only a strictly coded strip is copied.
std::optional<std::string> copyableStrip(TiffImage& image) {
    if (!isCopyableG4(image)) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    if (!readCodedStrip(image, 0, bytes) || !codedStrictly(bytes, image)) return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
}

// Codes the page's rows as G4 with white as zero: straight from the stored
// codes when the strict reader takes them all, else from libtiff's rows.
void encodePage(TiffImage& image, bool strictlyCoded, ByteSink& out) {
    if (!strictlyCoded) return encodeRows(image, out);
    FaxG4Writer writer(out, image.width);
    if (!decodeStrips(image, *codedScheme(image), rowsTo(writer, image))) fail();
    writer.finish();
}

std::string faxDictionary(const TiffImage& image, bool zeroIsBlack) {
    std::string d = pdf_imageHead(image.width, image.height);
    pdf_format(d, lit::kFaxColorSpace, {});
    pdf_format(d, lit::kFaxBits, {});
    if (zeroIsBlack) pdf_format(d, lit::kFaxZeroIsBlack, {});
    pdf_format(d, lit::kFaxFilter, {});
    pdf_format(d, lit::kFaxDecodeParms, {image.width, image.height});
    return d;
}

}  // namespace

bool tiff_isBilevelPage(const TiffImage& image) {
    return image.bitsPerSample == 1 && image.samplesPerPixel == 1 && image.extraSamples == 0 &&
           (image.photometric == PHOTOMETRIC_MINISWHITE || image.photometric == PHOTOMETRIC_MINISBLACK) &&
           (image.sampleFormat == SAMPLEFORMAT_UINT || image.sampleFormat == SAMPLEFORMAT_VOID) &&
           image.width > 0 && image.height > 0 && isBilevelCompression(image.compression);
}

std::uint32_t tiff_writeFaxImage(PdfDocument& doc, TiffImage& image) {
    if (!tiff_isBilevelPage(image)) fail();
    const std::optional<std::string> strip = copyableStrip(image);
    // Read once before anything is written, so that a page the strict reader
    // turns down halfway can still go to libtiff.
    const std::optional<FaxScheme> scheme = strip ? std::nullopt : codedScheme(image);
    const bool strictlyCoded = scheme && decodeStrips(image, *scheme, [](const std::int32_t*, std::size_t) {});
    // A copied strip codes the page's zeros as white; recoded rows have
    // white as zero whatever the page's photometric.
    const std::string dictionary = faxDictionary(image, strip && image.photometric == PHOTOMETRIC_MINISBLACK);
    const std::uint32_t n = doc.reserve();
    if (strip)
        doc.writeStream(n, dictionary, *strip);
    else
        doc.writeStream(n, dictionary, [&](ByteSink& out) { encodePage(image, strictlyCoded, out); });
    return n;
}

}  // namespace pagevane
