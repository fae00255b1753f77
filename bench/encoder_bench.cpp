// Throughput of the run-length encoder on the kinds of data the stream
// writers give it. Page-like inputs are drawn, not read from files, so the
// numbers do not depend on a corpus; each kind is the same page every run.
//
//   encoder_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "coders/run_length.h"

namespace {

using pagevane::RunLengthStream;
using pagevane::tiff_runLengthBound;
using pagevane::tiff_runLengthEncode;

using Bytes = std::vector<std::uint8_t>;

struct Page {
    Bytes data;
    std::size_t rowBytes;
};

constexpr std::uint32_t kFaxWidth = 1728, kFaxHeight = 2200;
constexpr std::uint32_t kScanWidth = 2480, kScanHeight = 3508;

// Black-on-white "text": lines of words, each word a row of glyph cells
// whose strokes are random vertical and horizontal bars, with margins and
// paragraph gaps. Returns one byte a pixel, true for ink.
std::vector<bool> drawText(std::uint32_t w, std::uint32_t h, std::uint32_t lineHeight, std::uint32_t seed) {
    std::mt19937 engine(seed);
    auto rng = [&engine] { return static_cast<std::uint32_t>(engine()); };
    std::vector<bool> ink(static_cast<std::size_t>(w) * h, false);
    auto set = [&](std::uint32_t x, std::uint32_t y) {
        if (x < w && y < h) ink[static_cast<std::size_t>(y) * w + x] = true;
    };
    const std::uint32_t margin = w / 12, glyphW = lineHeight * 3 / 5, stroke = std::max(lineHeight / 10, 1u);
    for (std::uint32_t top = h / 14; top + lineHeight < h - h / 14; top += lineHeight * 3 / 2) {
        if (rng() % 9 == 0) continue;  // paragraph gap
        std::uint32_t x = margin;
        const std::uint32_t lineEnd = w - margin - (rng() % 7 == 0 ? w / 3 : 0);
        while (x + glyphW < lineEnd) {
            const std::uint32_t letters = 1 + rng() % 9;
            for (std::uint32_t l = 0; l < letters && x + glyphW < lineEnd; ++l, x += glyphW) {
                const std::uint32_t bars = 1 + rng() % 3;
                for (std::uint32_t b = 0; b < bars; ++b) {
                    const std::uint32_t bx = x + rng() % (glyphW - stroke);
                    const std::uint32_t from = top + (rng() % 2 ? 0 : lineHeight / 3), to = top + lineHeight - (rng() % 3 == 0 ? lineHeight / 4 : 0);
                    for (std::uint32_t y = from; y < to; ++y)
                        for (std::uint32_t s = 0; s < stroke; ++s) set(bx + s, y);
                }
                const std::uint32_t by = top + lineHeight / 3 + rng() % (lineHeight * 2 / 3);
                for (std::uint32_t s = 0; s < stroke; ++s)
                    for (std::uint32_t bx = x; bx < x + glyphW - stroke; ++bx) set(bx, by + s);
            }
            x += glyphW;  // space
        }
    }
    // Speckle: a fax line is never quite clean.
    for (std::size_t i = 0; i < ink.size() / 4000; ++i) ink[static_cast<std::size_t>(engine()) % ink.size()] = true;
    return ink;
}

// What tiff_writeStripStream gives: rows of 1-bit pixels packed eight to a
// byte, most significant first, a 1 bit white.
Page faxPacked() {
    const auto ink = drawText(kFaxWidth, kFaxHeight, 24, 1);
    const std::size_t rowBytes = (kFaxWidth + 7) / 8;
    Bytes data(rowBytes * kFaxHeight, 0);
    for (std::uint32_t y = 0; y < kFaxHeight; ++y)
        for (std::uint32_t x = 0; x < kFaxWidth; ++x)
            if (!ink[static_cast<std::size_t>(y) * kFaxWidth + x]) data[y * rowBytes + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    return {std::move(data), rowBytes};
}

// What tiff_writeTwoLevelStream gives: the same kind of page, a byte a pixel,
// 0 black and 255 white.
Page faxBytes() {
    const auto ink = drawText(kFaxWidth, kFaxHeight, 24, 2);
    Bytes data(ink.size());
    for (std::size_t i = 0; i < ink.size(); ++i) data[i] = ink[i] ? 0 : 255;
    return {std::move(data), kFaxWidth};
}

// An 8-bit grey page of rendered text: flat white, with anti-aliased edges
// around the ink.
Page greyRendered() {
    const auto ink = drawText(kScanWidth, kScanHeight, 40, 3);
    Bytes data(ink.size(), 255);
    const std::size_t w = kScanWidth;
    for (std::size_t i = 0; i < ink.size(); ++i) {
        if (ink[i]) {
            data[i] = 20;
            // One grey pixel either side of a stroke, as a rasteriser leaves.
            if (i % w > 0 && !ink[i - 1]) data[i - 1] = std::min<std::uint8_t>(data[i - 1], 150);
            if (i % w + 1 < w && !ink[i + 1]) data[i + 1] = 150;
        }
    }
    return {std::move(data), w};
}

// An 8-bit grey scan: the same kind of page under sensor noise, so that the
// paper is a few neighbouring values rather than one. With more noise equal
// triples are the exception and literals run long; with less, the data is
// runs of three or four and literals of a few bytes, the encoder's hardest
// case (and what the grey pages of the benchmark corpus hold).
Page greyScanned(double sigma, std::uint32_t seed) {
    Page page = greyRendered();
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    for (std::uint8_t& b : page.data) b = static_cast<std::uint8_t>(std::clamp(b - 12 + std::lround(noise(rng)), 0l, 255l));
    return page;
}

Page randomBytes() {
    std::mt19937_64 rng(5);
    Bytes data(kScanWidth * std::size_t{kScanHeight});
    for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(rng());
    return {std::move(data), kScanWidth};
}

Page allEqual() {
    return {Bytes(kScanWidth * std::size_t{kScanHeight}, 255), kScanWidth};
}

const Page& cached(int kind) {
    static const Page pages[] = {faxPacked(),   faxBytes(),  greyRendered(), greyScanned(1.5, 4),
                                 randomBytes(), allEqual(), greyScanned(1.0, 6)};
    return pages[kind];
}

const char* const kKindNames[] = {"fax_packed", "fax_bytes", "grey_rendered", "grey_scanned",
                                  "random",     "all_equal", "grey_scanned_quiet"};

// The whole page in one call, as into a buffer of the encoder's bound.
void BM_Encode(benchmark::State& state) {
    const Page& page = cached(static_cast<int>(state.range(0)));
    Bytes out(tiff_runLengthBound(page.data.size()));
    std::size_t written = 0;
    for (auto _ : state) {
        written = tiff_runLengthEncode(out.data(), page.data.data(), page.data.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.data.size()));
    state.counters["ratio"] = static_cast<double>(written) / static_cast<double>(page.data.size());
    state.SetLabel(kKindNames[state.range(0)]);
}

// Row by row through the streaming encoder, output taken every 64 KiB as the
// PDF writer takes it.
void BM_Stream(benchmark::State& state) {
    const Page& page = cached(static_cast<int>(state.range(0)));
    std::size_t written = 0;
    for (auto _ : state) {
        RunLengthStream stream;
        written = 0;
        for (std::size_t at = 0; at < page.data.size(); at += page.rowBytes) {
            stream.push(page.data.data() + at, page.rowBytes);
            if (stream.size() >= 64 * 1024) {
                written += stream.size();
                benchmark::DoNotOptimize(stream.data());
                stream.clearOutput();
            }
        }
        stream.finish();
        written += stream.size();
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.data.size()));
    state.counters["ratio"] = static_cast<double>(written) / static_cast<double>(page.data.size());
    state.SetLabel(kKindNames[state.range(0)]);
}

BENCHMARK(BM_Encode)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Stream)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
