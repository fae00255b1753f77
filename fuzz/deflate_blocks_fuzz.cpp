// libFuzzer target for the deflate block walker. zlib is the oracle: a
// stream the walker calls well formed must inflate, to the size it found,
// ending in its last byte; made to continue, it must inflate to the same
// bytes under a sync flush and leave the stream open for more blocks.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pdf/deflate_blocks.h"

namespace {

constexpr std::size_t kMaxInflated = std::size_t{64} << 20;  // keeps bombs out of the run

struct Inflated {
    int status = Z_DATA_ERROR;
    std::string bytes;
    std::size_t consumed = 0;
};

Inflated inflateRaw(const std::vector<std::uint8_t>& data, int flush) {
    Inflated result;
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) std::abort();
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    char buffer[1 << 14];
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        result.status = inflate(&z, flush);
        result.bytes.append(buffer, sizeof buffer - z.avail_out);
    } while (result.status == Z_OK && z.avail_out == 0 && result.bytes.size() < kMaxInflated);
    result.consumed = data.size() - z.avail_in;
    inflateEnd(&z);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto last = pagevane::deflate_findLastBlock(data, size);
    if (!last) return 0;
    std::vector<std::uint8_t> stream(data, data + size);
    const Inflated whole = inflateRaw(stream, Z_FINISH);
    if (whole.bytes.size() >= kMaxInflated) return 0;
    if (whole.status != Z_STREAM_END || whole.consumed != size || whole.bytes.size() != last->bytes) std::abort();

    pagevane::deflate_continueAfter(stream, *last);
    const Inflated continued = inflateRaw(stream, Z_SYNC_FLUSH);
    if (continued.status == Z_STREAM_END || continued.consumed != stream.size() || continued.bytes != whole.bytes)
        std::abort();
    return 0;
}
