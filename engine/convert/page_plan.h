// The plan of one file: every page's description, read in one walk of the
// directories, before anything is written. Counting, object numbering and
// the writers all read it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pagevane/convert.h"
#include "pagevane/pages.h"
#include "pdf/pdf_image.h"
#include "coders/compact_image.h"
#include "tiff/limits.h"
#include "tiff/page_layout.h"
#include "tiff/tiff_image.h"

namespace pagevane {

// One of these a page, up to kMaxPages of them: kept small (128 bytes, the
// fields ordered so that little pads).
struct PagePlan {
    PageAttributes attributes;  // the page as planned, which it must still be when written
    PageLayout layout;       // how the run-length profile writes its data
    PageCoding coding;       // how the page's image is coded: its writer takes it as it is
    std::int32_t index = 0;  // the directory, from 0
    std::uint32_t group = 0; // the object before its group: the page object is group + 1
    std::uint32_t groupSize = 0;
    // Read for the compact profile.
    std::uint16_t orientation = 1;     // the Orientation tag, 1..8
    std::uint16_t resolutionUnit = 2;  // the ResolutionUnit tag
    float rawXResolution = 0;          // as the tags give them, 0 when absent
    float rawYResolution = 0;
    int pdfMinorVersion = 3;  // 1.5 for 16-bit samples, up to 1.7 for an ICC profile's version
    bool isCmyk = false;
    bool hasAlpha = false;    // a soft mask in the compact profile
    std::uint8_t quarterTurns = 0;     // how the PDF page is turned, clockwise (the image is not)
    std::uint64_t workingBytes = 0;  // what its buffers take while it is written
};

// What the run-length profile's objects say of the image's current page, or
// of a planned page.
ClassicPage classicPageOf(const TiffImage& image, const PageLayout& layout);
ClassicPage classicPageOf(const TiffImage& image);
ClassicPage classicPageOf(const PagePlan& plan);

// The limits a conversion holds its files to, from the caller's options.
inline Limits limitsOf(const ConversionOptions& options) {
    Limits limits;
    if (options.maxMemory) limits.memory = options.maxMemory;
    return limits;
}

struct TooManyPages {};

// A directory the chain names but libtiff cannot read: index counts from 0,
// reason is libtiff's.
struct UnreadablePage {
    std::int32_t index = 0;
    std::string reason;
};

// Thrown when a page no longer reads as it was planned.
struct InputChanged {};

// A page edits keep that the file does not have (number from 1), or edits
// that keep none of the file's pages (missing 0). pages: the file's pages
// as far as they were read.
struct PagesNotInFile {
    std::uint32_t missing = 0;
    std::uint32_t pages = 0;
};

struct PlanningOptions {
    OutputProfile profile = OutputProfile::Classic;  // whose codings are planned
    // Keep the pages before an unreadable directory instead of failing.
    bool salvage = false;
    // Compact profile: bilevel pages may be JBIG2 where that is smaller.
    bool jbig2 = true;
    // The pages planned and their turns; none: every page, unturned.
    const PageEdits* edits = nullptr;
};

struct DocumentPlan {
    std::vector<PagePlan> pages;  // the pages written
    // With edits: each written page's number in the file, from 1 (without,
    // a page's number is its place in pages, from 1).
    std::vector<std::uint32_t> pageNumbers;
    std::uint32_t pagesRead = 0;  // the file's pages seen, written or not
    std::optional<UnreadablePage> unreadable;  // salvage only: where the pages end
    // Directories passed over as a page's reduced-resolution copies or masks.
    std::uint32_t overviewsLeftOut = 0;
    std::uint32_t masksLeftOut = 0;
};

// What the Success line says of the directories passed over ("1 overview
// left out"); empty when none were.
std::string leftOutNote(const DocumentPlan& plan);

// Walks every directory of image once (from the first, which must be
// selected) and plans each page; sets image.pageCount. Object numbers follow
// the Info, Catalog and Pages objects.
// Throws PageTooLarge for a page over image.limits, TooManyPages for a file
// with more than kMaxPages pages, UnreadablePage for a directory libtiff
// cannot read (unless salvaging), OutputCancelled once image.cancel is set,
// PagesNotInFile when the edits do not fit the file. A page the edits leave
// out is neither held to the budget nor planned; a page list ends the walk
// at its last page.
DocumentPlan planDocument(TiffImage& image, const PlanningOptions& options);
std::vector<PagePlan> planDocument(TiffImage& image, OutputProfile profile = OutputProfile::Classic);

// The planning options of a conversion's options.
PlanningOptions planningOptionsOf(const ConversionOptions& options);

// Reads the page's directory again for writing; throws InputChanged when it
// cannot be read or no longer says what it said when planned.
void selectPlannedPage(TiffImage& image, const PagePlan& plan);

// The last object number of the run-length profile's document.
std::uint32_t classicLastObject(const std::vector<PagePlan>& plans);

}  // namespace pagevane
