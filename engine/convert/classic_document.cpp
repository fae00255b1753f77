/*
 * Writes a whole PDF front to back from page plans made beforehand. Because the plans fix each
 * page's object numbers, the Info, catalog and page tree objects can go out first, naming pages
 * not yet written. Then each page is selected in the TIFF, its memory is held, and its group of
 * objects is written while the image is decoded into the output. The cross-reference table and
 * trailer come last and are left out if the output has failed.
 */
#include "convert/classic_document.h"

#include <stdexcept>

#include "convert/convert_texts.h"
#include "convert/memory_pool.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_literals.h"
#include "coders/sample_streams.h"

namespace pagevane {
namespace {

// The document's objects are numbered by the plans: every page's group is
// reserved before the first byte, and the document records where each starts.
class ClassicWriter {
public:
    // Free numbering starts just past the last planned group, so an object numbered later cannot
    // collide with a reserved one.
    ClassicWriter(PdfOutput& out, TiffImage& image, const std::vector<PagePlan>& plans,
                  const ConversionOptions& options)
        : out_(out), doc_(out, classicLastObject(plans) + 1), image_(image), plans_(plans), options_(options) {}

    void write(const InfoTexts& info) {
        std::vector<std::uint32_t> pageObjects;
        // Only the page object of each group goes into the page tree.
        for (const PagePlan& plan : plans_) pageObjects.push_back(pdf_classicObjects(plan.group).page);

        trace(trace::kHeader);
        out_.write(lit::kHeader);
        doc_.begin(pdf_object::kInfo);
        pdf_writeInfoObject(out_, info);
        doc_.begin(pdf_object::kCatalog);
        pdf_writeCatalogObject(out_);
        doc_.begin(pdf_object::kPages);
        pdf_writePagesObject(out_, pageObjects);

        // Reports zero pages done, so that the caller learns the total before the first page is
        // decoded.
        pageDone(0);
        for (std::size_t j = 0; j < plans_.size(); ++j) {
            selectPlannedPage(image_, plans_[j]);
            // Held for this turn of the loop only, so one page's working memory is claimed at a
            // time.
            const PageMemory held(plans_[j].workingBytes, image_.limits.memory);
            writePageGroup(plans_[j], static_cast<std::int32_t>(j));
            // The document then has no cross-reference table or trailer; the caller learns of it
            // from out.failed().
            if (out_.failed()) return;  // no point decoding more for a full disk
            pageDone(j + 1);
        }
        trace(trace::kXref);
        doc_.writeXrefAndTrailer(pdf_object::kCatalog, pdf_object::kInfo);
    }

private:
    void trace(const char* line) const {
        if (options_.trace) options_.trace(line);
    }
    void pageDone(std::size_t done) const {
        if (options_.onPage)
            options_.onPage(static_cast<std::uint32_t>(done), static_cast<std::uint32_t>(plans_.size()),
                            out_.position());
    }

    // The image is named by the page's place in the document, which is its
    // directory unless overviews or masks came before it.
    void writePageGroup(const PagePlan& plan, std::int32_t ordinal) {
        const ClassicObjects objects = pdf_classicObjects(plan.group);
        ClassicPage page = classicPageOf(plan);
        // Replaces the index that classicPageOf gave, before any of the page's writers read it.
        page.index = ordinal;
        doc_.begin(objects.page);
        pdf_writePageObject(out_, objects, page);
        trace(trace::kContents);
        doc_.begin(objects.contents);
        pdf_writeContentsObject(out_, page);
        trace(trace::kProcSet);
        doc_.begin(objects.procSet);
        pdf_writeProcSetObject(out_, page);
        trace(trace::kXObject);
        pdf_writeClassicImage(doc_, objects, page,
                              [&](ByteSink& sink) { return tiff_writeLayoutStream(sink, image_, plan.layout); });
        trace(trace::kXObjectLength);
        trace(trace::kColorSpace);
        doc_.begin(objects.colorSpace);
        // Only a result of 2 is followed by a palette object; for any other the group ends here.
        if (pdf_writeColorSpaceObject(out_, objects, page) != 2) return;

        trace(trace::kColorSpaceInfo);
        // Sized before the call, which fills the entries in place.
        std::vector<RgbEntry> table(page.paletteEntries);
        if (!image_.buildColorTable(table)) throw std::runtime_error("no colour map");
        pdf_writePaletteObject(doc_, objects, table);
    }

    PdfOutput& out_;
    // Built on out_ as well, so object bytes and the direct writes above land in the same output
    // in call order.
    PdfDocument doc_;
    TiffImage& image_;
    const std::vector<PagePlan>& plans_;
    const ConversionOptions& options_;
};

}  // namespace

void writeClassicDocument(PdfOutput& out, TiffImage& image, const std::vector<PagePlan>& plans,
                          const InfoTexts& info, const ConversionOptions& options) {
    ClassicWriter(out, image, plans, options).write(info);
}

}  // namespace pagevane
