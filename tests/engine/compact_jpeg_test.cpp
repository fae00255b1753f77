// JPEG pages of the compact profile: the marker work on bytes, then pages
// written by libtiff (and by libjpeg for what libtiff never writes), copied
// into a PDF and decoded by poppler to exactly the pixels libtiff decodes.
#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "pagevane/convert.h"
#include "pdf/byte_sink.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_output.h"
#include "support.h"
#include "coders/compact_jpeg.h"
#include "tiff/jpeg_stream.h"
#include "tiff/tiff_image.h"

using namespace pagevane;
namespace ts = testing_support;
namespace fs = std::filesystem;

namespace {

// Whether the JPEG writer copies the page's stream (into a scratch document).
bool copiesJpeg(TiffImage& image) {
    // The document writes through out into this string, so the string is declared first and
    // destroyed last. Nothing reaches the disk; the caller learns only whether the writer returned
    // a value.
    std::string bytes;
    PdfOutput out(&bytes);
    PdfDocument doc(out);
    return tiff_writeCheckedJpeg(doc, image).has_value();
}

// ---- Marker-level fixtures ---------------------------------------------

using Bytes = std::vector<std::uint8_t>;

// Parts are appended in the order given, so a fixture reads like the stream it builds. Each part
// may be a marker, a whole segment or raw coded bytes.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A marker on its own has no length field, which suits SOI, EOI and the restart markers; segment()
// adds the length for the others.
Bytes marker(std::uint8_t m) { return {0xFF, m}; }

// n must not exceed b.size(), or the unsigned subtraction wraps and resize asks for a huge buffer.
// Cutting 3 bytes from SOI plus dqt(1) leaves 68 of 71, so the segment's length promises more than
// is there.
Bytes withoutLast(Bytes b, std::size_t n) {
    b.resize(b.size() - n);
    return b;
}

// The length counts its own two bytes but not the marker, high byte first. A DQT payload of 65
// bytes gives 67, stored as 00 43.
Bytes segment(std::uint8_t m, const Bytes& payload) {
    const std::size_t length = payload.size() + 2;
    return cat({marker(m), {static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)}, payload});
}

// One component as a frame header lists it: its id, then its horizontal and vertical sampling
// factors, which must each fit in four bits because sof() packs them into one byte.
struct Comp {
    std::uint8_t id, h, v;
};

// The default type 0xC0 is a baseline frame. No check is made on sizes or factors, so the tests
// can also build frames of no width or with a factor of 0.
Bytes sof(std::uint16_t width, std::uint16_t height, const std::vector<Comp>& comps, std::uint8_t type = 0xC0) {
    // The frame header stores the height before the width, both high byte first, after a sample
    // precision of 8 bits. The component count follows, so it always agrees with the list given.
    Bytes p = {8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
               static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width),
               static_cast<std::uint8_t>(comps.size())};
    // Each component takes three bytes: its id, both factors in one byte and quantisation table 0.
    // Factors 2 and 2 become 0x22.
    for (const Comp& c : comps) p.insert(p.end(), {c.id, static_cast<std::uint8_t>(c.h << 4 | c.v), 0});
    return segment(type, p);
}

// The components are numbered from 1, which matches the ids in kGrey and kYcc22, and all use
// Huffman tables 0.
Bytes sos(std::uint8_t components) {
    Bytes p = {components};
    for (std::uint8_t i = 1; i <= components; ++i) p.insert(p.end(), {i, 0x00});
    // These three bytes select coefficients 0 to 63 with no successive approximation, which is the
    // one setting a sequential scan may have.
    p.insert(p.end(), {0, 63, 0});
    return segment(jpeg::kSos, p);
}

// The interval is counted in MCUs and held in 16 bits, so 65535 is the most a stream can state.
Bytes dri(std::uint16_t interval) { return segment(jpeg::kDri, {static_cast<std::uint8_t>(interval >> 8), static_cast<std::uint8_t>(interval)}); }
// A table segment holds one byte for precision and table number and 64 values. The fill goes into
// all 65, so two tables with different fills differ in content but not in length.
Bytes dqt(std::uint8_t fill) { return segment(jpeg::kDqt, Bytes(65, fill)); }
// The payload is a pattern to be recognised in the output, not a working Huffman table: the marker
// tests compare and copy these bytes but decode nothing with them.
Bytes dht(std::uint8_t fill) { return segment(jpeg::kDht, Bytes(20, fill)); }
// After the name come a two-byte version, two two-byte flag fields and the transform, which is the
// last of twelve payload bytes. Transform 0 means no conversion, 1 YCbCr and 2 YCCK.
Bytes app14(std::uint8_t transform) { return segment(jpeg::kApp14, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, transform}); }

// With a single component a scan is not interleaved, so its unit is one block of 8 by 8 samples.
const std::vector<Comp> kGrey = {{1, 1, 1}};
// Luma has twice the chroma's resolution both ways, so an MCU holds 4 + 1 + 1 = 6 blocks and
// covers 16 by 16 pixels.
const std::vector<Comp> kYcc22 = {{1, 2, 2}, {2, 1, 1}, {3, 1, 1}};

// The engine's header functions and the sink give strings, so expected byte vectors are turned
// into strings before they are compared.
std::string text(const Bytes& b) { return {b.begin(), b.end()}; }

// Joins strips' coded data through one copier, fed a byte at a time or whole.
std::string joinStrips(const std::vector<Bytes>& strips, bool byteByByte, bool* ended = nullptr) {
    // One sink and one copier serve all strips, because the restart numbering has to run on from
    // strip to strip.
    StringSink sink;
    // The second argument is false: no further scan may follow the first, as is right for strips
    // of sequential data.
    jpeg::EntropyCopier copier(&sink, false);
    bool allEnded = true;
    for (std::size_t i = 0; i < strips.size(); ++i) {
        // The restart goes between strips and not before the first, so n strips give n - 1 joining
        // markers.
        if (i > 0) copier.restart();
        if (byteByByte) {
            // Single bytes split each marker over two calls, so the copier must remember a pending
            // FF from one feed to the next.
            for (const std::uint8_t b : strips[i]) copier.feed({&b, 1});
        } else {
            copier.feed(strips[i]);
        }
        // The state is read before the next restart() because it belongs to the strip just fed.
        // One strip without its EOI makes the whole result false, even when later strips end
        // properly.
        allEnded = allEnded && copier.state() == jpeg::EntropyCopier::State::Ended;
    }
    if (ended) *ended = allEnded;
    return sink.bytes;
}

}  // namespace

// SOI, EOI, the application and comment segments and the restart interval all fall away. The
// quantisation and Huffman tables are kept with their markers and in their order, ready to be put
// into another header.
TEST(JpegMarkers, TablesStreamGivesItsTablesOnly) {
    const Bytes tables = cat({dqt(1), dht(2)});
    EXPECT_EQ(jpeg::tableSegments(cat({marker(jpeg::kSoi), segment(0xE0, {'J', 'F'}), dqt(1), segment(0xFE, {'c'}),
                                       dht(2), dri(4), marker(jpeg::kEoi)})),
              text(tables));
    // A missing EOI is accepted as long as the last segment is whole; the refused case below, cut
    // inside a segment, marks the other side of that line.
    EXPECT_EQ(jpeg::tableSegments(cat({marker(jpeg::kSoi), dqt(1), dht(2)})), text(tables)) << "cut off after a segment";

    // Anything beyond plain tables makes the whole stream refused rather than partly used. The
    // arithmetic conditioning segment counts as such, since it belongs to another entropy coder
    // than the Huffman tables.
    const std::vector<std::pair<const char*, Bytes>> refused = {
        {"no SOI", cat({dqt(1), marker(jpeg::kEoi)})},
        {"a frame", cat({marker(jpeg::kSoi), dqt(1), sof(8, 8, kGrey), marker(jpeg::kEoi)})},
        {"a scan", cat({marker(jpeg::kSoi), dqt(1), sos(1), marker(jpeg::kEoi)})},
        {"cut inside a segment", withoutLast(cat({marker(jpeg::kSoi), dqt(1)}), 3)},
        {"arithmetic conditioning", cat({marker(jpeg::kSoi), segment(0xCC, {0, 1}), marker(jpeg::kEoi)})},
    };
    for (const auto& [name, bytes] : refused) EXPECT_FALSE(jpeg::tableSegments(bytes)) << name;
}

// The header stops after the SOS segment, and the two coded bytes and EOI behind it lie outside
// its size. Frame, restart interval and Adobe transform come from segments that may stand in
// various orders before it.
TEST(JpegMarkers, HeaderGivesFrameRestartAdobeAndWhereTheDataStarts) {
    const Bytes header = cat({marker(jpeg::kSoi), app14(1), dqt(1), dri(12), sof(100, 32, kYcc22), dht(2), sos(3)});
    const Bytes stream = cat({header, {0x12, 0x34}, marker(jpeg::kEoi)});
    jpeg::Header h;
    ASSERT_EQ(jpeg::parseHeader(stream, h), jpeg::ParseStatus::Complete);
    EXPECT_EQ(h.frame.marker, 0xC0);
    EXPECT_EQ(h.frame.precision, 8);
    EXPECT_EQ(h.frame.width, 100);
    EXPECT_EQ(h.frame.height, 32);
    ASSERT_EQ(h.frame.components.size(), 3u);
    EXPECT_EQ(h.frame.components[0].h, 2);
    EXPECT_EQ(h.frame.components[1].v, 1);
    EXPECT_EQ(h.restartInterval, 12);
    EXPECT_EQ(h.adobeTransform, 1);
    EXPECT_EQ(h.scanComponents, 3u);
    // The size counts from SOI to the end of the scan header, so it is also the offset of the
    // first coded byte, here 0x12.
    EXPECT_EQ(h.size, header.size());
    // heightAt is the offset of the height's high byte from the start of the stream. A height of
    // 32 is stored as 00 20, so the value shows in the byte after it.
    EXPECT_EQ(stream[h.frame.heightAt + 1], 32);

    // Each shorter prefix, from nothing to all but the last byte, must ask for more data and not
    // be called invalid. A caller that reads in pieces depends on this difference.
    for (std::size_t n = 0; n < header.size(); ++n)
        EXPECT_EQ(jpeg::parseHeader({stream.data(), n}, h), jpeg::ParseStatus::NeedMore) << n << " bytes";

    // These streams stay wrong however many bytes follow, so the answer must be Invalid and not
    // NeedMore, which would send a caller reading on for nothing.
    const std::vector<std::pair<const char*, Bytes>> invalid = {
        {"no SOI", cat({sof(8, 8, kGrey), sos(1)})},
        {"scan before frame", cat({marker(jpeg::kSoi), sos(1), sof(8, 8, kGrey)})},
        {"two frames", cat({marker(jpeg::kSoi), sof(8, 8, kGrey), sof(8, 8, kGrey), sos(1)})},
        {"restart marker in the header", cat({marker(jpeg::kSoi), marker(0xD0), sof(8, 8, kGrey), sos(1)})},
        {"EOI before the scan", cat({marker(jpeg::kSoi), sof(8, 8, kGrey), marker(jpeg::kEoi)})},
        {"segment length below 2", cat({marker(jpeg::kSoi), {0xFF, 0xE1, 0, 1}, sof(8, 8, kGrey), sos(1)})},
        {"sampling factor 0", cat({marker(jpeg::kSoi), sof(8, 8, {{1, 0, 1}}), sos(1)})},
        {"frame of no width", cat({marker(jpeg::kSoi), sof(0, 8, kGrey), sos(1)})},
        {"garbage between segments", cat({marker(jpeg::kSoi), {0x00}, sof(8, 8, kGrey), sos(1)})},
    };
    for (const auto& [name, bytes] : invalid) EXPECT_EQ(jpeg::parseHeader(bytes, h), jpeg::ParseStatus::Invalid) << name;
}

// The MCU is 8 samples times the largest factor in each direction, except for a single component,
// where the factors have no effect. Factors 2 by 1 give 16 by 8.
TEST(JpegMarkers, McuSizeFollowsTheLargestSamplingOfInterleavedFrames) {
    struct Case {
        std::vector<Comp> comps;
        std::uint32_t width, height;
    };
    const std::vector<Case> cases = {
        {kGrey, 8, 8},
        {{{1, 2, 2}}, 8, 8},  // one component: a block, whatever its factors
        {kYcc22, 16, 16},
        {{{1, 2, 1}, {2, 1, 1}, {3, 1, 1}}, 16, 8},
        {{{1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}}, 8, 8},
    };
    for (const Case& c : cases) {
        jpeg::Frame f;
        // Only the components are filled in, as the size of an MCU depends on nothing else; the
        // page size is passed to mcuCount separately.
        for (const Comp& k : c.comps) f.components.push_back({k.id, k.h, k.v});
        EXPECT_EQ(jpeg::mcuWidth(f), c.width);
        EXPECT_EQ(jpeg::mcuHeight(f), c.height);
        // The page is one pixel wider than two MCUs and one pixel taller than one, so both
        // divisions must round up. For 16 by 16 MCUs, 33 by 17 pixels need 3 columns and 2 rows,
        // which is 6.
        EXPECT_EQ(jpeg::mcuCount(f, 2 * c.width + 1, c.height + 1), 3u * 2u);
    }
}

// The strip's header brings no tables of its own here, as in a TIFF that keeps them in a shared
// tag. The rewritten header must carry them, because a stream in a PDF has to be complete.
TEST(JpegMarkers, RewrittenHeaderHasTheTablesAfterSoiAndThePageSize) {
    const Bytes tables = cat({dqt(1), dht(2)});
    const Bytes strip = cat({marker(jpeg::kSoi), dri(5), sof(40, 16, kGrey), sos(1)});
    jpeg::Header h;
    ASSERT_EQ(jpeg::parseHeader(strip, h), jpeg::ParseStatus::Complete);

    // With an interval given, the strip's DRI of 5 disappears and one of 10 is put in before the
    // scan. The height becomes the page's 70 while the strip's frame said 16.
    EXPECT_EQ(jpeg::rewriteHeader(strip, h, text(tables), 40, 70, 10),
              text(cat({marker(jpeg::kSoi), tables, sof(40, 70, kGrey), dri(10), sos(1)})))
        << "the strip's own DRI gives way to the joined stream's";
    // Without an interval the strip's own DRI stays where it was. The width is rewritten too, from
    // 40 to 33, for a stream whose coded width is larger than the page.
    EXPECT_EQ(jpeg::rewriteHeader(strip, h, text(tables), 33, 16, std::nullopt),
              text(cat({marker(jpeg::kSoi), tables, dri(5), sof(33, 16, kGrey), sos(1)})));
}

// Joined strips are decoded with the first strip's header alone, so every difference that changes
// decoding must be found. The height may differ because the last strip can be shorter and the
// header is rewritten anyway.
TEST(JpegMarkers, StripsOfOneCodingDifferOnlyInFrameHeight) {
    // sameCoding needs the parsed header beside the bytes. The check here makes a badly built
    // fixture show up as a parse failure, not as a wrong comparison.
    const auto header = [](const Bytes& b) {
        jpeg::Header h;
        EXPECT_EQ(jpeg::parseHeader(b, h), jpeg::ParseStatus::Complete);
        return h;
    };
    // The four streams after this one each change one thing against it: the height, a table's
    // content, the width, or one more segment.
    const Bytes a = cat({marker(jpeg::kSoi), dqt(1), sof(40, 16, kGrey), sos(1)});
    const Bytes shortLast = cat({marker(jpeg::kSoi), dqt(1), sof(40, 6, kGrey), sos(1)});
    const Bytes otherTable = cat({marker(jpeg::kSoi), dqt(2), sof(40, 16, kGrey), sos(1)});
    const Bytes otherWidth = cat({marker(jpeg::kSoi), dqt(1), sof(48, 16, kGrey), sos(1)});
    const Bytes extraMarker = cat({marker(jpeg::kSoi), dqt(1), dri(2), sof(40, 16, kGrey), sos(1)});
    EXPECT_TRUE(jpeg::sameCoding(a, header(a), shortLast, header(shortLast)));
    EXPECT_FALSE(jpeg::sameCoding(a, header(a), otherTable, header(otherTable)));
    EXPECT_FALSE(jpeg::sameCoding(a, header(a), otherWidth, header(otherWidth)));
    EXPECT_FALSE(jpeg::sameCoding(a, header(a), extraMarker, header(extraMarker)));
}

// Ten strips make nine joins, one more than the eight restart numbers, so the test sees the
// numbering wrap round.
TEST(JpegMarkers, JoinedStripsCycleRestartMarkersAndKeepTheCodedBytes) {
    // Stuffed FF00 and a trailing byte after EOI that must not be copied.
    std::vector<Bytes> strips;
    std::string expected;
    for (std::uint8_t i = 0; i < 10; ++i) {
        // The strip number in the data makes the strips distinct, so one copied twice or out of
        // order would be noticed.
        const Bytes data = {0x10, i, 0xFF, 0x00, 0x20};
        strips.push_back(cat({data, marker(jpeg::kEoi), {0x99}}));
        // The marker before strip i has number (i - 1) mod 8: strip 1 follows D0, strip 8 follows
        // D7, and strip 9 follows D0 again.
        if (i > 0) expected += text(marker(static_cast<std::uint8_t>(0xD0 + (i - 1) % 8)));
        expected += text(data);
    }
    // The same variable is reused for both ways of feeding; joinStrips overwrites it each time, so
    // a result from the first run cannot hide a failure in the second.
    bool ended = false;
    EXPECT_EQ(joinStrips(strips, false, &ended), expected);
    EXPECT_TRUE(ended);
    EXPECT_EQ(joinStrips(strips, true, &ended), expected) << "fed a byte at a time";
    EXPECT_TRUE(ended);
}

// A decoder expects restart numbers to count up without a gap over the whole stream. Each strip
// starts again at D0, so the copier has to renumber the inner markers as well as add those at the
// joins.
TEST(JpegMarkers, RestartMarkersInsideStripsAreNumberedOnAcrossTheJoin) {
    const Bytes strip = cat({{0x01}, marker(0xD0), {0x02}, marker(0xD1), {0x03}, marker(jpeg::kEoi)});
    std::string expected;
    for (int i = 0; i < 3; ++i) {
        // Each strip uses three numbers: two for its inner markers and one for the join that
        // follows. Strip 1 has base 3, so its join is D2 and its inner markers become D3 and D4;
        // strip 2 gets D5, then D6 and D7.
        const int base = 3 * i;
        if (i > 0) expected += text(marker(static_cast<std::uint8_t>(0xD0 + (base - 1) % 8)));
        expected += text(cat({{0x01}, marker(static_cast<std::uint8_t>(0xD0 + base % 8)), {0x02},
                              marker(static_cast<std::uint8_t>(0xD0 + (base + 1) % 8)), {0x03}}));
    }
    EXPECT_EQ(joinStrips({strip, strip, strip}, true), expected);

    // A fresh copier is fed one strip with no restart() called, so the count covers the two
    // markers inside that strip and no joining marker.
    StringSink sink;
    jpeg::EntropyCopier copier(&sink, false);
    copier.feed(strip);
    EXPECT_EQ(copier.restartsInSegment(), 2u);
}

// Running out of input is not the same as ending. The caller needs the three states to tell a
// strip that was cut short from a finished one and from one that cannot be joined.
TEST(JpegMarkers, CopierEndsOnlyAtEoi) {
    // The whole input goes in with one call, so the state returned is the final one. The text
    // copied is handed out only when asked for.
    const auto run = [](const Bytes& data, bool laterScans, std::string* out = nullptr) {
        StringSink sink;
        jpeg::EntropyCopier copier(&sink, laterScans);
        const auto state = copier.feed(data);
        if (out) *out = sink.bytes;
        return state;
    };
    using State = jpeg::EntropyCopier::State;
    // The last FF could be the start of a marker or of a stuffed pair, so the copier has to wait
    // for the next byte.
    EXPECT_EQ(run({0x01, 0x02, 0xFF}, false), State::Copying) << "data cut off";
    // With later scans not allowed, a table segment after coded data is refused, though the stream
    // does go on to a proper EOI.
    EXPECT_EQ(run(cat({{0x01}, dht(1), {0x02}, marker(jpeg::kEoi)}), false), State::Invalid) << "a second scan";
    // A DNL segment changes the frame's height after the fact, which would contradict a rewritten
    // header. It is refused even where later scans are allowed.
    EXPECT_EQ(run(cat({{0x01}, segment(0xDC, {0, 16}), marker(jpeg::kEoi)}), true), State::Invalid) << "DNL";

    // Between a progressive stream's scans, table segments are copied by
    // their length: an FF D9 inside one is no end.
    const Bytes scans = cat({{0x01, 0xFF, 0x00}, segment(jpeg::kDht, {0x00, 0xFF, 0xD9, 0x05}), sos(1), {0x02}, marker(0xD0), {0x03}});
    std::string copied;
    // The copy holds both scans with the table and scan headers between them, and leaves out the
    // EOI and the byte after it.
    EXPECT_EQ(run(cat({scans, marker(jpeg::kEoi), {0x77}}), true, &copied), State::Ended);
    EXPECT_EQ(copied, text(scans));
}

// Damaged streams: the readers never step outside what they are given (run
// under the sanitizers), and a header they accept still reads back once
// rewritten.
TEST(JpegMarkers, DamagedStreamsAreReadSafely) {
    // The starting stream has each kind of thing the readers handle, including a stuffed FF and a
    // restart marker, so random edits have something to break in every part.
    const Bytes valid = cat({marker(jpeg::kSoi), app14(1), dqt(1), dri(12), sof(100, 32, kYcc22), dht(2), sos(3),
                             {0x12, 0xFF, 0x00, 0x34}, marker(0xD0), {0x56}, marker(jpeg::kEoi)});
    // A fixed seed gives the same 5000 damaged streams on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 5000; ++round) {
        Bytes b = valid;
        // One to four bytes are overwritten. The edits come before the cut because the index is
        // taken modulo the size, which must not be zero.
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) b[random() % b.size()] = static_cast<std::uint8_t>(random());
        // The new size lies between 0 and the full length, both included, so empty and uncut
        // streams occur as well.
        b.resize(random() % (b.size() + 1));

        jpeg::Header h;
        if (jpeg::parseHeader(b, h) == jpeg::ParseStatus::Complete) {
            // An accepted header must lie within the bytes given; the caller goes on reading coded
            // data from h.size.
            ASSERT_LE(h.size, b.size());
            // The values written differ from those in the fixture, so finding 64, 48 and 7
            // afterwards shows that they were put in and not left over.
            const std::string rewritten = jpeg::rewriteHeader(b, h, text(dqt(3)), 64, 48, 7);
            jpeg::Header again;
            ASSERT_EQ(jpeg::parseHeader({reinterpret_cast<const std::uint8_t*>(rewritten.data()), rewritten.size()}, again),
                      jpeg::ParseStatus::Complete);
            EXPECT_EQ(again.frame.width, 64);
            EXPECT_EQ(again.frame.height, 48);
            EXPECT_EQ(again.restartInterval, 7);
        }
        // The result is of no interest for damaged input. The call is made so that the sanitizers
        // can watch what it reads.
        jpeg::tableSegments(b);
        for (const bool laterScans : {false, true}) {
            // With no sink the copier only walks the data. It is fed from the SOI on, so it also
            // meets headers where it would expect coded bytes.
            jpeg::EntropyCopier copier(nullptr, laterScans);
            copier.feed(b);
        }
    }
}

namespace {

// ---- Pages -------------------------------------------------------------

std::uint8_t sampleAt(std::uint32_t x, std::uint32_t y, std::uint32_t c) {
    // Gradients, a hard edge and some noise: enough for every coefficient.
    std::uint32_t v = x * 5 + y * 3 + c * 70;
    // Cells of 13 by 11 pixels are brightened by 90 in a diagonal pattern. These sizes do not line
    // up with 8 by 8 blocks, so the edges fall at varying places inside them.
    if ((x / 13 + y / 11) % 3 == 0) v += 90;
    // The products wrap at 32 bits, and the shift by 27 keeps the top five, so the noise is
    // between 0 and 31.
    v += (x * 2654435761u ^ y * 40503u ^ c * 977u) >> 27;
    // The cast keeps the low eight bits, which adds sharp jumps where the gradient passes 255. The
    // value depends on the position alone, so the same page cut into strips, tiles or one piece
    // has the same samples.
    return static_cast<std::uint8_t>(v);
}

// The case tables fill these fields by position, so a new field belongs at the end and with a
// default. A nonzero tile size takes precedence over rowsPerStrip.
struct LibtiffCase {
    const char* name;
    std::uint32_t width, height;
    std::uint16_t photometric;
    std::uint16_t samples;
    std::uint32_t rowsPerStrip = 0;  // 0: one strip
    std::uint16_t subH = 1, subV = 1;  // YCbCr chroma subsampling
    std::uint32_t tile = 0;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    // Whether the writer is expected to copy the stream. checkPage compares it with what the
    // writer does; the tests of rebuilt tiles and of joined strips have their own expectation and
    // do not read it.
    bool copied = true;
    std::string iccProfile = {};  // the ICC profile tag, written when set
};

// A JPEG-compressed TIFF as libtiff writes it: shared tables in JPEGTABLES,
// abbreviated streams in the strips, YCbCr converted from RGB by libjpeg.
void writeLibtiffJpeg(const fs::path& path, const LibtiffCase& c) {
    // gtest's fatal assertions return from the function they stand in, so the writers are void and
    // report their failures to the running test.
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_TRUE(tif);
    const bool ycc = c.photometric == PHOTOMETRIC_YCBCR;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, c.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, c.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, c.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, c.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, c.planar);
    // The codec has to be chosen before the quality and colour mode are set, because libtiff knows
    // those two settings only once the JPEG codec is active.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 80);
    // With the RGB colour mode libtiff takes RGB samples and has libjpeg convert and subsample
    // them, so the fill below can stay the same for every kind of page.
    if (ycc) {
        TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, c.subH, c.subV);
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (!c.iccProfile.empty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(c.iccProfile.size()), c.iccProfile.data());
    // Separate planes are written as one set of strips per component with one sample a pixel;
    // otherwise there is a single set with all samples side by side.
    const std::uint16_t planes = c.planar == PLANARCONFIG_SEPARATE ? c.samples : 1;
    const std::uint16_t perPixel = c.planar == PLANARCONFIG_SEPARATE ? 1 : c.samples;
    // The buffer starts as zeros and only pixels inside the page are filled in, so a tile's
    // padding is black. One of plane and s is zero in each layout, so their sum is the component
    // number.
    const auto fill = [&](std::vector<std::uint8_t>& buf, std::uint32_t x0, std::uint32_t y0, std::uint32_t w,
                          std::uint32_t h, std::uint16_t plane) {
        buf.assign(std::size_t{w} * h * perPixel, 0);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                for (std::uint16_t s = 0; s < perPixel; ++s)
                    if (x0 + x < c.width && y0 + y < c.height)
                        buf[(std::size_t{y} * w + x) * perPixel + s] = sampleAt(x0 + x, y0 + y, plane + s);
    };
    std::vector<std::uint8_t> buf;
    if (c.tile) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, c.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, c.tile);
        // Tiles are full size even where they reach over the page. A page of 60 by 60 in tiles of
        // 32 gives four tiles, and the right and lower ones have 4 padded columns or rows.
        for (std::uint32_t y = 0; y < c.height; y += c.tile)
            for (std::uint32_t x = 0; x < c.width; x += c.tile) {
                fill(buf, x, y, c.tile, c.tile, 0);
                ASSERT_GE(TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, x, y, 0, 0), buf.data(), static_cast<tmsize_t>(buf.size())), 0);
            }
    } else {
        // Zero means one strip as high as the page; the loop below would not advance with a step
        // of zero.
        const std::uint32_t rps = c.rowsPerStrip ? c.rowsPerStrip : c.height;
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rps);
        for (std::uint16_t p = 0; p < planes; ++p)
            for (std::uint32_t y = 0; y < c.height; y += rps) {
                // The last strip holds just the rows that are left: 45 rows in strips of 8 end
                // with one of 5.
                const std::uint32_t rows = std::min(rps, c.height - y);
                fill(buf, 0, y, c.width, rows, p);
                // The strip number is computed from row and plane, since separate planes put all
                // strips of one component before those of the next.
                ASSERT_GE(TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, y, p), buf.data(), static_cast<tmsize_t>(buf.size())), 0);
            }
    }
    ASSERT_TRUE(TIFFWriteDirectory(tif));
    TIFFClose(tif);
}

// libtiff's decode of the page's components: YCbCr converted to RGB by
// libjpeg (as libtiff's RGBA reader has it done), everything else as stored.
ts::Raster libtiffDecode(const fs::path& path) {
    ts::Raster r;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    // A file that does not open gives the default raster, whose size will not match the image it
    // is compared with.
    if (!tif) return r;
    std::uint16_t photometric = 0, spp = 1;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &r.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &r.height);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    // This must be set before the sizes are asked for and the data read. Without it libtiff would
    // hand over subsampled YCbCr in its packed form, which is not one triple per pixel.
    if (photometric == PHOTOMETRIC_YCBCR) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    r.components = spp;
    const std::size_t rowBytes = std::size_t{r.width} * spp;
    r.samples.assign(rowBytes * r.height, 0);
    if (TIFFIsTiled(tif)) {
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        // libtiff decodes a tile to its full size, so the buffer is that large even when only a
        // corner of the tile lies on the page.
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(tif)));
        for (std::uint32_t ty = 0; ty < r.height; ty += th)
            for (std::uint32_t tx = 0; tx < r.width; tx += tw) {
                if (TIFFReadEncodedTile(tif, TIFFComputeTile(tif, tx, ty, 0, 0), tile.data(), static_cast<tmsize_t>(tile.size())) < 0) return {};
                // Rows and columns in the padding are skipped. The source offset counts within the
                // tile and its width, the target offset within the page.
                for (std::uint32_t y = ty; y < std::min(r.height, ty + th); ++y)
                    for (std::uint32_t x = tx; x < std::min(r.width, tx + tw); ++x)
                        std::memcpy(&r.samples[y * rowBytes + x * spp], &tile[((y - ty) * std::size_t{tw} + (x - tx)) * spp], spp);
            }
    } else {
        std::uint32_t rps = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
        // Without the tag the default is the largest 32-bit number, meaning one strip. Limiting it
        // to the height also keeps the row counter below from overflowing.
        rps = std::min(rps, r.height);
        std::vector<std::uint8_t> strip(static_cast<std::size_t>(TIFFStripSize(tif)));
        for (std::uint32_t y = 0; y < r.height; y += rps) {
            // A short last strip is asked for by the bytes of its own rows, so the copy ends
            // exactly at the end of the page.
            const std::size_t rows = std::min(rps, r.height - y);
            // Only the first plane's strips are read, so this decode is for pages with their
            // samples side by side.
            if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, 0), strip.data(), static_cast<tmsize_t>(rows * rowBytes)) < 0) return {};
            std::memcpy(&r.samples[y * rowBytes], strip.data(), rows * rowBytes);
        }
    }
    // The samples are turned round so that 0 is black, which is how the image extracted from the
    // PDF has them.
    if (photometric == PHOTOMETRIC_MINISWHITE)
        for (std::uint8_t& v : r.samples) v = static_cast<std::uint8_t>(255 - v);
    TIFFClose(tif);
    return r;
}

// Every strip's (or tile's) entropy-coded data, found without the engine's
// parser: from the end of the scan header to the last EOI.
std::vector<std::string> codedData(const fs::path& path) {
    // Working from raw bytes keeps this check independent: a mistake in the engine's own parser
    // cannot be repeated here and so go unnoticed.
    std::vector<std::string> out;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    const bool tiled = TIFFIsTiled(tif);
    const std::uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string raw(static_cast<std::size_t>(TIFFGetStrileByteCount(tif, i)), '\0');
        const tmsize_t n = tiled ? TIFFReadRawTile(tif, i, raw.data(), static_cast<tmsize_t>(raw.size()))
                                 : TIFFReadRawStrip(tif, i, raw.data(), static_cast<tmsize_t>(raw.size()));
        // A failed read returns a negative count, which becomes an empty string and is passed over
        // below.
        raw.resize(static_cast<std::size_t>(std::max<tmsize_t>(n, 0)));
        const std::size_t scan = raw.find("\xFF\xDA");
        // The search for the end runs backwards so that a progressive stream's later scans are
        // included, and bytes stored after the last EOI are left out.
        const std::size_t end = raw.rfind("\xFF\xD9");
        if (scan == std::string::npos || end == std::string::npos) continue;
        // The scan header's length follows its marker and counts itself. For one component it is
        // 8, so the coded data starts 2 + 8 = 10 bytes after the marker's FF.
        const std::size_t start = scan + 2 + (static_cast<std::uint8_t>(raw[scan + 2]) << 8 | static_cast<std::uint8_t>(raw[scan + 3]));
        out.push_back(raw.substr(start, end - start));
    }
    TIFFClose(tif);
    return out;
}

struct Difference {
    std::size_t samples = 0;  // how many differ
    int largest = 0;
    std::uint32_t firstRow = 0;
};

Difference compare(const ts::Raster& a, const ts::Raster& b) {
    Difference d;
    // Images of different shape count as one difference of 256, a value that two 8-bit samples
    // cannot reach, so the message shows that the shapes and not the pixels disagree.
    if (a.width != b.width || a.height != b.height || a.components != b.components || a.samples.size() != b.samples.size())
        return {1, 256, 0};
    const std::size_t rowSamples = std::size_t{a.width} * static_cast<std::size_t>(a.components);
    for (std::size_t i = 0; i < a.samples.size(); ++i) {
        // Both samples are promoted to int before the subtraction, so it can go below zero without
        // wrapping.
        const int diff = std::abs(a.samples[i] - b.samples[i]);
        if (diff == 0) continue;
        // The counter is still zero at the first difference alone, so firstRow is set once.
        // Dividing the sample's index by the samples in a row gives the row.
        if (d.samples++ == 0) d.firstRow = static_cast<std::uint32_t>(i / rowSamples);
        d.largest = std::max(d.largest, diff);
    }
    return d;
}

// Converts the page's TIFF through the JPEG writer, or finds it declined;
// a copied page must pass qpdf, decode in poppler to libtiff's pixels and
// hold every strip's coded data as the TIFF has it.
// reference: a TIFF of the same page whose libtiff decode the copy must
// give, when that is not the page's own (see the joined YCbCr cases).
void checkPage(const fs::path& tiff, bool copied, const ts::TempDir& dir, const fs::path& reference = {}) {
    TiffImage image;
    ASSERT_TRUE(image.open(tiff.c_str()));
    // The writer's decision is tested on its own before any conversion. A declined page ends here,
    // as this check says nothing about how such a page is then written.
    ASSERT_EQ(copiesJpeg(image), copied);
    if (!copied) return;
    const fs::path pdfPath = dir / "out.pdf";
    ConversionOptions options;
    options.profile = OutputProfile::Compact;
    char error[kErrorTextSize] = {};
    ASSERT_TRUE(TiffToPdf(error, tiff.c_str(), pdfPath.c_str(), options)) << error;
    const std::string pdf = ts::readFile(pdfPath);
    EXPECT_NE(pdf.find("/DCTDecode"), std::string::npos);
    EXPECT_EQ(ts::qpdfProblems(pdfPath), "");

    // Restart markers may be renumbered; the data between them may not change.
    std::size_t at = 0;
    // The search position only moves forward, so the strips must be found in the PDF in the order
    // in which the TIFF has them.
    for (const std::string& data : codedData(tiff)) {
        // The data is cut at each restart marker and every piece is looked for by itself. Coded
        // bytes AB FF D0 CD give the pieces AB and CD, whatever number the marker has in the PDF.
        for (std::size_t from = 0; from <= data.size();) {
            std::size_t to = from;
            while (to + 1 < data.size() && !(data[to] == '\xFF' && (data[to + 1] & 0xF8) == 0xD0)) ++to;
            // The scan for a marker stops one byte early because a marker takes two. When none was
            // found, the last byte still belongs to the piece.
            if (to + 1 >= data.size()) to = data.size();
            const std::string piece = data.substr(from, to - from);
            const std::size_t found = pdf.find(piece, at);
            ASSERT_NE(found, std::string::npos) << "a strip's coded data is not in the PDF as stored";
            at = found + piece.size();
            // Two bytes are skipped for the marker. After the last piece this puts the start past
            // the end of the data and so finishes the loop.
            from = to + 2;
        }
    }

    fs::create_directories(dir / "img");
    const auto images = ts::popplerNativeImages(pdfPath, dir / "img");
    ASSERT_EQ(images.size(), 1u);
    // The PDF's image is taken at its own size and in its own components, so the comparison is
    // exact and no rendering or colour management comes between.
    const Difference d = compare(images[0], libtiffDecode(reference.empty() ? tiff : reference));
    EXPECT_EQ(d.samples, 0u) << "largest difference " << d.largest << " first in row " << d.firstRow;
}

}  // namespace

// Rows of strip-by-strip decode that differ from the whole image's: where
// chroma is subsampled vertically, libjpeg's upsampling of a row at a strip's
// edge repeats the strip's last chroma row instead of reaching into the next.
std::vector<std::uint32_t> rowsThatDiffer(const ts::Raster& a, const ts::Raster& b) {
    // Only a's size is looked at, so both rasters must have the same width, height and components.
    std::vector<std::uint32_t> rows;
    const std::size_t rowSamples = std::size_t{a.width} * static_cast<std::size_t>(a.components);
    for (std::uint32_t y = 0; y < a.height; ++y)
        if (!std::equal(a.samples.begin() + static_cast<std::ptrdiff_t>(y * rowSamples),
                        a.samples.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowSamples),
                        b.samples.begin() + static_cast<std::ptrdiff_t>(y * rowSamples)))
            rows.push_back(y);
    return rows;
}

TEST(CompactJpeg, PagesWrittenByLibtiffDecodeToLibjpegsPixels) {
    // A padded tile can be copied if the page needs as many MCUs: 60 and 64 pixels both take 8
    // blocks, but 40 take 5. The widest case has strips of 8188 by 9 MCUs, 73692 in all, which a
    // 16-bit restart interval cannot express.
    const std::vector<LibtiffCase> cases = {
        {"grey, one strip", 61, 47, PHOTOMETRIC_MINISBLACK, 1},
        {"grey, white is zero", 40, 24, PHOTOMETRIC_MINISWHITE, 1},
        {"grey, strips of 8 rows, short last strip", 61, 45, PHOTOMETRIC_MINISBLACK, 1, 8},
        {"RGB stored as RGB, one strip", 50, 30, PHOTOMETRIC_RGB, 3},
        {"RGB stored as RGB, strips of 16 rows", 50, 40, PHOTOMETRIC_RGB, 3, 16},
        {"YCbCr 2x2, one strip", 77, 53, PHOTOMETRIC_YCBCR, 3, 0, 2, 2},
        {"YCbCr 2x1, strips of 8 rows", 77, 37, PHOTOMETRIC_YCBCR, 3, 8, 2, 1},
        {"YCbCr 1x1, strips of 8 rows", 45, 37, PHOTOMETRIC_YCBCR, 3, 8, 1, 1},
        {"CMYK, one strip", 40, 30, PHOTOMETRIC_SEPARATED, 4},
        {"CMYK, strips of 8 rows", 40, 30, PHOTOMETRIC_SEPARATED, 4, 8},
        {"grey, one tile the page's size", 64, 64, PHOTOMETRIC_MINISBLACK, 1, 0, 1, 1, 64},
        {"YCbCr 2x2, one tile the page's size", 48, 48, PHOTOMETRIC_YCBCR, 3, 0, 2, 2, 48},
        {"grey, one padded tile of the page's MCUs", 60, 60, PHOTOMETRIC_MINISBLACK, 1, 0, 1, 1, 64},
        {"YCbCr 2x2, one padded tile: chroma upsampled into the padding", 40, 36, PHOTOMETRIC_YCBCR, 3, 0, 2, 2, 48, 1, false},
        {"grey, one padded tile of more MCUs than the page", 40, 40, PHOTOMETRIC_MINISBLACK, 1, 0, 1, 1, 64, 1, false},
        {"RGB, four tiles", 60, 60, PHOTOMETRIC_RGB, 3, 0, 1, 1, 32, 1, false},
        {"RGB, separate planes", 40, 24, PHOTOMETRIC_RGB, 3, 0, 1, 1, 0, PLANARCONFIG_SEPARATE, false},
        {"RGB, separate planes in strips", 40, 24, PHOTOMETRIC_RGB, 3, 8, 1, 1, 0, PLANARCONFIG_SEPARATE, false},
        {"grey, more than 65535 MCUs a strip", 65500, 80, PHOTOMETRIC_MINISBLACK, 1, 72, 1, 1, 0, 1, false},
    };
    ts::TempDir dir;
    for (const LibtiffCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path tiff = dir / "in.tif";
        writeLibtiffJpeg(tiff, c);
        checkPage(tiff, c.copied, dir);
    }
}

namespace {

// ---- Pages with markers libtiff never writes ----------------------------

struct EncodedCase {
    // Like LibtiffCase, this is filled by position. rowsPerStrip has no meaning for zero here: the
    // writer steps through the page by it and would not advance.
    const char* name;
    std::uint32_t width, height, rowsPerStrip;
    std::uint16_t photometric;
    J_COLOR_SPACE input;   // the samples handed to libjpeg
    J_COLOR_SPACE stored;  // the components it codes
    // The other components of a YCbCr page keep factors of 1, so the luma factors are also the
    // chroma subsampling that the TIFF tag has to state.
    int lumaH = 1, lumaV = 1;
    unsigned restartMcus = 0;
    bool adobe = false;
    bool jfif = false;
    bool copied = true;
    bool progressive = false;
};

// A libjpeg compressor writing to memory, freed with it.
struct MemoryJpeg {
    // The compressor holds pointers to err, out and size beside it. A copied or moved object would
    // point into the old one, so all of them live and end together.
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    unsigned char* out = nullptr;
    unsigned long size = 0;

    MemoryJpeg() {
        // The error handler must be in place before the compressor is created, because creating it
        // can already report an error.
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_compress(&cinfo);
        jpeg_mem_dest(&cinfo, &out, &size);
    }
    ~MemoryJpeg() {
        // libjpeg allocates the memory buffer but leaves it to the caller, so destroying the
        // compressor does not release it and it is freed here.
        jpeg_destroy_compress(&cinfo);
        std::free(out);
    }
    MemoryJpeg(const MemoryJpeg&) = delete;
    MemoryJpeg& operator=(const MemoryJpeg&) = delete;

    // What jpeg_finish_compress left in memory.
    std::string bytes() const { return std::string(reinterpret_cast<const char*>(out), size); }
};

// One strip's rows coded by libjpeg as a complete stream with the case's
// markers.
std::string encodeRows(const EncodedCase& c, std::uint32_t y0, std::uint32_t rows) {
    MemoryJpeg jpeg;
    jpeg_compress_struct& cinfo = jpeg.cinfo;
    // The count follows from the colour space handed in: one for grey, four for CMYK, three for
    // RGB. What is stored may be another space of the same count.
    const int components = c.input == JCS_GRAYSCALE ? 1 : c.input == JCS_CMYK ? 4 : 3;
    cinfo.image_width = c.width;
    cinfo.image_height = rows;
    cinfo.input_components = components;
    cinfo.in_color_space = c.input;
    // The defaults depend on the input colour space and overwrite most settings, so the lines
    // above come first and every choice of the case comes after.
    jpeg_set_defaults(&cinfo);
    // This call resets the sampling factors and both marker flags to what suits the stored space.
    // Setting them before it would have no effect.
    jpeg_set_colorspace(&cinfo, c.stored);
    jpeg_set_quality(&cinfo, 80, TRUE);
    cinfo.comp_info[0].h_samp_factor = c.lumaH;
    cinfo.comp_info[0].v_samp_factor = c.lumaV;
    cinfo.restart_interval = c.restartMcus;
    cinfo.write_Adobe_marker = c.adobe ? TRUE : FALSE;
    cinfo.write_JFIF_header = c.jfif ? TRUE : FALSE;
    // The scan script is built from the number of components and their colour space, so both must
    // be final by now.
    if (c.progressive) jpeg_simple_progression(&cinfo);
    // TRUE writes all tables into the stream, so each strip is complete without a shared tables
    // tag.
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row(std::size_t{c.width} * static_cast<std::size_t>(components));
    for (std::uint32_t y = 0; y < rows; ++y) {
        // The row is sampled at y0 + y, its place on the page, so strips coded apart show one
        // continuous picture.
        for (std::uint32_t x = 0; x < c.width; ++x)
            for (int s = 0; s < components; ++s)
                row[x * static_cast<std::size_t>(components) + static_cast<std::size_t>(s)] = sampleAt(x, y0 + y, static_cast<std::uint32_t>(s));
        JSAMPROW rowPointer = row.data();
        jpeg_write_scanlines(&cinfo, &rowPointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    return jpeg.bytes();
}

void writeEncodedTiff(const fs::path& path, const EncodedCase& c) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_TRUE(tif);
    const std::uint16_t samples = c.input == JCS_GRAYSCALE ? 1 : c.input == JCS_CMYK ? 4 : 3;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, c.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, c.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, c.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, c.rowsPerStrip);
    // libtiff does not look into raw strips when they are written, so the tag has to be given the
    // factors the streams were coded with.
    if (c.photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, static_cast<std::uint16_t>(c.lumaH), static_cast<std::uint16_t>(c.lumaV));
    for (std::uint32_t y = 0, strip = 0; y < c.height; y += c.rowsPerStrip, ++strip) {
        // The last strip is coded with the rows left over, so its frame header states the smaller
        // height.
        std::string data = encodeRows(c, y, std::min(c.rowsPerStrip, c.height - y));
        // A raw write stores the bytes as they are. The markers made by libjpeg reach the file
        // unchanged, which libtiff's own encoder would not allow.
        ASSERT_GE(TIFFWriteRawStrip(tif, strip, data.data(), static_cast<tmsize_t>(data.size())), 0);
    }
    ASSERT_TRUE(TIFFWriteDirectory(tif));
    TIFFClose(tif);
}

}  // namespace

TEST(CompactJpeg, StripsWithTheirOwnMarkersAreCopiedOnlyWhereTheyDecodeAsLibtiffDecodes) {
    // A join must fall where the decoder counts a restart. With 10 MCUs a strip, an interval of 5
    // puts one after MCU 10. An interval of 4 would expect it after MCU 8 and again after 12, so
    // that page is declined.
    const std::vector<EncodedCase> cases = {
        // Strips of 16 rows, 5 MCUs a row: 10 MCUs a strip.
        {"grey, a restart interval that divides the strip", 40, 40, 16, PHOTOMETRIC_MINISBLACK, JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, 5},
        {"grey, a restart interval that does not", 40, 40, 16, PHOTOMETRIC_MINISBLACK, JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, 4, false, false, false},
        {"YCbCr 2x2, strips of 8 rows: half an MCU row each", 48, 24, 8, PHOTOMETRIC_YCBCR, JCS_RGB, JCS_YCbCr, 2, 2, 0, false, false, false},
        {"YCbCr 2x1 with JFIF and APP14 saying YCbCr", 40, 24, 8, PHOTOMETRIC_YCBCR, JCS_RGB, JCS_YCbCr, 2, 1, 0, true, true},
        {"RGB components with JFIF, which says YCbCr", 40, 24, 24, PHOTOMETRIC_RGB, JCS_RGB, JCS_RGB, 1, 1, 0, false, true},
        {"RGB components with APP14 saying RGB", 40, 24, 8, PHOTOMETRIC_RGB, JCS_RGB, JCS_RGB, 1, 1, 0, true},
        {"RGB page stored as YCbCr by APP14", 40, 24, 24, PHOTOMETRIC_RGB, JCS_RGB, JCS_YCbCr, 1, 1, 0, true, false, false},
        {"CMYK with APP14 (no transform)", 40, 24, 8, PHOTOMETRIC_SEPARATED, JCS_CMYK, JCS_CMYK, 1, 1, 0, true},
        {"CMYK stored as YCCK", 40, 24, 24, PHOTOMETRIC_SEPARATED, JCS_CMYK, JCS_YCCK, 1, 1, 0, true, false, false},
        {"YCbCr 2x2 progressive, one strip", 45, 37, 37, PHOTOMETRIC_YCBCR, JCS_RGB, JCS_YCbCr, 2, 2, 0, false, false, true, true},
        {"grey progressive, strips of 8 rows", 45, 37, 8, PHOTOMETRIC_MINISBLACK, JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, 0, false, false, false, true},
    };
    ts::TempDir dir;
    for (const EncodedCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeEncodedTiff(dir / "in.tif", c);
        checkPage(dir / "in.tif", c.copied, dir);
    }
}

// The third-party corpus's JPEG pages, where the folder is present: each one
// copied must decode as libtiff decodes it, but for the rows beside the strip
// boundaries of vertically subsampled YCbCr (see above).
TEST(CompactJpeg, CorpusPagesCopiedDecodeAsLibtiffDecodes) {
    const fs::path corpus = PAGEVANE_CORPUS_DIR;
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    // The corpus's odd tags are no news here.
    const TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);
    ts::TempDir dir;
    int copied = 0, declined = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        TiffImage image;
        // Files that do not open, that use another compression or that hold several pages are
        // passed over, because the check below expects exactly one image in the PDF.
        if (!image.open(entry.path().c_str()) || image.compression != COMPRESSION_JPEG ||
            TIFFNumberOfDirectories(image.tif.get()) != 1)
            continue;
        SCOPED_TRACE(entry.path().string());
        const bool copy = copiesJpeg(image);
        std::uint32_t rowsPerStrip = 0;
        std::uint16_t subH = 1, subV = 1;
        TIFFGetFieldDefaulted(image.tif.get(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        TIFFGetFieldDefaulted(image.tif.get(), TIFFTAG_YCBCRSUBSAMPLING, &subH, &subV);
        // A difference is allowed only where strips meet and chroma is subsampled down the page.
        // Without a RowsPerStrip tag the default is larger than any height here, so a page in one
        // strip is held to exact equality.
        const bool seams = image.photometric == PHOTOMETRIC_YCBCR && subV > 1 && !image.isTiled && rowsPerStrip < image.height;
        std::printf("%s %s\n", copy ? "copied  " : "declined", fs::relative(entry.path(), corpus).c_str());
        (copy ? copied : declined)++;
        if (!copy) continue;
        const fs::path pdfPath = dir / "out.pdf";
        ConversionOptions options;
        options.profile = OutputProfile::Compact;
        char error[kErrorTextSize] = {};
        ASSERT_TRUE(TiffToPdf(error, entry.path().c_str(), pdfPath.c_str(), options)) << error;
        EXPECT_EQ(ts::qpdfProblems(pdfPath), "");
        fs::create_directories(dir / "img");
        const auto images = ts::popplerNativeImages(pdfPath, dir / "img");
        ASSERT_EQ(images.size(), 1u);
        const ts::Raster reference = libtiffDecode(entry.path());
        const Difference d = compare(images[0], reference);
        std::printf("         %zu samples differ, by %d at most\n", d.samples, d.largest);
        if (!seams) {
            EXPECT_EQ(d.samples, 0u) << "largest difference " << d.largest << " first in row " << d.firstRow;
            continue;
        }
        // With strips of 16 rows the rows allowed to differ are 15 and 16, 31 and 32, and so on:
        // the last row of one strip and the first of the next.
        for (const std::uint32_t y : rowsThatDiffer(images[0], reference))
            EXPECT_TRUE(y % rowsPerStrip == 0 || y % rowsPerStrip == rowsPerStrip - 1) << "row " << y;
    }
    std::printf("%d copied, %d declined\n", copied, declined);
    TIFFSetWarningHandler(warnings);
}

namespace {

// ---- Pages in several tiles, rebuilt from their coefficients -----------

// The compact PDF of a page, and its image stream when that is DCT coded.
struct CompactResult {
    // The stream is missing both when the conversion failed and when the page was written another
    // way, so a test has to look at converted as well.
    bool converted = false;
    std::string error;
    std::string pdf;
    std::optional<std::string> jpeg;
};

CompactResult convertCompact(const fs::path& tiff, const fs::path& pdfPath, std::uint64_t maxMemory = 0) {
    CompactResult r;
    ConversionOptions options;
    options.profile = OutputProfile::Compact;
    options.maxMemory = maxMemory;
    char error[kErrorTextSize] = {};
    r.converted = TiffToPdf(error, tiff.c_str(), pdfPath.c_str(), options);
    r.error = error;
    if (!r.converted) return r;
    r.pdf = ts::readFile(pdfPath);
    // The filter's name is looked for first and the stream after it, because a PDF stream follows
    // its own dictionary. This relies on the page's image being the first DCT stream in the file.
    const std::size_t filter = r.pdf.find("/DCTDecode");
    if (filter == std::string::npos) return r;
    const std::string open = "stream\r\n";
    const std::size_t start = r.pdf.find(open, filter) + open.size();
    // Any line end before endstream stays at the end of the piece. It lies behind the JPEG's EOI,
    // where the decoder no longer reads.
    r.jpeg = r.pdf.substr(start, r.pdf.find("endstream", start) - start);
    return r;
}

// libjpeg's decode of a page's stream in the colours libtiff hands over:
// YCbCr converted to RGB, every other kind as stored.
ts::Raster libjpegDecode(const std::string& stream, std::uint16_t photometric) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    // libjpeg's standard handler ends the process on a fatal error, so this decode is meant for
    // streams that the engine has already accepted.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(stream.data()), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&cinfo, TRUE);
    // libjpeg guesses the colour space from markers and component ids, while the TIFF states it.
    // The correction must come after the header is read and before decoding starts.
    if (photometric == PHOTOMETRIC_RGB) cinfo.jpeg_color_space = JCS_RGB;
    if (photometric == PHOTOMETRIC_YCBCR) cinfo.jpeg_color_space = JCS_YCbCr;
    // For every kind but YCbCr the output space equals the stored one, so no conversion changes
    // the samples.
    cinfo.out_color_space = photometric == PHOTOMETRIC_YCBCR ? JCS_RGB : cinfo.jpeg_color_space;
    jpeg_start_decompress(&cinfo);
    ts::Raster r;
    // The output size and component count are settled when decompression starts, so they are read
    // after that call and not from the header.
    r.width = cinfo.output_width;
    r.height = cinfo.output_height;
    r.components = cinfo.output_components;
    r.samples.resize(std::size_t{r.width} * r.height * static_cast<std::size_t>(r.components));
    // libjpeg advances output_scanline itself, so the row pointer is worked out anew from it on
    // each pass.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &r.samples[std::size_t{cinfo.output_scanline} * r.width * static_cast<std::size_t>(r.components)];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (photometric == PHOTOMETRIC_MINISWHITE)  // the image's /Decode [1 0]
        for (std::uint8_t& v : r.samples) v = static_cast<std::uint8_t>(255 - v);
    return r;
}

// The page's own copied flag plays no part here. Besides the page, the case states only whether
// the seams force it to be written without JPEG.
struct TiledCase {
    LibtiffCase page;
    // Chroma subsampled across tile seams, which libjpeg would upsample from
    // both sides where libtiff decodes each tile alone: Flate from libtiff's decode.
    bool flate = false;
};

}  // namespace

// Every pixel of the rebuilt stream, decoded by libjpeg, is libtiff's decode
// of the page: the blocks are the tiles' own. Tiles with chroma subsampled
// across their seams are not rebuilt: poppler's image is libtiff's decode.
TEST(CompactJpegTiles, RebuiltPagesDecodeToLibtiffsPixels) {
    // A page of 100 by 70 in tiles of 32 takes 4 by 3 tiles covering 128 by 96, so blocks beyond
    // the page must be dropped. With 2x1 chroma the tiles' arrangement decides: side by side, the
    // seam cuts through the upsampling; one below another, it does not.
    const std::vector<TiledCase> cases = {
        {{"grey, tiles of 32", 96, 64, PHOTOMETRIC_MINISBLACK, 1, 0, 1, 1, 32}},
        {{"grey, white is zero, page not a multiple of the tile", 100, 70, PHOTOMETRIC_MINISWHITE, 1, 0, 1, 1, 32}},
        {{"RGB stored as RGB, page not a multiple of the tile", 100, 70, PHOTOMETRIC_RGB, 3, 0, 1, 1, 32}},
        {{"YCbCr 1x1", 64, 48, PHOTOMETRIC_YCBCR, 3, 0, 1, 1, 16}},
        {{"YCbCr 2x2, tiles of 32", 96, 64, PHOTOMETRIC_YCBCR, 3, 0, 2, 2, 32}, true},
        {{"YCbCr 2x2, page not a multiple of the tile", 100, 70, PHOTOMETRIC_YCBCR, 3, 0, 2, 2, 32}, true},
        {{"YCbCr 2x1, tiles side by side", 80, 40, PHOTOMETRIC_YCBCR, 3, 0, 2, 1, 32}, true},
        {{"YCbCr 2x1, tiles one below another", 32, 80, PHOTOMETRIC_YCBCR, 3, 0, 2, 1, 32}},
        {{"CMYK, page not a multiple of the tile", 70, 50, PHOTOMETRIC_SEPARATED, 4, 0, 1, 1, 16}},
    };
    ts::TempDir dir;
    for (const TiledCase& c : cases) {
        SCOPED_TRACE(c.page.name);
        writeLibtiffJpeg(dir / "in.tif", c.page);
        const CompactResult r = convertCompact(dir / "in.tif", dir / "out.pdf");
        ASSERT_TRUE(r.converted) << r.error;
        EXPECT_EQ(ts::qpdfProblems(dir / "out.pdf"), "");
        const ts::Raster reference = libtiffDecode(dir / "in.tif");
        fs::create_directories(dir / "img");
        const auto images = ts::popplerNativeImages(dir / "out.pdf", dir / "img");
        ASSERT_EQ(images.size(), 1u);
        // The image must still be exact on this path; what changes is that its reference is
        // compared directly and no JPEG stream may be present.
        if (c.flate) {
            EXPECT_FALSE(r.jpeg) << "rebuilt across seams";
            const Difference d = compare(images[0], reference);
            EXPECT_EQ(d.samples, 0u) << "largest difference " << d.largest << " first in row " << d.firstRow;
            continue;
        }
        ASSERT_TRUE(r.jpeg) << "the page went to Flate";
        const ts::Raster decoded = libjpegDecode(*r.jpeg, c.page.photometric);
        // Two comparisons separate two kinds of mistake. This one fails when the image's
        // dictionary makes a viewer read the stream differently, the one below when the stream
        // itself holds other pixels than the tiles.
        EXPECT_EQ(compare(images[0], decoded).samples, 0u) << "poppler reads the dictionary otherwise";

        const Difference d = compare(decoded, reference);
        EXPECT_EQ(d.samples, 0u) << "largest difference " << d.largest << " first in row " << d.firstRow;
    }
}

// Strips are joined into one stream only where it decodes as libtiff decodes
// the strips apart. Chroma subsampled down the page is upsampled by libjpeg
// from the rows around it, which in a joined stream lie in the next strip:
// such a page (its strips decode otherwise than the page in one strip, by
// whole levels beside each boundary) goes to Flate from libtiff's decode.
// Chroma subsampled only along the rows is upsampled within each row.
TEST(CompactJpeg, StripsAreJoinedOnlyWhereTheyDecodeAsLibtiffsStrips) {
    // A page that is not joined is still converted and still checked for exact pixels, so the flag
    // says which way it goes and not whether it works.
    struct Case {
        LibtiffCase page;
        bool joined;
    };
    const Case cases[] = {
        {{"YCbCr 2x2, strips of 16 rows, short last strip", 77, 70, PHOTOMETRIC_YCBCR, 3, 16, 2, 2}, false},
        {{"YCbCr 1x2, strips of 16 rows", 64, 48, PHOTOMETRIC_YCBCR, 3, 16, 1, 2}, false},
        {{"YCbCr 2x1, strips of 8 rows, short last strip", 77, 70, PHOTOMETRIC_YCBCR, 3, 8, 2, 1}, true},
        {{"YCbCr 1x1, strips of 8 rows", 64, 48, PHOTOMETRIC_YCBCR, 3, 8, 1, 1}, true},
    };
    ts::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page.name);
        writeLibtiffJpeg(dir / "strips.tif", c.page);
        // The second file has the same samples in one strip. Since sampleAt depends on the
        // position alone, any difference between the two decodes comes from the strip boundaries.
        LibtiffCase whole = c.page;
        whole.rowsPerStrip = 0;
        writeLibtiffJpeg(dir / "whole.tif", whole);
        const ts::Raster strips = libtiffDecode(dir / "strips.tif");
        // The fixture shows the fault a join would have: libtiff's strips
        // decode otherwise than the same page in one strip.
        EXPECT_EQ(rowsThatDiffer(strips, libtiffDecode(dir / "whole.tif")).empty(), c.joined);

        const CompactResult r = convertCompact(dir / "strips.tif", dir / "out.pdf");
        ASSERT_TRUE(r.converted) << r.error;
        ASSERT_EQ(r.jpeg.has_value(), c.joined);
        fs::create_directories(dir / "img");
        const auto images = ts::popplerNativeImages(dir / "out.pdf", dir / "img");
        ASSERT_EQ(images.size(), 1u);
        // The reference is the decode of the strips in both cases, so this line checks the joined
        // stream and the Flate image against the same pixels.
        const Difference d = compare(images[0], strips);
        EXPECT_EQ(d.samples, 0u) << "largest difference " << d.largest << " first in row " << d.firstRow;
    }
}

namespace {

// A grey page in tiles of 16 coded by libjpeg as complete streams, each with
// its own tables: the quality of each tile, row by row.
void writeTilesOfQualities(const fs::path& path, std::uint32_t width, std::uint32_t height,
                           const std::vector<int>& qualities) {
    // Both dimensions of a tile are a multiple of 8, so the grey tiles hold whole blocks and no
    // padding is added by the encoder.
    constexpr std::uint32_t kTile = 16;
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_TRUE(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, kTile);
    std::uint32_t index = 0;
    // The index grows along each row of tiles and then downwards, which is the order in which TIFF
    // numbers the tiles of a single plane.
    for (std::uint32_t y0 = 0; y0 < height; y0 += kTile)
        for (std::uint32_t x0 = 0; x0 < width; x0 += kTile, ++index) {
            MemoryJpeg jpeg;
            jpeg_compress_struct& cinfo = jpeg.cinfo;
            cinfo.image_width = kTile;
            cinfo.image_height = kTile;
            cinfo.input_components = 1;
            cinfo.in_color_space = JCS_GRAYSCALE;
            jpeg_set_defaults(&cinfo);
            // The list repeats when there are more tiles than entries. The page of 72 by 40 has 5
            // by 3 tiles, so a list of five gives the last tile of each row the fifth quality.
            jpeg_set_quality(&cinfo, qualities[index % qualities.size()], TRUE);
            cinfo.optimize_coding = TRUE;  // Huffman tables of each tile's own
            jpeg_start_compress(&cinfo, TRUE);
            std::uint8_t row[kTile];
            for (std::uint32_t y = 0; y < kTile; ++y) {
                // Tiles at the edge are filled with samples from beyond the page and not with
                // zeros, so the padding continues the picture.
                for (std::uint32_t x = 0; x < kTile; ++x) row[x] = sampleAt(x0 + x, y0 + y, 0);
                JSAMPROW rowPointer = row;
                jpeg_write_scanlines(&cinfo, &rowPointer, 1);
            }
            jpeg_finish_compress(&cinfo);
            const std::string tile = jpeg.bytes();
            ASSERT_GE(TIFFWriteRawTile(tif, index, const_cast<char*>(tile.data()), static_cast<tmsize_t>(tile.size())), 0);
        }
    ASSERT_TRUE(TIFFWriteDirectory(tif));
    TIFFClose(tif);
}

// Overwrites bytes of one tile (or strip) where it is stored.
void damageStrile(const fs::path& path, std::uint32_t index, std::size_t at, const std::string& bytes) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_TRUE(tif);
    // Only the place of the tile is taken from libtiff. The file is closed before it is read and
    // written again as plain bytes.
    const std::uint64_t offset = TIFFGetStrileOffset(tif, index);
    const std::uint64_t size = TIFFGetStrileByteCount(tif, index);
    TIFFClose(tif);
    // The patch has to end inside this tile, or it would also change a neighbour or the directory.
    ASSERT_LE(at + bytes.size(), size);
    std::string file = ts::readFile(path);
    // As many bytes are replaced as are put in, so every offset and byte count in the file stays
    // true.
    file.replace(static_cast<std::size_t>(offset) + at, bytes.size(), bytes);
    ts::writeFile(path, file);
}

}  // namespace

// Tiles that differ in their quantisation cannot share one stream's tables;
// tiles with only their Huffman tables of their own can.
TEST(CompactJpegTiles, TilesOfOtherQuantisationGoToFlate) {
    struct Case {
        const char* name;
        std::vector<int> qualities;
        bool rebuilt;
    };
    // Huffman tables only say how the coefficients are packed, so they can be replaced when the
    // blocks are coded again. A quantisation table gives the coefficients their value, and a grey
    // stream has one for all its blocks.
    const std::vector<Case> cases = {
        {"each tile its own Huffman tables, one quality", {80}, true},
        {"one tile of another quality", {80, 80, 80, 80, 50}, false},
    };
    ts::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeTilesOfQualities(dir / "in.tif", 72, 40, c.qualities);
        const CompactResult r = convertCompact(dir / "in.tif", dir / "out.pdf");
        ASSERT_TRUE(r.converted) << r.error;
        ASSERT_EQ(r.jpeg.has_value(), c.rebuilt);
        EXPECT_EQ(ts::qpdfProblems(dir / "out.pdf"), "");
        if (c.rebuilt) {
            // Equal pixels show that the blocks were moved without being decoded to samples and
            // compressed a second time, which would have changed them.
            const Difference d = compare(libjpegDecode(*r.jpeg, PHOTOMETRIC_MINISBLACK), libtiffDecode(dir / "in.tif"));
            EXPECT_EQ(d.samples, 0u) << "largest difference " << d.largest;
        } else {
            EXPECT_NE(r.pdf.find("/FlateDecode"), std::string::npos);
        }
    }
}

// A damaged tile never makes a DCT stream: the page goes to Flate, which
// writes what libtiff decodes, or the conversion fails with libtiff's cause.
TEST(CompactJpegTiles, DamagedTilesAreNeverRebuilt) {
    struct Case {
        const char* name;
        std::uint32_t tile;
        std::size_t at;
        std::string bytes;
    };
    // The offsets count from the start of the tile's stream, so 2 is the place just after SOI.
    // There a frame header with a length of 3 leaves one payload byte, too few for even its size
    // fields.
    const std::vector<Case> cases = {
        {"a tile's coded data ends early", 3, 40, std::string("\xFF\xD9\xFF\xD9", 4)},
        {"a tile's frame header broken", 2, 2, std::string("\xFF\xC0\x00\x03\xFF", 5)},
        {"a tile that is no JPEG", 1, 0, std::string(16, '\x55')},
    };
    ts::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is written afresh for each case, so one case's damage is not carried into the
        // next.
        writeLibtiffJpeg(dir / "in.tif", {"grey, tiles of 32", 96, 64, PHOTOMETRIC_MINISBLACK, 1, 0, 1, 1, 32});
        damageStrile(dir / "in.tif", c.tile, c.at, c.bytes);
        const CompactResult r = convertCompact(dir / "in.tif", dir / "out.pdf");
        std::printf("         %s: %s\n", c.name, r.converted ? "written by Flate" : r.error.c_str());
        // This holds whether or not the conversion succeeded. Which of the two happens is printed
        // but not required, as it depends on what libtiff makes of the damage.
        EXPECT_FALSE(r.jpeg.has_value());
        if (r.converted) {
            EXPECT_EQ(ts::qpdfProblems(dir / "out.pdf"), "");
        }
    }
}

// Bytes changed at random in the tiles (run under the sanitizers): a page
// still rebuilt must decode exactly as libtiff decodes the damaged tiles.
TEST(CompactJpegTiles, RandomlyDamagedTilesAreRebuiltOnlyAsLibtiffDecodesThem) {
    ts::TempDir dir;
    writeLibtiffJpeg(dir / "clean.tif", {"grey, tiles of 32", 64, 64, PHOTOMETRIC_MINISBLACK, 1, 0, 1, 1, 32});
    const std::string clean = ts::readFile(dir / "clean.tif");
    TIFF* tif = TIFFOpen((dir / "clean.tif").c_str(), "r");
    ASSERT_TRUE(tif);
    // The places are collected once from the undamaged file. They hold for every round because the
    // edits replace bytes and never move any.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> tiles;
    for (std::uint32_t i = 0; i < TIFFNumberOfTiles(tif); ++i)
        tiles.emplace_back(TIFFGetStrileOffset(tif, i), TIFFGetStrileByteCount(tif, i));
    TIFFClose(tif);
    // Both handlers are silenced because damaged tiles would fill the log. The old ones are kept
    // and put back at the end, since they are global to the process.
    const TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);
    const TIFFErrorHandler errors = TIFFSetErrorHandler(nullptr);
    std::mt19937 random(11);
    int rebuilt = 0;
    for (int round = 0; round < 150; ++round) {
        std::string file = clean;
        // Only bytes inside a tile are changed. The TIFF directory stays intact, so the damage
        // reaches the JPEG reader and does not stop the file from opening.
        const auto& [offset, size] = tiles[random() % tiles.size()];
        // The limit is drawn again on every pass. The first pass always runs because 0 is below 1,
        // and there are at most three, as 3 is never below the limit.
        for (int e = 0; e < 1 + static_cast<int>(random() % 3); ++e)
            file[static_cast<std::size_t>(offset + random() % size)] = static_cast<char>(random());
        ts::writeFile(dir / "in.tif", file);
        const CompactResult r = convertCompact(dir / "in.tif", dir / "out.pdf");
        // A page that failed or went to Flate meets the rule already. Only one that was still
        // rebuilt can be wrong in the way this test looks for.
        if (!r.jpeg) continue;
        ++rebuilt;
        const Difference d = compare(libjpegDecode(*r.jpeg, PHOTOMETRIC_MINISBLACK), libtiffDecode(dir / "in.tif"));
        ASSERT_EQ(d.samples, 0u) << "round " << round << ": largest difference " << d.largest;
    }
    // The number is printed because the loop would also pass if no page were ever rebuilt.
    std::printf("         %d of 150 damaged pages rebuilt\n", rebuilt);
    TIFFSetWarningHandler(warnings);
    TIFFSetErrorHandler(errors);
}

// Strips a restart interval cannot join but whose heights are whole MCU rows
// are rebuilt as tiles are, and decode as libtiff decodes the strips; strips
// of half an MCU row are not, nor strips of chroma subsampled down the page,
// which libjpeg would upsample across their boundaries.
TEST(CompactJpegTiles, StripsOffTheRestartGridAreRebuiltWhenOnTheMcuGrid) {
    struct Case {
        EncodedCase page;
        bool rebuilt;
    };
    // In the 2x1 page of 53 pixels a row takes 4 MCUs of 16 by 8, so a strip of 8 rows has 4 MCUs.
    // An interval of 3 does not divide them, yet the strip ends on an MCU row, so its blocks can
    // be placed on the page's grid.
    const std::vector<Case> cases = {
        {{"grey, a restart interval that does not divide the strip", 40, 40, 16, PHOTOMETRIC_MINISBLACK, JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, 4, false, false, false}, true},
        {{"grey progressive, strips of 8 rows", 45, 37, 8, PHOTOMETRIC_MINISBLACK, JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, 0, false, false, false, true}, true},
        {{"YCbCr 2x1, strips of 8 rows, a restart interval that does not divide them", 53, 45, 8, PHOTOMETRIC_YCBCR, JCS_RGB, JCS_YCbCr, 2, 1, 3, false, false, false}, true},
        {{"YCbCr 2x2, strips of 16 rows, a restart interval that does not divide them", 53, 45, 16, PHOTOMETRIC_YCBCR, JCS_RGB, JCS_YCbCr, 2, 2, 2, false, false, false}, false},
        {{"YCbCr 2x2, strips of 8 rows: half an MCU row each", 48, 24, 8, PHOTOMETRIC_YCBCR, JCS_RGB, JCS_YCbCr, 2, 2, 0, false, false, false}, false},
    };
    ts::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page.name);
        writeEncodedTiff(dir / "in.tif", c.page);
        const CompactResult r = convertCompact(dir / "in.tif", dir / "out.pdf");
        ASSERT_TRUE(r.converted) << r.error;
        ASSERT_EQ(r.jpeg.has_value(), c.rebuilt);
        if (!c.rebuilt) continue;
        EXPECT_EQ(ts::qpdfProblems(dir / "out.pdf"), "");
        // The page is coded again in one strip. With all boundaries on MCU rows the blocks are the
        // same as in the strips, so the rebuilt stream must decode to the same pixels.
        EncodedCase whole = c.page;
        whole.rowsPerStrip = whole.height;
        writeEncodedTiff(dir / "whole.tif", whole);
        const ts::Raster decoded = libjpegDecode(*r.jpeg, c.page.photometric);
        const Difference d = compare(decoded, libtiffDecode(dir / "whole.tif"));
        EXPECT_EQ(d.samples, 0u) << "largest difference " << d.largest << " first in row " << d.firstRow;
        // The stream must also match the strips as they stand in the TIFF. Each row that does not
        // is reported by number, which shows whether the trouble is at the boundaries.
        for (const std::uint32_t y : rowsThatDiffer(decoded, libtiffDecode(dir / "in.tif"))) ADD_FAILURE() << "row " << y;
    }
}

// The page's coefficients must fit the memory budget before any is read:
// over it, the page goes to Flate, which works a band at a time.
TEST(CompactJpegTiles, PageOverTheMemoryBudgetGoesToFlate) {
    ts::TempDir dir;
    // 1024 x 1024 grey: 2 MiB of coefficients, a few hundred KiB for Flate.
    writeLibtiffJpeg(dir / "in.tif", {"grey, tiles of 64", 1024, 1024, PHOTOMETRIC_MINISBLACK, 1, 0, 1, 1, 64});
    // The two budgets, 4 MiB and 1 MiB, lie on either side of what the coefficients need at two
    // bytes each. The same file is used for both, so the budget alone decides.
    const CompactResult within = convertCompact(dir / "in.tif", dir / "out.pdf", std::uint64_t{4} << 20);
    ASSERT_TRUE(within.converted) << within.error;
    EXPECT_TRUE(within.jpeg.has_value());
    // The output file is overwritten, but the first result keeps its own copy of the PDF and the
    // stream.
    const CompactResult over = convertCompact(dir / "in.tif", dir / "out.pdf", std::uint64_t{1} << 20);
    ASSERT_TRUE(over.converted) << over.error;
    EXPECT_FALSE(over.jpeg.has_value());
    EXPECT_NE(over.pdf.find("/FlateDecode"), std::string::npos);
}

namespace {

// ---- ICC profiles -------------------------------------------------------

LibtiffCase withProfile(LibtiffCase c, std::string profile) {
    // The case is taken by value, so the caller's stays as it was. The test uses this to make a
    // second page that differs in nothing but the missing profile.
    c.iccProfile = std::move(profile);
    return c;
}

// The image XObject of a one-page compact PDF.
std::uint32_t imageObject(const std::string& pdf) {
    std::smatch m;
    // The image's dictionary opens with an object line somewhere before its subtype entry, so
    // everything after that entry can be ignored.
    const std::string head = pdf.substr(0, pdf.find("/Subtype /Image"));
    const std::regex objectLine("\r(\\d+) 0 obj\r");
    // Each object line overwrites the number, so the last one before the image's subtype remains:
    // the object the image belongs to. With no match the result is 0, which is no valid object
    // number.
    std::uint32_t n = 0;
    for (auto it = std::sregex_iterator(head.begin(), head.end(), objectLine); it != std::sregex_iterator(); ++it)
        n = static_cast<std::uint32_t>(std::stoul((*it)[1]));
    return n;
}

}  // namespace

// A profile that describes the decoded components becomes the image's colour
// space, copied or rebuilt: the stream and every other entry (/Decode,
// /ColorTransform) stay what the page without its profile gets. Any other
// profile is left out, as Flate pages leave it.
TEST(CompactJpeg, TheIccProfileOfTheDecodedComponentsIsTheColourSpace) {
    // Byte 8 of an ICC header is the major version. Changing it alone gives a profile that is
    // otherwise right for the page, so only its version can be the reason for leaving it out.
    std::string version5 = ts::tinyIccProfile("RGB ");
    version5[8] = 5;
    struct Case {
        LibtiffCase page;
        unsigned n;  // the profile's /N, 0 when it must be left out
        const char* device;  // the colour space without the profile
    };
    const std::vector<Case> cases = {
        {withProfile({"grey, white is zero, copied", 40, 24, PHOTOMETRIC_MINISWHITE, 1}, ts::tinyIccProfile("GRAY")), 1,
         "/DeviceGray"},
        {withProfile({"YCbCr 2x2, copied", 77, 53, PHOTOMETRIC_YCBCR, 3, 0, 2, 2}, ts::tinyIccProfile("RGB ")), 3,
         "/DeviceRGB"},
        {withProfile({"RGB stored as RGB, four tiles rebuilt", 60, 60, PHOTOMETRIC_RGB, 3, 0, 1, 1, 32}, ts::tinyIccProfile("RGB ")),
         3, "/DeviceRGB"},
        {withProfile({"CMYK, strips of 8 rows joined", 40, 30, PHOTOMETRIC_SEPARATED, 4, 8}, ts::tinyIccProfile("CMYK")), 4,
         "/DeviceCMYK"},
        {withProfile({"CMYK, tiles rebuilt", 70, 50, PHOTOMETRIC_SEPARATED, 4, 0, 1, 1, 16}, ts::tinyIccProfile("CMYK")), 4,
         "/DeviceCMYK"},
        {withProfile({"YCbCr 2x2 with a CMYK profile", 77, 53, PHOTOMETRIC_YCBCR, 3, 0, 2, 2}, ts::tinyIccProfile("CMYK")), 0,
         "/DeviceRGB"},
        {withProfile({"grey with an RGB profile", 40, 24, PHOTOMETRIC_MINISBLACK, 1}, ts::tinyIccProfile("RGB ")), 0,
         "/DeviceGray"},
        {withProfile({"RGB with a version 5 profile", 50, 30, PHOTOMETRIC_RGB, 3}, version5), 0, "/DeviceRGB"},
    };
    // The two entries are removed up to their line ends before the dictionaries are compared, so
    // any other entry that the profile changes will be noticed.
    const auto withoutColourSpaceAndLength = [](const std::string& dict) {
        return std::regex_replace(dict, std::regex("/ColorSpace [^\r]*\r|/Length [^\r]*\r"), "");
    };
    ts::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page.name);
        writeLibtiffJpeg(dir / "in.tif", c.page);
        // The same page without the profile is the standard for the rest of the loop: its stream,
        // its dictionary and how it looks when rendered.
        writeLibtiffJpeg(dir / "bare.tif", withProfile(c.page, ""));
        const CompactResult r = convertCompact(dir / "in.tif", dir / "out.pdf");
        const CompactResult bare = convertCompact(dir / "bare.tif", dir / "bare.pdf");
        ASSERT_TRUE(r.converted && bare.converted) << r.error << bare.error;
        ASSERT_TRUE(r.jpeg && bare.jpeg) << "the page went to Flate";
        EXPECT_EQ(ts::qpdfProblems(dir / "out.pdf"), "");
        // The profile must affect how the samples are interpreted and not the samples, so the
        // streams have to agree byte for byte.
        EXPECT_TRUE(*r.jpeg == *bare.jpeg);
        const std::string dict = ts::dictionaryOf(r.pdf, imageObject(r.pdf));
        const std::string bareDict = ts::dictionaryOf(bare.pdf, imageObject(bare.pdf));
        EXPECT_NE(bareDict.find(std::string("/ColorSpace ") + c.device + "\r"), std::string::npos) << bareDict;
        EXPECT_EQ(withoutColourSpaceAndLength(dict), withoutColourSpaceAndLength(bareDict));
        const std::uint32_t profile = ts::referenceAfter(dict, "/ColorSpace \\[ /ICCBased");
        // A profile left out must leave no trace: the dictionary is compared whole, and no ICC
        // colour space may appear anywhere in the PDF.
        if (c.n == 0) {
            EXPECT_EQ(dict, bareDict);
            EXPECT_EQ(r.pdf.find("/ICCBased"), std::string::npos);
            continue;
        }
        ASSERT_NE(profile, 0u) << dict;
        // /N has to equal the number of components in the image, or a viewer would read the
        // samples in wrong groups.
        EXPECT_NE(ts::dictionaryOf(r.pdf, profile).find("/N " + std::to_string(c.n) + "\r"), std::string::npos);
        // The profile is unpacked from the PDF and must be the TIFF's own, byte for byte.
        EXPECT_TRUE(ts::filteredStream(dir / "out.pdf", profile) == c.page.iccProfile);
        EXPECT_EQ(ts::popplerComplaints(dir / "out.pdf", dir.path()), "");
        // Shown through the test profiles (gamma 2.2, sRGB's primaries) grey
        // and RGB stay within a few levels of the device spaces: /Decode and
        // the colour transform still apply. poppler's naive CMYK is no model
        // of a CMYK profile.
        if (c.n == 4) continue;
        fs::create_directories(dir / "render");
        const auto shown = ts::popplerPages(dir / "out.pdf", dir / "render", 200);
        const auto bareShown = ts::popplerPages(dir / "bare.pdf", dir / "render", 200);
        ASSERT_EQ(shown.size(), 1u);
        ASSERT_EQ(bareShown.size(), 1u);
        const Difference d = compare(shown[0], bareShown[0]);
        // The limit leaves room for the small shift between the profile and the device space. A
        // lost /Decode would invert the grey page and go far beyond it.
        EXPECT_LE(d.largest, 12) << d.samples << " samples differ";
    }
}

namespace {

// Where a strip's frame header gives its first component's sampling.
std::size_t firstSamplingByte(const std::string& strip) {
    const std::size_t sof = strip.find(std::string("\xFF\xC0", 2));
    // Marker, length, precision, height, width, component count and the first id take 2 + 2 + 1 +
    // 2 + 2 + 1 + 1 = 11 bytes, so the factors follow at offset 11. Without a baseline frame the
    // result is npos.
    return sof == std::string::npos ? sof : sof + 11;
}

std::string stripOf(const fs::path& path, std::uint32_t index) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return {};
    const std::uint64_t offset = TIFFGetStrileOffset(tif, index);
    const std::uint64_t size = TIFFGetStrileByteCount(tif, index);
    TIFFClose(tif);
    // The bytes come from the file itself, at the offset libtiff gives, so positions found in this
    // string can be passed to damageStrile unchanged.
    return ts::readFile(path).substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
}

}  // namespace

// A stream is copied only once libjpeg has read its coefficients without an
// error or a warning: otherwise the page would show nothing, or not what
// libtiff decodes. Such a page is decoded by libtiff and written as Flate,
// or fails as the classic profile fails on it.
TEST(CompactJpeg, StreamsLibjpegCannotReadCleanlyAreNotCopied) {
    struct Case {
        const char* name;
        bool grey;
        bool sampling;       // else damaged entropy data
        std::string bytes;   // what replaces the bytes there
    };
    // One byte holds both factors, so 0x55 means 5 by 5 where JPEG allows 4 at most. With 4 by 4
    // luma a unit has 16 + 1 + 1 = 18 blocks, and with 3 by 3 it has 9 + 1 + 1 = 11.
    const std::vector<Case> cases = {
        {"grey, sampling factors over JPEG's limit", true, true, std::string("\x55", 1)},
        {"grey, sampling factors of 8 by 8", true, true, std::string("\x88", 1)},
        {"YCbCr, sampling factors over JPEG's limit", false, true, std::string("\x55", 1)},
        {"YCbCr 4x4: 18 blocks a unit, over JPEG's 10", false, true, std::string("\x44", 1)},
        {"YCbCr 3x3: 11 blocks a unit", false, true, std::string("\x33", 1)},
        {"grey, damaged entropy data", true, false, std::string("\x5A\xA5\x00\x13\x37\x00\x42\x24", 8)},
        {"YCbCr, damaged entropy data", false, false, std::string("\x5A\xA5\x00\x13\x37\x00\x42\x24", 8)},
        {"YCbCr, a marker inside the entropy data", false, false, std::string("\xFF\xD3\x12\x00", 4)},
    };
    ts::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path tiff = dir / "in.tif";
        if (c.grey)
            writeLibtiffJpeg(tiff, {"grey, one strip", 61, 47, PHOTOMETRIC_MINISBLACK, 1});
        else
            writeLibtiffJpeg(tiff, {"YCbCr 2x2, one strip", 77, 53, PHOTOMETRIC_YCBCR, 3, 0, 2, 2});
        const std::string strip = stripOf(tiff, 0);
        // The header is short beside the coded data, so the middle of the strip lies well inside
        // the entropy-coded part.
        const std::size_t at = c.sampling ? firstSamplingByte(strip) : strip.size() / 2;
        ASSERT_LT(at + c.bytes.size(), strip.size());
        damageStrile(tiff, 0, at, c.bytes);

        const CompactResult compact = convertCompact(tiff, dir / "out.pdf");
        EXPECT_FALSE(compact.jpeg.has_value()) << "copied a stream libjpeg does not read cleanly";
        char error[kErrorTextSize] = {};
        ConversionOptions classic;
        classic.profile = OutputProfile::Classic;
        const bool classicConverted = TiffToPdf(error, tiff.c_str(), (dir / "classic.pdf").c_str(), classic);
        // The compact profile may not fail on a page that the classic one converts, nor accept one
        // that it refuses: declining the copy must lead to the same decode.
        EXPECT_EQ(compact.converted, classicConverted) << compact.error << " / " << error;
        if (!compact.converted) continue;
        EXPECT_NE(compact.pdf.find("/FlateDecode"), std::string::npos);
        EXPECT_EQ(ts::qpdfProblems(dir / "out.pdf"), "");
        const auto pdfImages = ts::popplerImages(dir / "out.pdf", dir.path());
        const auto libtiff = ts::libtiffPages(tiff);
        ASSERT_EQ(pdfImages.size(), 1u);
        // A difference of one level is allowed here, unlike in the exact comparisons above,
        // because this pair of images comes from two other helpers.
        EXPECT_LE(ts::maxDifference(pdfImages[0], libtiff[0]), 1) << ts::firstDifference(pdfImages[0], libtiff[0]).text();
    }
}

// libjpeg's internal texts reach no one: a page it refuses fails with a
// cause in words a person can act on, in both profiles.
TEST(CompactJpeg, LibjpegsRefusalsAreCausesAPersonUnderstands) {
    struct Case {
        const char* name;
        std::size_t at;
        std::string bytes;
    };
    // The last case puts a complete scan header for one component directly after SOI. Its segment
    // is well formed, so the refusal comes from the order and not from a bad length.
    const std::vector<Case> cases = {
        {"a strip that is no JPEG", 0, std::string(16, '\x55')},
        {"a frame header cut short", 2, std::string("\xFF\xC0\x00\x03\xFF", 5)},
        {"a scan before its frame", 2, std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10)},
    };
    ts::TempDir dir;
    for (const Case& c : cases) {
        // Both profiles are run on freshly damaged files, because libjpeg's message can come up on
        // either route.
        for (const OutputProfile profile : {OutputProfile::Classic, OutputProfile::Compact}) {
            SCOPED_TRACE(std::string(c.name) + (profile == OutputProfile::Classic ? " (classic)" : " (compact)"));
            const fs::path tiff = dir / "in.tif";
            writeLibtiffJpeg(tiff, {"grey, one strip", 61, 47, PHOTOMETRIC_MINISBLACK, 1});
            damageStrile(tiff, 0, c.at, c.bytes);
            ConversionRequest request;
            request.input = tiff;
            request.output = dir / "out.pdf";
            request.options.profile = profile;
            const Outcome outcome = convertFile(request);
            std::printf("         %s\n", formatLogLine(outcome).c_str());
            // Success is accepted, since libtiff may recover from some damage. The rules on
            // wording apply where there is a cause to show.
            if (outcome.success) continue;
            EXPECT_FALSE(outcome.cause.empty());
            // Neither of these two names may appear in the cause: they mark text passed on from
            // the libraries instead of a message written for the user.
            EXPECT_EQ(outcome.cause.find("JPEG library"), std::string::npos) << outcome.cause;
            EXPECT_EQ(outcome.cause.find("JPEGLib"), std::string::npos) << outcome.cause;
        }
    }
}
