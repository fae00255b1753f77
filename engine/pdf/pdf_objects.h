// The object writers of the run-length profile: each writes one object
// body, from its first line to its closing "endobj", after the driver has
// begun the object in its PdfDocument; the image and palette writers write
// their streams and length objects whole. None of them fails but the image
// writer, which throws WriterFailure.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/byte_sink.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_image.h"
#include "pdf/pdf_output.h"
#include "pdf/writer_failure.h"

namespace pagevane {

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
std::string pdf_textString(std::string_view utf8);

// "Thu Apr 06 19:28:15 2017\n" in local time, English names whatever the locale.
std::string pdf_creationDateText(std::time_t when);

// A PDF date, "D:20170406192815Z", in UTC so that the same moment gives the
// same bytes wherever the file is written.
std::string pdf_dateText(std::time_t when);

// The text with every malformed UTF-8 sequence replaced by U+FFFD.
std::string pdf_validUtf8(std::string_view text);

// Valid UTF-8 text as XML 1.0 can carry it, so that a PDF/A file's Info and
// XMP can say the same: line ends (CR LF, CR) become LF, as XML readers
// make them; other C0 controls but tab, DEL and the C1 controls
// (U+0080-U+009F) are dropped; U+FFFE and U+FFFF become U+FFFD.
std::string pdf_xmlSafeText(std::string_view utf8);

// The same moment as XMP writes it, "2017-04-06T19:28:15Z".
std::string pdf_xmpDateText(std::time_t when);

// Text for XML character data: &, < and > escaped, control bytes dropped.
std::string pdf_xmlText(std::string_view utf8);

// A real number as PDF writes it: fixed point, at most 4 decimals, no
// trailing zeros, never through the locale.
std::string pdf_realText(double value);

void pdf_writeInfoObject(PdfOutput& out, const InfoTexts& info);
void pdf_writeCatalogObject(PdfOutput& out);
void pdf_writePagesObject(PdfOutput& out, const std::vector<std::uint32_t>& pageObjects);
void pdf_writePageObject(PdfOutput& out, const ClassicObjects& objects, const ClassicPage& page);
void pdf_writeContentsObject(PdfOutput& out, const ClassicPage& page);
void pdf_writeProcSetObject(PdfOutput& out, const ClassicPage& page);
// The image XObject and its length object, whole; body writes the data to
// the sink (false when it could not: the page cannot be shown). Throws
// WriterFailure{PdfWriter::XObject} when body fails or throws a standard
// exception: a blank image must never pass for the page. The reader's own
// records (a page over its memory limit, cancellation) pass through.
void pdf_writeClassicImage(PdfDocument& doc, const ClassicObjects& objects, const ClassicPage& page,
                           const std::function<bool(ByteSink&)>& body);
// The objects the colour space takes: 2 when indexed (the palette pair
// follows), else 1.
int pdf_writeColorSpaceObject(PdfOutput& out, const ClassicObjects& objects, const ClassicPage& page);
// The palette stream that follows an indexed colour space, and its length.
void pdf_writePaletteObject(PdfDocument& doc, const ClassicObjects& objects, const std::vector<RgbEntry>& table);

}  // namespace pagevane
