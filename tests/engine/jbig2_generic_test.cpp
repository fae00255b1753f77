// The JBIG2 generic region coder against jbig2dec, the reference decoder:
// every bitmap must come back bit for bit from the embedded stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pdf/jbig2_generic.h"

// Last: it defines inline away for compilers it takes for old C ones.
extern "C" {
#include <jbig2.h>
}

using namespace pagevane;

namespace {

struct Bitmap {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rows;  // packed, 1 black
    std::size_t rowBytes() const { return (std::size_t{width} + 7) / 8; }
    unsigned at(std::uint32_t x, std::uint32_t y) const { return (rows[y * rowBytes() + x / 8] >> (7 - x % 8)) & 1u; }
};

template <typename Pixel>
Bitmap drawn(std::uint32_t width, std::uint32_t height, Pixel pixel) {
    Bitmap b{width, height, {}};
    b.rows.assign(b.rowBytes() * height, 0);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            if (pixel(x, y)) b.rows[y * b.rowBytes() + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
    return b;
}

// The embedded stream of a bitmap: the page's segments, then its coded rows.
std::string encoded(const Bitmap& b) {
    StringSink coded;
    Jbig2GenericCoder coder(coded, b.width);
    for (std::uint32_t y = 0; y < b.height; ++y) coder.writeRow(b.rows.data() + y * b.rowBytes());
    coder.finish();
    return jbig2_pageHead(b.width, b.height, coded.bytes.size()) + coded.bytes;
}

void noteProblem(void* data, const char* message, Jbig2Severity severity, std::uint32_t) {
    if (severity >= JBIG2_SEVERITY_WARNING) *static_cast<std::string*>(data) += std::string(message) + "\n";
}

// jbig2dec's decode, as PDF readers call it (embedded, no globals); its
// warnings and errors in problems.
Bitmap decoded(const std::string& stream, std::string& problems) {
    Bitmap b;
    Jbig2Ctx* ctx = jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, nullptr, noteProblem, &problems);
    if (!ctx) return b;
    jbig2_data_in(ctx, reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
    jbig2_complete_page(ctx);
    if (Jbig2Image* image = jbig2_page_out(ctx)) {
        b.width = image->width;
        b.height = image->height;
        b.rows.assign(b.rowBytes() * b.height, 0);
        for (std::uint32_t y = 0; y < b.height; ++y)
            std::copy_n(image->data + std::size_t{y} * image->stride, b.rowBytes(), b.rows.begin() + y * b.rowBytes());
        jbig2_release_page(ctx, image);
    }
    jbig2_ctx_free(ctx);
    return b;
}

// Where two bitmaps first differ, as text; empty when they are equal.
std::string firstDifference(const Bitmap& want, const Bitmap& got) {
    if (want.width != got.width || want.height != got.height)
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height);
    for (std::uint32_t y = 0; y < want.height; ++y)
        for (std::uint32_t x = 0; x < want.width; ++x)
            if (want.at(x, y) != got.at(x, y)) return "pixel " + std::to_string(x) + "," + std::to_string(y);
    return "";
}

}  // namespace

TEST(Jbig2Generic, Jbig2decDecodesEveryBitmapExactly) {
    std::mt19937 random(31);
    const auto noise = [&](std::uint32_t w, std::uint32_t h, unsigned oneIn) {
        return drawn(w, h, [&](std::uint32_t, std::uint32_t) { return random() % oneIn == 0; });
    };
    struct Case {
        const char* name;
        Bitmap bitmap;
    } cases[] = {
        {"one white pixel", drawn(1, 1, [](auto, auto) { return false; })},
        {"one black pixel", drawn(1, 1, [](auto, auto) { return true; })},
        {"all white", drawn(300, 200, [](auto, auto) { return false; })},
        {"all black", drawn(300, 200, [](auto, auto) { return true; })},
        {"checkerboard", drawn(301, 77, [](auto x, auto y) { return (x + y) % 2 == 1; })},
        {"stripes a row apart", drawn(64, 64, [](auto, auto y) { return y % 2 == 0; })},
        {"a column at each edge", drawn(37, 40, [](auto x, auto) { return x == 0 || x == 36; })},
        {"one-pixel rows", noise(1, 500, 2)},
        {"one row", noise(999, 1, 2)},
        {"widths off the byte: 9", noise(9, 33, 3)},
        {"widths off the byte: 15", noise(15, 33, 3)},
        {"dense noise", noise(513, 129, 2)},
        {"sparse noise", noise(1728, 100, 97)},
        {"blocks of repeated rows", drawn(203, 120, [](auto x, auto y) { return ((x / 7) ^ (y / 10)) % 3 == 0; })},
        {"65535 pixels wide", noise(65535, 3, 5)},
        // Long runs of 0xFF bytes test the coder's bit stuffing and carries.
        {"black then white halves", drawn(4000, 8, [](auto x, auto) { return x < 2000; })},
        // Runs of one colour are coded a word at a time: dots that end them
        // at every pixel of a word, in the row and in each row above.
        {"white runs ended by dots at every offset", drawn(1000, 90, [](auto x, auto y) { return (x + 13 * y) % 67 == 0; })},
        {"black runs ended by specks at every offset",
         drawn(1000, 90, [](auto x, auto y) { return (x * 7 + 11 * y) % 131 != 0; })},
        {"a dot in the row above just past a word of white",
         drawn(300, 6, [](auto x, auto y) { return y % 2 == 0 && (x == 64 + 3 || x == 128 + 4 || x == 200 + 3); })},
        {"content only near the left, width off the word", drawn(131, 40, [](auto x, auto y) { return x < 5 && (x + y) % 3 == 0; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problems;
        EXPECT_EQ(firstDifference(c.bitmap, decoded(encoded(c.bitmap), problems)), "");
        EXPECT_EQ(problems, "");
    }
}

// Whatever the width, the segments say so and the coded data ends with the
// marker that closes an arithmetic-coded region.
TEST(Jbig2Generic, SegmentsCarryTheSizesAndTheCodedLength) {
    const Bitmap b = drawn(1000, 3, [](auto x, auto y) { return (x * y) % 5 == 0; });
    const std::string stream = encoded(b);
    const auto be32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(stream[at + static_cast<std::size_t>(i)]);
        return v;
    };
    // Page information: segment 0, type 48, page 1, 19 bytes; then width and height.
    EXPECT_EQ(be32(0), 0u);
    EXPECT_EQ(static_cast<std::uint8_t>(stream[4]), 48);
    EXPECT_EQ(static_cast<std::uint8_t>(stream[6]), 1);
    EXPECT_EQ(be32(7), 19u);
    EXPECT_EQ(be32(11), 1000u);
    EXPECT_EQ(be32(15), 3u);
    // The immediate lossless generic region: its length is all that follows.
    const std::size_t region = 11 + 19;
    EXPECT_EQ(be32(region), 1u);
    EXPECT_EQ(static_cast<std::uint8_t>(stream[region + 4]), 39);
    EXPECT_EQ(be32(region + 7), stream.size() - region - 11);
    EXPECT_EQ(stream.substr(stream.size() - 2), "\xFF\xAC");
}
