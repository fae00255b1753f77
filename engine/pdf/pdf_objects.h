// The object writers: each writes one object body, from its first line to
// its closing "endobj". The driver records and announces every object.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/byte_sink.h"
#include "pdf/pdf_image.h"
#include "pdf/pdf_output.h"
#include "pdf/writer_failure.h"

namespace pagevane {

// The first byte of a stream's data and the byte after its last.
struct StreamPositions {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};


// The writer's name for a failure code; unknown codes name the Info writer.
const char* tiff_writerName(int code);

struct InfoTexts {
    std::string creator;
    std::string author;
    std::string producer;
    std::string title;  // UTF-8 (file names on this system are)
    std::string subject;
    std::string keywords;
    std::time_t creationTime = 0;
};

// The bytes between the parentheses of a PDF literal string for a UTF-8
// text: ASCII as it stands, anything else as UTF-16BE with its byte-order
// mark; parentheses, backslashes and control bytes escaped either way.
std::string tiff_pdfTextString(std::string_view utf8);

// "Thu Apr 06 19:28:15 2017\n" in local time, English names whatever the locale.
std::string tiff_creationDateText(std::time_t when);

// A PDF date, "D:20170406192815Z", in UTC so that the same moment gives the
// same bytes wherever the file is written.
std::string pdf_dateText(std::time_t when);

// The text with every malformed UTF-8 sequence replaced by U+FFFD.
std::string pdf_validUtf8(std::string_view text);

// Valid UTF-8 text as XML 1.0 can carry it, so that a PDF/A file's Info and
// XMP can say the same: line ends (CR LF, CR) become LF, as XML readers
// make them; other C0 controls but tab are dropped; U+FFFE and U+FFFF
// become U+FFFD.
std::string pdf_xmlSafeText(std::string_view utf8);

// The same moment as XMP writes it, "2017-04-06T19:28:15Z".
std::string pdf_xmpDateText(std::time_t when);

// Text for XML character data: &, < and > escaped, control bytes dropped.
std::string pdf_xmlText(std::string_view utf8);

// A real number as PDF writes it: fixed point, at most 4 decimals, no
// trailing zeros, never through the locale.
std::string pdf_realText(double value);

int tiff_writePDFInfoObject(PdfOutput& out, const InfoTexts& info);
int tiff_writePDFCatalogObject(PdfOutput& out);
int tiff_writePDFPagesObject(PdfOutput& out, const std::vector<std::uint32_t>& pageObjects);
int tiff_writePDFPageObject(PdfOutput& out, std::uint32_t objectNumber, const ClassicPage& page);
int tiff_writePDFContentsObject(PdfOutput& out, const ClassicPage& page);
int tiff_writePDFProcsetObject(PdfOutput& out, const ClassicPage& page);
// The image XObject: its dictionary, then the data body writes to the sink
// (false when it could not: the page cannot be shown). Its length object is
// objectNumber + 1 and its colour space objectNumber + 2. Throws
// WriterFailure{writer_code::kXObject} on any failure of body: a blank image
// must never pass for the page.
int tiff_writePDFXObject(PdfOutput& out, std::uint32_t objectNumber, const ClassicPage& page,
                         StreamPositions& positions, const std::function<bool(ByteSink&)>& body);
int tiff_writePDFXObjectLength(PdfOutput& out, const StreamPositions& positions);
// 2 when the colour space is indexed (a palette pair follows), else 1.
int tiff_writePDFColorSpaceObject(PdfOutput& out, std::uint32_t objectNumber, const ClassicPage& page);

// The palette stream that follows an indexed colour space, object c+1.
void tiff_writePDFPaletteObject(PdfOutput& out, std::uint32_t objectNumber, const std::vector<RgbEntry>& table,
                                StreamPositions& positions);

}  // namespace pagevane
