// Invisible text over a page's image: the words a recogniser found, laid
// out so that text extraction, search and copy give them in reading order.
// Knows nothing of where the words came from.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/pdf_document.h"

namespace pagevane {

// A box in the pixels of the image the words were found on, rows counted
// from the top.
struct TextBox {
    double left = 0, top = 0, right = 0, bottom = 0;
};

struct TextWord {
    std::string text;  // UTF-8
    TextBox box;
    float confidence = 0;  // 0..100
};

// A line's baseline, from where its text starts to where it ends, in the
// same pixels as its box.
struct TextBaseline {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct TextLine {
    TextBox box;
    std::vector<TextWord> words;  // in reading order
    // Where the tops of the line's characters point, in quarter turns
    // clockwise from the image's top: 1 for a line that reads downwards.
    int up = 0;
    // Where its characters stand and how far their ink reaches from the
    // descenders' bottom to the ascenders' top, in pixels; without them
    // (inkHeight 0) the line's box stands in.
    TextBaseline baseline;
    double inkHeight = 0;
};

// The words of one page on an image of width x height pixels (upright).
struct PageText {
    double width = 0;
    double height = 0;
    // Degrees clockwise the image was turned beyond its own orientation for
    // its text to stand upright (0, 90, 180 or 270); the page shows it so.
    int turnedClockwise = 0;
    std::vector<TextLine> lines;  // in reading order

    std::size_t wordCount() const;
    double confidenceSum() const;
};

// Where the image the words were found on lies on the page, in points.
struct TextPlacement {
    double x = 0, y = 0, width = 0, height = 0;
};

// The document's text font: every character any page shows gets a glyph
// (a code), numbered in order of first use.
class TextFont {
public:
    // The codes of text, two bytes each (big-endian); characters beyond
    // the font's glyph limit are dropped.
    std::string codesOf(std::string_view utf8);
    // The code of a space, for the gaps between words.
    std::string spaceCode();

    // Writes the Type0 font as object font, with its descendant, descriptor,
    // font program and ToUnicode map.
    void write(PdfDocument& doc, std::uint32_t font) const;

    std::size_t glyphCount() const { return characters_.size(); }

private:
    std::string codeOf(char32_t c);

    std::map<char32_t, std::uint16_t> codes_;
    std::vector<char32_t> characters_;  // code - 1 to character
};

// The text layer's streams are small: the best compression costs nothing.
inline constexpr int kTextFlateLevel = 9;

// Codes as the body of a PDF literal string: raw bytes, those that would
// end it or be read otherwise escaped.
std::string pdf_codeString(std::string_view codes);

// The content operators that lay the page's words over the image at place:
// each line in one text object along its baseline, its font as tall as its
// ink, each word stretched over its box (its start within half a point, its
// end within a point, or short of it by what leaves the next word a gap
// extraction sees), a space between words, a scaling written only where the
// word before's would not do.
std::string pdf_textLayerContent(const PageText& text, const TextPlacement& place, TextFont& font);

// The page's words as plain text: a line's words joined by spaces, each
// line ended by a line feed.
std::string pdf_plainText(const PageText& text);

// A TrueType font program of `glyphs` glyphs that enclose nothing (glyph 0
// included), each 1000 units wide on a 1000-unit em, with no character map:
// a PDF font over it shows nothing, and takes its characters from the
// ToUnicode map.
std::string pdf_glyphlessTrueType(std::uint16_t glyphs);

}  // namespace pagevane
