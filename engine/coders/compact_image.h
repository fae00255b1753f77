// Pages of the compact profile: one image XObject a page, each kept in its
// own coding where PDF can carry it, Flate over the samples otherwise.
#pragma once

#include <cstdint>
#include <variant>

#include "pdf/pdf_document.h"
#include "coders/compact_fax.h"
#include "coders/compact_flate.h"
#include "tiff/tiff_image.h"

namespace pagevane {

// The codings a page's image may take. Which one is decided once, from the
// page's tags, when its file is planned; a writer takes it as it is and
// decides only what the data itself must show (whether the strict fax
// reader takes the codes, whether libjpeg reads the stream cleanly).
struct RunLengthCoding {};  // the classic profile: the plan's layout says which stream
struct FaxCoding {          // CCITT G4 (the one strip copied, or the rows coded again), or JBIG2 where smaller
    FaxPlan fax;
};
struct JpegCoding {         // JPEG data copied, else rebuilt from its tiles' coefficients, else Flate
    bool rebuild = false;   // tiles whose coefficients fit the memory budget
    FlatePlan flate;
};
struct FlateCoding {        // the samples, Flate-compressed with their parameters
    FlatePlan flate;
};
using PageCoding = std::variant<RunLengthCoding, FaxCoding, JpegCoding, FlateCoding>;

// The compact profile's coding of the current page. rebuildFits: the page's
// JPEG tiles may be rebuilt within the memory budget (tiff_jpegRebuildBytes);
// jbig2: a bilevel page may be written as JBIG2 where that is smaller.
PageCoding tiff_planCompactCoding(const TiffImage& image, bool rebuildFits, bool jbig2);

// The PDF version a compact coding needs at least (minor number).
int tiff_codingMinorVersion(const PageCoding& coding);

// Writes the current page in its planned coding as one image XObject with
// the objects it refers to (colour space, palette, ICC profile, soft mask)
// and returns the XObject's number. The image is written as stored (no
// orientation applied): the page places it. Throws
// WriterFailure{PdfWriter::XObject} when the page cannot be written.
std::uint32_t tiff_writeCompactImage(PdfDocument& doc, TiffImage& image, const PageCoding& coding);

}  // namespace pagevane
