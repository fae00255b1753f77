#include "coders/compact_jpeg.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pdf/icc_stream.h"
#include "pdf/pdf_image.h"
#include "pdf/pdf_literals.h"
#include "pdf/writer_failure.h"
#include "coders/compact_jpeg_tiles.h"
#include "tiff/icc_profile.h"
#include "tiff/jpeg_stream.h"

namespace pagevane {
namespace {

// Strips are read from the file in pieces of this size, never whole.
constexpr std::size_t kReadPiece = std::size_t{64} << 10;

// Reads one strip's bytes straight from the file, piece by piece. libtiff
// seeks before each read of its own, so sharing the file with it is safe.
class StrileReader {
public:
    StrileReader(TIFF* tif, std::uint64_t offset, std::uint64_t size)
        : tif_(tif), at_(offset), left_(size), buffer_(static_cast<std::size_t>(std::min<std::uint64_t>(size, kReadPiece))) {}

    // The next piece; empty at the end of the strip or when reading failed.
    std::span<const std::uint8_t> next() {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, buffer_.size()));
        if (n == 0 || failed_) return {};
        thandle_t file = TIFFClientdata(tif_);
        if (TIFFGetSeekProc(tif_)(file, at_, SEEK_SET) != at_ ||
            TIFFGetReadProc(tif_)(file, buffer_.data(), static_cast<tmsize_t>(n)) != static_cast<tmsize_t>(n)) {
            failed_ = true;
            return {};
        }
        at_ += n;
        left_ -= n;
        return {buffer_.data(), n};
    }

private:
    TIFF* tif_;
    std::uint64_t at_;
    std::uint64_t left_;
    std::vector<std::uint8_t> buffer_;
    bool failed_ = false;
};

struct Strile {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t rows = 0;  // image rows it covers
};

// Everything the writer needs to copy a page's JPEG data as one stream.
struct CopyPlan {
    std::vector<Strile> striles;
    std::string header;             // SOI, shared tables, the first strip's markers, scan header
    std::size_t stripHeaderSize = 0;  // each strip's own header, skipped when copying its data
    bool joined = false;
    JpegColour colour;
};

bool readsAsAdobe(const jpeg::Header& h, int transform) {
    return !h.adobeTransform || *h.adobeTransform == transform;
}

}  // namespace

std::optional<JpegColour> tiff_jpegColour(const TiffImage& image, const jpeg::Header& h) {
    const std::size_t components = h.frame.components.size();
    if (components != image.samplesPerPixel) return std::nullopt;
    switch (image.photometric) {
        case PHOTOMETRIC_MINISBLACK:
            if (components == 1) return JpegColour{lit::kJpegGray, 1, std::nullopt, nullptr};
            break;
        case PHOTOMETRIC_MINISWHITE:
            if (components == 1) return JpegColour{lit::kJpegGray, 1, std::nullopt, lit::kJpegDecodeInvertedGray};
            break;
        case PHOTOMETRIC_RGB:
            if (components == 3 && readsAsAdobe(h, 0)) return JpegColour{lit::kJpegRgb, 3, 0, nullptr};
            break;
        case PHOTOMETRIC_YCBCR:
            if (components == 3 && readsAsAdobe(h, 1)) return JpegColour{lit::kJpegRgb, 3, 1, nullptr};
            break;
        case PHOTOMETRIC_SEPARATED: {
            std::uint16_t inkSet = INKSET_CMYK;
            TIFFGetFieldDefaulted(image.tif.get(), TIFFTAG_INKSET, &inkSet);
            // libtiff hands over the components as stored whatever an APP14
            // says of inversion; only a YCCK transform would change them.
            if (components == 4 && inkSet == INKSET_CMYK && readsAsAdobe(h, 0))
                return JpegColour{lit::kJpegCmyk, 4, std::nullopt, nullptr};
            break;
        }
        default:
            break;
    }
    return std::nullopt;
}

namespace {

// The page's strips (or its single tile) with the rows each covers.
std::optional<std::vector<Strile>> pageStriles(const TiffImage& image) {
    TIFF* tif = image.tif.get();
    std::vector<Strile> striles;
    if (image.isTiled) {
        if (TIFFNumberOfTiles(tif) != 1) return std::nullopt;
        striles.push_back({TIFFGetStrileOffset(tif, 0), TIFFGetStrileByteCount(tif, 0), image.height});
    } else {
        std::uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, image.height);
        const std::uint32_t count = TIFFNumberOfStrips(tif);
        if (count != (image.height + rowsPerStrip - 1) / rowsPerStrip) return std::nullopt;
        for (std::uint32_t i = 0; i < count; ++i)
            striles.push_back({TIFFGetStrileOffset(tif, i), TIFFGetStrileByteCount(tif, i),
                               std::min(rowsPerStrip, image.height - i * rowsPerStrip)});
    }
    const std::uint64_t fileSize = TIFFGetSizeProc(tif)(TIFFClientdata(tif));
    for (const Strile& s : striles)
        if (s.size == 0 || s.offset > fileSize || s.size > fileSize - s.offset) return std::nullopt;
    return striles;
}

// A strip's markers up to its coded data, read a piece at a time.
std::optional<std::vector<std::uint8_t>> readHeader(TIFF* tif, const Strile& s, jpeg::Header& parsed) {
    StrileReader reader(tif, s.offset, std::min<std::uint64_t>(s.size, kMaxJpegHeaderBytes));
    std::vector<std::uint8_t> bytes;
    for (std::span<const std::uint8_t> piece = reader.next(); !piece.empty(); piece = reader.next()) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        const jpeg::ParseStatus status = jpeg::parseHeader(bytes, parsed);
        if (status == jpeg::ParseStatus::Complete) return bytes;
        if (status == jpeg::ParseStatus::Invalid) return std::nullopt;
    }
    return std::nullopt;
}

std::uint64_t mcuRows(const jpeg::Frame& f, std::uint32_t rows) { return (rows + mcuHeight(f) - 1) / mcuHeight(f); }
std::uint64_t mcuColumns(const jpeg::Frame& f, std::uint32_t width) { return (width + mcuWidth(f) - 1) / mcuWidth(f); }

// A lone strip or tile whose frame differs from the page in size but not in
// MCUs (a padded tile, say) decodes the same with the page's size written in,
// unless a component is subsampled across the cut: the decoder's upsampling
// would then no longer reach into the padding as libtiff's does.
bool fitsPage(const jpeg::Frame& f, std::uint32_t width, std::uint32_t rows, bool exact) {
    if (f.width == width && f.height == rows) return true;
    if (exact || f.height == 0) return false;
    for (const jpeg::Component& c : f.components) {
        if (f.width != width && c.h * jpeg::kBlock != mcuWidth(f) && f.components.size() > 1) return false;
        if (f.height != rows && c.v * jpeg::kBlock != mcuHeight(f) && f.components.size() > 1) return false;
    }
    return mcuColumns(f, f.width) == mcuColumns(f, width) && mcuRows(f, f.height) == mcuRows(f, rows);
}

bool isSequential(const jpeg::Frame& f) {
    return f.marker == jpeg::kSofBaseline || f.marker == jpeg::kSofExtended;
}

// Runs through one strip's coded data (without writing it) to find that it
// ends in an EOI with the restart markers its interval calls for.
bool dataEndsAsExpected(TIFF* tif, const Strile& s, std::size_t headerSize, bool laterScans,
                        std::optional<std::uint64_t> restarts) {
    StrileReader reader(tif, s.offset + headerSize, s.size - headerSize);
    jpeg::EntropyCopier copier(nullptr, laterScans);
    for (std::span<const std::uint8_t> piece = reader.next(); !piece.empty(); piece = reader.next())
        if (copier.feed(piece) != jpeg::EntropyCopier::State::Copying) break;
    if (copier.state() != jpeg::EntropyCopier::State::Ended) return false;
    return !restarts || copier.restartsInSegment() == *restarts;
}

// Decides how the page's strips make one stream, or that they cannot.
// checkData also reads every strip's coded data through.
std::optional<CopyPlan> planCopy(const TiffImage& image, bool checkData) {
    if (image.compression != COMPRESSION_JPEG || image.planarConfig != PLANARCONFIG_CONTIG ||
        image.bitsPerSample != 8 || image.extraSamples != 0 || image.width == 0 || image.height == 0 ||
        image.width > jpeg::kMaxField || image.height > jpeg::kMaxField)
        return std::nullopt;
    TIFF* tif = image.tif.get();
    auto striles = pageStriles(image);
    if (!striles) return std::nullopt;

    std::string tables;
    std::uint32_t tablesSize = 0;
    void* tablesData = nullptr;
    if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &tablesSize, &tablesData) && tablesData && tablesSize > 0) {
        auto segments = jpeg::tableSegments({static_cast<const std::uint8_t*>(tablesData), tablesSize});
        if (!segments) return std::nullopt;
        tables = std::move(*segments);
    }

    jpeg::Header first;
    const auto firstBytes = readHeader(tif, striles->front(), first);
    if (!firstBytes) return std::nullopt;
    const jpeg::Frame& frame = first.frame;
    if (frame.precision != 8) return std::nullopt;
    const auto colour = tiff_jpegColour(image, first);
    if (!colour) return std::nullopt;

    CopyPlan plan;
    plan.colour = *colour;
    plan.stripHeaderSize = first.size;
    const auto width = static_cast<std::uint16_t>(image.width);
    const auto height = static_cast<std::uint16_t>(image.height);

    if (striles->size() == 1) {
        const bool sequential = isSequential(frame);
        if (!sequential && frame.marker != jpeg::kSofProgressive) return std::nullopt;
        const bool oneScan = sequential && first.scanComponents == frame.components.size();
        if (!fitsPage(frame, image.width, image.height, !oneScan)) return std::nullopt;
        if (checkData && !dataEndsAsExpected(tif, striles->front(), first.size, true, std::nullopt)) return std::nullopt;
        plan.header = jpeg::rewriteHeader(*firstBytes, first, tables, width, height, std::nullopt);
        plan.striles = std::move(*striles);
        return plan;
    }

    // Strips joined: one interleaved scan each, full strips a whole number of
    // MCU rows, a restart interval that falls on every strip boundary, and
    // no component subsampled down the page (its upsampling would blend
    // rows of strips libtiff decodes apart).
    if (!isSequential(frame) || first.scanComponents != frame.components.size()) return std::nullopt;
    if (jpeg::upsamplesAcross(frame, true, false)) return std::nullopt;
    const std::uint32_t rowsPerStrip = striles->front().rows;
    if (rowsPerStrip % mcuHeight(frame) != 0 || frame.width != image.width) return std::nullopt;
    const std::uint64_t mcusPerStrip = jpeg::mcuCount(frame, image.width, rowsPerStrip);
    std::uint64_t interval = mcusPerStrip;
    if (first.restartInterval && *first.restartInterval != 0) {
        interval = *first.restartInterval;
        if (mcusPerStrip % interval != 0) return std::nullopt;
    }
    if (interval > jpeg::kMaxField) return std::nullopt;

    for (std::size_t i = 0; i < striles->size(); ++i) {
        const Strile& s = (*striles)[i];
        jpeg::Header parsed;
        std::optional<std::vector<std::uint8_t>> bytes;
        if (i > 0) {
            bytes = readHeader(tif, s, parsed);
            if (!bytes || !jpeg::sameCoding(*firstBytes, first, *bytes, parsed)) return std::nullopt;
        } else {
            parsed = first;
        }
        if (mcuRows(frame, parsed.frame.height) != mcuRows(frame, s.rows)) return std::nullopt;
        if (!checkData) continue;
        const std::uint64_t mcus = jpeg::mcuCount(frame, image.width, s.rows);
        const std::uint64_t restarts = first.restartInterval && *first.restartInterval != 0
                                           ? (mcus + interval - 1) / interval - 1
                                           : 0;
        if (!dataEndsAsExpected(tif, s, first.size, false, restarts)) return std::nullopt;
    }
    plan.joined = true;
    plan.header = jpeg::rewriteHeader(*firstBytes, first, tables, width, height,
                                      static_cast<std::uint16_t>(interval));
    plan.striles = std::move(*striles);
    return plan;
}

// The page's data as one JPEG stream: the rewritten header, then each
// strip's coded data with a restart marker between strips, then EOI.
void copyData(TIFF* tif, const CopyPlan& plan, ByteSink& sink) {
    sink.write(plan.header.data(), plan.header.size());
    jpeg::EntropyCopier copier(&sink, !plan.joined);
    for (std::size_t i = 0; i < plan.striles.size(); ++i) {
        if (i > 0) copier.restart();
        const Strile& s = plan.striles[i];
        StrileReader reader(tif, s.offset + plan.stripHeaderSize, s.size - plan.stripHeaderSize);
        for (std::span<const std::uint8_t> piece = reader.next(); !piece.empty(); piece = reader.next())
            if (copier.feed(piece) != jpeg::EntropyCopier::State::Copying) break;
        if (copier.state() != jpeg::EntropyCopier::State::Ended) throw WriterFailure{PdfWriter::XObject};
    }
    const std::uint8_t eoi[2] = {0xFF, jpeg::kEoi};
    sink.write(eoi, sizeof eoi);
}

}  // namespace

std::string tiff_jpegImageDictionary(const TiffImage& image, const JpegColour& colour, std::uint32_t iccObject) {
    std::string d = pdf_imageHead(image.width, image.height);
    d += iccObject ? pdf_iccBasedEntry(iccObject) : std::string(colour.colorSpace);
    pdf_format(d, lit::kXObjectBits, {8});
    pdf_format(d, lit::kJpegFilter, {});
    if (colour.colorTransform) pdf_format(d, lit::kJpegColorTransform, {*colour.colorTransform});
    if (colour.decode) pdf_format(d, colour.decode, {});
    return d;
}

std::uint32_t tiff_writeDctImage(PdfDocument& doc, const TiffImage& image, const JpegColour& colour,
                                 const std::function<void(ByteSink&)>& body) {
    const std::string_view profile = tiff_matchingIccProfile(image, colour.components);
    const std::uint32_t n = doc.reserve();
    const std::uint32_t iccObject = profile.empty() ? 0 : doc.reserve();
    doc.writeStream(n, tiff_jpegImageDictionary(image, colour, iccObject), body);
    if (iccObject) pdf_writeIccStream(doc, iccObject, profile, colour.components);
    return n;
}

namespace {

struct CheckedStream {
    std::string bytes;
    JpegColour colour;
};

// The page's stream as it would be copied, once libjpeg has read it whole.
// It is held in memory (within the page's budget) so that what is written
// is what was read.
std::optional<CheckedStream> checkedStream(TiffImage& image) {
    auto plan = planCopy(image, true);
    if (!plan) return std::nullopt;
    std::uint64_t size = plan->header.size() + 2;
    for (const Strile& s : plan->striles) size += s.size;
    if (size > image.limits.memory) return std::nullopt;
    StringSink sink;
    sink.bytes.reserve(static_cast<std::size_t>(size));
    try {
        copyData(image.tif.get(), *plan, sink);
    } catch (const WriterFailure&) {
        return std::nullopt;
    }
    if (!tiff_jpegReadsCleanly(sink.bytes, image.limits)) return std::nullopt;
    return CheckedStream{std::move(sink.bytes), plan->colour};
}

}  // namespace

std::optional<std::uint32_t> tiff_writeCheckedJpeg(PdfDocument& doc, TiffImage& image) {
    const auto stream = checkedStream(image);
    if (!stream) return std::nullopt;
    return tiff_writeDctImage(doc, image, stream->colour,
                              [&](ByteSink& sink) { sink.write(stream->bytes.data(), stream->bytes.size()); });
}

}  // namespace pagevane
