// Writes the fuzzer's seed corpus: small TIFFs of every page kind the tests
// build, one file each, into the folder given.
#include <tiffio.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support.h"

using testing_support::PageSpec;
using testing_support::patternPage;

namespace {

// One output file: main turns name into the file's stem, and pages all go into that single TIFF.
// The names are string literals, so the pointers stay valid throughout the run.
struct Seed {
    const char* name;
    std::vector<PageSpec> pages;
};

// Takes the page by value and returns the changed copy, so it can wrap a patternPage call inside
// the list below. TIFF wants tile sides in multiples of 16; a page 24 pixels wide therefore needs
// two tiles across, the second one half padding.
PageSpec tiled(PageSpec p) {
    p.tileSize = 16;
    return p;
}

// With 16 rows and rows = 5 the strips hold 5, 5, 5 and 1 rows, which puts a short last strip into
// the corpus.
PageSpec stripped(PageSpec p, std::uint32_t rows) {
    p.rowsPerStrip = rows;
    return p;
}

// Declares the fourth sample of an RGB page as alpha that the colours are already multiplied by.
// CMYK needs no such entry, since its four samples are the four inks.
PageSpec withAlpha(PageSpec p) {
    p.extraSamples = {EXTRASAMPLE_ASSOCALPHA};
    return p;
}

std::vector<Seed> seeds() {
    // 24 pixels at 1, 2 or 4 bits fill whole bytes (3, 6 and 12), so these rows carry no padding
    // bits.
    const std::uint32_t w = 24, h = 16;
    return {
        {"bilevel_none", {patternPage(w, h, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE)}},
        {"bilevel_g3", {patternPage(w, h, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3)}},
        {"bilevel_g4", {patternPage(w, h, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4)}},
        {"bilevel_packbits", {patternPage(w, h, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS)}},
        {"grey2_lzw", {patternPage(w, h, 2, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW)}},
        {"grey4_none", {patternPage(w, h, 4, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE)}},
        {"grey8_deflate", {stripped(patternPage(w, h, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE), 5)}},
        {"grey16_lzw", {patternPage(w, h, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW)}},
        {"grey8_tiled", {tiled(patternPage(w, h, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE))}},
        {"palette4", {patternPage(w, h, 4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE)}},
        {"palette8_lzw", {patternPage(w, h, 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_LZW)}},
        {"rgb8_none", {patternPage(w, h, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE)}},
        {"rgb8_planar", {patternPage(w, h, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, 2)}},
        {"rgb16_deflate", {patternPage(w, h, 16, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE)}},
        {"rgb8_tiled", {tiled(patternPage(w, h, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS))}},
        {"rgba8", {withAlpha(patternPage(w, h, 8, 4, PHOTOMETRIC_RGB, COMPRESSION_NONE))}},
        {"cmyk8", {patternPage(w, h, 8, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE)}},
        {"jpeg_rgb", {patternPage(w, h, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_JPEG)}},
        {"jpeg_grey", {patternPage(w, h, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_JPEG)}},
        {"mixed_pages",
         {patternPage(w, h, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4),
          patternPage(8, 8, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW),
          patternPage(8, 8, 4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE)}},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const testing_support::fs::path folder = argv[1];
    testing_support::fs::create_directories(folder);
    int failed = 0;
    for (const Seed& seed : seeds()) {
        try {
            testing_support::writeTiff(folder / (std::string(seed.name) + ".tif"), seed.pages);
        } catch (const std::exception& e) {
            // A codec this libtiff lacks (JPEG, say) only costs its seed.
            std::fprintf(stderr, "%s: not written (%s)\n", seed.name, e.what());
            ++failed;
        }
    }
    // Fails only when no seed was written: 19 failures out of 20 still give 0. Calling seeds()
    // again builds the whole list a second time just to count it.
    return failed == static_cast<int>(seeds().size()) ? 1 : 0;
}
