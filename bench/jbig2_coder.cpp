// The JBIG2 generic region coder alone: decodes every page of a bilevel
// TIFF with libtiff first, then codes all of them with Jbig2GenericCoder
// ROUNDS times and prints the best round's CPU seconds, the coded bytes and
// a digest of them (the same digest after a change to the coder means the
// same bytes).
//
//   jbig2_coder FILE [ROUNDS]
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "pdf/byte_sink.h"
#include "pdf/jbig2_generic.h"

namespace {

// Rows lie end to end, each padded to a whole byte: a page 10 pixels wide takes (10 + 7) / 8 = 2
// bytes a row. readPages and main both compute that stride, so they must agree.
struct Page {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rows;  // packed, 1 black
};

// Counts and digests what the coder writes (FNV-1a), keeping nothing.
class DigestSink final : public pagevane::ByteSink {
public:
    // The digest depends on the order of the bytes but not on how they are split between calls, so
    // a coder that only changes its write sizes keeps its digest. The multiplication wraps modulo
    // 2^64, as FNV-1a needs.
    void write(const void* data, std::size_t n) override {
        const auto* p = static_cast<const std::uint8_t*>(data);
        for (std::size_t i = 0; i < n; ++i) digest = (digest ^ p[i]) * 1099511628211u;
        bytes += n;
    }
    std::uint64_t digest = 14695981039346656037u;
    std::uint64_t bytes = 0;
};

// False means the file did not open, a page has the wrong layout or a row did not decode. Pages
// read before the failure may still be in the vector, so the caller must drop it then.
bool readPages(const char* path, std::vector<Page>& pages) {
    TIFF* tif = TIFFOpen(path, "r");
    if (!tif) return false;
    bool ok = true;
    do {
        Page page;
        std::uint16_t bits = 1, photometric = PHOTOMETRIC_MINISWHITE;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.height);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        const std::size_t rowBytes = (std::size_t{page.width} + 7) / 8;
        // The scanline size must match too, because libtiff writes that many bytes into each row's
        // slot. With 16 pixels a slot holds 2 bytes, while three interleaved one-bit samples would
        // take 6.
        if (bits != 1 || static_cast<std::size_t>(TIFFScanlineSize64(tif)) != rowBytes) {
            ok = false;
            // Leaves the page loop rather than the function, so that TIFFClose still runs.
            break;
        }
        page.rows.resize(rowBytes * page.height);
        for (std::uint32_t y = 0; y < page.height && ok; ++y) {
            std::uint8_t* row = page.rows.data() + rowBytes * y;
            ok = TIFFReadScanline(tif, row, y, 0) >= 0;
            // Min-is-black files store ink as 0, so their bytes are inverted to match the
            // min-is-white ones.
            if (photometric == PHOTOMETRIC_MINISBLACK)
                for (std::size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<std::uint8_t>(~row[i]);
        }
        pages.push_back(std::move(page));
    } while (ok && TIFFReadDirectory(tif));
    TIFFClose(tif);
    return ok;
}

// CPU time of the whole process, so waiting for the disk or for other programs does not count.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: jbig2_coder FILE [ROUNDS]\n");
        return 2;
    }
    // Text that is not a number reads as 0 and is raised to one round.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<Page> pages;
    if (!readPages(argv[1], pages)) {
        std::fprintf(stderr, "jbig2_coder: %s is not a bilevel TIFF libtiff reads\n", argv[1]);
        return 1;
    }
    double best = 0;
    std::uint64_t pixels = 0, bytes = 0, digest = 0;
    for (int round = 0; round < rounds; ++round) {
        // A new sink each round restarts the digest and the byte count, so the figures describe
        // one round and not the sum.
        DigestSink sink;
        pixels = 0;
        const double start = cpuSeconds();
        for (const Page& page : pages) {
            // Each page gets its own coder, but all share the sink, so the digest covers the pages
            // in file order.
            pagevane::Jbig2GenericCoder coder(sink, page.width);
            const std::size_t rowBytes = (std::size_t{page.width} + 7) / 8;
            for (std::uint32_t y = 0; y < page.height; ++y) coder.writeRow(page.rows.data() + rowBytes * y);
            coder.finish();
            pixels += std::uint64_t{page.width} * page.height;
        }
        const double seconds = cpuSeconds() - start;
        // The first round has to be taken as it is: best starts at 0, which no time can beat.
        if (round == 0 || seconds < best) best = seconds;
        bytes = sink.bytes;
        digest = sink.digest;
    }
    // Half a second over 100 million pixels prints as 5.00 ns a pixel. Bytes and digest are those
    // of the last round.
    std::printf("%zu pages, %.3f s CPU (best of %d), %.2f ns a pixel, %llu bytes, digest %016llx\n", pages.size(), best,
                rounds, best * 1e9 / static_cast<double>(pixels), static_cast<unsigned long long>(bytes),
                static_cast<unsigned long long>(digest));
    return 0;
}
