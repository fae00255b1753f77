// Old-style JPEG pages (Compression 6) written as scanners of the time wrote
// them: one JPEG stream, which JPEGInterchangeFormat covers whole, its coded
// data cut into strips at restart markers. Each page must show what libtiff
// decodes, in both profiles, wherever the reader's bands fall; a page that
// cannot be decoded whole within the memory limit fails.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <tiffio.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pagevane/convert.h"
#include "support.h"

using namespace pagevane;
namespace ts = testing_support;
namespace fs = std::filesystem;

namespace {

struct OldJpegPage {
    std::uint32_t width = 0, height = 0;
    int lumaH = 2, lumaV = 2;          // the sampling the JPEG data says
    std::uint16_t tagH = 0, tagV = 0;  // YCbCrSubSampling as tagged; 0: no tag (2,2 by default)
    std::uint32_t rowsPerStrip = 0;
    bool restartEachMcuRow = false;    // then strips start at restart markers
};

std::uint8_t sampleAt(std::uint32_t x, std::uint32_t y, unsigned c) {
    // Rows must differ from their neighbours, or a row read twice would pass.
    if (c == 0) return static_cast<std::uint8_t>((y * 5 + x / 8) & 255);
    return static_cast<std::uint8_t>(((x / 16 + y / 8) % 3) * 90 + c * 20);
}

std::string encodeJpeg(const OldJpegPage& p) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    unsigned char* out = nullptr;
    unsigned long size = 0;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = p.width;
    cinfo.image_height = p.height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    cinfo.comp_info[0].h_samp_factor = p.lumaH;
    cinfo.comp_info[0].v_samp_factor = p.lumaV;
    cinfo.write_JFIF_header = FALSE;
    cinfo.restart_in_rows = p.restartEachMcuRow ? 1 : 0;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row(std::size_t{p.width} * 3);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        for (std::uint32_t x = 0; x < p.width; ++x)
            for (unsigned c = 0; c < 3; ++c) row[x * 3 + c] = sampleAt(x, y, c);
        JSAMPROW rowPointer = row.data();
        jpeg_write_scanlines(&cinfo, &rowPointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return bytes;
}

// Where the coded data starts: just after the SOS segment.
std::size_t scanStart(const std::string& jpeg) {
    std::size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        const auto marker = static_cast<std::uint8_t>(jpeg[at + 1]);
        const std::size_t length = static_cast<std::uint8_t>(jpeg[at + 2]) << 8 | static_cast<std::uint8_t>(jpeg[at + 3]);
        if (marker == 0xDA) return at + 2 + length;
        at += 2 + length;
    }
    return jpeg.size();
}

// Strip starts, as offsets into the JPEG stream: the first after SOS, the
// others at the restart marker that begins their first MCU row.
std::vector<std::size_t> stripStarts(const OldJpegPage& p, const std::string& jpeg) {
    const std::uint32_t strips = (p.height + p.rowsPerStrip - 1) / p.rowsPerStrip;
    const std::uint32_t mcuRowsPerStrip = p.rowsPerStrip / (8 * static_cast<std::uint32_t>(p.lumaV));
    std::vector<std::size_t> starts{scanStart(jpeg)};
    std::uint32_t restarts = 0;
    for (std::size_t i = starts.front(); i + 1 < jpeg.size() && starts.size() < strips; ++i) {
        const auto b = static_cast<std::uint8_t>(jpeg[i + 1]);
        if (static_cast<std::uint8_t>(jpeg[i]) != 0xFF || b < 0xD0 || b > 0xD7) continue;
        if (++restarts % mcuRowsPerStrip == 0) starts.push_back(i);
    }
    return starts;
}

void put16(std::string& s, std::uint32_t v) {
    s.push_back(static_cast<char>(v & 255));
    s.push_back(static_cast<char>(v >> 8 & 255));
}
void put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i) & 255));
}

// A little-endian TIFF: header, the JPEG stream, the arrays, the directory.
void writeOldJpegTiff(const fs::path& path, const OldJpegPage& p) {
    const std::string jpeg = encodeJpeg(p);
    const std::vector<std::size_t> starts = stripStarts(p, jpeg);
    ASSERT_EQ(starts.size(), (p.height + p.rowsPerStrip - 1) / p.rowsPerStrip) << "restart markers to cut strips at";
    const std::uint32_t base = 8;
    std::vector<std::uint32_t> offsets, counts;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : jpeg.size();
        offsets.push_back(base + static_cast<std::uint32_t>(starts[i]));
        counts.push_back(static_cast<std::uint32_t>(end - starts[i]));
    }
    const auto strips = static_cast<std::uint32_t>(offsets.size());
    const std::uint32_t bitsAt = (base + static_cast<std::uint32_t>(jpeg.size()) + 1) & ~1u;
    const std::uint32_t offsetsAt = bitsAt + 6, countsAt = offsetsAt + 4 * strips, ifdAt = countsAt + 4 * strips;
    std::string file = "II*";
    file.push_back(0);
    put32(file, ifdAt);
    file += jpeg;
    file.resize(bitsAt);
    for (int i = 0; i < 3; ++i) put16(file, 8);
    for (std::uint32_t o : offsets) put32(file, o);
    for (std::uint32_t c : counts) put32(file, c);
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    std::vector<Entry> entries = {
        {256, 4, 1, p.width}, {257, 4, 1, p.height}, {258, 3, 3, bitsAt}, {259, 3, 1, 6}, {262, 3, 1, 6},
        {273, 4, strips, strips == 1 ? offsets[0] : offsetsAt}, {277, 3, 1, 3}, {278, 4, 1, p.rowsPerStrip},
        {279, 4, strips, strips == 1 ? counts[0] : countsAt}, {284, 3, 1, 1}, {512, 3, 1, 1},
        {513, 4, 1, base}, {514, 4, 1, static_cast<std::uint32_t>(jpeg.size())}};
    if (p.tagH) entries.push_back({530, 3, 2, p.tagH | static_cast<std::uint32_t>(p.tagV) << 16});
    put16(file, static_cast<std::uint32_t>(entries.size()));
    for (const Entry& e : entries) {
        put16(file, e.tag);
        put16(file, e.type);
        put32(file, e.count);
        put32(file, e.value);
    }
    put32(file, 0);
    ts::writeFile(path, file);
}

Outcome convert(const fs::path& tiff, const fs::path& pdf, OutputProfile profile, std::uint64_t maxMemory) {
    ConversionRequest request;
    request.input = tiff;
    request.output = pdf;
    request.options.profile = profile;
    request.options.maxMemory = maxMemory;
    return convertFile(request);
}

// With a budget of 4 MiB the RGBA reader takes 256 KiB of raster at once:
// 261 rows of these pages, so that a band would end inside a strip, and on
// an odd row.
constexpr std::uint64_t kBudget = std::uint64_t{4} << 20;
constexpr std::uint32_t kWidth = 251;

}  // namespace

TEST(OldJpeg, PagesShowWhatLibtiffDecodesWhereverTheBandsFall) {
    struct Case {
        const char* name;
        OldJpegPage page;
    };
    const Case cases[] = {
        {"2x1 data, no subsampling tag, one strip", {kWidth, 300, 2, 1, 0, 0, 300, false}},
        {"2x1 data tagged 2x2, strips of 5 MCU rows", {kWidth, 600, 2, 1, 2, 2, 40, true}},
        {"2x2 data, one strip", {kWidth, 300, 2, 2, 0, 0, 304, false}},
        {"one stream over strips taller than a band", {kWidth, 700, 2, 2, 0, 0, 320, true}},
        {"one stream over strips that do not divide a band", {kWidth, 700, 2, 2, 2, 2, 48, true}},
    };
    ts::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeOldJpegTiff(dir / "in.tif", c.page);
        const auto pages = ts::libtiffPages(dir / "in.tif");
        ASSERT_EQ(pages.size(), 1u);
        for (const OutputProfile profile : {OutputProfile::Classic, OutputProfile::Compact}) {
            SCOPED_TRACE(profile == OutputProfile::Classic ? "classic" : "compact");
            const Outcome outcome = convert(dir / "in.tif", dir / "out.pdf", profile, kBudget);
            ASSERT_TRUE(outcome.success) << outcome.errorText << " (" << outcome.cause << ")";
            EXPECT_EQ(ts::qpdfProblems(dir / "out.pdf"), "");
            fs::remove_all(dir / "img");
            fs::create_directories(dir / "img");
            const auto images = ts::popplerImages(dir / "out.pdf", dir / "img");
            ASSERT_EQ(images.size(), 1u);
            const auto diff = ts::firstDifference(images[0], pages[0]);
            EXPECT_FALSE(diff.found) << diff.text();
        }
    }
}

// A strip is decoded whole or not at all: one whose raster passes the budget
// fails with what it needs, rather than being read in bands that shift it.
TEST(OldJpeg, StripLargerThanTheBudgetFailsWithItsNeed) {
    ts::TempDir dir;
    writeOldJpegTiff(dir / "in.tif", {kWidth, 1200, 2, 2, 0, 0, 1200, false});
    for (const OutputProfile profile : {OutputProfile::Classic, OutputProfile::Compact}) {
        const Outcome outcome = convert(dir / "in.tif", dir / "out.pdf", profile, std::uint64_t{1} << 20);
        EXPECT_FALSE(outcome.success);
        EXPECT_NE(outcome.cause.find("page needs 1."), std::string::npos) << outcome.cause;
        EXPECT_NE(outcome.cause.find("limit 1.0 MiB"), std::string::npos) << outcome.cause;
        EXPECT_FALSE(fs::exists(dir / "out.pdf"));
    }
}
