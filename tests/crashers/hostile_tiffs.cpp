/*
 * Builds TIFFs in memory as test input: pages whose tags claim far more data than the file holds,
 * directory chains that break after page 1, a fax that sets off a flood of messages, and very long
 * runs of pages. Nearly all are put together by hand: the header, then the strip bytes, then
 * directories that putDirectory appends at the end of the string. Offsets are worked out from
 * sizes before the bytes they point to exist, so entry lists and size sums must change together.
 * One page is written by libtiff instead and has a single tag altered in place.
 */
#include "hostile_tiffs.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "support.h"

namespace crashers {
namespace {

// Several values, or a type wider than four bytes, would need an offset to data elsewhere, which
// putDirectory does not write.
struct Entry {
    std::uint16_t tag;
    std::uint16_t type;  // TIFF_SHORT or TIFF_LONG, one value held in the entry
    std::uint32_t value;
};

// Low byte first, as the II mark in the header promises: 42 becomes 2A 00.
void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

// The low half goes first, so 0x12345678 comes out as 78 56 34 12.
void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

// One directory at the current end of out; `next` is the offset of the next
// directory (0: none).
void putDirectory(std::string& out, std::vector<Entry> entries, std::uint32_t next) {
    // TIFF wants the entries in ascending tag order. The vector is a copy, so callers may list
    // tags in another order and use their own list again.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    put16(out, static_cast<std::uint16_t>(entries.size()));
    for (const Entry& e : entries) {
        put16(out, e.tag);
        put16(out, e.type);
        // The number of values. With it each entry is 12 bytes, and a directory of n entries takes
        // 2 + 12n + 4; ten entries make 126.
        put32(out, 1);
        if (e.type == TIFF_SHORT) {
            // A SHORT fills the first two bytes of the four-byte value field, and two zero bytes
            // pad the rest. A value above 65535 would lose its high half here.
            put16(out, static_cast<std::uint16_t>(e.value));
            put16(out, 0);
        } else {
            put32(out, e.value);
        }
    }
    put32(out, next);
}

// Two bytes of byte order, two for the number 42 and four for the offset of the first directory.
// Strips start right after it.
constexpr std::uint32_t kHeaderBytes = 8;

// A little-endian TIFF of one strip holding `strip`, with the given page tags.
std::string onePage(std::uint32_t width, std::uint32_t height, std::uint16_t bits, std::uint16_t samples,
                    std::uint16_t photometric, std::uint16_t compression, const std::string& strip) {
    // The sizes in the tags are not compared with the strip, so a page can claim any dimensions
    // over a few bytes of data. The directory follows the strip: with 8 strip bytes it starts at
    // offset 16.
    std::string out = "II";
    put16(out, 42);
    put32(out, kHeaderBytes + static_cast<std::uint32_t>(strip.size()));
    out += strip;
    putDirectory(out,
                 {{TIFFTAG_IMAGEWIDTH, TIFF_LONG, width},
                  {TIFFTAG_IMAGELENGTH, TIFF_LONG, height},
                  {TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, bits},
                  {TIFFTAG_COMPRESSION, TIFF_SHORT, compression},
                  {TIFFTAG_PHOTOMETRIC, TIFF_SHORT, photometric},
                  {TIFFTAG_STRIPOFFSETS, TIFF_LONG, kHeaderBytes},
                  {TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, samples},
                  {TIFFTAG_ROWSPERSTRIP, TIFF_LONG, height},
                  {TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, static_cast<std::uint32_t>(strip.size())},
                  {TIFFTAG_PLANARCONFIG, TIFF_SHORT, PLANARCONFIG_CONTIG}},
                 0);
    return out;
}

// A real G4 page of an A4 scan at 300 dpi (a few black bars on white),
// written by libtiff, then told it has `samples` samples a pixel.
std::string g4PageClaimingSamples(std::uint16_t samples) {
    testing_support::TempDir dir;
    const auto path = dir / "g4.tif";
    testing_support::PageSpec page;
    page.width = 2480;
    page.height = 3508;
    page.bits = 1;
    page.photometric = PHOTOMETRIC_MINISWHITE;
    page.compression = COMPRESSION_CCITTFAX4;
    page.data.assign(page.rowBytes() * page.height, 0);
    // A bar is four rows deep and the last starts at row 3400, inside the 3508 rows. With another
    // height or step, a bar starting in the last three rows would be filled past the end of the
    // data.
    for (std::uint32_t y = 0; y < page.height; y += 200)
        std::fill_n(page.data.begin() + static_cast<std::ptrdiff_t>(y * page.rowBytes()), page.rowBytes() * 4, 0xFF);
    testing_support::writeTiff(path, {page});
    std::string bytes = testing_support::readFile(path);
    // The directory's SamplesPerPixel entry, found by its tag and type.
    const std::string needle{"\x15\x01\x03\x00\x01\x00\x00\x00", 8};
    // Searches from the end, so equal bytes earlier in the file, such as in the strip, are passed
    // over. The needle is the first 8 bytes of the entry, which puts the value at at + 8.
    const std::size_t at = bytes.rfind(needle);
    // Without this the page would go out with its true sample count and no longer test the claim.
    if (at == std::string::npos) throw std::runtime_error("no SamplesPerPixel entry");
    // Overwrites two bytes in place, so the file keeps its length and its offsets stay right.
    // 63233 is 0xF701, stored as 01 F7.
    bytes[at + 8] = static_cast<char>(samples & 0xFF);
    bytes[at + 9] = static_cast<char>(samples >> 8);
    return bytes;
}

// A short LZW strip: clear code, one code, end of information, in 9 bits.
const std::string kLzwStrip{"\x80\x00\x20\x20\x20\x20\x20\x20", 8};

}  // namespace

// The test uses the position in this list as its parameter and the name up to the dot as its
// label, so names must differ before the dot and hold only letters, digits and underscores there.
std::vector<HostileTiff> hostileTiffs() {
    // At 2^30 pixels a single row needs 2 GiB in 16-bit grey and 6 GiB in 16-bit RGB. The third
    // file claims 65535 x 65535 bytes, just under 4 GiB. All are far above the 256 MiB limit the
    // test expects.
    constexpr std::uint32_t kHugeWidth = std::uint32_t{1} << 30;
    return {
        {"wide_grey16_lzw.tif", onePage(kHugeWidth, 1, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, kLzwStrip)},
        {"wide_rgb16_lzw.tif", onePage(kHugeWidth, 1, 16, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, kLzwStrip)},
        {"samples_65535.tif",
         onePage(65535, 1, 8, 65535, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, std::string(64, '\0'))},
        {"g4_samples_63233.tif", g4PageClaimingSamples(63233)},
    };
}

// Page 1 is a sound 10 x 10 grey page; only the refused second directory carries the given width.
std::string brokenSecondDirectory(std::uint32_t width) {
    std::string out = "II";
    put16(out, 42);
    const std::uint32_t first = kHeaderBytes + 100;
    put32(out, first);
    out += std::string(100, '\x80');
    // The 10 is the number of entries in the list below. Adding or removing one there without
    // changing it here would point the link at the wrong byte. As it stands: 108 + 126 = 234.
    const std::uint32_t second = first + 2 + 10 * 12 + 4;
    putDirectory(out,
                 {{TIFFTAG_IMAGEWIDTH, TIFF_LONG, 10},
                  {TIFFTAG_IMAGELENGTH, TIFF_LONG, 10},
                  {TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 8},
                  {TIFFTAG_COMPRESSION, TIFF_SHORT, COMPRESSION_NONE},
                  {TIFFTAG_PHOTOMETRIC, TIFF_SHORT, PHOTOMETRIC_MINISBLACK},
                  {TIFFTAG_STRIPOFFSETS, TIFF_LONG, kHeaderBytes},
                  {TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1},
                  {TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 10},
                  {TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, 100},
                  {TIFFTAG_PLANARCONFIG, TIFF_SHORT, PLANARCONFIG_CONTIG}},
                 second);
    // No StripOffsets: libtiff refuses the directory but keeps what it read.
    putDirectory(out,
                 {{TIFFTAG_IMAGEWIDTH, TIFF_LONG, width},
                  {TIFFTAG_IMAGELENGTH, TIFF_LONG, 10},
                  {TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 8},
                  {TIFFTAG_PHOTOMETRIC, TIFF_SHORT, PHOTOMETRIC_MINISBLACK},
                  {TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 10},
                  {TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, 100}},
                 0);
    return out;
}

namespace {

// An 8x8 bilevel page, its one strip at kHeaderBytes.
std::vector<Entry> smallPageEntries() {
    // One bit a pixel makes each row one byte, hence 8 bytes of strip. The nine entries are
    // counted by hand in kSmallDirectoryBytes.
    return {{TIFFTAG_IMAGEWIDTH, TIFF_LONG, 8},
            {TIFFTAG_IMAGELENGTH, TIFF_LONG, 8},
            {TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 1},
            {TIFFTAG_COMPRESSION, TIFF_SHORT, COMPRESSION_NONE},
            {TIFFTAG_PHOTOMETRIC, TIFF_SHORT, PHOTOMETRIC_MINISWHITE},
            {TIFFTAG_STRIPOFFSETS, TIFF_LONG, kHeaderBytes},
            {TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1},
            {TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 8},
            {TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, 8}};
}

constexpr std::uint32_t kSmallDirectoryBytes = 2 + 9 * 12 + 4;

// Page 1 is sound in each variant, so the damage shows only when the chain is followed. It sits
// either in the link that page 1 carries or in the directory that link leads to.
std::string damagedChain(ChainDamage damage) {
    std::string out = "II";
    put16(out, 42);
    const std::uint32_t first = kHeaderBytes + 8;
    put32(out, first);
    out += std::string("\x00\x18\x24\x42\x7E\x42\x42\x00", 8);
    const std::uint32_t afterFirst = first + kSmallDirectoryBytes;
    // Offset 130, straight after page 1. NoEntries and Truncated keep this link, as their damage
    // lies at its target.
    std::uint32_t link = afterFirst;
    switch (damage) {
        case ChainDamage::PastEnd: link = 0x7FFFFFF0u; break;
        // The third and fourth strip bytes are then read as a count of entries.
        case ChainDamage::IntoGarbage: link = 10; break;  // inside the strip
        // Page 1 names itself as its successor, so the directories written after it are not
        // reached.
        case ChainDamage::Loop: link = first; break;
        default: break;
    }
    putDirectory(out, smallPageEntries(), link);
    // What follows page 1: pages 2 and 3 where the chain is whole, or the
    // damaged directory in their place.
    if (damage == ChainDamage::NoEntries) {
        // A count of zero and a next offset of zero: six bytes, complete in form but with no tags.
        put16(out, 0);
        put32(out, 0);
    } else if (damage == ChainDamage::Truncated) {
        // Built apart so that it can be cut. Of its 114 bytes, 40 remain: the count of nine, three
        // whole entries and two bytes of the fourth.
        std::string page;
        putDirectory(page, smallPageEntries(), 0);
        out += page.substr(0, 40);
    } else {
        // Page 3 starts at 130 + 114 = 244, the link page 2 needs.
        putDirectory(out, smallPageEntries(), afterFirst + kSmallDirectoryBytes);
        putDirectory(out, smallPageEntries(), 0);
    }
    return out;
}

}  // namespace

// The test expects the same outcome for each of these: page 2 unreadable, and page 1 alone when
// salvaged.
std::vector<DamagedChain> damagedChains() {
    return {{"chain_past_end.tif", damagedChain(ChainDamage::PastEnd)},
            {"chain_into_garbage.tif", damagedChain(ChainDamage::IntoGarbage)},
            {"chain_loop.tif", damagedChain(ChainDamage::Loop)},
            {"chain_no_entries.tif", damagedChain(ChainDamage::NoEntries)},
            {"chain_truncated.tif", damagedChain(ChainDamage::Truncated)}};
}

std::string messageFloodTiff(std::uint32_t rows) {
    // Two end-of-line codes in three bytes; each ends a row of no pixels. The
    // page is 8 pixels wide: its own buffers stay small whatever its height.
    std::string strip;
    // Enough for odd counts too, where the loop rounds up: 5 rows give three groups, 9 bytes, and
    // 5 / 2 * 3 + 3 is 9.
    strip.reserve(std::size_t{rows} / 2 * 3 + 3);
    for (std::uint32_t r = 0; r < rows; r += 2) strip += std::string("\x00\x10\x01", 3);
    std::string out = "II";
    put16(out, 42);
    put32(out, kHeaderBytes + static_cast<std::uint32_t>(strip.size()));
    out += strip;
    putDirectory(out,
                 {{TIFFTAG_IMAGEWIDTH, TIFF_LONG, 8},
                  {TIFFTAG_IMAGELENGTH, TIFF_LONG, rows},
                  {TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 1},
                  {TIFFTAG_COMPRESSION, TIFF_SHORT, COMPRESSION_CCITTFAX3},
                  {TIFFTAG_PHOTOMETRIC, TIFF_SHORT, PHOTOMETRIC_MINISWHITE},
                  {TIFFTAG_STRIPOFFSETS, TIFF_LONG, kHeaderBytes},
                  {TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1},
                  {TIFFTAG_ROWSPERSTRIP, TIFF_LONG, rows},
                  {TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, static_cast<std::uint32_t>(strip.size())}},
                 0);
    return out;
}

// Each directory holds the same entries, so all have one size and each link can be computed before
// the next directory is written.
std::string manyPagesTiff(std::uint32_t pages, bool withByteCounts) {
    // All pages share one strip byte right after the header.
    std::string out = "II";
    put16(out, 42);
    // The strip needs one byte, but two are written, so the first directory starts at the even
    // offset 10; TIFF wants directories on a word boundary. Directory sizes are even as well,
    // which keeps the later ones aligned.
    put32(out, kHeaderBytes + 2);
    out += std::string(2, '\0');
    std::vector<Entry> entries = {{TIFFTAG_IMAGEWIDTH, TIFF_LONG, 1},
                                  {TIFFTAG_IMAGELENGTH, TIFF_LONG, 1},
                                  {TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 1},
                                  {TIFFTAG_COMPRESSION, TIFF_SHORT, COMPRESSION_NONE},
                                  {TIFFTAG_PHOTOMETRIC, TIFF_SHORT, PHOTOMETRIC_MINISWHITE},
                                  {TIFFTAG_STRIPOFFSETS, TIFF_LONG, kHeaderBytes},
                                  {TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1},
                                  {TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 1}};
    if (withByteCounts) entries.push_back({TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, 1});
    // Taken from the list after the optional entry is added: 114 bytes with byte counts, 102
    // without.
    const auto directoryBytes = static_cast<std::uint32_t>(2 + entries.size() * 12 + 4);
    out.reserve(out.size() + std::size_t{pages} * directoryBytes);
    for (std::uint32_t i = 0; i < pages; ++i) {
        const std::uint32_t here = static_cast<std::uint32_t>(out.size());
        // The last page gets 0, which ends the chain. Offsets are 32 bits wide, which at 114 bytes
        // a page leaves room for about 37 million pages.
        putDirectory(out, entries, i + 1 < pages ? here + directoryBytes : 0);
    }
    return out;
}

}  // namespace crashers
