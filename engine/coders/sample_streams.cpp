#include "coders/sample_streams.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "coders/encoded_sink.h"
#include "tiff/page_budget.h"
#include "tiff/page_layout.h"
#include "tiff/row_source.h"

namespace pagevane {
namespace {


// The page's rows as stored, every sample: libtiff's own row buffer.
bool readStoredRows(TiffImage& image, std::uint64_t neededRowBytes, const RowSink& sink) {
    const RowRequest request{RowForm::Stored, 0, {}};
    if (tiff_rowBytes(image, request) < neededRowBytes) return false;
    return tiff_readStreamRows(image, request, sink);
}

// Bytes a row of width pixels of the given depth takes, packed.
std::uint64_t packedRowBytes(std::uint32_t width, unsigned bitsPerPixel) {
    return (static_cast<std::uint64_t>(width) * bitsPerPixel + 7) / 8;
}

// Unpacks the first width samples of 1, 2 or 4 bits, most significant first,
// to one byte each.
void unpackSmallSamples(const std::uint8_t* row, std::uint32_t width, unsigned bits, std::uint8_t* dst) {
    const unsigned perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (std::uint32_t x = 0; x < width; ++x) {
        const unsigned shift = 8 - bits * (x % perByte + 1);
        dst[x] = static_cast<std::uint8_t>((row[x / perByte] >> shift) & mask);
    }
}

// Eight one-bit pixels, most significant first, as eight bytes of 0 or 255
// laid out in memory order: one table look-up a source byte.
constexpr std::array<std::uint64_t, 256> makeBilevelTable() {
    std::array<std::uint64_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        std::uint64_t word = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if (!((b >> (7 - bit)) & 1)) continue;
            const unsigned byte = std::endian::native == std::endian::little ? bit : 7 - bit;
            word |= std::uint64_t{0xFF} << (8 * byte);
        }
        table[b] = word;
    }
    return table;
}
constexpr std::array<std::uint64_t, 256> kBilevelBytes = makeBilevelTable();

// One-bit pixels to bytes of 0 (black) and 255 (white).
void unpackBilevel(const std::uint8_t* row, std::uint32_t width, bool minIsWhite, std::uint8_t* dst) {
    const std::uint8_t flip = minIsWhite ? 0xFF : 0x00;
    const std::uint32_t whole = width / 8;
    for (std::uint32_t i = 0; i < whole; ++i) {
        const std::uint64_t word = kBilevelBytes[static_cast<std::uint8_t>(row[i] ^ flip)];
        std::memcpy(dst + std::size_t{i} * 8, &word, 8);
    }
    for (std::uint32_t x = whole * 8; x < width; ++x)
        dst[x] = ((row[x >> 3] ^ flip) >> (7 - (x & 7))) & 1 ? 255 : 0;
}

// Rows gathered before the encoder sees them.
constexpr std::size_t kEncodeBatchBytes = 64 * 1024;

// Every bit of n bytes flipped; plain enough for the compiler to do it a
// vector at a time.
void invertBytes(std::uint8_t* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(~bytes[i]);
}

// Hands a bilevel row to the encoder as bytes of 0 and 255; long stretches of
// one colour go as runs, never spelled out. scratch holds width bytes.
void pushBilevelRow(EncodedSink& sink, const std::uint8_t* row, std::uint32_t width, bool minIsWhite,
                    std::uint8_t* scratch) {
    constexpr std::uint32_t kLongRunBytes = 64;  // 512 pixels
    const std::uint8_t flip = minIsWhite ? 0xFF : 0x00;
    const std::uint32_t whole = width / 8;
    std::uint32_t done = 0;  // pixels handed over so far, a multiple of 8
    for (std::uint32_t i = 0; i < whole;) {
        const std::uint8_t b = row[i] ^ flip;
        if (b != 0x00 && b != 0xFF) {
            ++i;
            continue;
        }
        std::uint32_t j = i + 1;
        while (j < whole && row[j] == row[i]) ++j;
        if (j - i >= kLongRunBytes) {
            unpackBilevel(row + done / 8, i * 8 - done, minIsWhite, scratch);
            sink.push(scratch, i * 8 - done);
            sink.pushRun(b ? 255 : 0, std::size_t{j - i} * 8);
            done = j * 8;
        }
        i = j;
    }
    unpackBilevel(row + done / 8, width - done, minIsWhite, scratch);
    sink.push(scratch, width - done);
}

// Reads every row of the page and hands it, converted by toSamples, to the
// encoder. toSamples(row, dst) turns one decoded row into outBytes bytes.
template <class Convert>
bool writeRows(ByteSink& out, TiffImage& image, std::size_t outBytes, std::uint64_t neededRowBytes,
               Convert toSamples) {
    if (outBytes > kMaxRowBytes) return false;
    std::vector<std::uint8_t> samples(outBytes);
    EncodedSink sink(out);
    const bool read = readStoredRows(image, neededRowBytes, [&](const std::uint8_t* row) {
        toSamples(row, samples.data());
        sink.push(samples.data(), samples.size());
    });
    if (!read) return false;
    sink.finish();
    return true;
}

// Rows whose first rowBytes bytes are the image data as they stand: handed
// to the encoder straight from libtiff's buffer.
bool writeStoredRows(ByteSink& out, TiffImage& image, std::size_t rowBytes) {
    EncodedSink sink(out);
    if (!readStoredRows(image, rowBytes, [&](const std::uint8_t* row) { sink.push(row, rowBytes); })) return false;
    sink.finish();
    return true;
}

// One-bit rows as bytes of 0 (black) and 255 (white).
bool writeBilevelRows(ByteSink& out, TiffImage& image, const RowRequest& request) {
    const std::uint32_t w = image.width;
    const bool minIsWhite = image.photometric == PHOTOMETRIC_MINISWHITE;
    if (w > kMaxRowBytes || tiff_rowBytes(image, request) < packedRowBytes(w, 1)) return false;
    std::vector<std::uint8_t> scratch(w);
    EncodedSink sink(out);
    const bool read = tiff_readStreamRows(image, request, [&](const std::uint8_t* row) {
        pushBilevelRow(sink, row, w, minIsWhite, scratch.data());
    });
    if (!read) return false;
    sink.finish();
    return true;
}

}  // namespace

bool tiff_readStreamRows(TiffImage& image, const RowRequest& request, const RowSink& sink) {
    try {
        tiff_readRows(image, request, sink);
        return true;
    } catch (const RowReadFailure&) {
        return false;
    }
}

bool tiff_writeSampleStream(ByteSink& out, TiffImage& image) {
    const std::uint32_t w = image.width;
    const unsigned bits = image.bitsPerSample;
    if (image.photometric == PHOTOMETRIC_RGB || image.isRgb) return writeStoredRows(out, image, std::size_t{3} * w);
    switch (bits) {
        case 8:
            return writeStoredRows(out, image, w);
        case 4:
        case 2:
            return writeRows(out, image, w, packedRowBytes(w, bits),
                             [w, bits](const std::uint8_t* row, std::uint8_t* dst) {
                                 unpackSmallSamples(row, w, bits, dst);
                             });
        case 1:
            return writeBilevelRows(out, image, RowRequest{RowForm::Stored, 0, {}});
        default:
            return false;  // laid out by tiff_writeDecodedStream instead
    }
}

// Fax-coded pages are read as libtiff's tools read them, and fail where
// libtiff reports an error, as they do in the compact profile.
bool tiff_writeTwoLevelStream(ByteSink& out, TiffImage& image) {
    return writeBilevelRows(out, image, tiff_libtiffFaxRows());
}

bool tiff_writeStripStream(ByteSink& out, TiffImage& image) {
    const auto rowBytes = static_cast<std::size_t>(packedRowBytes(image.width, 1));
    const bool invert = image.photometric == PHOTOMETRIC_MINISWHITE;
    EncodedSink sink(out);
    // Rows go to the encoder in batches: a push a row costs the encoder
    // more than the row's bytes do.
    std::vector<std::uint8_t> batch;
    batch.reserve(kEncodeBatchBytes + rowBytes);
    const bool read = tiff_readStreamRows(image, tiff_libtiffFaxRows(), [&](std::uint8_t* row) {
        // In the image data a 1 bit is white, as DeviceGray reads one bit.
        // In place, as ever: the bits past a row's last pixel are kept.
        if (invert) invertBytes(row, rowBytes);
        batch.insert(batch.end(), row, row + rowBytes);
        if (batch.size() < kEncodeBatchBytes) return;
        sink.push(batch.data(), batch.size());
        batch.clear();
    });
    if (!read) return false;
    sink.push(batch.data(), batch.size());
    sink.finish();
    return true;
}

bool tiff_writeLayoutStream(ByteSink& out, TiffImage& image, const PageLayout& layout) {
    switch (layout.stream) {
        case StreamKind::TwoLevel: return tiff_writeTwoLevelStream(out, image);
        case StreamKind::Strips: return tiff_writeStripStream(out, image);
        case StreamKind::Samples: return tiff_writeSampleStream(out, image);
        case StreamKind::Decoded: return tiff_writeDecodedStream(out, image, layout);
    }
    return false;
}

}  // namespace pagevane
