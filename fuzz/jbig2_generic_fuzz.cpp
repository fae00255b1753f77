// libFuzzer target for the JBIG2 generic region coder: the first bytes pick
// the width and how the rest becomes a bitmap (its bits as they are, or
// thinned, repeated row by row, or laid over a checkerboard), so that plain
// noise, near-blank pages, long repeats and wide rows all come up. The
// embedded stream, decoded by jbig2dec, must give the bitmap back exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pdf/byte_sink.h"
#include "pdf/jbig2_generic.h"

// Last: it defines inline away for compilers it takes for old C ones.
extern "C" {
#include <jbig2.h>
}

namespace {

constexpr std::uint32_t kMaxWidth = 65535;
constexpr std::size_t kMaxPixels = std::size_t{1} << 22;

struct Bitmap {
    std::uint32_t width = 0, height = 0;
    std::size_t rowBytes = 0;
    std::vector<std::uint8_t> rows;
};

// Row y from the data: mode 0 its bytes in turn, 1 only one bit in eight of
// them, 2 each data byte a row (all white, all black, the row above, or the
// byte repeated), 3 the bytes over a checkerboard.
Bitmap bitmapOf(const std::uint8_t* data, std::size_t size, std::uint32_t width, unsigned mode) {
    Bitmap b;
    b.width = width;
    b.rowBytes = (std::size_t{width} + 7) / 8;
    const std::size_t bytes = mode == 2 ? size : (size + b.rowBytes - 1) / b.rowBytes;
    b.height = static_cast<std::uint32_t>(std::min<std::size_t>(std::max<std::size_t>(bytes, 1), kMaxPixels / width));
    b.rows.assign(b.rowBytes * b.height, 0);
    std::size_t at = 0;
    for (std::uint32_t y = 0; y < b.height; ++y) {
        std::uint8_t* row = b.rows.data() + y * b.rowBytes;
        if (mode == 2) {
            const std::uint8_t v = size ? data[y % size] : 0;
            switch (v % 4) {
                case 0: break;
                case 1: std::memset(row, 0xFF, b.rowBytes); break;
                case 2: if (y > 0) std::memcpy(row, row - b.rowBytes, b.rowBytes); break;
                default: std::memset(row, v, b.rowBytes); break;
            }
            continue;
        }
        for (std::size_t i = 0; i < b.rowBytes; ++i, ++at) {
            const std::uint8_t v = size ? data[at % size] : 0;
            const std::uint8_t checker = (y % 2) ? 0xAA : 0x55;
            row[i] = mode == 0 ? v : mode == 1 ? static_cast<std::uint8_t>(v & (0x80u >> (at % 8))) : v ^ checker;
        }
    }
    return b;
}

bool sameRow(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t width) {
    const std::size_t whole = width / 8;
    if (std::memcmp(a, b, whole) != 0) return false;
    if (width % 8 == 0) return true;
    const auto mask = static_cast<std::uint8_t>(0xFF00u >> (width % 8));
    return (a[whole] & mask) == (b[whole] & mask);
}

void ignore(void*, const char*, Jbig2Severity, std::uint32_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint32_t width = 1 + ((std::uint32_t{data[0]} << 8 | data[1]) % kMaxWidth);
    const Bitmap b = bitmapOf(data + 3, size - 3, width, data[2] % 4);

    pagevane::StringSink coded;
    pagevane::Jbig2GenericCoder coder(coded, b.width);
    for (std::uint32_t y = 0; y < b.height; ++y) coder.writeRow(b.rows.data() + y * b.rowBytes);
    coder.finish();
    const std::string stream = pagevane::jbig2_pageHead(b.width, b.height, coded.bytes.size()) + coded.bytes;

    Jbig2Ctx* ctx = jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, nullptr, ignore, nullptr);
    if (!ctx) std::abort();
    jbig2_data_in(ctx, reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
    jbig2_complete_page(ctx);
    Jbig2Image* image = jbig2_page_out(ctx);
    if (!image || image->width != b.width || image->height != b.height) std::abort();
    for (std::uint32_t y = 0; y < b.height; ++y)
        if (!sameRow(image->data + std::size_t{y} * image->stride, b.rows.data() + y * b.rowBytes, b.width)) std::abort();
    jbig2_release_page(ctx, image);
    jbig2_ctx_free(ctx);
    return 0;
}
