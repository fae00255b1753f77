#include "pdf/text_layer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "pdf/flate_stream.h"
#include "pdf/pdf_literals.h"
#include "pdf/pdf_objects.h"

namespace pagevane {
namespace {

// Codes are two bytes (Identity-H); code 0 is the font's .notdef.
constexpr std::uint32_t kLastCode = 0xFFFF;
// A bfchar block may hold at most 100 entries.
constexpr std::size_t kCMapBlock = 100;
// The points of each glyph's one contour.
constexpr std::uint16_t kGlyphPoints = 2;

// A tenth of a point (or of a percent of width) is below what a viewer's
// selection shows.
double tenth(double v) { return std::round(v * 10) / 10; }
std::string number(double v) { return pdf_realText(tenth(v)); }

// How far a word's text may start or end from its box, in points: well
// inside what a selection or a search's highlight shows (a pixel at 144 dpi).
constexpr double kEndSlack = 0.5;
// A baseline that strays less than this from level over its line is laid
// level.
constexpr double kSkewSlack = 0.5;

// The horizontal scaling (Tz, percent) that stretches glyphs of a total
// width of `glyphs` points at 100% over width points: whole where that is
// close enough and no longer, else to a tenth.
double scalingFor(double width, double glyphs) {
    const double exact = 100 * width / glyphs;
    const double whole = std::round(exact);
    return std::abs(whole - exact) * glyphs / 100 <= kEndSlack && whole <= exact ? whole : std::floor(exact * 10) / 10;
}

void putCode(std::string& s, std::uint32_t code) {
    s.push_back(static_cast<char>((code >> 8) & 0xFF));
    s.push_back(static_cast<char>(code & 0xFF));
}

std::string hex4(std::uint32_t v) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string s(4, '0');
    for (int i = 3; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = kHex[v & 0xF];
    return s;
}

// The characters of valid UTF-8 (pdf_validUtf8 has replaced anything else).
std::vector<char32_t> characters(std::string_view utf8) {
    const std::string text = pdf_validUtf8(utf8);
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// UTF-16BE as hex, for the ToUnicode map.
std::string utf16Hex(char32_t c) {
    if (c < 0x10000) return hex4(c);
    const char32_t v = c - 0x10000;
    return hex4(0xD800 + (v >> 10)) + hex4(0xDC00 + (v & 0x3FF));
}

void put16(std::string& s, std::uint32_t v) {
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
    s.push_back(static_cast<char>(v & 0xFF));
}

void put32(std::string& s, std::uint32_t v) {
    put16(s, v >> 16);
    put16(s, v & 0xFFFF);
}

std::uint32_t tableChecksum(std::string_view table) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < table.size(); i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < table.size() ? static_cast<unsigned char>(table[i + k]) : 0u);
        sum += word;
    }
    return sum;
}

}  // namespace

std::string pdf_plainText(const PageText& text) {
    std::string plain;
    for (const TextLine& line : text.lines) {
        bool first = true;
        for (const TextWord& word : line.words) {
            if (word.text.empty()) continue;
            if (!first) plain += ' ';
            plain += word.text;
            first = false;
        }
        if (!first) plain += '\n';
    }
    return plain;
}

std::size_t PageText::wordCount() const {
    std::size_t n = 0;
    for (const TextLine& line : lines) n += line.words.size();
    return n;
}

double PageText::confidenceSum() const {
    double sum = 0;
    for (const TextLine& line : lines)
        for (const TextWord& word : line.words) sum += word.confidence;
    return sum;
}

std::string TextFont::codeOf(char32_t c) {
    std::string code;
    const auto found = codes_.find(c);
    if (found != codes_.end()) {
        putCode(code, found->second);
        return code;
    }
    if (characters_.size() >= kLastCode) return {};
    characters_.push_back(c);
    const auto n = static_cast<std::uint16_t>(characters_.size());
    codes_.emplace(c, n);
    putCode(code, n);
    return code;
}

std::string TextFont::codesOf(std::string_view utf8) {
    std::string codes;
    for (const char32_t c : characters(utf8))
        if (c >= 0x20) codes += codeOf(c);
    return codes;
}

std::string pdf_codeString(std::string_view codes) {
    std::string s;
    for (const char c : codes) {
        // A raw CR or CR LF inside a string is read as LF.
        if (c == '(' || c == ')' || c == '\\') s.push_back('\\');
        if (c == '\r') {
            s += "\\r";
            continue;
        }
        s.push_back(c);
    }
    return s;
}

std::string TextFont::spaceCode() { return codeOf(U' '); }

void TextFont::write(PdfDocument& doc, std::uint32_t font) const {
    PdfOutput& out = doc.out();
    const std::uint32_t descendant = doc.reserve();
    const std::uint32_t toUnicode = doc.reserve();
    const std::uint32_t descriptor = doc.reserve();
    const std::uint32_t program = doc.reserve();

    doc.begin(font);
    out.write(lit::kDictOpen);
    out.print(lit::kTextType0, {lit::kTextFontName, descendant, toUnicode});
    out.write(lit::kDictClose);
    doc.end();

    doc.begin(descendant);
    out.write(lit::kDictOpen);
    out.print(lit::kTextCidFont, {lit::kTextFontName, descriptor});
    out.write(lit::kDictClose);
    doc.end();

    doc.begin(descriptor);
    out.write(lit::kDictOpen);
    out.print(lit::kTextDescriptor, {lit::kTextFontName, program});
    out.write(lit::kDictClose);
    doc.end();

    const std::string ttf = pdf_glyphlessTrueType(static_cast<std::uint16_t>(characters_.size() + 1));
    std::string dict;
    pdf_format(dict, lit::kTextFontFileDict, {ttf.size()});
    doc.writeStream(program, dict, [&](ByteSink& sink) {
        FlateEncoder flate(sink, kTextFlateLevel);
        flate.write(ttf.data(), ttf.size());
        flate.finish();
    });

    std::string cmap = lit::kTextCMapBegin;
    for (std::size_t first = 0; first < characters_.size(); first += kCMapBlock) {
        const std::size_t n = std::min(kCMapBlock, characters_.size() - first);
        pdf_format(cmap, lit::kTextCMapCharsBegin, {n});
        for (std::size_t i = first; i < first + n; ++i)
            pdf_format(cmap, lit::kTextCMapChar, {hex4(static_cast<std::uint32_t>(i + 1)), utf16Hex(characters_[i])});
        cmap += lit::kTextCMapCharsEnd;
    }
    cmap += lit::kTextCMapEnd;
    doc.writeStream(toUnicode, lit::kTextContentFilter, [&](ByteSink& sink) {
        FlateEncoder flate(sink, kTextFlateLevel);
        flate.write(cmap.data(), cmap.size());
        flate.finish();
    });
}

namespace {

// Left, right, top and bottom of a box on the page, in points (y upwards).
std::array<double, 4> edgesOf(const TextBox& b, const TextPlacement& place, double sx, double sy) {
    const double top = place.y + place.height;
    return {place.x + b.left * sx, place.x + b.right * sx, top - b.top * sy, top - b.bottom * sy};
}

// A line's frame on the page: the direction it reads in (ux, uy) and, a
// quarter turn anticlockwise from it, where its characters' tops point.
struct LineFrame {
    double ux = 1, uy = 0;

    static LineFrame quarter(int up) {
        static constexpr double kUx[] = {1, 0, -1, 0}, kUy[] = {0, -1, 0, 1};
        return {kUx[up & 3], kUy[up & 3]};
    }
    double along(double x, double y) const { return x * ux + y * uy; }
    double across(double x, double y) const { return y * ux - x * uy; }
    // Lowest and highest of a box's corners along and across the line.
    std::pair<double, double> alongRange(const std::array<double, 4>& e) const { return range(e, true); }
    std::pair<double, double> acrossRange(const std::array<double, 4>& e) const { return range(e, false); }
    // The page's point at a position along and across.
    std::pair<double, double> point(double a, double c) const { return {a * ux - c * uy, a * uy + c * ux}; }

private:
    std::pair<double, double> range(const std::array<double, 4>& e, bool isAlong) const {
        const auto [l, r, t, b] = e;
        double low = 0, high = 0;
        bool first = true;
        for (const double x : {l, r})
            for (const double y : {t, b}) {
                const double v = isAlong ? along(x, y) : across(x, y);
                low = first ? v : std::min(low, v);
                high = first ? v : std::max(high, v);
                first = false;
            }
        return {low, high};
    }
};

// The gap left between a word's last glyph and the next word, as a share
// of the font size: extraction tools join words closer than about 0.15.
constexpr double kWordGap = 0.2;
// A word gives up at most half its box to that gap.
constexpr double kMostGivenUp = 0.5;

// Where a line's baseline stands across it at each point along it: a line
// scanned askew climbs or falls from word to word. Each word stays level
// itself: extraction splits a word whose glyphs do not share a baseline.
struct LineBaseline {
    double along = 0, across = 0;  // a point of it
    double slope = 0;              // across per along
    double at(double a) const { return across + slope * (a - along); }
};

// The baseline of a measured line in its frame, level where it strays less
// than half a point over its length (no selection would show it).
LineBaseline baselineOf(const TextLine& line, const LineFrame& frame, const TextPlacement& place, double sx,
                        double sy) {
    const double top = place.y + place.height;
    const double x1 = place.x + line.baseline.x1 * sx, y1 = top - line.baseline.y1 * sy;
    const double x2 = place.x + line.baseline.x2 * sx, y2 = top - line.baseline.y2 * sy;
    LineBaseline b{frame.along(x1, y1), frame.across(x1, y1), 0};
    const double run = frame.along(x2, y2) - b.along, rise = frame.across(x2, y2) - b.across;
    if (std::abs(rise) < kSkewSlack || std::abs(run) <= std::abs(rise)) {
        b.across += rise / 2;
        return b;
    }
    b.slope = rise / run;
    return b;
}

// A word's codes and where its glyphs start and end along its line.
struct LaidWord {
    std::string codes;
    double start = 0, end = 0;
};

// The text matrix's turn for each frame: reading direction, then up.
constexpr const char* kTurnOf[] = {"1 0 0 1", "0 -1 1 0", "-1 0 0 -1", "0 1 -1 0"};

}  // namespace

std::string pdf_textLayerContent(const PageText& text, const TextPlacement& place, TextFont& font) {
    std::string content;
    if (text.width <= 0 || text.height <= 0) return content;
    const double sx = place.width / text.width;
    const double sy = place.height / text.height;
    const std::string space = font.spaceCode();
    content += lit::kTextInvisible;
    double scaling = 100;  // the text state's, kept from word to word and line to line
    for (const TextLine& line : text.lines) {
        const LineFrame frame = LineFrame::quarter(line.up);
        // One size for the line, so that extraction reads its words as one
        // line; the glyphs' ascent and descent (800 and -200) then span its
        // ink, or failing that its box.
        const auto [low, high] = frame.acrossRange(edgesOf(line.box, place, sx, sy));
        const bool measured = line.inkHeight > 0;
        const double size =
            tenth(measured ? line.inkHeight * (std::abs(frame.ux) * sy + std::abs(frame.uy) * sx) : high - low);
        if (size <= 0) continue;
        const LineBaseline baseline =
            measured ? baselineOf(line, frame, place, sx, sy) : LineBaseline{0, low + 0.2 * size, 0};

        std::vector<LaidWord> words;
        for (const TextWord& word : line.words) {
            std::string codes = font.codesOf(word.text);
            if (codes.empty()) continue;
            const auto [start, end] = frame.alongRange(edgesOf(word.box, place, sx, sy));
            words.push_back({std::move(codes), start, end});
        }
        if (words.empty()) continue;
        // Where each word's glyphs start: the line's start, then steps in
        // whole points (tenths across) counted from where the text stands,
        // so that rounding never adds up.
        std::vector<double> at(words.size()), rise(words.size());
        at[0] = tenth(words.front().start);
        rise[0] = tenth(baseline.at(words.front().start));
        for (std::size_t i = 1; i < words.size(); ++i) {
            at[i] = at[i - 1] + std::round(words[i].start - at[i - 1]);
            rise[i] = rise[i - 1] + tenth(baseline.at(words[i].start) - rise[i - 1]);
        }
        if (frame.ux == 1) {
            pdf_format(content, lit::kTextLine, {number(size), number(at[0]), number(rise[0])});
        } else {
            const auto [px, py] = frame.point(at[0], rise[0]);
            pdf_format(content, lit::kTextTurnedLine, {number(size), kTurnOf[line.up & 3], number(px), number(py)});
        }
        for (std::size_t i = 0; i < words.size(); ++i) {
            const LaidWord& word = words[i];
            const bool last = i + 1 == words.size();
            if (i > 0 && rise[i] == rise[i - 1])
                pdf_format(content, lit::kTextNextWord, {number(at[i] - at[i - 1])});
            else if (i > 0)
                pdf_format(content, lit::kTextNextWordShifted, {number(at[i] - at[i - 1]), number(rise[i] - rise[i - 1])});
            // The word's glyphs stretched from where it stands to its end,
            // short of it where the next word starts too close for
            // extraction to see a space between them; a space after it
            // tells extraction and copy where it ends.
            const double limit = last ? std::numeric_limits<double>::infinity() : at[i + 1] - kWordGap * size;
            const double shortest = at[i] + (word.end - at[i]) * (1 - kMostGivenUp);
            const double width = std::max(std::max(std::min(word.end, limit), shortest) - at[i], std::min(sx, sy));
            const double glyphs = static_cast<double>(word.codes.size() / 2) * size;
            const double kept = glyphs * scaling / 100;
            if (std::abs(kept - width) > kEndSlack || at[i] + kept > std::max(limit, at[i] + width)) {
                scaling = scalingFor(width, glyphs);
                pdf_format(content, lit::kTextScaling, {number(scaling)});
            }
            pdf_format(content, lit::kTextShow, {pdf_codeString(last ? word.codes : word.codes + space)});
        }
        content += lit::kTextEnd;
    }
    return content;
}

std::string pdf_glyphlessTrueType(std::uint16_t glyphs) {
    glyphs = std::max<std::uint16_t>(glyphs, 1);
    std::string head;
    put32(head, 0x00010000);  // version
    put32(head, 0x00010000);  // fontRevision
    put32(head, 0);           // checkSumAdjustment, set below
    put32(head, 0x5F0F3CF5);  // magicNumber
    put16(head, 0x000B);      // flags: baseline at y=0, left sidebearing at x=0, integer scaling
    put16(head, 1000);        // unitsPerEm
    for (int i = 0; i < 4; ++i) put32(head, 0);  // created, modified
    put16(head, 0);
    put16(head, static_cast<std::uint16_t>(-200));
    put16(head, 1000);
    put16(head, 800);  // xMin yMin xMax yMax
    put16(head, 0);    // macStyle
    put16(head, 8);    // lowestRecPPEM
    put16(head, 2);    // fontDirectionHint
    put16(head, 1);    // indexToLocFormat: long offsets
    put16(head, 0);    // glyphDataFormat

    std::string hhea;
    put32(hhea, 0x00010000);
    put16(hhea, 800);                              // ascender
    put16(hhea, static_cast<std::uint16_t>(-200));  // descender
    put16(hhea, 0);                                // lineGap
    put16(hhea, 1000);                             // advanceWidthMax
    put16(hhea, 0);                                // minLeftSideBearing
    put16(hhea, 0);                                // minRightSideBearing
    put16(hhea, 1000);                             // xMaxExtent
    put16(hhea, 1);                                // caretSlopeRise
    put16(hhea, 0);                                // caretSlopeRun
    for (int i = 0; i < 5; ++i) put16(hhea, 0);    // caretOffset, reserved
    put16(hhea, 0);                                // metricDataFormat
    put16(hhea, 1);                                // numberOfHMetrics: one width for all

    std::string maxp;
    put32(maxp, 0x00010000);
    put16(maxp, glyphs);
    put16(maxp, kGlyphPoints);  // maxPoints
    put16(maxp, 1);             // maxContours
    for (int i = 2; i < 13; ++i) put16(maxp, i == 4 ? 2 : 0);  // maxZones 2, the rest 0

    std::string hmtx;
    put16(hmtx, 1000);
    put16(hmtx, 0);
    for (std::uint16_t g = 1; g < glyphs; ++g) put16(hmtx, 0);  // left side bearings

    // Glyph 0 is empty; every other glyph one contour of two points, a line
    // from corner to corner of the em that encloses nothing: it shows
    // nothing even where the text's render mode is not honoured, yet gives
    // the glyph the bounds that extraction and display lists keep it by.
    std::string outline;
    put16(outline, 1);  // numberOfContours
    put16(outline, 0);
    put16(outline, static_cast<std::uint16_t>(-200));
    put16(outline, 1000);
    put16(outline, 800);          // xMin yMin xMax yMax
    put16(outline, kGlyphPoints - 1);  // endPtsOfContours
    put16(outline, 0);            // instructionLength
    outline.push_back(1);         // flags: on the curve, coordinates as 16-bit deltas
    outline.push_back(1);
    put16(outline, 0);
    put16(outline, 1000);  // x deltas
    put16(outline, static_cast<std::uint16_t>(-200));
    put16(outline, 1000);  // y deltas
    std::string glyf;
    std::string loca;
    put32(loca, 0);
    put32(loca, 0);
    for (std::uint16_t g = 1; g < glyphs; ++g) {
        glyf += outline;
        put32(loca, static_cast<std::uint32_t>(glyf.size()));
    }

    std::string post;
    put32(post, 0x00030000);  // format 3: no glyph names
    put32(post, 0);           // italicAngle
    put16(post, static_cast<std::uint16_t>(-100));
    put16(post, 50);
    for (int i = 0; i < 5; ++i) put32(post, 0);

    // Tables in tag order, as the directory must list them.
    const std::array<std::pair<const char*, std::string*>, 7> tables = {{{"glyf", &glyf},
                                                                        {"head", &head},
                                                                        {"hhea", &hhea},
                                                                        {"hmtx", &hmtx},
                                                                        {"loca", &loca},
                                                                        {"maxp", &maxp},
                                                                        {"post", &post}}};
    std::string font;
    put32(font, 0x00010000);
    put16(font, tables.size());
    put16(font, 64);  // searchRange: 16 * 2^floor(log2(7))
    put16(font, 2);   // entrySelector
    put16(font, tables.size() * 16 - 64);
    std::uint32_t offset = static_cast<std::uint32_t>(12 + 16 * tables.size());
    std::string body;
    for (const auto& [tag, table] : tables) {
        const std::string& data = *table;
        font.append(tag, 4);
        put32(font, tableChecksum(data));
        put32(font, offset);
        put32(font, static_cast<std::uint32_t>(data.size()));
        std::string padded = data;
        padded.resize((data.size() + 3) / 4 * 4, '\0');
        body += padded;
        offset += static_cast<std::uint32_t>(padded.size());
    }
    font += body;
    const std::uint32_t adjustment = 0xB1B0AFBA - tableChecksum(font);
    const std::size_t headAt = 12 + 16 * tables.size() + (glyf.size() + 3) / 4 * 4;  // after glyf
    for (int i = 0; i < 4; ++i)
        font[headAt + 8 + static_cast<std::size_t>(i)] = static_cast<char>((adjustment >> (24 - 8 * i)) & 0xFF);
    return font;
}

}  // namespace pagevane
