#include "tiff/sample_streams.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "tiff/encoded_sink.h"
#include "tiff/page_budget.h"
#include "tiff/page_layout.h"

namespace pagevane {
namespace {


std::vector<std::uint8_t> scanlineBuffer(TIFF* tif) {
    const std::uint64_t size = static_cast<std::uint64_t>(TIFFScanlineSize64(tif));
    if (size == 0) throw std::bad_alloc();
    if (size > kMaxRowBytes) throw PageTooLarge{size, kMaxRowBytes};
    return std::vector<std::uint8_t>(static_cast<std::size_t>(size));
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
    TIFF* tif = image.tif.get();
    std::vector<std::uint8_t> row = scanlineBuffer(tif);
    if (row.size() < neededRowBytes || outBytes > kMaxRowBytes) return false;
    std::vector<std::uint8_t> samples(outBytes);
    EncodedSink sink(out);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        if (TIFFReadScanline(tif, row.data(), y, 0) < 0) return false;
        toSamples(row.data(), samples.data());
        sink.push(samples.data(), samples.size());
    }
    sink.finish();
    return true;
}

// Rows whose first rowBytes bytes are the image data as they stand: handed
// to the encoder straight from libtiff's buffer.
bool writeStoredRows(ByteSink& out, TiffImage& image, std::size_t rowBytes) {
    TIFF* tif = image.tif.get();
    std::vector<std::uint8_t> row = scanlineBuffer(tif);
    if (row.size() < rowBytes) return false;
    EncodedSink sink(out);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        if (TIFFReadScanline(tif, row.data(), y, 0) < 0) return false;
        sink.push(row.data(), rowBytes);
    }
    sink.finish();
    return true;
}

// One-bit rows as bytes of 0 (black) and 255 (white).
bool writeBilevelRows(ByteSink& out, TiffImage& image) {
    TIFF* tif = image.tif.get();
    const std::uint32_t w = image.width;
    const bool minIsWhite = image.photometric == PHOTOMETRIC_MINISWHITE;
    std::vector<std::uint8_t> row = scanlineBuffer(tif);
    if (row.size() < packedRowBytes(w, 1) || w > kMaxRowBytes) return false;
    std::vector<std::uint8_t> scratch(w);
    EncodedSink sink(out);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        if (TIFFReadScanline(tif, row.data(), y, 0) < 0) return false;
        pushBilevelRow(sink, row.data(), w, minIsWhite, scratch.data());
    }
    sink.finish();
    return true;
}

}  // namespace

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
            return writeBilevelRows(out, image);
        default:
            return false;  // laid out by tiff_writeDecodedStream instead
    }
}

bool tiff_writeTwoLevelStream(ByteSink& out, TiffImage& image) { return writeBilevelRows(out, image); }

bool tiff_writeStripStream(ByteSink& out, TiffImage& image) {
    TIFF* tif = image.tif.get();
    const std::uint64_t stripSize = static_cast<std::uint64_t>(TIFFStripSize64(tif));
    if (stripSize == 0 || stripSize > kMaxRowBytes) return false;
    std::vector<std::uint8_t> strip(static_cast<std::size_t>(stripSize));
    const std::uint64_t expected = packedRowBytes(image.width, 1) * image.height;
    const bool invert = image.photometric == PHOTOMETRIC_MINISWHITE;
    std::uint64_t total = 0;
    EncodedSink sink(out);
    const std::uint32_t strips = TIFFNumberOfStrips(tif);
    for (std::uint32_t s = 0; s < strips && total < expected; ++s) {
        image.checkCancelled();
        const tmsize_t got = TIFFReadEncodedStrip(tif, s, strip.data(), static_cast<tmsize_t>(strip.size()));
        if (got < 0) return false;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(got), expected - total));
        // In the image data a 1 bit is white, as DeviceGray reads one bit.
        if (invert)
            for (std::size_t i = 0; i < n; ++i) strip[i] = static_cast<std::uint8_t>(~strip[i]);
        sink.push(strip.data(), n);
        total += n;
    }
    if (total != expected) return false;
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
