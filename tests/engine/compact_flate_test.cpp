// The Flate path of the compact profile: the predicted zlib stream undone by
// a decoder written here, and page kinds written by libtiff, converted,
// checked by qpdf and decoded by poppler and qpdf against libtiff's decode.
#include <gtest/gtest.h>

#include <libdeflate.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pagevane/convert.h"
#include "pdf/deflate_blocks.h"
#include "pdf/flate_stream.h"
#include "pdf/run_deflate.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_output.h"
#include "pdf/writer_failure.h"
#include "support.h"
#include "coders/compact_flate.h"
#include "tiff/tiff_image.h"

using namespace pagevane;
namespace ts = testing_support;
namespace fs = std::filesystem;

namespace {

// ---- A decoder of our own for the stream ----------------------------------

std::string inflateAll(const std::string& packed) {
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    std::string out;
    char buffer[4096];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    inflateEnd(&z);
    EXPECT_EQ(rc, Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the stream";
    return out;
}

// PNG un-filtering, straight from the definition of each filter type.
std::vector<std::uint8_t> unfilterRow(std::uint8_t type, const std::uint8_t* in, const std::vector<std::uint8_t>& above,
                                      std::size_t bpp) {
    std::vector<std::uint8_t> row(above.size());
    for (std::size_t i = 0; i < row.size(); ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0;
        const int b = above[i];
        const int c = i >= bpp ? above[i - bpp] : 0;
        int predicted = 0;
        switch (type) {
            case 0: predicted = 0; break;
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: {
                const int p = a + b - c;
                const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            default: ADD_FAILURE() << "filter type " << int(type); break;
        }
        row[i] = static_cast<std::uint8_t>(in[i] + predicted);
    }
    return row;
}

std::string unpredict(const std::string& data, const RowFormat& f, std::vector<int>* typesSeen = nullptr) {
    const std::size_t n = f.rowBytes();
    std::vector<std::uint8_t> above(n, 0);
    std::string out;
    EXPECT_EQ(data.size() % (n + 1), 0u);
    for (std::size_t at = 0; at + n + 1 <= data.size(); at += n + 1) {
        const auto type = static_cast<std::uint8_t>(data[at]);
        if (typesSeen && type < 5) (*typesSeen)[type]++;
        above = unfilterRow(type, reinterpret_cast<const std::uint8_t*>(data.data() + at + 1), above, f.pixelBytes());
        out.append(above.begin(), above.end());
    }
    return out;
}

// Rows that favour every filter somewhere: flat, ramps across and down,
// a diagonal texture and noise.
std::string testRows(std::size_t rowBytes, std::uint32_t rows, unsigned seed) {
    std::mt19937 random(seed);
    std::string s;
    for (std::uint32_t y = 0; y < rows; ++y)
        for (std::size_t x = 0; x < rowBytes; ++x) {
            switch (y % 5) {
                case 0: s.push_back(static_cast<char>(0x40)); break;
                case 1: s.push_back(static_cast<char>(x * 3)); break;
                case 2: s.push_back(static_cast<char>(y * 7 + x / 4)); break;
                case 3: s.push_back(static_cast<char>((x + y) * 11 % 256)); break;
                default: s.push_back(static_cast<char>(random())); break;
            }
        }
    return s;
}

TEST(FlateStream, EachPngFilterIsUndoneByTheDecoder) {
    // Rows past 16 bytes beyond the first pixel take the vector paths.
    const std::vector<std::size_t> widths = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                             24, 31, 33, 47, 64, 101};
    for (std::size_t bpp : {1u, 2u, 3u, 4u, 6u, 8u})
        for (std::size_t n : widths) {
            // The diagonal texture above a row of noise: every predictor's
            // choices come up.
            const std::string rows = testRows(n, 5, static_cast<unsigned>(n * 13 + bpp));
            const auto* above = reinterpret_cast<const std::uint8_t*>(rows.data()) + 3 * n;
            const auto* row = above + n;
            for (std::uint8_t f = 0; f < 5; ++f) {
                SCOPED_TRACE(testing::Message() << "bpp " << bpp << " bytes " << n << " filter " << int(f));
                std::vector<std::uint8_t> filtered(n);
                png_filterRow(static_cast<PngFilter>(f), row, above, n, bpp, filtered.data());
                const auto back = unfilterRow(f, filtered.data(), std::vector<std::uint8_t>(above, above + n), bpp);
                EXPECT_EQ(std::string(back.begin(), back.end()), std::string(reinterpret_cast<const char*>(row), n));
            }
        }
}

// Each row takes the filter whose bytes have the least sum of absolute
// signed values (the first of equals), or none where the row's own bytes
// have no more entropy than that filter's.
TEST(FlateStream, EachRowTakesTheFilterWithTheLeastAbsoluteSum) {
    const auto entropy = [](const std::uint8_t* bytes, std::size_t n) {
        std::vector<double> counts(256, 0);
        for (std::size_t i = 0; i < n; ++i) ++counts[bytes[i]];
        double bits = 0;
        for (const double c : counts)
            if (c > 0) bits -= c * std::log2(c / static_cast<double>(n));
        return bits;
    };
    for (unsigned colors : {1u, 3u, 4u})
        for (std::uint32_t columns : {1u, 7u, 16u, 17u, 40u, 333u}) {
            SCOPED_TRACE(testing::Message() << colors << " colours, " << columns << " columns");
            const RowFormat f{colors, 8, columns};
            const std::size_t n = f.rowBytes();
            const std::string text = testRows(n, 16, columns * 7 + colors);
            const std::vector<std::uint8_t> rows(text.begin(), text.end());
            std::vector<std::uint8_t> above(n), out;
            for (std::size_t i = 0; i < n; ++i) above[i] = static_cast<std::uint8_t>(i * 29);
            png_filterRows(f, above, rows, out);
            ASSERT_EQ(out.size(), 16 * (n + 1));
            const std::uint8_t* previous = above.data();
            for (std::size_t r = 0; r < 16; ++r) {
                const std::uint8_t* row = rows.data() + r * n;
                std::vector<std::uint8_t> candidate[5];
                std::uint64_t cost[5] = {};
                std::size_t best = 0;
                for (std::size_t k = 0; k < 5; ++k) {
                    candidate[k].resize(n);
                    png_filterRow(static_cast<PngFilter>(k), row, previous, n, f.pixelBytes(), candidate[k].data());
                    for (const std::uint8_t b : candidate[k]) cost[k] += static_cast<std::uint64_t>(std::abs(static_cast<std::int8_t>(b)));
                    if (cost[k] < cost[best]) best = k;
                }
                if (best != 0 && entropy(row, n) <= entropy(candidate[best].data(), n) + 1e-9) best = 0;
                const std::uint8_t* got = out.data() + r * (n + 1);
                EXPECT_EQ(got[0], best) << "row " << r;
                EXPECT_TRUE(std::equal(candidate[got[0]].begin(), candidate[got[0]].end(), got + 1)) << "row " << r;
                previous = row;
            }
        }
}

TEST(FlateStream, RowsRoundTripThroughInflateAtEveryDepthAndWidth) {
    std::vector<int> typesSeen(5, 0);
    for (unsigned bits : {1u, 2u, 4u, 8u, 16u})
        for (unsigned colors : {1u, 3u, 4u})
            for (std::uint32_t columns = 1; columns <= 33; columns += (columns < 9 ? 1 : 8))
                for (bool predict : {false, true}) {
                    SCOPED_TRACE(testing::Message() << bits << " bits, " << colors << " colours, " << columns
                                                    << " columns, predict " << predict);
                    const RowFormat f{colors, bits, columns};
                    const std::string rows = testRows(f.rowBytes(), 11, bits * 100 + columns);
                    StringSink sink;
                    FlateRowWriter writer(sink, f, predict, 11);
                    for (std::size_t at = 0; at < rows.size(); at += f.rowBytes())
                        writer.pushRow(reinterpret_cast<const std::uint8_t*>(rows.data() + at));
                    writer.finish();
                    const std::string inflated = inflateAll(sink.bytes);
                    EXPECT_EQ(predict ? unpredict(inflated, f, &typesSeen) : inflated, rows);
                }
    // The choice of filter is exercised, not stuck on one.
    for (int type = 0; type < 5; ++type) EXPECT_GT(typesSeen[type], 0) << "filter " << type << " never chosen";
}

// Streams of several bands: each band is compressed on its own, so the
// joins, the row above each band, the window before it and the combined
// checksum all have to be right for the whole to inflate.
TEST(FlateStream, StreamsOfSeveralBandsInflateWhole) {
    struct Case {
        const char* name;
        std::size_t rowBytes;
        std::size_t rows;
        bool repetitive;  // drawing-like rows, where the full search is tried
    };
    const std::size_t band = kFlateBandBytes;
    const Case cases[] = {
        {"rows ending exactly on band ends", 4096, 3 * band / 4096, false},
        {"rows straddling band ends", 3001, 3 * band / 3001 + 7, false},
        {"one row larger than a band", band + 17, 3, false},
        {"repetitive rows", 2500, 2 * band / 2500 + 5, true},
        {"an image past the searched size", 2480, kFlateSearchedImage / 2480 + 300, false},
    };
    for (const Case& c : cases)
        for (bool predict : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << ", predict " << predict);
            const RowFormat f{1, 8, static_cast<std::uint32_t>(c.rowBytes)};
            std::string rows = testRows(c.rowBytes, static_cast<std::uint32_t>(c.rows), 5);
            if (c.repetitive)
                for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<char>("page text "[i % 10] + i / 7919 % 3);
            const auto write = [&](StringSink& sink) {
                FlateRowWriter writer(sink, f, predict, static_cast<std::uint32_t>(c.rows));
                for (std::size_t at = 0; at < rows.size(); at += c.rowBytes)
                    writer.pushRow(reinterpret_cast<const std::uint8_t*>(rows.data() + at));
                writer.finish();
            };
            // One stream alone, then two at once, their bands mixed on the pool's threads.
            StringSink first, second, third;
            write(first);
            std::thread other([&] { write(third); });
            write(second);
            other.join();
            const std::string inflated = inflateAll(first.bytes);
            EXPECT_TRUE((predict ? unpredict(inflated, f) : inflated) == rows) << "rows differ after inflating";
            EXPECT_TRUE(first.bytes == second.bytes && first.bytes == third.bytes)
                << "the bytes depend on more than the rows";
            if (c.repetitive) {
                EXPECT_LT(first.bytes.size(), rows.size() / 50);
            }
        }
}

// ---- Bands from libdeflate, joined -----------------------------------------

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A zlib stream around raw deflate that inflates to content.
std::string zlibAround(const Bytes& raw, const std::string& content) {
    const uLong adler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(content.data()),
                                static_cast<uInt>(content.size()));
    std::string s = "\x78\x9C";
    s.append(raw.begin(), raw.end());
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>(adler >> shift));
    return s;
}

// zlib's word on where the last block starts and ends: inflate with
// Z_BLOCK stops after each block, data_type telling the bits of the last
// byte read not used yet, +64 in the last block, +128 at a boundary.
std::optional<std::pair<std::uint64_t, std::uint64_t>> zlibLastBlock(const Bytes& raw) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
    z.next_in = const_cast<Bytef*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    std::vector<std::uint8_t> window(1 << 16);
    std::uint64_t start = 0, end = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = window.data();
        z.avail_out = static_cast<uInt>(window.size());
        rc = inflate(&z, Z_BLOCK);
        const std::uint64_t at = std::uint64_t{z.total_in} * 8 - static_cast<unsigned>(z.data_type & 63);
        if (rc == Z_OK && (z.data_type & 128)) (z.data_type & 64 ? end : start) = at;
    }
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!whole) return std::nullopt;
    return std::pair{start, end};
}

// Deflate blocks written bit by bit, so that where each starts and ends is known.
struct BlockWriter {
    Bytes bytes;
    std::uint64_t bits = 0;

    void put(std::uint32_t value, int n) {  // least significant bit first, as deflate packs fields
        for (int i = 0; i < n; ++i, ++bits) {
            if (bits % 8 == 0) bytes.push_back(0);
            bytes.back() |= static_cast<std::uint8_t>(((value >> i) & 1u) << (bits % 8));
        }
    }
    void putCode(std::uint32_t code, int n) {  // Huffman codes go most significant bit first
        for (int i = n - 1; i >= 0; --i) put(code >> i, 1);
    }
    // Under the fixed codes: literals in 8 bits below 144, 9 from there; a
    // match of 3 to 10 bytes (a 7-bit code) from 1 to 4 back (5 bits); the
    // end of block in 7.
    void fixedBlock(const std::string& literals, unsigned matchLength, unsigned matchDistance, bool last) {
        put(last, 1);
        put(1, 2);
        for (char c : literals) {
            const auto v = static_cast<std::uint8_t>(c);
            v < 144 ? putCode(0x30u + v, 8) : putCode(0x190u + v - 144, 9);
        }
        if (matchLength != 0) {
            putCode(matchLength - 3 + 1, 7);
            putCode(matchDistance - 1, 5);
        }
        putCode(0, 7);
    }
    void storedBlock(const std::string& data, bool last) {
        put(last, 1);
        put(0, 2);
        bits = bytes.size() * 8;
        put(static_cast<std::uint32_t>(data.size()), 16);
        put(static_cast<std::uint32_t>(~data.size()) & 0xFFFF, 16);
        for (char c : data) put(static_cast<std::uint8_t>(c), 8);
    }
};

TEST(FlateBands, TheLastBlockIsFoundWhereverItStartsAndEnds) {
    struct Block {
        bool stored;
        std::string data;
        unsigned matchLength = 0, matchDistance = 0;  // a match after the literals
    };
    struct Case {
        const char* name;
        std::vector<Block> blocks;  // the last is written as the last block
        std::uint64_t start, end;   // in bits, as counted by hand
    };
    const Case cases[] = {
        {"one block", {{false, "abc"}}, 0, 3 + 24 + 7},
        {"three blocks, ending inside a byte", {{false, "ab"}, {false, "c"}, {false, "defgh"}}, 26 + 18, 44 + 10 + 40},
        {"ending on a byte boundary", {{false, ""}, {false, ""}, {false, ""}, {false, "x"}}, 30, 48},
        {"a stored last block", {{false, "a"}, {true, "wxyz"}}, 18, 88},
        {"a stored block before the last", {{true, "abc"}, {false, "de"}}, 64, 90},
        {"an empty last block", {{false, "abcdef"}, {false, ""}}, 58, 68},
        {"ending where the empty block's header just fits", {{false, "\xF0\xF1\xF2"}}, 0, 37},
        {"ending a bit before a byte boundary", {{true, "q"}, {false, "\xF0\xF1\xF2\xF3\xF4"}}, 48, 103},
        {"matches, one reaching into the block before", {{false, "abc", 6, 3}, {false, "", 4, 2}}, 46, 68},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockWriter w;
        std::string content;
        for (std::size_t i = 0; i < c.blocks.size(); ++i) {
            const Block& b = c.blocks[i];
            const bool last = i + 1 == c.blocks.size();
            b.stored ? w.storedBlock(b.data, last) : w.fixedBlock(b.data, b.matchLength, b.matchDistance, last);
            content += b.data;
            for (unsigned k = 0; k < b.matchLength; ++k) content += content[content.size() - b.matchDistance];
        }
        ASSERT_EQ(w.bits, c.end) << "the case's count is off";
        ASSERT_EQ(inflateAll(zlibAround(w.bytes, content)), content) << "the case's stream is off";
        // Padding of ones, which inflaters skip, and which must not stay inside the stored block's header.
        if (w.bits % 8) w.bytes.back() |= static_cast<std::uint8_t>(0xFF << (w.bits % 8));
        const auto found = deflate_findLastBlock(w.bytes.data(), w.bytes.size());
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->start, c.start);
        EXPECT_EQ(found->end, c.end);
        EXPECT_EQ(found->bytes, content.size());
        EXPECT_EQ(zlibLastBlock(w.bytes), std::pair(c.start, c.end)) << "zlib disagrees";

        // Continued, the stream takes itself again behind it.
        Bytes joined = w.bytes, scratch;
        ASSERT_TRUE(flate_joinBand(joined, bytesOf(content), false, scratch));
        EXPECT_EQ(joined.size(), (c.end + 3 + 7) / 8 + 4);
        joined.insert(joined.end(), w.bytes.begin(), w.bytes.end());
        EXPECT_EQ(inflateAll(zlibAround(joined, content + content)), content + content);
        Bytes asLast = w.bytes;
        ASSERT_TRUE(flate_joinBand(asLast, bytesOf(content), true, scratch));
        EXPECT_EQ(asLast, w.bytes) << "the last band is left as it is";

        // A stream cut short or running on is refused, and so is one that
        // inflates to other bytes, however few.
        EXPECT_FALSE(deflate_findLastBlock(w.bytes.data(), w.bytes.size() - 1).has_value());
        Bytes runOn = w.bytes;
        runOn.push_back(0);
        EXPECT_FALSE(deflate_findLastBlock(runOn.data(), runOn.size()).has_value());
        Bytes other = bytesOf(content + "!");
        EXPECT_FALSE(flate_joinBand(joined = w.bytes, other, false, scratch));
        if (!content.empty()) {
            other = bytesOf(content);
            other.back() ^= 1;
            EXPECT_FALSE(flate_joinBand(joined = w.bytes, other, false, scratch));
            other.pop_back();
            EXPECT_FALSE(flate_joinBand(joined = w.bytes, other, false, scratch));
        }
    }
    // A match reaching before the stream's first byte has nothing to copy.
    BlockWriter w;
    w.fixedBlock("ab", 3, 3, true);
    EXPECT_FALSE(deflate_findLastBlock(w.bytes.data(), w.bytes.size()).has_value());
}

// Contents for raw deflate streams of many kinds of blocks: noise (stored
// blocks), a megabyte of a drawing's indices, text, runs, a byte, nothing,
// and noise repeated 30000 bytes back.
std::vector<std::string> deflateContents() {
    std::mt19937 random(11);
    std::string noise(200000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    std::string palette;
    for (std::size_t i = 0; i < (std::size_t{1} << 20); ++i)
        palette.push_back(static_cast<char>(i / 2480 % 7 == 0 ? random() % 156 : (i % 2480) / 300 * 11 + i / 99000));
    const std::string far = noise.substr(0, 30000);  // repeats from the window's far end
    return {palette,         "", "x", noise, testRows(3001, 90, 3), std::string(70000, 'a'),
            palette.substr(0, 300000), far + far + far};
}

Bytes libdeflateRaw(int level, const std::string& content) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    Bytes raw(libdeflate_deflate_compress_bound(compressor, content.size()));
    raw.resize(libdeflate_deflate_compress(compressor, content.data(), content.size(), raw.data(), raw.size()));
    libdeflate_free_compressor(compressor);
    return raw;
}

// zlib's streams hold blocks libdeflate never writes: empty fixed blocks
// (Z_PARTIAL_FLUSH), codes for runs only, stored blocks from level 0.
Bytes zlibRaw(int level, int strategy, int flush, const std::string& content) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, strategy), Z_OK);
    Bytes raw(deflateBound(&z, static_cast<uLong>(content.size())) + 64 * (content.size() / 4096 + 2));
    z.next_out = raw.data();
    z.avail_out = static_cast<uInt>(raw.size());
    for (std::size_t at = 0; at <= content.size(); at += 4096) {
        const std::size_t n = std::min<std::size_t>(4096, content.size() - at);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data() + at));
        z.avail_in = static_cast<uInt>(n);
        const bool end = at + n == content.size();
        EXPECT_EQ(deflate(&z, end ? Z_FINISH : flush), end ? Z_STREAM_END : Z_OK);
        if (end) break;
    }
    raw.resize(z.total_out);
    deflateEnd(&z);
    return raw;
}

TEST(FlateBands, TheWalkFindsTheLastBlockWhereZlibDoes) {
    struct Maker {
        std::string name;
        std::function<Bytes(const std::string&)> make;
    };
    std::vector<Maker> makers;
    for (int level : {1, 4, 6, 7, 9, 12})
        makers.push_back(
            {"libdeflate " + std::to_string(level), [level](const std::string& s) { return libdeflateRaw(level, s); }});
    makers.push_back({"zlib 6, partial flushes",
                      [](const std::string& s) { return zlibRaw(6, Z_DEFAULT_STRATEGY, Z_PARTIAL_FLUSH, s); }});
    makers.push_back({"zlib runs, block flushes", [](const std::string& s) { return zlibRaw(6, Z_RLE, Z_BLOCK, s); }});
    makers.push_back({"zlib fixed codes", [](const std::string& s) { return zlibRaw(9, Z_FIXED, Z_NO_FLUSH, s); }});
    makers.push_back(
        {"zlib Huffman only", [](const std::string& s) { return zlibRaw(6, Z_HUFFMAN_ONLY, Z_NO_FLUSH, s); }});
    makers.push_back({"zlib stored, full flushes",
                      [](const std::string& s) { return zlibRaw(0, Z_DEFAULT_STRATEGY, Z_FULL_FLUSH, s); }});
    const std::vector<std::string> contents = deflateContents();
    for (const Maker& m : makers)
        for (std::size_t i = 0; i < contents.size(); ++i) {
            SCOPED_TRACE(testing::Message() << m.name << ", content " << i);
            const Bytes raw = m.make(contents[i]);
            const auto walked = deflate_findLastBlock(raw.data(), raw.size());
            ASSERT_TRUE(walked.has_value());
            EXPECT_EQ(std::pair(walked->start, walked->end), zlibLastBlock(raw));
            EXPECT_EQ(walked->bytes, contents[i].size());
        }
}

// Code sets with unused codes: inflate refuses them (except a lone one-bit
// code), so the walk must too, or a band it passes would not inflate.
TEST(FlateBands, IncompleteCodeSetsAreRefusedAsInflateRefusesThem) {
    Bytes incomplete = {0x15, 0xdd, 0xdd, 0xdd, 0xdd, 0xdd, 0xdd};  // a fuzzer's find
    incomplete.resize(131, 0);
    incomplete.insert(incomplete.end(), {0xdd, 0x00});
    const Bytes cases[] = {incomplete, Bytes{0x15, 0xdd, 0xdd, 0x00}, Bytes{0x05, 0x00, 0x00, 0x00}};
    for (const Bytes& raw : cases) {
        z_stream z{};
        ASSERT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
        Bytes out(1 << 16);
        z.next_in = const_cast<Bytef*>(raw.data());
        z.avail_in = static_cast<uInt>(raw.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const bool inflates = inflate(&z, Z_FINISH) == Z_STREAM_END && z.avail_in == 0;
        inflateEnd(&z);
        EXPECT_EQ(deflate_findLastBlock(raw.data(), raw.size()).has_value(), inflates) << raw.size() << " bytes";
    }
}

// Damaged streams: the walk must stay within the bytes and, where it
// lets a band through, the band must inflate to its rows.
TEST(FlateBands, DamagedStreamsAreRefusedOrInflateToTheirRows) {
    const std::string content = deflateContents()[6];
    const Bytes rows = bytesOf(content);
    std::mt19937 random(5);
    for (int level : {1, 7}) {
        const Bytes raw = libdeflateRaw(level, content);
        Bytes scratch;
        int refused = 0;
        for (int trial = 0; trial < 300; ++trial) {
            Bytes damaged = raw;
            // The first trials hit the block headers and code tables.
            const std::size_t at =
                trial < 40 ? random() % std::min<std::size_t>(raw.size(), 200) : random() % raw.size();
            damaged[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            (void)deflate_findLastBlock(damaged.data(), damaged.size());
            (void)deflate_findLastBlock(damaged.data(), at);
            Bytes joined = damaged;
            if (!flate_joinBand(joined, rows, true, scratch)) {
                ++refused;
                continue;
            }
            EXPECT_TRUE(inflateAll(zlibAround(damaged, content)) == content) << "let through at byte " << at;
        }
        EXPECT_GT(refused, 250) << "level " << level;
    }
}

// Whole bands joined: each libdeflate stream but the last made to continue.
TEST(FlateBands, LibdeflateBandsJoinIntoOneZlibStream) {
    std::vector<std::string> bands = deflateContents();
    for (int level : {1, 7, 12}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        Bytes joined, scratch;
        std::string content;
        for (std::size_t i = 0; i < bands.size(); ++i) {
            Bytes raw = libdeflateRaw(level, bands[i]);
            const auto walked = deflate_findLastBlock(raw.data(), raw.size());
            ASSERT_TRUE(walked.has_value());
            if (i == 0) {
                EXPECT_GT(walked->start, 0u) << "a megabyte of indices in one block";
            }
            if (i == 3) {
                EXPECT_EQ(walked->end % 8, 0u) << "noise ends with a stored block";
            }
            const bool last = i + 1 == bands.size();
            ASSERT_TRUE(flate_joinBand(raw, bytesOf(bands[i]), last, scratch)) << "band " << i;
            if (!last) {
                EXPECT_EQ(std::string(raw.end() - 4, raw.end()), std::string("\0\0\xFF\xFF", 4));
            }
            joined.insert(joined.end(), raw.begin(), raw.end());
            content += bands[i];
        }
        EXPECT_TRUE(inflateAll(zlibAround(joined, content)) == content) << "the joined bands inflate to other bytes";
    }
}

// A band's bytes must not depend on the thread that compresses it nor on
// what that thread compressed before (the deflaters each thread keeps).
TEST(FlateBands, ABandCodesTheSameOnAFreshThreadAsAfterOthers) {
    const RowFormat grey{1, 8, 2480};
    std::string indices = testRows(2480, 430, 9);
    for (std::size_t i = 0; i < indices.size(); ++i)
        if (i / 2480 % 5 != 4) indices[i] = static_cast<char>(i % 2480 / 200 + i / 100000);
    const auto band = [&](bool predict, std::uint64_t imageBytes, bool last) {
        FlateBand b;
        b.format = grey;
        b.predict = predict;
        b.rows = bytesOf(indices);
        (predict ? b.above : b.dictionary) = Bytes(predict ? 2480 : kDeflateWindow, 7);
        b.last = last;
        b.imageBytes = imageBytes;
        return b;
    };
    const std::uint64_t large = kFlateSearchedImage + 1, searched = kFlateSearchedImage, small = kFlateSmallImage;
    const std::vector<FlateBand> kinds = {band(false, large, false),   band(false, large, true),
                                          band(false, searched, false), band(false, small, true),
                                          band(true, large, false),    band(true, searched, true)};
    std::vector<Bytes> alone;
    for (const FlateBand& b : kinds)
        std::thread([&] { alone.push_back(flate_compressBand(b).bytes); }).join();
    for (bool reversed : {false, true})
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            const std::size_t i = reversed ? kinds.size() - 1 - k : k;
            SCOPED_TRACE(testing::Message() << "kind " << i << (reversed ? ", reversed" : ""));
            EXPECT_TRUE(flate_compressBand(kinds[i]).bytes == alone[i]);
        }
    // The large palette bands are libdeflate's, made to continue or not.
    EXPECT_EQ(std::string(alone[0].end() - 4, alone[0].end()), std::string("\0\0\xFF\xFF", 4));
    EXPECT_NE(std::string(alone[1].end() - 4, alone[1].end()), std::string("\0\0\xFF\xFF", 4));
}

TEST(FlateStream, LargeWritesAndAnEmptyStreamAreWholeStreams) {
    std::string big(3 << 20, '\0');
    std::mt19937 random(7);
    for (std::size_t i = 0; i < big.size(); i += 3) big[i] = static_cast<char>(random());
    StringSink sink;
    FlateEncoder encoder(sink);
    encoder.write(big.data(), big.size());
    encoder.finish();
    encoder.finish();  // a second finish adds nothing
    EXPECT_EQ(inflateAll(sink.bytes), big);

    StringSink empty;
    FlateEncoder nothing(empty);
    nothing.finish();
    EXPECT_EQ(inflateAll(empty.bytes), "");
}

// ---- Pages ----------------------------------------------------------------

// A one-page PDF around the page's image, as the driver will place it.
std::string pdfOfFirstPage(const fs::path& tiff, std::uint32_t& imageObject) {
    TiffImage image;
    if (!image.open(tiff.c_str())) throw std::runtime_error("cannot open fixture");
    std::string bytes;
    PdfOutput out(&bytes);
    out.write("%PDF-1.5\r%\xE2\xE3\xCF\xD3\r");
    PdfDocument doc(out);
    const std::uint32_t catalog = doc.reserve(), pages = doc.reserve(), page = doc.reserve(), contents = doc.reserve(),
                        info = doc.reserve();
    imageObject = tiff_writeFlateImage(doc, image, tiff_planFlate(image));
    doc.begin(catalog);
    out.print("<< /Type /Catalog /Pages %lu 0 R >>\r", {pages});
    doc.end();
    doc.begin(pages);
    out.print("<< /Type /Pages /Kids [%lu 0 R] /Count 1 >>\r", {page});
    doc.end();
    doc.begin(page);
    out.print("<< /Type /Page /Parent %lu 0 R /MediaBox [0 0 %lu %lu] /Resources << /XObject << /Im0 %lu 0 R >> >> "
              "/Contents %lu 0 R >>\r",
              {pages, image.width, image.height, imageObject, contents});
    doc.end();
    std::string draw;
    pdf_format(draw, "q %lu 0 0 %lu 0 0 cm /Im0 Do Q", {image.width, image.height});
    doc.writeStream(contents, {}, draw);
    doc.begin(info);
    out.write("<< >>\r");
    doc.end();
    doc.writeXrefAndTrailer(catalog, info);
    return bytes;
}

using ts::dictionaryOf;
using ts::filteredStream;
using ts::referenceAfter;

// libtiff's samples of a strip page, wide ones turned big-endian and each
// pixel cut to its first `keep` samples (of `samples`).
std::string storedSamples(const fs::path& tiff, unsigned bits, unsigned samples, unsigned keep, unsigned from = 0) {
    const std::string host = ts::libtiffScanlines(tiff);
    const std::size_t bytes = bits / 8;
    std::string out;
    for (std::size_t at = 0; at + samples * bytes <= host.size(); at += samples * bytes)
        for (unsigned s = from; s < from + keep; ++s) {
            const char* p = host.data() + at + s * bytes;
            if (bytes == 2) {
                std::uint16_t v;
                std::memcpy(&v, p, 2);
                out.push_back(static_cast<char>(v >> 8));
                out.push_back(static_cast<char>(v & 0xFF));
            } else {
                out.push_back(*p);
            }
        }
    return out;
}

enum class Oracle {
    Poppler,        // pdfimages equals libtiff's RGBA decode
    Samples,        // qpdf's decoded stream equals libtiff's samples (16-bit, CMYK, ICC)
    Lab,            // as Samples, a* and b* offset by half their range
    Signed,         // as Samples, every sample offset by half its range
    EightBits,      // qpdf's decoded stream holds libtiff's samples scaled to 0..255 (indices as they are)
    LookedUp,       // qpdf's decoded stream holds the colour map's entries, high bytes
    UnassociatedAlpha,
    AssociatedAlpha,
    ContiguousTwin,  // the same pixels stored interleaved give the same stream
    // CMYK and alpha: the colour stream holds the stored inks, the mask the
    // alpha. libtiff's RGBA reader is no oracle: it leaves a CMYK page's
    // alpha out (premultiplied inks then show as over white paper, straight
    // ones as if opaque), where a PDF reader composites the mask.
    CmykAlpha,
};

struct PageCase {
    const char* name;
    ts::PageSpec page;
    Oracle oracle;
    std::vector<std::string> entries;  // each must be in the image's dictionary
    bool copied = false;               // the strip's Deflate data is the stream's
};

ts::PageSpec with(ts::PageSpec p, void (*change)(ts::PageSpec&)) {
    change(p);
    return p;
}

// Samples no coder can shrink.
void fillWithNoise(ts::PageSpec& p) {
    std::mt19937 random(3);
    for (auto& b : p.data) b = static_cast<std::uint8_t>(random());
}

// A tiled page whose last sample is associated alpha: each pixel's alpha
// raised to its largest colour sample, as premultiplied samples must be.
ts::PageSpec tiledPremultiplied(ts::PageSpec p) {
    p.tileSize = 16;
    p.extraSamples = {EXTRASAMPLE_ASSOCALPHA};
    for (std::size_t i = 0; i + p.samples <= p.data.size(); i += p.samples)
        for (std::size_t c = 0; c + 1 < p.samples; ++c)
            p.data[i + p.samples - 1] = std::max(p.data[i + p.samples - 1], p.data[i + c]);
    return p;
}

std::vector<PageCase> pageCases() {
    using ts::patternPage;
    ts::PageSpec associated = patternPage(23, 16, 8, 4, PHOTOMETRIC_RGB, COMPRESSION_LZW);
    associated.extraSamples = {EXTRASAMPLE_ASSOCALPHA};
    for (std::size_t i = 0; i + 3 < associated.data.size(); i += 4)
        associated.data[i + 3] = std::max({associated.data[i], associated.data[i + 1], associated.data[i + 2]});
    return {
        {"16-bit grey", patternPage(31, 16, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW), Oracle::Samples,
         {"/BitsPerComponent 16", "/DeviceGray", "/Predictor 15 /Colors 1 /BitsPerComponent 16 /Columns 31"}},
        {"16-bit RGB", patternPage(29, 16, 16, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE), Oracle::Samples,
         {"/BitsPerComponent 16", "/DeviceRGB"}},
        {"RGBA unassociated", with(patternPage(23, 16, 8, 4, PHOTOMETRIC_RGB, COMPRESSION_LZW),
                                   [](ts::PageSpec& p) { p.extraSamples = {EXTRASAMPLE_UNASSALPHA}; }),
         Oracle::UnassociatedAlpha, {"/SMask"}},
        {"RGBA associated", associated, Oracle::AssociatedAlpha, {"/SMask"}},
        {"4-bit palette", patternPage(21, 9, 4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE), Oracle::Poppler,
         {"/Indexed /DeviceRGB 15", "/BitsPerComponent 4"}},
        {"8-bit palette", patternPage(40, 20, 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS), Oracle::Poppler,
         {"/Indexed /DeviceRGB 255", "/BitsPerComponent 8"}},
        // Past the size that gets the trials: bands from libdeflate, joined.
        {"8-bit palette of 4 MiB and more", patternPage(2400, 1800, 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS),
         Oracle::Samples, {"/Indexed /DeviceRGB 255", "/BitsPerComponent 8"}},
        {"8-bit palette, 8-bit map", with(patternPage(40, 20, 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE),
                                          [](ts::PageSpec& p) { for (auto& v : p.colormap) v >>= 8; }),
         Oracle::Poppler, {"/Indexed"}},
        {"8-bit Lab", patternPage(19, 12, 8, 3, PHOTOMETRIC_CIELAB, COMPRESSION_NONE), Oracle::Lab,
         {"/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-128 127 -128 127] >>"}},
        // libtiff's RGBA reader is no oracle for L*a*b*: it takes the XYZ of
        // the samples' white point (D50) as sRGB's (D65) and applies a plain
        // 2.4 power for gamma, so L* 100 reads (255, 252, 222), where the
        // PDF's /Lab renders (254, 255, 254) with Ghostscript.
        {"8-bit Lab, LZW in strips", with(patternPage(19, 12, 8, 3, PHOTOMETRIC_CIELAB, COMPRESSION_LZW),
                                          [](ts::PageSpec& p) { p.rowsPerStrip = 5; }),
         Oracle::Lab, {"/WhitePoint [0.9642 1 0.8249]"}},
        {"8-bit Lab relative to D65", with(patternPage(19, 12, 8, 3, PHOTOMETRIC_CIELAB, COMPRESSION_LZW),
                                           [](ts::PageSpec& p) { p.whitePoint = {0.3127f, 0.3290f}; }),
         Oracle::Lab, {"/WhitePoint [0.9505 1 1.0891]"}},
        {"16-bit Lab", patternPage(19, 12, 16, 3, PHOTOMETRIC_CIELAB, COMPRESSION_LZW), Oracle::Lab,
         {"/Range [-128 127.99609375 -128 127.99609375]", "/BitsPerComponent 16"}},
        {"CMYK", patternPage(17, 10, 8, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_LZW), Oracle::Samples,
         {"/ColorSpace /DeviceCMYK"}},
        {"ICC-tagged RGB", with(patternPage(17, 10, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE),
                                [](ts::PageSpec& p) { p.iccProfile = ts::tinyIccProfile("RGB "); }),
         Oracle::Samples, {"/ICCBased"}},
        // A grey profile does not describe RGB samples: left out.
        {"RGB with a grey profile", with(patternPage(17, 10, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE),
                                         [](ts::PageSpec& p) { p.iccProfile = ts::tinyIccProfile("GRAY"); }),
         Oracle::Poppler, {"/ColorSpace /DeviceRGB"}},
        // Noise: no coding of ours beats the stored strip, which is copied.
        {"Deflate single strip, predictor 2, copied",
         with(patternPage(37, 21, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE),
              [](ts::PageSpec& p) {
                  p.predictor = PREDICTOR_HORIZONTAL;
                  fillWithNoise(p);
              }),
         Oracle::Poppler, {"/Predictor 2 /Colors 3 /BitsPerComponent 8 /Columns 37"}, true},
        {"Deflate single strip, 4-bit grey, copied",
         with(patternPage(37, 21, 4, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_DEFLATE), fillWithNoise), Oracle::Poppler,
         {"/FlateDecode\r/Length"}, true},
        // A small strip that our own coding makes smaller is written recoded.
        {"Deflate single strip our coding beats, recoded",
         with(patternPage(37, 21, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE),
              [](ts::PageSpec& p) { p.predictor = PREDICTOR_HORIZONTAL; }),
         Oracle::Poppler, {"/Predictor 15 /Colors 3 /BitsPerComponent 8 /Columns 37"}},
        {"Deflate in strips, re-encoded",
         with(patternPage(37, 21, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE),
              [](ts::PageSpec& p) { p.rowsPerStrip = 4; p.predictor = PREDICTOR_HORIZONTAL; }),
         Oracle::Poppler, {"/Predictor 15"}},
        {"planar RGB", patternPage(27, 16, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, PLANARCONFIG_SEPARATE),
         Oracle::Poppler, {"/DeviceRGB"}},
        {"tiled RGB", with(patternPage(40, 37, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE),
                           [](ts::PageSpec& p) { p.tileSize = 16; }),
         Oracle::Poppler, {"/DeviceRGB"}},
        {"tiled planar grey with alpha",
         with(patternPage(33, 20, 8, 2, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, PLANARCONFIG_SEPARATE),
              [](ts::PageSpec& p) { p.tileSize = 16; p.extraSamples = {EXTRASAMPLE_UNASSALPHA}; }),
         Oracle::UnassociatedAlpha, {"/SMask", "/DeviceGray"}},
        {"tiled grey with associated alpha, partial tiles",
         tiledPremultiplied(patternPage(37, 21, 8, 2, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW)), Oracle::AssociatedAlpha,
         {"/SMask", "/DeviceGray"}},
        {"tiled CMYK with associated alpha, partial tiles",
         tiledPremultiplied(patternPage(37, 21, 8, 5, PHOTOMETRIC_SEPARATED, COMPRESSION_LZW)), Oracle::CmykAlpha,
         {"/SMask", "/DeviceCMYK"}},
        {"tiled CMYK with unassociated alpha",
         with(patternPage(37, 21, 8, 5, PHOTOMETRIC_SEPARATED, COMPRESSION_LZW),
              [](ts::PageSpec& p) { p.tileSize = 16; p.extraSamples = {EXTRASAMPLE_UNASSALPHA}; }),
         Oracle::CmykAlpha, {"/SMask", "/DeviceCMYK"}},
        {"2-bit grey", patternPage(23, 9, 2, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS), Oracle::Poppler,
         {"/BitsPerComponent 2"}},
        {"2-bit planar RGB", patternPage(23, 9, 2, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, PLANARCONFIG_SEPARATE),
         Oracle::ContiguousTwin, {"/BitsPerComponent 2"}},
        {"16-bit tiled planar RGB",
         with(patternPage(20, 19, 16, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, PLANARCONFIG_SEPARATE),
              [](ts::PageSpec& p) { p.tileSize = 16; }),
         Oracle::ContiguousTwin, {"/BitsPerComponent 16"}},
        {"8-bit min-is-white", patternPage(25, 12, 8, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW), Oracle::Poppler,
         {"/Decode [1 0]"}},
        {"signed 8-bit grey", with(patternPage(25, 12, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE),
                                   [](ts::PageSpec& p) { p.sampleFormat = SAMPLEFORMAT_INT; }),
         Oracle::Signed, {"/BitsPerComponent 8"}},
        {"signed 16-bit RGB", with(patternPage(25, 12, 16, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE),
                                   [](ts::PageSpec& p) { p.sampleFormat = SAMPLEFORMAT_INT; }),
         Oracle::Signed, {"/BitsPerComponent 16"}},
        {"16-bit palette, looked up", patternPage(19, 7, 16, 1, PHOTOMETRIC_PALETTE, COMPRESSION_LZW), Oracle::LookedUp,
         {"/DeviceRGB", "/BitsPerComponent 8"}},
        {"3-bit palette, indices in bytes", patternPage(19, 7, 3, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE),
         Oracle::EightBits, {"/Indexed /DeviceRGB 7 ", "/BitsPerComponent 8"}},
        {"12-bit grey, scaled to 8 bits", patternPage(25, 12, 12, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE),
         Oracle::EightBits, {"/BitsPerComponent 8"}},
    };
}

// The pixels of a planar page stored interleaved, samples of any depth.
ts::PageSpec interleaved(const ts::PageSpec& planar) {
    ts::PageSpec p = planar;
    p.planar = PLANARCONFIG_CONTIG;
    p.tileSize = 0;
    const std::size_t planeRow = planar.rowBytes();
    p.data.assign(p.rowBytes() * p.height, 0);
    const auto bitAt = [](const std::uint8_t* row, std::size_t bit) { return (row[bit / 8] >> (7 - bit % 8)) & 1; };
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x)
            for (std::uint16_t s = 0; s < p.samples; ++s)
                for (std::uint16_t b = 0; b < p.bits; ++b) {
                    const std::uint8_t* src = planar.data.data() + (std::size_t{s} * p.height + y) * planeRow;
                    const std::size_t to = (std::size_t{x} * p.samples + s) * p.bits + b;
                    if (bitAt(src, std::size_t{x} * p.bits + b))
                        p.data[y * p.rowBytes() + to / 8] |= static_cast<std::uint8_t>(0x80 >> (to % 8));
                }
    return p;
}

std::string rawStrip(const fs::path& tiff) {
    std::unique_ptr<TIFF, void (*)(TIFF*)> t(TIFFOpen(tiff.c_str(), "r"), TIFFClose);
    std::string strip(static_cast<std::size_t>(TIFFRawStripSize64(t.get(), 0)), '\0');
    if (TIFFReadRawStrip(t.get(), 0, strip.data(), static_cast<tmsize_t>(strip.size())) < 0) return {};
    return strip;
}

// pdfimages' images of the page: the image, then its soft mask if any.
std::vector<ts::Raster> popplerImagesOf(const fs::path& pdf, const ts::TempDir& dir) {
    fs::create_directories(dir / "img");
    return ts::popplerImages(pdf, dir / "img");
}

// pdfimages -list's type column ("image", "smask", ...), in the order of the
// files pdfimages writes.
std::vector<std::string> popplerImageTypes(const fs::path& pdf) {
    const ts::CommandResult r = ts::runCommand("pdfimages -list " + ts::quote(pdf));
    std::vector<std::string> types;
    std::istringstream lines(r.output);
    std::string line;
    for (int skip = 0; skip < 2 && std::getline(lines, line); ++skip) {}
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string page, num, type;
        if (fields >> page >> num >> type) types.push_back(type);
    }
    return types;
}

void checkAlpha(const fs::path& tif, const fs::path& pdf, const ts::TempDir& dir, bool associated) {
    const auto images = popplerImagesOf(pdf, dir);
    const auto rgba = ts::libtiffRgbaPages(tif);
    ASSERT_EQ(images.size(), 2u);
    ASSERT_EQ(rgba.size(), 1u);
    const auto types = popplerImageTypes(pdf);
    ASSERT_EQ(types.size(), 2u);
    const std::size_t maskAt = types[0] == "smask" ? 0 : 1;
    ASSERT_EQ(types[maskAt], "smask");
    const ts::Raster& colour = images[1 - maskAt];
    const ts::Raster& mask = images[maskAt];  // grey, though pdfimages may write it as RGB
    const std::size_t pixels = std::size_t{mask.width} * mask.height;
    ASSERT_EQ(pixels * 4, rgba[0].samples.size());
    int worstAlpha = 0, worstColour = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        const int a = rgba[0].samples[i * 4 + 3];
        worstAlpha = std::max(worstAlpha, std::abs(mask.samples[i * static_cast<std::size_t>(mask.components)] - a));
        for (std::size_t c = 0; c < 3; ++c) {
            const int mine = colour.samples[i * static_cast<std::size_t>(colour.components) +
                                            (colour.components == 1 ? 0 : c)];
            // libtiff's reader multiplies unassociated colour by alpha.
            const int shown = associated ? mine : (mine * a + 127) / 255;
            worstColour = std::max(worstColour, std::abs(shown - rgba[0].samples[i * 4 + c]));
        }
    }
    EXPECT_EQ(worstAlpha, 0);
    EXPECT_LE(worstColour, associated ? 0 : 1);
}

}  // namespace

TEST(CompactFlate, PageKindsDecodeAsLibtiffDecodesThem) {
    ts::TempDir dir;
    for (const PageCase& c : pageCases()) {
        SCOPED_TRACE(c.name);
        const fs::path tif = dir / "in.tif", pdf = dir / "out.pdf";
        ts::writeTiff(tif, {c.page});
        std::uint32_t image = 0;
        std::string bytes;
        ASSERT_NO_THROW(bytes = pdfOfFirstPage(tif, image));
        ts::writeFile(pdf, bytes);
        EXPECT_EQ(ts::qpdfProblems(pdf), "");
        const std::string dict = dictionaryOf(bytes, image);
        for (const std::string& entry : c.entries) EXPECT_NE(dict.find(entry), std::string::npos) << entry << " in\n" << dict;

        const ts::CommandResult raw = ts::runCommand("qpdf --show-object=" + std::to_string(image) + " --raw-stream-data " +
                                                     ts::quote(pdf));
        EXPECT_EQ(raw.output == rawStrip(tif), c.copied);

        const unsigned bits = c.page.bits, samples = c.page.samples;
        switch (c.oracle) {
            case Oracle::Poppler: {
                const auto images = popplerImagesOf(pdf, dir);
                const auto pages = ts::libtiffPages(tif);
                ASSERT_EQ(images.size(), 1u);
                ASSERT_EQ(pages.size(), 1u);
                EXPECT_EQ(ts::maxDifference(images[0], pages[0]), 0);
                break;
            }
            case Oracle::Samples:
                EXPECT_TRUE(filteredStream(pdf, image) == storedSamples(tif, bits, samples, samples));
                if (bits == 16) {  // and poppler reads the 16-bit samples as libtiff shows them
                    const auto images = popplerImagesOf(pdf, dir);
                    ASSERT_EQ(images.size(), 1u);
                    EXPECT_LE(ts::maxDifference(images[0], ts::libtiffPages(tif)[0]), 1);
                }
                break;
            case Oracle::Lab:
            case Oracle::Signed: {
                // The top bit of a big-endian sample is in its first byte.
                std::string expected = storedSamples(tif, bits, samples, samples);
                const std::size_t step = bits / 8;
                for (std::size_t at = 0, s = 0; at < expected.size(); at += step, s = (s + 1) % samples)
                    if (c.oracle == Oracle::Signed || s != 0) expected[at] = static_cast<char>(expected[at] ^ 0x80);
                EXPECT_TRUE(filteredStream(pdf, image) == expected);
                break;
            }
            case Oracle::LookedUp: {
                const std::string indices = ts::libtiffScanlines(tif);
                const std::size_t entries = std::size_t{1} << bits;
                std::string expected;
                for (std::size_t at = 0; at + 2 <= indices.size(); at += 2) {
                    std::uint16_t index;
                    std::memcpy(&index, indices.data() + at, 2);
                    for (std::size_t ch = 0; ch < 3; ++ch)
                        expected.push_back(static_cast<char>(c.page.colormap[ch * entries + index] >> 8));
                }
                EXPECT_TRUE(filteredStream(pdf, image) == expected);
                break;
            }
            case Oracle::EightBits: {
                const std::string packed = ts::libtiffScanlines(tif);
                const std::size_t perRow = std::size_t{c.page.width} * samples;
                const std::size_t rowBytes = (perRow * bits + 7) / 8;
                const std::uint32_t top = (1u << bits) - 1;
                std::string expected;
                for (std::uint32_t y = 0; y < c.page.height; ++y)
                    for (std::size_t i = 0; i < perRow; ++i) {
                        std::uint32_t v = 0;
                        for (std::size_t bit = i * bits; bit < (i + 1) * bits; ++bit)
                            v = v << 1 | ((static_cast<unsigned char>(packed[y * rowBytes + bit / 8]) >> (7 - bit % 8)) & 1);
                        const bool index = c.page.photometric == PHOTOMETRIC_PALETTE;
                        expected.push_back(static_cast<char>(index ? v : (v * 255 + top / 2) / top));
                    }
                EXPECT_TRUE(filteredStream(pdf, image) == expected);
                break;
            }
            case Oracle::ContiguousTwin: {
                ts::writeTiff(dir / "twin.tif", {interleaved(c.page)});
                std::uint32_t twinImage = 0;
                ts::writeFile(dir / "twin.pdf", pdfOfFirstPage(dir / "twin.tif", twinImage));
                const std::string mine = filteredStream(pdf, image);
                EXPECT_EQ(mine.size(), (std::size_t{c.page.width} * samples * bits + 7) / 8 * c.page.height);
                EXPECT_TRUE(mine == filteredStream(dir / "twin.pdf", twinImage));
                EXPECT_TRUE(bits < 8 || mine == storedSamples(dir / "twin.tif", bits, samples, samples));
                break;
            }
            case Oracle::CmykAlpha: {
                // The same pixels in strips, which libtiff's scanline reader takes.
                ts::PageSpec strips = c.page;
                strips.tileSize = 0;
                ts::writeTiff(dir / "strips.tif", {strips});
                EXPECT_TRUE(filteredStream(pdf, image) == storedSamples(dir / "strips.tif", bits, samples, 4));
                const std::uint32_t mask = referenceAfter(dict, "/SMask");
                EXPECT_TRUE(filteredStream(pdf, mask) == storedSamples(dir / "strips.tif", bits, samples, 1, 4));
                EXPECT_EQ(dictionaryOf(bytes, mask).find("/Matte [ 0 0 0 0 ]") != std::string::npos,
                          c.page.extraSamples.at(0) == EXTRASAMPLE_ASSOCALPHA);
                break;
            }
            case Oracle::UnassociatedAlpha:
            case Oracle::AssociatedAlpha: {
                // libtiff's RGBA reader misplaces the samples of a grey and
                // alpha page's last tile column when that tile is partial
                // (it skips the tile's unused pixels as if of one sample):
                // the same pixels in strips are the oracle.
                ts::PageSpec strips = c.page;
                strips.tileSize = 0;
                ts::writeTiff(dir / "strips.tif", {strips});
                checkAlpha(dir / "strips.tif", pdf, dir, c.oracle == Oracle::AssociatedAlpha);
                const std::uint32_t mask = referenceAfter(dict, "/SMask");
                EXPECT_EQ(dictionaryOf(bytes, mask).find("/Matte") != std::string::npos,
                          c.oracle == Oracle::AssociatedAlpha);
                break;
            }
        }
    }
}

TEST(CompactFlate, TheIccProfileGoesInAsStored) {
    ts::TempDir dir;
    ts::PageSpec page = ts::patternPage(17, 10, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE);
    page.iccProfile = ts::tinyIccProfile("RGB ");
    ts::writeTiff(dir / "in.tif", {page});
    std::uint32_t image = 0;
    const std::string bytes = pdfOfFirstPage(dir / "in.tif", image);
    ts::writeFile(dir / "out.pdf", bytes);
    const std::uint32_t profile = referenceAfter(dictionaryOf(bytes, image), "/ICCBased");
    ASSERT_NE(profile, 0u);
    EXPECT_NE(dictionaryOf(bytes, profile).find("/N 3"), std::string::npos);
    EXPECT_TRUE(filteredStream(dir / "out.pdf", profile) == page.iccProfile);
    // poppler takes the profile (it says so on stderr when it does not).
    EXPECT_EQ(ts::popplerComplaints(dir / "out.pdf", dir.path()), "");
}

TEST(CompactFlate, SixteenBitDeflateFromALittleEndianFileIsNotCopied) {
    ts::TempDir dir;
    ts::PageSpec page = ts::patternPage(13, 7, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE);
    ts::writeTiff(dir / "in.tif", {page});  // libtiff writes the host's order
    std::uint32_t image = 0;
    const std::string bytes = pdfOfFirstPage(dir / "in.tif", image);
    ts::writeFile(dir / "out.pdf", bytes);
    EXPECT_TRUE(filteredStream(dir / "out.pdf", image) == storedSamples(dir / "in.tif", 16, 1, 1));
}

TEST(CompactFlate, ABrokenDeflateStripIsDecodedNotCopied) {
    ts::TempDir dir;
    ts::PageSpec page = ts::patternPage(40, 30, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE);
    ts::writeTiff(dir / "in.tif", {page});
    // Cut the strip's zlib stream short: the copy would hold fewer rows.
    std::string tiff = ts::readFile(dir / "in.tif");
    {
        std::unique_ptr<TIFF, void (*)(TIFF*)> t(TIFFOpen((dir / "in.tif").c_str(), "r"), TIFFClose);
        std::uint64_t* offsets = nullptr;
        std::uint64_t* sizes = nullptr;
        ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_STRIPOFFSETS, &offsets));
        ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_STRIPBYTECOUNTS, &sizes));
        for (std::uint64_t i = sizes[0] / 2; i < sizes[0]; ++i) tiff[offsets[0] + i] = 0;
    }
    ts::writeFile(dir / "in.tif", tiff);
    TiffImage image;
    ASSERT_TRUE(image.open((dir / "in.tif").c_str()));
    std::string bytes;
    PdfOutput out(&bytes);
    PdfDocument doc(out);
    // libtiff cannot decode it either: the page fails, never a short copy.
    EXPECT_THROW(tiff_writeFlateImage(doc, image, tiff_planFlate(image)), WriterFailure);
}

// Through the driver: a CMYK first page stays CMYK, and pages of every kind
// in one file keep their own colour spaces and depths.
TEST(CompactFlate, MixedPagesThroughTheConverter) {
    ts::TempDir dir;
    ts::PageSpec rgba = ts::patternPage(23, 16, 8, 4, PHOTOMETRIC_RGB, COMPRESSION_LZW);
    rgba.extraSamples = {EXTRASAMPLE_UNASSALPHA};
    const std::vector<ts::PageSpec> pages = {
        ts::patternPage(17, 10, 8, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_LZW),
        ts::patternPage(31, 16, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE),
        rgba,
        ts::patternPage(21, 9, 4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE),
    };
    ts::writeTiff(dir / "in.tif", pages);
    ConversionOptions options;
    options.profile = OutputProfile::Compact;
    char error[kErrorTextSize] = {};
    ASSERT_TRUE(TiffToPdf(error, (dir / "in.tif").c_str(), (dir / "out.pdf").c_str(), options)) << error;
    EXPECT_EQ(ts::qpdfProblems(dir / "out.pdf"), "");
    EXPECT_TRUE(ts::readFile(dir / "out.pdf").starts_with("%PDF-1.5"));  // 16-bit samples

    const ts::CommandResult list = ts::runCommand("pdfimages -list " + ts::quote(dir / "out.pdf"));
    ASSERT_EQ(list.status, 0) << list.output;
    std::istringstream lines(list.output);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    std::vector<std::string> seen;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string page, num, type, width, height, color, comp, bpc;
        f >> page >> num >> type >> width >> height >> color >> comp >> bpc;
        seen.push_back(page + " " + type + " " + color + " " + bpc);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"1 image cmyk 8", "2 image gray 16", "3 image rgb 8", "3 smask gray 8",
                                              "4 image index 4"}));
}

// The header names a version whose readers know the page's profile: ICC
// version 4.0 came with PDF 1.5, 4.1 with 1.6, the later ones with 1.7.
TEST(CompactFlate, HeaderCoversTheProfilesVersion) {
    ts::TempDir dir;
    struct Case {
        char major, minor;
        const char* header;
    } cases[] = {{2, 0x10, "%PDF-1.3"}, {4, 0x00, "%PDF-1.5"}, {4, 0x10, "%PDF-1.6"}, {4, 0x30, "%PDF-1.7"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        ts::PageSpec page = ts::patternPage(8, 8, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE);
        page.iccProfile = ts::tinyIccProfile("GRAY");
        page.iccProfile[8] = c.major;
        page.iccProfile[9] = c.minor;
        ts::writeTiff(dir / "in.tif", {page});
        ConversionOptions options;
        options.profile = OutputProfile::Compact;
        char error[kErrorTextSize] = {};
        ASSERT_TRUE(TiffToPdf(error, (dir / "in.tif").c_str(), (dir / "out.pdf").c_str(), options)) << error;
        EXPECT_TRUE(ts::readFile(dir / "out.pdf").starts_with(c.header));
        EXPECT_EQ(ts::qpdfProblems(dir / "out.pdf"), "");
    }
}

// Literals and runs: pieces coded one after another (all but the last
// ending on a byte) inflate to the whole, and cost no more than zlib's own
// run-length strategy on the same bytes.
TEST(RunDeflate, PiecesInflateToTheWholeAndMatchZlibsRunLengthSize) {
    std::mt19937 random(7);
    const auto noise = [&](std::size_t n, unsigned spread) {
        std::vector<std::uint8_t> v(n);
        for (auto& b : v) b = static_cast<std::uint8_t>(128 + static_cast<int>(random() % spread) - static_cast<int>(spread / 2));
        return v;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        std::vector<std::size_t> cuts;  // where pieces end, the last at the data's end
    } cases[] = {
        {"nothing", {}, {0}},
        {"one byte", {42}, {1}},
        {"three equal bytes", {9, 9, 9}, {3}},
        {"a run of every length", {}, {}},
        {"noise, one piece", noise(100000, 256), {100000}},
        {"narrow noise, three pieces", noise(200000, 9), {1, 70000, 200000}},
        {"an empty piece in the middle", noise(5000, 40), {2500, 2500, 5000}},
        {"one long run", std::vector<std::uint8_t>(300000, 0xFF), {299999, 300000}},
    };
    // Runs of 1 to 300 bytes of alternating values: every length code.
    for (unsigned len = 1; len <= 300; ++len) cases[3].data.insert(cases[3].data.end(), len, static_cast<std::uint8_t>(len));
    cases[3].cuts = {cases[3].data.size()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> packed = {0x78, 0x9C};  // the zlib header, as the bands' stream has it
        std::size_t from = 0;
        for (std::size_t k = 0; k < c.cuts.size(); ++k) {
            deflate_runsAndLiterals(c.data.data() + from, c.cuts[k] - from, k + 1 == c.cuts.size(), packed);
            from = c.cuts[k];
        }
        const std::uint32_t adler = static_cast<std::uint32_t>(adler32(adler32(0, nullptr, 0), c.data.data(),
                                                                        static_cast<uInt>(c.data.size())));
        for (int shift = 24; shift >= 0; shift -= 8) packed.push_back(static_cast<std::uint8_t>(adler >> shift));
        const std::string inflated = inflateAll(std::string(packed.begin(), packed.end()));
        EXPECT_TRUE(inflated == std::string(c.data.begin(), c.data.end()));
        if (c.cuts.size() > 1 || c.data.size() < 1000) continue;
        uLongf zlibSize = compressBound(static_cast<uLong>(c.data.size()));
        std::vector<std::uint8_t> zlibBytes(zlibSize);
        z_stream z{};
        ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, MAX_WBITS, 8, Z_RLE), Z_OK);
        z.next_in = const_cast<Bytef*>(c.data.data());
        z.avail_in = static_cast<uInt>(c.data.size());
        z.next_out = zlibBytes.data();
        z.avail_out = static_cast<uInt>(zlibBytes.size());
        ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        zlibSize = z.total_out;
        deflateEnd(&z);
        EXPECT_LE(packed.size(), zlibSize + zlibSize / 100 + 8);
    }
}
