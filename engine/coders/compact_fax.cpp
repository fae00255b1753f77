#include "coders/compact_fax.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pdf/jbig2_generic.h"
#include "pdf/pdf_image.h"
#include "pdf/pdf_literals.h"
#include "pdf/writer_failure.h"
#include "tiff/fax_codes.h"
#include "tiff/fax_strips.h"
#include "tiff/row_source.h"

namespace pagevane {
namespace {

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

// Hands the page's rows to sink top first, packed, as libtiff decodes them:
// each strip whole, as the classic profile and libtiff's own tools read it.
// Throws when libtiff cannot decode the page or reports an error while it does.
void readRows(TiffImage& image, const RowSink& sink) {
    try {
        tiff_readRows(image, tiff_libtiffFaxRows(), sink);
    } catch (const RowReadFailure&) {
        fail();
    }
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
        if (strip >= strips || !tiff_readCodedStrip(image, strip, bytes)) return false;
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
ChangesSink whiteFirst(const TiffImage& image, ChangesSink sink) {
    if (image.photometric != PHOTOMETRIC_MINISBLACK) return sink;
    return [sink = std::move(sink), swapped = std::vector<std::int32_t>()](const std::int32_t* c, std::size_t n) mutable {
        swapped.clear();
        if (n > 0 && c[0] == 0) {
            swapped.assign(c + 1, c + n);
        } else {
            swapped.push_back(0);
            swapped.insert(swapped.end(), c, c + n);
        }
        sink(swapped.data(), swapped.size());
    };
}

ChangesSink rowsTo(FaxG4Writer& writer, const TiffImage& image) {
    return whiteFirst(image, [&writer](const std::int32_t* c, std::size_t n) { writer.writeRow(c, n); });
}

// Rows of a page whose zero is black are turned over first: G4's codes are
// shortest for long white runs and short black ones, as paper has them.
void encodeRows(TiffImage& image, ByteSink& out) {
    FaxG4Writer writer(out, image.width);
    const unsigned whiteBit = image.photometric == PHOTOMETRIC_MINISBLACK ? 1 : 0;
    std::vector<std::int32_t> changes;
    readRows(image, [&](const std::uint8_t* row) {
        fax_rowChanges(row, image.width, whiteBit, changes);
        writer.writeRow(changes.data(), changes.size());
    });
    writer.finish();
}

// How a single G4 strip's codes read: every row and a clean end (copied as
// it is), every row but not the end (coded again), or not every row.
enum class StripReading { Clean, RowsOnly, Declined };

StripReading readG4Strip(const std::vector<std::uint8_t>& strip, const TiffImage& image,
                         const ChangesSink& sink = {}) {
    FaxRowReader reader(strip.data(), strip.size(), image.width, FaxScheme::G4);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        if (!reader.next()) return StripReading::Declined;
        if (sink) sink(reader.changes(), reader.changeCount());
    }
    return reader.endsCleanly() ? StripReading::Clean : StripReading::RowsOnly;
}

// Holds what is written up to a limit, and notes whether more came.
class HeldBytes final : public ByteSink {
public:
    explicit HeldBytes(std::uint64_t limit) : limit_(limit) {}
    void write(const void* data, std::size_t n) override {
        if (bytes.size() + n > limit_) overflowed = true;
        if (!overflowed) bytes.append(static_cast<const char*>(data), n);
    }
    std::string bytes;
    bool overflowed = false;

private:
    std::uint64_t limit_;
};

// The page's rows from its codes, coded as G4 with white as zero, held
// until the strict reader has taken every row: none when it declines one,
// and libtiff is then the one to say what the page holds. A page whose
// coding would not fit the memory budget is streamed from libtiff's rows.
std::optional<std::string> recodeStrictly(TiffImage& image, FaxScheme scheme) {
    HeldBytes recoded(image.limits.memory / 2);
    FaxG4Writer writer(recoded, image.width);
    if (!decodeStrips(image, scheme, rowsTo(writer, image))) return std::nullopt;
    writer.finish();
    if (recoded.overflowed) return std::nullopt;
    return std::move(recoded.bytes);
}

// What goes into the page's stream, decided by reading its codes once: the
// stored strip, the strict reader's rows coded again, or neither (libtiff's
// rows, coded as they are read).
struct FaxBody {
    std::optional<std::string> bytes;
    bool copied = false;
};

FaxBody strictBody(TiffImage& image, const FaxPlan& plan) {
    if (plan.copyCandidate) {
        std::vector<std::uint8_t> bytes;
        if (!tiff_readCodedStrip(image, 0, bytes)) return {};
        switch (readG4Strip(bytes, image)) {
            case StripReading::Clean: return {std::string(bytes.begin(), bytes.end()), true};
            case StripReading::RowsOnly: break;  // trailing bits only libtiff's decoder may read alike
            case StripReading::Declined: return {};
        }
    }
    if (!plan.strictScheme) return {};
    return {recodeStrictly(image, *plan.strictScheme), false};
}

// Both codings of a page from the same rows, each held up to a limit: G4
// (unless a copied strip stands for it) and JBIG2, black as 1.
class BothCodings {
public:
    BothCodings(std::uint32_t width, std::uint64_t limit, bool g4)
        : width_(width), g4Bytes_(limit), jbig2Bytes_(limit), jbig2_(jbig2Bytes_, width), row_((std::size_t{width} + 7) / 8) {
        if (g4) g4_.emplace(g4Bytes_, width);
    }
    // A row as changing elements, white first.
    void changes(const std::int32_t* c, std::size_t n) {
        if (g4_) g4_->writeRow(c, n);
        fax_blackRow(c, n, width_, row_.data());
        jbig2_.writeRow(row_.data());
    }
    // A row as stored, white pixels of value whiteBit.
    void packed(const std::uint8_t* row, unsigned whiteBit) {
        fax_rowChanges(row, width_, whiteBit, changes_);
        if (g4_) g4_->writeRow(changes_.data(), changes_.size());
        if (whiteBit == 0) {
            jbig2_.writeRow(row);
            return;
        }
        for (std::size_t i = 0; i < row_.size(); ++i) row_[i] = static_cast<std::uint8_t>(~row[i]);
        jbig2_.writeRow(row_.data());
    }
    void finish() {
        if (g4_) g4_->finish();
        jbig2_.finish();
    }
    std::optional<std::string> g4() { return held(g4Bytes_, g4_.has_value()); }
    std::optional<std::string> jbig2() {
        if (jbig2Bytes_.bytes.size() > kJbig2MaxCodedBytes) return std::nullopt;
        return held(jbig2Bytes_, true);
    }

private:
    static std::optional<std::string> held(HeldBytes& bytes, bool written) {
        if (!written || bytes.overflowed) return std::nullopt;
        return std::move(bytes.bytes);
    }

    std::uint32_t width_;
    HeldBytes g4Bytes_, jbig2Bytes_;
    std::optional<FaxG4Writer> g4_;
    Jbig2GenericCoder jbig2_;
    std::vector<std::uint8_t> row_;
    std::vector<std::int32_t> changes_;
};

struct Candidates {
    std::optional<std::string> g4;
    bool copied = false;  // g4 is the stored strip
    std::optional<std::string> jbig2;
};

ChangesSink rowsTo(BothCodings& both, const TiffImage& image) {
    return whiteFirst(image, [&both](const std::int32_t* c, std::size_t n) { both.changes(c, n); });
}

Candidates candidatesOf(BothCodings& both, std::optional<std::string> copied = std::nullopt) {
    both.finish();
    if (copied) return {std::move(copied), true, both.jbig2()};
    return {both.g4(), false, both.jbig2()};
}

Candidates fromLibtiffRows(TiffImage& image, std::uint64_t limit) {
    BothCodings both(image.width, limit, true);
    const unsigned whiteBit = image.photometric == PHOTOMETRIC_MINISBLACK ? 1 : 0;
    readRows(image, [&](const std::uint8_t* row) { both.packed(row, whiteBit); });
    return candidatesOf(both);
}

// The page's G4 and JBIG2 codings from one reading of its rows, as the G4
// path alone would read them: the stored strip's codes, the strict
// reader's rows, else libtiff's. Neither may come back where both would
// outgrow the memory budget: G4 is then streamed from libtiff's rows.
Candidates codeBoth(TiffImage& image, const FaxPlan& plan) {
    const std::uint64_t limit = image.limits.memory / 4;
    if (plan.copyCandidate) {
        std::vector<std::uint8_t> bytes;
        if (!tiff_readCodedStrip(image, 0, bytes)) return fromLibtiffRows(image, limit);
        BothCodings both(image.width, limit, false);
        switch (readG4Strip(bytes, image, rowsTo(both, image))) {
            case StripReading::Clean: return candidatesOf(both, std::string(bytes.begin(), bytes.end()));
            case StripReading::RowsOnly: break;
            case StripReading::Declined: return fromLibtiffRows(image, limit);
        }
    }
    if (plan.strictScheme) {
        BothCodings both(image.width, limit, true);
        if (decodeStrips(image, *plan.strictScheme, rowsTo(both, image))) {
            Candidates c = candidatesOf(both);
            if (c.g4 || c.jbig2) return c;
        }
    }
    return fromLibtiffRows(image, limit);
}

std::string jbig2Dictionary(const TiffImage& image) {
    std::string d = pdf_imageHead(image.width, image.height);
    pdf_format(d, lit::kFaxColorSpace, {});
    pdf_format(d, lit::kFaxBits, {});
    pdf_format(d, lit::kJbig2Filter, {});
    return d;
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

// The smaller of the page's G4 and JBIG2 objects, measured whole; G4 on a tie.
std::uint32_t writeSmaller(PdfDocument& doc, TiffImage& image, const FaxPlan& plan) {
    Candidates c = codeBoth(image, plan);
    const std::uint32_t n = doc.reserve();
    const std::string fax = faxDictionary(image, c.copied && image.photometric == PHOTOMETRIC_MINISBLACK);
    if (c.jbig2) {
        std::string stream = jbig2_pageHead(image.width, image.height, c.jbig2->size()) + *c.jbig2;
        const std::string jbig2 = jbig2Dictionary(image);
        if (!c.g4 || jbig2.size() + stream.size() < fax.size() + c.g4->size()) {
            c.jbig2.reset();
            doc.writeStream(n, jbig2, stream);
            return n;
        }
    }
    if (c.g4)
        doc.writeStream(n, fax, *c.g4);
    else
        doc.writeStream(n, fax, [&](ByteSink& out) { encodeRows(image, out); });
    return n;
}

}  // namespace

bool tiff_isBilevelPage(const TiffImage& image) {
    return image.bitsPerSample == 1 && image.samplesPerPixel == 1 && image.extraSamples == 0 &&
           (image.photometric == PHOTOMETRIC_MINISWHITE || image.photometric == PHOTOMETRIC_MINISBLACK) &&
           (image.sampleFormat == SAMPLEFORMAT_UINT || image.sampleFormat == SAMPLEFORMAT_VOID) &&
           image.width > 0 && image.height > 0 && isBilevelCompression(image.compression);
}

FaxPlan tiff_planFax(const TiffImage& image, bool jbig2) {
    FaxPlan plan;
    plan.jbig2 = jbig2;
    plan.copyCandidate = isCopyableG4(image);
    if (const auto scheme = tiff_faxScheme(image)) plan.strictScheme = *scheme;
    return plan;
}

std::uint32_t tiff_writeFaxImage(PdfDocument& doc, TiffImage& image, const FaxPlan& plan) {
    if (plan.jbig2) return writeSmaller(doc, image, plan);
    const FaxBody body = strictBody(image, plan);
    // A copied strip codes the page's zeros as white; recoded rows have
    // white as zero whatever the page's photometric.
    const std::string dictionary = faxDictionary(image, body.copied && image.photometric == PHOTOMETRIC_MINISBLACK);
    const std::uint32_t n = doc.reserve();
    if (body.bytes)
        doc.writeStream(n, dictionary, *body.bytes);
    else
        doc.writeStream(n, dictionary, [&](ByteSink& out) { encodeRows(image, out); });
    return n;
}

}  // namespace pagevane
