// The strict fax reader against libtiff's coder, and the G4 writer against
// libtiff's own G4: same rows, same bits.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdarg>
#include <random>
#include <string>
#include <vector>

#include "support.h"
#include "tiff/fax_codes.h"
#include "tiff/tiff_image.h"

using namespace pagevane;
namespace ts = testing_support;
namespace fs = std::filesystem;

namespace {

using Changes = std::vector<std::int32_t>;

// Rows that take every code: runs of every terminating length, every
// make-up length and past the longest one, rows that follow the one above
// closely (vertical and pass modes) and rows that don't (horizontal).
std::vector<Changes> rowsWithEveryCode(std::int32_t width, int height, unsigned seed) {
    // A given seed and width give the same rows on each run with one standard library. The
    // distributions may draw differently elsewhere, which does no harm because both sides of each
    // comparison come from the same rows.
    std::mt19937 random(seed);
    const auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    // Run lengths on both sides of the points where the coding changes. Terminating codes stop at
    // 63, make-up codes go in steps of 64 up to 2560, and longer runs repeat the longest one: 5200
    // is 2560 + 2560 + 64 + 16. The draw below names the last index, 18, so it has to grow with
    // this list.
    const int edges[] = {0, 1, 63, 64, 65, 127, 128, 1727, 1728, 1729, 1791, 1792, 2559, 2560, 2561, 2623, 2624, 2625, 5200};
    std::vector<Changes> rows;
    Changes above;
    for (int y = 0; y < height; ++y) {
        Changes row;
        // The first row has nothing above it and is drawn afresh; a later one follows its
        // neighbour three times in four. An empty row leads to empty followers until the next
        // fresh one.
        if (y > 0 && between(0, 3) != 0) {
            // The row above, its changes moved a little.
            for (const std::int32_t c : above) {
                // Vertical codes reach three pixels either way, so moves of up to five also
                // produce changes that need another mode.
                const std::int32_t moved = c + between(-5, 5);
                // Changes must stay inside the row and strictly increase. With 10, 12, 30 above
                // and moves of +3, -2 and +1, 13 is kept, 10 is dropped and 31 is kept, so the
                // colours after the dropped change swap.
                if (moved >= 0 && moved < width && (row.empty() || moved > row.back())) row.push_back(moved);
            }
            // An odd number of changes leaves the row black up to its right edge. Dropping the
            // last one half of the time makes such rows end in white instead, so both endings
            // occur.
            if (row.size() % 2 == 1 && between(0, 1) == 0) row.pop_back();
        } else {
            // Starting at 0 makes the row begin black, which is coded as a white run of zero. A
            // first change at or past the width leaves the row empty, that is all white, as often
            // happens at width 1.
            for (std::int32_t x = between(0, 1) == 0 ? 0 : between(0, 70); x < width;) {
                row.push_back(x);
                const int kind = between(0, 9);
                // Six in ten runs need only a terminating code, three in ten need make-up codes
                // and the rest come from the edge list. The minimum of 1 is for the 0 in that
                // list, which would otherwise record the same position twice.
                x += kind < 6 ? between(1, 63) : kind < 9 ? between(64, 2700) : std::max(1, edges[between(0, 18)]);
            }
        }
        rows.push_back(row);
        above = row;
    }
    return rows;
}

// Black (one) pixels from each change that turns to black to the next.
std::vector<std::uint8_t> packed(const std::vector<Changes>& rows, std::int32_t width) {
    // Rows start on whole bytes: 9 pixels take 2 bytes and 6001 take 751.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
    std::vector<std::uint8_t> data(rowBytes * rows.size());
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const Changes& r = rows[y];
        // Even entries turn to black and odd ones back to white, hence the step of two; a missing
        // last entry means black to the edge. At width 9, changes 2, 5, 8 blacken pixels 2 to 4
        // and 8, giving the bytes 0x38 0x80.
        for (std::size_t i = 0; i < r.size(); i += 2) {
            const std::int32_t end = i + 1 < r.size() ? r[i + 1] : width;
            for (std::int32_t x = r[i]; x < end; ++x) data[y * rowBytes + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
    }
    return data;
}

// Returns a strip still compressed, with the first bit of the code in the top bit of each byte
// whatever order the file uses. libtiff hands raw strips over as stored, so the reversal is done
// here; callers can then compare or read the bytes without knowing the fill order.
std::vector<std::uint8_t> rawStrip(TIFF* tif, std::uint32_t strip) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(TIFFGetStrileByteCount(tif, strip)));
    TIFFReadRawStrip(tif, strip, bytes.data(), static_cast<tmsize_t>(bytes.size()));
    std::uint16_t fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    if (fillOrder == FILLORDER_LSB2MSB) TIFFReverseBits(bytes.data(), static_cast<tmsize_t>(bytes.size()));
    return bytes;
}

// One coding as both sides need it: the compression, options and fill order go to libtiff when a
// page is written, the scheme goes to FaxRowReader. The scheme carries no fill order because
// rawStrip has already undone it.
struct CodingCase {
    const char* name;
    std::uint16_t compression;
    std::uint32_t group3Options;
    FaxScheme scheme;
    std::uint16_t fillOrder;
};

// The damaged-strip test uses only the entries with the most significant bit first, so a coding
// listed solely in the other order is not covered there.
const CodingCase kCodings[] = {
    {"G4", COMPRESSION_CCITTFAX4, 0, FaxScheme::G4, FILLORDER_MSB2LSB},
    {"G4, fill order 2", COMPRESSION_CCITTFAX4, 0, FaxScheme::G4, FILLORDER_LSB2MSB},
    {"G3 1-D", COMPRESSION_CCITTFAX3, 0, FaxScheme::G3OneD, FILLORDER_MSB2LSB},
    {"G3 1-D, ends of line on bytes", COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS, FaxScheme::G3OneD, FILLORDER_MSB2LSB},
    {"G3 2-D", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, FaxScheme::G3TwoD, FILLORDER_MSB2LSB},
    {"G3 2-D, ends of line on bytes", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS,
     FaxScheme::G3TwoD, FILLORDER_LSB2MSB},
    {"CCITT RLE", COMPRESSION_CCITTRLE, 0, FaxScheme::Rle, FILLORDER_MSB2LSB},
};

}  // namespace

TEST(FaxCodes, ReadsLibtiffsCodesRowForRow) {
    ts::TempDir dir;
    for (const CodingCase& c : kCodings) {
        // Widths 1, 9 and 6001 leave unused bits in the last byte and 1728 does not. Only 6001 has
        // room for runs beyond 2560, where make-up codes repeat.
        for (const std::int32_t width : {1, 9, 1728, 6001}) {
            // Here 0 stands for one strip holding all 40 rows. Strips of 7 give five full ones and
            // a last one of 5 rows.
            for (const std::uint32_t rowsPerStrip : {0u, 7u}) {
                SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(width) + ", strips of " +
                             std::to_string(rowsPerStrip));
                const std::vector<Changes> rows = rowsWithEveryCode(width, 40, static_cast<unsigned>(width));
                ts::PageSpec page = ts::patternPage(static_cast<std::uint32_t>(width), 40, 1, 1, PHOTOMETRIC_MINISWHITE,
                                                    c.compression);
                page.data = packed(rows, width);
                page.rowsPerStrip = rowsPerStrip;
                page.group3Options = c.group3Options;
                page.fillOrder = c.fillOrder;
                ts::writeTiff(dir / "in.tif", {page});

                TiffHandle tif(TIFFOpen((dir / "in.tif").c_str(), "r"));
                ASSERT_TRUE(tif);
                const std::uint32_t perStrip = rowsPerStrip == 0 ? 40 : rowsPerStrip;
                std::size_t y = 0;
                for (std::uint32_t strip = 0; strip < TIFFNumberOfStrips(tif.get()); ++strip) {
                    const std::vector<std::uint8_t> bytes = rawStrip(tif.get(), strip);
                    // Strips are coded independently, the first two-dimensional row of each
                    // against an imaginary white row, so a reader must not be carried over from
                    // one strip to the next.
                    FaxRowReader reader(bytes.data(), bytes.size(), static_cast<std::uint32_t>(width), c.scheme);
                    for (std::uint32_t r = 0; r < perStrip && y < rows.size(); ++r, ++y) {
                        ASSERT_TRUE(reader.next()) << "row " << y;
                        const Changes got(reader.changes(), reader.changes() + reader.changeCount());
                        ASSERT_EQ(got, rows[y]) << "row " << y;
                    }
                }
                // The checks above cover only rows that were reached; this one fails if the strips
                // ran out early.
                EXPECT_EQ(y, rows.size());
            }
        }
    }
}

// The writer's bits must be libtiff's, as a copied strip is told from one
// to recode by them, and readers must find every row where libtiff does.
TEST(FaxCodes, WritesLibtiffsG4BitForBit) {
    ts::TempDir dir;
    for (const std::int32_t width : {1, 9, 1728, 6001}) {
        for (const unsigned seed : {1u, 2u}) {
            SCOPED_TRACE("width " + std::to_string(width) + ", seed " + std::to_string(seed));
            const std::vector<Changes> rows = rowsWithEveryCode(width, 60, seed);
            ts::PageSpec page = ts::patternPage(static_cast<std::uint32_t>(width), 60, 1, 1, PHOTOMETRIC_MINISWHITE,
                                                COMPRESSION_CCITTFAX4);
            page.data = packed(rows, width);
            ts::writeTiff(dir / "in.tif", {page});
            TiffHandle tif(TIFFOpen((dir / "in.tif").c_str(), "r"));
            ASSERT_TRUE(tif);

            StringSink ours;
            FaxG4Writer writer(ours, static_cast<std::uint32_t>(width));
            for (const Changes& r : rows) writer.writeRow(r.data(), r.size());
            // The writer must be finished before its bytes are compared, since libtiff's strip
            // also holds the end of block and the padding of the last byte.
            writer.finish();
            // Only strip 0 is fetched, so the comparison needs the whole page to be in one strip.
            const std::vector<std::uint8_t> theirs = rawStrip(tif.get(), 0);
            EXPECT_EQ(ours.bytes, std::string(theirs.begin(), theirs.end()));

            // And rows found from packed pixels are the rows drawn.
            const std::vector<std::uint8_t> pixels = packed(rows, width);
            const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
            Changes found;
            for (std::size_t y = 0; y < rows.size(); ++y) {
                // The same vector is passed for each row, so the check holds only if the call
                // replaces what the vector held before.
                fax_rowChanges(pixels.data() + y * rowBytes, static_cast<std::uint32_t>(width), 0, found);
                ASSERT_EQ(found, rows[y]) << "row " << y;
            }
        }
    }
}

namespace {

// Reads `rows` rows; -1 when all are read and the stream ends cleanly,
// else the row that failed (rows when only the end is wrong).
int firstBadRow(const std::string& text, std::uint32_t width, int rows, FaxScheme scheme) {
    const std::vector<std::uint8_t> data = ts::bitsFromText(text);
    FaxRowReader reader(data.data(), data.size(), width, scheme);
    for (int r = 0; r < rows; ++r)
        if (!reader.next()) return r;
    // The end is judged only after the expected rows are read. With one row expected, a stray bit
    // behind the end of block gives 1, while a bad first row gives 0.
    return reader.endsCleanly() ? -1 : rows;
}

// Codes used below, for an 8-pixel row: H = horizontal, W8/W0/W3/W5 and
// B0/B1/B3/B5 white and black runs, V0, VR1, VL1, P = pass.
const std::string H = "001", V0 = "1", VR1 = "011", VL1 = "010", P = "0001";
const std::string W0 = "00110101", W3 = "1000", W5 = "1100", W8 = "10011", W9 = "10100";
const std::string B0 = "0000110111", B1 = "010", B3 = "10", B5 = "0011";
// An end of line is eleven zeros and a one, and two of them close a G4 block. EOFB is built from
// EOL, so it has to stay after it.
const std::string EOL = "000000000001", EOFB = EOL + EOL;

}  // namespace

// What the strict reader takes, and the codes that readers disagree on or
// that are plainly broken, which it must turn down.
TEST(FaxCodes, TakesOnlyRowsCodedAsTheStandardSays) {
    // The bits describe rows 8 pixels wide. In "vertical change moved right" the first row changes
    // at 3, so VR1 puts the second row's change at 4 and V0 runs to the edge. In "vertical change
    // onto the last" V0 gives 3, then VL1 from the change at 4 gives 3 again, a run of nothing, so
    // row 1 is refused.
    struct Case {
        const char* name;
        std::string code;
        int rows;
        FaxScheme scheme;
        int badRow;  // -1: all good
    } cases[] = {
        {"white row, end of block", V0 + EOFB, 1, FaxScheme::G4, -1},
        {"white row, zero bytes after the end of block", V0 + EOFB + "00000000 00000000", 1, FaxScheme::G4, -1},
        {"white row, no end of block", V0, 1, FaxScheme::G4, -1},
        {"3 white 5 black, then the same row", H + W3 + B5 + V0 + V0 + EOFB, 2, FaxScheme::G4, -1},
        {"row starting black", H + W0 + B3 + V0 + EOFB, 1, FaxScheme::G4, -1},
        {"vertical change moved right", H + W3 + B5 + VR1 + V0 + EOFB, 2, FaxScheme::G4, -1},
        {"pass over a black run", H + W3 + B3 + V0 + P + V0 + EOFB, 2, FaxScheme::G4, -1},
        {"horizontal runs past the width", H + W5 + B5 + EOFB, 1, FaxScheme::G4, 0},
        {"white run past the width", H + W9 + B0 + EOFB, 1, FaxScheme::G4, 0},
        {"black run of nothing mid-row", H + W3 + B0 + H + W5 + B0, 1, FaxScheme::G4, 0},
        {"vertical change past the width", VR1 + EOFB, 1, FaxScheme::G4, 0},
        {"vertical change onto the last", H + W3 + B1 + V0 + V0 + VL1 + EOFB, 2, FaxScheme::G4, 1},
        {"pass with nothing above to pass", P + EOFB, 1, FaxScheme::G4, 0},
        {"end of line inside a row", H + W3 + EOL, 1, FaxScheme::G4, 0},
        {"extension code", "0000001111" + EOFB, 1, FaxScheme::G4, 0},
        {"data ends mid-row", H + W3, 1, FaxScheme::G4, 0},
        {"garbage after the end of block", V0 + EOFB + "1", 1, FaxScheme::G4, 1},
        {"a third row past the two", V0 + V0 + V0 + EOFB, 2, FaxScheme::G4, 2},
        {"G3 1-D rows", EOL + W8 + EOL + W3 + B5, 2, FaxScheme::G3OneD, -1},
        {"G3 1-D, end of line padded", "0000" + EOL + W8, 1, FaxScheme::G3OneD, -1},
        {"G3 1-D without an end of line", W8, 1, FaxScheme::G3OneD, 0},
        {"G3 1-D, short end of line", "00000000001" + W8, 1, FaxScheme::G3OneD, 0},
        {"G3 1-D, garbage before the end of line", "1" + EOL + W8, 1, FaxScheme::G3OneD, 0},
        {"G3 1-D, row too short", EOL + W3 + B3 + EOL, 1, FaxScheme::G3OneD, 0},
        {"G3 2-D, 1-D then 2-D", EOL + "1" + W3 + B5 + EOL + "0" + V0 + V0, 2, FaxScheme::G3TwoD, -1},
        {"CCITT RLE, rows on bytes", W8 + "000" + W3 + B5, 2, FaxScheme::Rle, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // G3 and RLE data need not end in an end of block: only rows count.
        if (c.scheme == FaxScheme::G4 || (c.badRow >= 0 && c.badRow < c.rows)) {
            // G3 and RLE cases that fail within their rows can come here too, because firstBadRow
            // returns before it asks about the end.
            EXPECT_EQ(firstBadRow(c.code, 8, c.rows, c.scheme), c.badRow);
        } else {
            const std::vector<std::uint8_t> data = ts::bitsFromText(c.code);
            FaxRowReader reader(data.data(), data.size(), 8, c.scheme);
            for (int r = 0; r < c.rows; ++r) EXPECT_TRUE(reader.next()) << "row " << r;
        }
    }
}

namespace {

// Kept at namespace scope because libtiff's handlers are plain functions with no argument through
// which a test could pass its own counter.
int libtiffComplaints = 0;

// Serves for errors and warnings alike, and drops the message text.
void countComplaint(const char*, const char*, va_list) { ++libtiffComplaints; }

// A one-strip page of the given coding whose strip is `strip` as it stands.
void writeRawPage(const fs::path& path, std::uint32_t width, std::uint32_t height, const CodingCase& c,
                  const std::vector<std::uint8_t>& strip) {
    // The handle goes out of scope on return, before the test opens the same path for reading. No
    // fill order is set, so the strip has to come with its most significant bit first.
    TiffHandle tif(TIFFOpen(path.c_str(), "w"));
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, c.compression);
    // The tag belongs to the Group 3 codec, so it is set after the compression and only when there
    // are options to give.
    if (c.group3Options) TIFFSetField(tif.get(), TIFFTAG_GROUP3OPTIONS, c.group3Options);
    // As many rows per strip as the page has makes strip 0 the whole image.
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, height);
    TIFFWriteRawStrip(tif.get(), 0, const_cast<std::uint8_t*>(strip.data()), static_cast<tmsize_t>(strip.size()));
}

}  // namespace

// Damaged strips: wherever the strict reader takes every row, libtiff must
// read the same rows without a complaint, or a copy or recoding would show
// other pixels than libtiff's.
TEST(FaxCodes, WhatTheStrictReaderTakesLibtiffReadsAlike) {
    ts::TempDir dir;
    // Handlers apply to the whole process, so the previous ones are kept to be put back after the
    // loops.
    const auto previousError = TIFFSetErrorHandler(countComplaint);
    const auto previousWarning = TIFFSetWarningHandler(countComplaint);
    // One generator runs through all codings and widths, so a mutation number in a failure depends
    // on everything drawn before it; adding a coding changes the damage done to later ones.
    std::mt19937 random(7);
    for (const CodingCase& c : kCodings) {
        if (c.fillOrder != FILLORDER_MSB2LSB) continue;
        for (const std::uint32_t width : {64u, 203u}) {
            SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(width));
            constexpr std::uint32_t height = 12;
            const std::vector<Changes> rows = rowsWithEveryCode(static_cast<std::int32_t>(width), height, width);
            ts::PageSpec page = ts::patternPage(width, height, 1, 1, PHOTOMETRIC_MINISWHITE, c.compression);
            page.data = packed(rows, static_cast<std::int32_t>(width));
            page.group3Options = c.group3Options;
            ts::writeTiff(dir / "clean.tif", {page});
            std::vector<std::uint8_t> clean;
            {
                TiffHandle tif(TIFFOpen((dir / "clean.tif").c_str(), "r"));
                clean = rawStrip(tif.get(), 0);
            }
            for (int m = 0; m < 300; ++m) {
                // Each mutation starts from the undamaged strip, so flips do not pile up from one
                // to the next.
                std::vector<std::uint8_t> strip = clean;
                // One, two or three flips in turn. Two may hit the same bit and cancel out, which
                // still leaves a strip that both readers must agree on.
                const int flips = 1 + m % 3;
                for (int f = 0; f < flips; ++f) {
                    const std::size_t bit = std::uniform_int_distribution<std::size_t>(0, strip.size() * 8 - 1)(random);
                    // Bits count from the top of each byte: bit 10 is mask 0x20 in byte 1.
                    strip[bit / 8] ^= static_cast<std::uint8_t>(0x80 >> (bit % 8));
                }
                std::vector<Changes> ours;
                FaxRowReader reader(strip.data(), strip.size(), width, c.scheme);
                // The size is tested first, so the reader is not asked for a row beyond the
                // height.
                while (ours.size() < height && reader.next())
                    ours.emplace_back(reader.changes(), reader.changes() + reader.changeCount());
                // Refusing a damaged strip is a valid outcome, so there is nothing to compare.
                // Whether the stream ends cleanly is not asked here: rows alone decide.
                if (ours.size() < height) continue;

                writeRawPage(dir / "damaged.tif", width, height, c, strip);
                TiffHandle tif(TIFFOpen((dir / "damaged.tif").c_str(), "r"));
                ASSERT_TRUE(tif);
                // Reset after opening, so that only complaints made while decoding the rows count.
                libtiffComplaints = 0;
                std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize64(tif.get())));
                Changes theirs;
                for (std::uint32_t y = 0; y < height; ++y) {
                    ASSERT_GE(TIFFReadScanline(tif.get(), row.data(), y, 0), 0) << "mutation " << m << ", row " << y;
                    // libtiff's pixels are turned back into changes, the form the strict reader
                    // gives, so unused bits at the end of a row do not enter the comparison.
                    fax_rowChanges(row.data(), width, 0, theirs);
                    ASSERT_EQ(theirs, ours[y]) << "mutation " << m << ", row " << y;
                }
                // libtiff can report a bad code through its handlers and still return the scanline
                // as read, so a successful call is not enough.
                EXPECT_EQ(libtiffComplaints, 0) << "mutation " << m;
            }
        }
    }
    TIFFSetErrorHandler(previousError);
    TIFFSetWarningHandler(previousWarning);
}
