#include "convert/page_plan.h"

#include <algorithm>
#include <cstdint>

#include "coders/compact_jpeg_tiles.h"
#include "convert/convert_texts.h"
#include "pdf/pdf_output.h"
#include "tiff/icc_profile.h"
#include "tiff/page_budget.h"

namespace pagevane {
namespace {

constexpr std::uint32_t kPagesObject = 3;

PagePlan planPage(const TiffImage& image, std::uint32_t group) {
    PagePlan plan;
    plan.attributes = image.attributes();
    plan.layout = tiff_pageLayout(image);
    plan.index = image.currentPage;
    plan.group = group;
    plan.groupSize = tiff_pageGroupSize(plan.layout);

    TIFF* tif = image.tif.get();
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &plan.orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &plan.resolutionUnit);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &plan.rawXResolution);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &plan.rawYResolution);
    plan.isCmyk = image.photometric == PHOTOMETRIC_SEPARATED;
    plan.pdfMinorVersion = std::max(image.bitsPerSample == 16 ? 5 : 3, tiff_iccPdfMinorVersion(image));
    plan.hasAlpha = image.extraSamples > 0 && (image.extraSampleKind == EXTRASAMPLE_ASSOCALPHA ||
                                               image.extraSampleKind == EXTRASAMPLE_UNASSALPHA);
    return plan;
}

// Reduced-resolution copies and transparency masks (NewSubfileType bits 0
// and 2, as GDAL and cloud-optimised GeoTIFFs write them after their
// image) belong to a page before them: they are not pages of their own.
// The tag alone is not trusted, since some writers mark real pages with it:
// a copy must be smaller than the page it follows, a mask one sample deep.
// A page itself marked reduced (a file of overviews only, as GDAL's .ovr)
// has no copies: the reduced directories after it are pages too.
enum class SubImage { None, Overview, Mask };

std::uint32_t subfileType(const TiffImage& image) {
    std::uint32_t type = 0;
    TIFFGetField(image.tif.get(), TIFFTAG_SUBFILETYPE, &type);
    return type;
}

SubImage subImageOf(const TiffImage& image, const PageAttributes& page, bool pageIsReduced) {
    const std::uint32_t type = subfileType(image);
    if ((type & FILETYPE_MASK) && image.samplesPerPixel == 1) return SubImage::Mask;
    const bool smaller = image.width <= page.width && image.height <= page.height &&
                         (image.width < page.width || image.height < page.height);
    return (type & FILETYPE_REDUCEDIMAGE) && !pageIsReduced && smaller ? SubImage::Overview : SubImage::None;
}

PageGeometry classicGeometry(std::uint32_t width, std::uint32_t height, float xResolution, float yResolution) {
    PageGeometry g = pdf_classicPageGeometry(width, height, xResolution, yResolution);
    g.width = tiff_classicPageSide(g.width);
    g.height = tiff_classicPageSide(g.height);
    return g;
}

// Every page a list names must be in the file, and some page must be left
// to write: a PDF with fewer pages than asked, or none, is no success. Where
// salvage stopped the walk, the pages past the damage are its warning's.
void checkEditsFit(const DocumentPlan& document, const PageEdits& edits) {
    if (document.unreadable) {
        if (document.pages.empty()) throw *document.unreadable;
        return;
    }
    if (!edits.keepRest)
        for (std::size_t i = document.pagesRead; i < edits.pages.size(); ++i)
            if (edits.pages[i].keep) throw PagesNotInFile{static_cast<std::uint32_t>(i + 1), document.pagesRead};
    if (document.pages.empty()) throw PagesNotInFile{0, document.pagesRead};
}

}  // namespace

ClassicPage classicPageOf(const TiffImage& image, const PageLayout& layout) {
    ClassicPage page;
    page.index = image.currentPage;
    page.width = image.width;
    page.height = image.height;
    page.geometry = classicGeometry(image.width, image.height, image.xResolution, image.yResolution);
    page.colorSpace = layout.colorSpace;
    page.paletteEntries = layout.paletteEntries;
    page.bitsPerComponent = layout.bitsPerComponent;
    page.colorProcSet = layout.colorProcSet;
    return page;
}

ClassicPage classicPageOf(const TiffImage& image) { return classicPageOf(image, tiff_pageLayout(image)); }

ClassicPage classicPageOf(const PagePlan& plan) {
    const PageAttributes& a = plan.attributes;
    ClassicPage page;
    page.index = plan.index;
    page.width = a.width;
    page.height = a.height;
    page.geometry = classicGeometry(a.width, a.height, a.xResolution, a.yResolution);
    page.colorSpace = plan.layout.colorSpace;
    page.paletteEntries = plan.layout.paletteEntries;
    page.bitsPerComponent = plan.layout.bitsPerComponent;
    page.colorProcSet = plan.layout.colorProcSet;
    page.rotate = plan.quarterTurns * 90;
    return page;
}

DocumentPlan planDocument(TiffImage& image, const PlanningOptions& options) {
    DocumentPlan document;
    std::vector<PagePlan>& plans = document.pages;
    const PageEdits* edits = options.edits && !options.edits->empty() ? options.edits : nullptr;
    // A page list keeps nothing past its last page: the walk ends there.
    const std::size_t lastListed = edits && !edits->keepRest ? edits->pages.size() : SIZE_MAX;
    std::uint32_t next = kPagesObject;
    std::int32_t directories = 0;
    // Copies and masks follow their page, written or left out.
    std::optional<PageAttributes> lastPage;
    bool pageIsReduced = false;  // the last page is marked as a reduced copy itself
    for (;;) {
        image.checkCancelled();
        ++directories;
        // The first directory is a page whatever it says, so a file always has one.
        const SubImage sub = lastPage ? subImageOf(image, *lastPage, pageIsReduced) : SubImage::None;
        if (sub == SubImage::Overview) ++document.overviewsLeftOut;
        if (sub == SubImage::Mask) ++document.masksLeftOut;
        if (sub == SubImage::None) {
            pageIsReduced = (subfileType(image) & FILETYPE_REDUCEDIMAGE) != 0;
            lastPage = image.attributes();
            const std::uint32_t number = ++document.pagesRead;
            const PageEdit edit = edits ? edits->at(number - 1) : PageEdit{};
            if (edit.keep) {
                tiff_checkPageBudget(image);
                plans.push_back(planPage(image, next));
                // The compact profile rebuilds a tiled JPEG page in memory when
                // that fits the budget: hold what it takes while the page is written.
                const std::uint64_t rebuild = tiff_jpegRebuildBytes(image);
                const bool rebuildFits = rebuild > 0 && rebuild <= image.limits.memory;
                PagePlan& plan = plans.back();
                plan.workingBytes = std::max(tiff_pageWorkingBytes(image), rebuildFits ? rebuild : 0);
                plan.quarterTurns = static_cast<std::uint8_t>(edit.quarterTurns);
                if (options.profile == OutputProfile::Compact) {
                    plan.coding = tiff_planCompactCoding(image, rebuildFits, options.jbig2);
                    plan.pdfMinorVersion = std::max(plan.pdfMinorVersion, tiff_codingMinorVersion(plan.coding));
                }
                next += plan.groupSize;
                if (edits) document.pageNumbers.push_back(number);
            }
            if (number >= lastListed) break;
        }

        const TiffImage::Next step = image.nextPage();
        if (step == TiffImage::Next::End) break;
        // libtiff refuses directories past its own count limit, which may be
        // ours: a directory beyond it is one too many, not an unreadable one.
        if (directories == kMaxPages) throw TooManyPages{};
        if (step == TiffImage::Next::Unreadable) {
            UnreadablePage bad{directories, image.readFailure()};
            if (!options.salvage) throw bad;
            document.unreadable = std::move(bad);
            break;
        }
    }
    if (edits) checkEditsFit(document, *edits);
    image.pageCount = static_cast<std::int32_t>(plans.size());
    return document;
}

std::string leftOutNote(const DocumentPlan& plan) {
    std::string note;
    const auto add = [&note](const char* format, std::uint32_t count) {
        if (count == 0) return;
        if (!note.empty()) note += logtext::kWarningSeparator;
        pdf_format(note, format, {count, count == 1 ? "" : "s"});
    };
    add(logtext::kOverviewsLeftOut, plan.overviewsLeftOut);
    add(logtext::kMasksLeftOut, plan.masksLeftOut);
    return note;
}

std::vector<PagePlan> planDocument(TiffImage& image, OutputProfile profile) {
    return planDocument(image, PlanningOptions{profile, false}).pages;
}

PlanningOptions planningOptionsOf(const ConversionOptions& options) {
    PlanningOptions planning;
    planning.profile = options.profile;
    planning.salvage = options.salvage;
    planning.jbig2 = options.bilevel != BilevelCoding::G4;
    return planning;
}

void selectPlannedPage(TiffImage& image, const PagePlan& plan) {
    image.checkCancelled();
    if (!image.selectPage(plan.index) || !(image.attributes() == plan.attributes)) throw InputChanged{};
}

std::uint32_t classicLastObject(const std::vector<PagePlan>& plans) {
    return plans.empty() ? kPagesObject : plans.back().group + plans.back().groupSize;
}

}  // namespace pagevane
