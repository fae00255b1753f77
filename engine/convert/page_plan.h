// The plan of one file: every page's description, read in one walk of the
// directories, before anything is written. Counting, object numbering and
// the writers all read it.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf/pdf_image.h"
#include "tiff/limits.h"
#include "tiff/page_layout.h"
#include "tiff/tiff_image.h"

namespace pagevane {

struct PagePlan {
    PageLayout layout;       // how the run-length profile writes its data
    ClassicPage page;        // what its objects say
    std::uint32_t group = 0; // the object before its group: the page object is group + 1
    std::uint32_t groupSize = 0;
    // Read for the compact profile.
    std::uint16_t orientation = 1;     // the Orientation tag, 1..8
    std::uint16_t resolutionUnit = 2;  // the ResolutionUnit tag
    float rawXResolution = 0;          // as the tags give them, 0 when absent
    float rawYResolution = 0;
    bool isCmyk = false;
    int pdfMinorVersion = 3;  // 1.5 for 16-bit samples, up to 1.7 for an ICC profile's version
    bool hasAlpha = false;    // a soft mask in the compact profile
    std::uint64_t workingBytes = 0;  // what its buffers take while it is written
    std::uint64_t memoryBudget = kDefaultMemoryBudget;
};

// What the run-length profile's objects say of the image's current page.
ClassicPage classicPageOf(const TiffImage& image, const PageLayout& layout);
ClassicPage classicPageOf(const TiffImage& image);

// Walks every directory of image once (from the first, which must be
// selected) and plans each page; sets image.pageCount. Object numbers follow
// the Info, Catalog and Pages objects.
// Throws PageTooLarge for a page over memoryLimit and TooManyPages for a
// file with more than kMaxPages pages.
std::vector<PagePlan> planDocument(TiffImage& image, std::uint64_t memoryLimit = kDefaultMemoryBudget);

struct TooManyPages {};

// The last object number of the run-length profile's document.
std::uint32_t classicLastObject(const std::vector<PagePlan>& plans);

}  // namespace pagevane
