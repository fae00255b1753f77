#include "convert/classic_document.h"

#include <stdexcept>

#include "convert/convert_texts.h"
#include "convert/memory_pool.h"
#include "pdf/pdf_literals.h"
#include "tiff/sample_streams.h"

namespace pagevane {
namespace {

constexpr std::uint32_t kInfoObject = 1;
constexpr std::uint32_t kCatalogObject = 2;
constexpr std::uint32_t kPagesObject = 3;

class ClassicWriter {
public:
    ClassicWriter(PdfOutput& out, TiffImage& image, const std::vector<PagePlan>& plans,
                  const ConversionOptions& options)
        : out_(out), image_(image), plans_(plans), options_(options) {}

    void write(const InfoTexts& info) {
        std::vector<std::uint32_t> pageObjects;
        for (const PagePlan& plan : plans_) pageObjects.push_back(plan.group + 1);
        offsets_.assign(classicLastObject(plans_), 0);

        trace(trace::kHeader);
        out_.write(lit::kHeader);
        begin(kInfoObject);
        tiff_writePDFInfoObject(out_, info);
        begin(kCatalogObject);
        tiff_writePDFCatalogObject(out_);
        begin(kPagesObject);
        tiff_writePDFPagesObject(out_, pageObjects);

        std::uint32_t last = kPagesObject;
        for (std::size_t j = 0; j < plans_.size(); ++j) {
            image_.selectPage(static_cast<std::int32_t>(j));
            const PageMemory held(plans_[j].workingBytes, plans_[j].memoryBudget);
            last = writePageGroup(plans_[j]);
            if (out_.failed()) return;  // no point decoding more for a full disk
            if (options_.onPage) options_.onPage(static_cast<std::uint32_t>(j + 1), static_cast<std::uint32_t>(plans_.size()));
        }
        writeXrefAndTrailer(last);
    }

private:
    void trace(const char* line) const {
        if (options_.trace) options_.trace(line);
    }

    // Records where object n starts and writes its "n 0 obj" line.
    void begin(std::uint32_t n) {
        if (n > offsets_.size()) offsets_.resize(n, 0);
        offsets_[n - 1] = out_.position();
        out_.print(lit::kObjectLine, {n});
    }

    std::uint32_t writePageGroup(const PagePlan& plan) {
        const std::uint32_t p = plan.group;
        const ClassicPage& page = plan.page;
        StreamPositions positions;
        begin(p + 1);
        tiff_writePDFPageObject(out_, p + 1, page);
        trace(trace::kContents);
        begin(p + 2);
        tiff_writePDFContentsObject(out_, page);
        trace(trace::kProcSet);
        begin(p + 3);
        tiff_writePDFProcsetObject(out_, page);
        trace(trace::kXObject);
        begin(p + 4);
        tiff_writePDFXObject(out_, p + 4, page, positions,
                             [&](ByteSink& sink) { return tiff_writeLayoutStream(sink, image_, plan.layout); });
        trace(trace::kXObjectLength);
        begin(p + 5);
        tiff_writePDFXObjectLength(out_, positions);
        trace(trace::kColorSpace);
        begin(p + 6);
        if (tiff_writePDFColorSpaceObject(out_, p + 6, page) != 2) return p + 6;

        trace(trace::kColorSpaceInfo);
        std::vector<RgbEntry> table(page.paletteEntries);
        if (!image_.buildColorTable(table.data())) throw std::runtime_error("no colour map");
        begin(p + 7);
        tiff_writePDFPaletteObject(out_, p + 7, table, positions);
        begin(p + 8);
        tiff_writePDFXObjectLength(out_, positions);
        return p + 8;
    }

    void writeXrefAndTrailer(std::uint32_t last) {
        trace(trace::kXref);
        const std::uint64_t xref = out_.position();
        out_.write(lit::kXref);
        out_.print(lit::kXrefCount, {last + 1});
        out_.write(lit::kXrefFree);
        for (std::uint32_t n = 1; n <= last; ++n) out_.print(lit::kXrefEntry, {offsets_[n - 1]});
        out_.write(lit::kTrailer);
        out_.write(lit::kDictOpen);
        out_.print(lit::kTrailerSize, {last + 1});
        out_.print(lit::kTrailerRoot, {kCatalogObject});
        out_.print(lit::kTrailerInfo, {kInfoObject});
        out_.write(lit::kDictClose);
        out_.write(lit::kStartXref);
        out_.print(lit::kLength, {xref});
        out_.write(lit::kEof);
    }

    PdfOutput& out_;
    TiffImage& image_;
    const std::vector<PagePlan>& plans_;
    const ConversionOptions& options_;
    std::vector<std::uint64_t> offsets_;
};

}  // namespace

void writeClassicDocument(PdfOutput& out, TiffImage& image, const std::vector<PagePlan>& plans,
                          const InfoTexts& info, const ConversionOptions& options) {
    ClassicWriter(out, image, plans, options).write(info);
}

}  // namespace pagevane
