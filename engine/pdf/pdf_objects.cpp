/*
 * Turns page sizes, texts and dates into PDF syntax and writes the bodies of the objects behind a
 * page that shows one image. The text helpers return strings, which the object writers print
 * through PdfOutput; image and palette data go to PdfDocument as streams instead. Objects refer to
 * each other by number: pdf_object::kPages is fixed, and ClassicObjects carries the others. The
 * page, contents and image writers must be given the same ClassicPage, because its index goes into
 * the image's name in all three.
 */
#include "pdf/pdf_objects.h"

#include <charconv>
#include <cstdio>
#include <cmath>
#include <exception>
#include <limits>

#include "pagevane/utf8.h"
#include "pdf/pdf_literals.h"
#include "sys/sys_time.h"

namespace pagevane {
namespace {

// Truncation toward zero that stays defined for any value a hostile
// resolution can give (huge, infinite).
std::int64_t truncateToInt64(double v) {
    // NaN has to go first: it fails both comparisons below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(v)) return 0;
    // Lies under 2^63 (about 9.22e18), so the limit itself converts to int64 without overflow.
    constexpr double kLimit = 9.0e18;
    if (v >= kLimit) return static_cast<std::int64_t>(kLimit);
    if (v <= -kLimit) return -static_cast<std::int64_t>(kLimit);
    return static_cast<std::int64_t>(v);
}

// Writes one byte of a PDF literal string. Octal escapes have three digits each, so a digit that
// follows in the text cannot be read as part of one: 0xFE becomes \376.
void appendEscaped(std::string& dst, unsigned char c) {
    static constexpr char kOctal[] = "01234567";
    if (c == '(' || c == ')' || c == '\\') {
        dst.push_back('\\');
        dst.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c >= 0x7f) {
        dst.push_back('\\');
        dst.push_back(kOctal[(c >> 6) & 7]);
        dst.push_back(kOctal[(c >> 3) & 7]);
        dst.push_back(kOctal[c & 7]);
    } else {
        dst.push_back(static_cast<char>(c));
    }
}

// Next code point of a UTF-8 text; a malformed sequence gives U+FFFD and
// moves on by one byte.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    // Needs i < s.size(). The length, 1 to 4, picks the mask that strips the lead byte's marker
    // bits. For E2 82 AC, 0xE2 & 0x0F gives 2, and two shifts by six bits add 0x02 and 0x2C to
    // make U+20AC.
    const std::size_t n = utf8SequenceLength(s.substr(i));
    if (n == 0) {
        ++i;
        return 0xFFFD;
    }
    static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t cp = static_cast<unsigned char>(s[i]) & kLeadBits[n];
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    i += n;
    return cp;
}

// High byte first, as UTF-16BE wants. Each half is escaped on its own, since either may happen to
// equal a parenthesis or a backslash.
void appendUtf16Unit(std::string& dst, char32_t unit) {
    appendEscaped(dst, static_cast<unsigned char>(unit >> 8));
    appendEscaped(dst, static_cast<unsigned char>(unit & 0xFF));
}

// The moment in UTC through a format of six numbers: year, month, day,
// hour, minute, second.
std::string utcDateText(std::time_t when, const char* format) {
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. The format must take
    // exactly six int values in this order.
    const std::tm t = sys_utcCalendar(when);
    char text[64];
    std::snprintf(text, sizeof text, format, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                  t.tm_sec);
    return text;
}

}  // namespace

PageGeometry pdf_classicPageGeometry(std::uint32_t width, std::uint32_t height, float xResolution,
                                     float yResolution) {
    // 32-bit products and single-precision quotients, as the page sizes of
    // every file we have written were computed.
    const std::uint32_t widthTimes72 = width * 72u;
    const std::uint32_t heightTimes72 = height * 72u;
    // A zero resolution gives infinity, or NaN for a zero size, which truncateToInt64 turns into
    // its limit or 0.
    const float w = static_cast<float>(widthTimes72) / xResolution;
    const float h = static_cast<float>(heightTimes72) / yResolution;
    // Width is cut and height is rounded to nearest. At 300 dpi, 2480 x 3508 pixels give 595.2 and
    // 841.92, so the page is 595 x 842.
    return {truncateToInt64(static_cast<double>(w)), truncateToInt64(static_cast<double>(h) + 0.5)};
}

std::string pdf_imageHead(std::uint32_t width, std::uint32_t height, std::string_view afterSubtype) {
    std::string head = lit::kXObjectType;
    head += lit::kXObjectSubtype;
    // Appended as it stands, not as a format, so the caller's entries must already be filled in.
    head += afterSubtype;
    pdf_format(head, lit::kXObjectWidth, {width});
    pdf_format(head, lit::kXObjectHeight, {height});
    return head;
}

std::string pdf_textString(std::string_view utf8) {
    std::string out;
    bool ascii = true;
    for (const char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // An empty text counts as ASCII and gives an empty string with no byte-order mark.
    if (ascii) {
        for (const char c : utf8) appendEscaped(out, static_cast<unsigned char>(c));
        return out;
    }
    appendUtf16Unit(out, 0xFEFF);
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = nextCodePoint(utf8, i);
        if (cp >= 0x10000) {
            // Code points past U+FFFF take a surrogate pair, ten bits in each half. U+1F600 leaves
            // 0xF600, whose halves 0x3D and 0x200 give D83D DE00.
            const char32_t v = cp - 0x10000;
            appendUtf16Unit(out, 0xD800 + (v >> 10));
            appendUtf16Unit(out, 0xDC00 + (v & 0x3FF));
        } else {
            appendUtf16Unit(out, cp);
        }
    }
    return out;
}

std::string pdf_creationDateText(std::time_t when) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::tm t = sys_localCalendar(when);
    const auto two = [](int v) {
        return std::string{static_cast<char>('0' + (v / 10) % 10), static_cast<char>('0' + v % 10)};
    };
    std::string text;
    // The double remainder keeps the index inside the table even for a negative field: -1 becomes
    // 6.
    text += kDays[(t.tm_wday % 7 + 7) % 7];
    text += ' ';
    text += kMonths[(t.tm_mon % 12 + 12) % 12];
    text += ' ' + two(t.tm_mday) + ' ' + two(t.tm_hour) + ':' + two(t.tm_min) + ':' + two(t.tm_sec) + ' ';
    text += std::to_string(t.tm_year + 1900);
    text += '\n';
    return text;
}

std::string pdf_dateText(std::time_t when) { return utcDateText(when, "D:%04d%02d%02d%02d%02d%02dZ"); }

std::string pdf_validUtf8(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t cp = nextCodePoint(text, i);
        // U+FFFD comes back both for a malformed byte and for a real U+FFFD in the text. Only the
        // real one has used up three bytes; a malformed one used one, so each bad byte gets its
        // own replacement.
        if (cp == 0xFFFD && !(i - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD")) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

namespace {

// C0, DEL and C1: XML 1.0 allows C1 only as references, and no reader shows them.
bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

std::string pdf_xmlSafeText(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t start = i;
        const char32_t cp = nextCodePoint(utf8, i);
        // CR has to be handled before the control test, which would drop it. An LF right after it
        // is skipped, so CR LF gives one line end while CR CR LF gives two.
        if (cp == '\r') {
            out.push_back('\n');
            if (i < utf8.size() && utf8[i] == '\n') ++i;
        } else if (cp == 0xFFFE || cp == 0xFFFF || cp == 0xFFFD) {
            out += "\xEF\xBF\xBD";  // malformed bytes too, should any come
        } else if (!isControl(cp) || cp == '\t' || cp == '\n') {
            out.append(utf8.substr(start, i - start));
        }
    }
    return out;
}

std::string pdf_xmpDateText(std::time_t when) { return utcDateText(when, "%04d-%02d-%02dT%02d:%02d:%02dZ"); }

std::string pdf_xmlText(std::string_view utf8) {
    std::string out;
    // Working by bytes is enough, as all bytes of a multi-byte UTF-8 sequence are 0x80 or above
    // and pass unchanged. CR is dropped here, so line ends should have gone through
    // pdf_xmlSafeText first. Quotes are not escaped, which suits element content but not attribute
    // values.
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '&')
            out += "&amp;";
        else if (ch == '<')
            out += "&lt;";
        else if (ch == '>')
            out += "&gt;";
        else if (c >= 0x20 || ch == '\t' || ch == '\n')
            out.push_back(ch);
    }
    return out;
}

std::string pdf_realText(double value) {
    // PDF has no way to write infinity or NaN.
    if (!std::isfinite(value)) value = 0;
    char text[64];
    const auto r = std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed, 4);
    std::string s(text, r.ptr);
    // Zeros are stripped only behind a decimal point, so 100 cannot shrink to 1. 12.5000 becomes
    // 12.5 and 3.0000 becomes 3.
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // A tiny negative such as -0.00001 rounds to -0.0000 and is stripped to -0.
    if (s == "-0") s = "0";
    return s;
}

void pdf_writeInfoObject(PdfOutput& out, const InfoTexts& info) {
    out.write(lit::kDictOpen);
    // PdfArg only views the text, and the temporary string lives until the print call ends.
    out.print(lit::kInfoCreator, {pdf_textString(info.creator)});
    // Passed without escaping, as the date text has no parenthesis or backslash.
    out.print(lit::kInfoCreationDate, {pdf_creationDateText(info.creationTime)});
    out.print(lit::kInfoAuthor, {pdf_textString(info.author)});
    out.print(lit::kInfoProducer, {pdf_textString(info.producer)});
    out.print(lit::kInfoTitle, {pdf_textString(info.title)});
    out.print(lit::kInfoSubject, {pdf_textString(info.subject)});
    out.print(lit::kInfoKeywords, {pdf_textString(info.keywords)});
    out.write(lit::kDictClose);
    out.write(lit::kEndObj);
}

void pdf_writeCatalogObject(PdfOutput& out) {
    out.write(lit::kDictOpen);
    out.write(lit::kCatalogType);
    // The same number that pdf_writePageObject gives as parent, so the page tree must be begun
    // under it.
    out.print(lit::kCatalogPages, {pdf_object::kPages});
    out.write(lit::kDictClose);
    out.write(lit::kEndObj);
}

// Kids are written in the order of the vector, which is the order in which readers show the pages.
void pdf_writePagesObject(PdfOutput& out, const std::vector<std::uint32_t>& pageObjects) {
    out.write(lit::kDictOpen);
    out.write(lit::kPagesType);
    for (std::size_t i = 0; i < pageObjects.size(); ++i)
        out.print(i == 0 ? lit::kPagesFirstKid : lit::kPagesKid, {pageObjects[i]});
    out.write(lit::kPagesKidsEnd);
    out.print(lit::kPagesCount, {pageObjects.size()});
    // Page objects inherit a MediaBox from here unless they have their own; pdf_writePageObject
    // always writes one.
    out.print(lit::kMediaBox, {0, 0});
    out.write(lit::kDictClose);
    out.write(lit::kEndObj);
}

void pdf_writePageObject(PdfOutput& out, const ClassicObjects& objects, const ClassicPage& page) {
    const PageGeometry& g = page.geometry;
    out.write(lit::kDictOpen);
    out.write(lit::kPageType);
    out.print(lit::kPageParent, {pdf_object::kPages});
    out.print(lit::kMediaBox, {g.width, g.height});
    out.write(lit::kPageResources);
    out.print(lit::kPageXObject, {page.index, objects.image});
    out.print(lit::kPageProcSet, {objects.procSet});
    out.write(lit::kDictClose);
    // Left out when zero, which is what PDF assumes for a page without the entry.
    if (page.rotate != 0) out.print(lit::kPageRotate, {page.rotate});
    out.print(lit::kPageContents, {objects.contents});
    out.write(lit::kEndObj);
}

void pdf_writeContentsObject(PdfOutput& out, const ClassicPage& page) {
    const PageGeometry& g = page.geometry;
    std::string content = lit::kContentSave;
    // PDF paints an image into the unit square, so the matrix scales it to the page. These are the
    // same width and height as in the page's MediaBox, which makes the image cover it.
    pdf_format(content, lit::kContentMatrix, {g.width, g.height, 0, 0});
    pdf_format(content, lit::kContentDraw, {page.index});
    content += lit::kContentRestore;
    // The final CR is the end of line before "endstream", not content.
    content.pop_back();
    pdf_writeStreamBody(out, {}, content);
}

void pdf_writeProcSetObject(PdfOutput& out, const ClassicPage& page) {
    out.write(page.colorProcSet ? lit::kProcSetColor : lit::kProcSetIndexed);
    out.write(lit::kEndObj);
}

void pdf_writeClassicImage(PdfDocument& doc, const ClassicObjects& objects, const ClassicPage& page,
                           const std::function<bool(ByteSink&)>& body) {
    std::string named;
    pdf_format(named, lit::kXObjectName, {page.index});
    named += lit::kXObjectFilter;
    pdf_format(named, lit::kXObjectColorSpace, {objects.colorSpace});
    std::string entries = pdf_imageHead(page.width, page.height, named);
    pdf_format(entries, lit::kXObjectBits, {page.bitsPerComponent});
    try {
        // A false from body becomes an exception, so that it leaves writeStream instead of letting
        // it go on with incomplete data.
        doc.writeStream(objects.image, objects.imageLength, entries, [&](ByteSink& sink) {
            if (!body(sink)) throw WriterFailure{PdfWriter::XObject};
        });
    } catch (const std::exception&) {
        // The library's failures (bad_alloc, say) are the image writer's;
        // the reader's own records (a page over its memory limit,
        // cancellation) go on to say what they are.
        throw WriterFailure{PdfWriter::XObject};
    }
}

int pdf_writeColorSpaceObject(PdfOutput& out, const ClassicObjects& objects, const ClassicPage& page) {
    int taken = 1;
    switch (page.colorSpace) {
        case ColorSpaceKind::Cmyk: out.write(lit::kDeviceCmyk); break;
        case ColorSpaceKind::Gray: out.write(lit::kDeviceGray); break;
        case ColorSpaceKind::Rgb: out.write(lit::kDeviceRgb); break;
        case ColorSpaceKind::Indexed:
            // PDF wants the highest index, not the number of colours: 16 entries are written as
            // 15.
            out.print(lit::kIndexed, {page.paletteEntries - 1, objects.palette});
            taken = 2;
            break;
    }
    out.write(lit::kEndObj);
    return taken;
}

// Packs the table as three bytes an entry, so entry 2 starts at byte 6. Its size should agree with
// the paletteEntries that pdf_writeColorSpaceObject used.
void pdf_writePaletteObject(PdfDocument& doc, const ClassicObjects& objects, const std::vector<RgbEntry>& table) {
    std::string data;
    data.reserve(table.size() * 3);
    for (const RgbEntry& e : table) {
        data.push_back(static_cast<char>(e.red));
        data.push_back(static_cast<char>(e.green));
        data.push_back(static_cast<char>(e.blue));
    }
    doc.writeStream(objects.palette, objects.paletteLength, {}, [&](ByteSink& sink) { sink.write(data.data(), data.size()); },
                    lit::kPaletteLength);
}

}  // namespace pagevane
