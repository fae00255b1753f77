// The compact profile's document: one image XObject a page, pages of one or
// more TIFF files, an outline entry per file when joined.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/page_plan.h"
#include "pagevane/convert.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_objects.h"
#include "pdf/pdf_output.h"
#include "pdf/text_layer.h"
#include "tiff/tiff_image.h"

namespace pagevane {

// The header's minor version that covers what the planned pages use.
int compactMinorVersion(const std::vector<PagePlan>& plans);

class CompactDocument {
public:
    // Writes the header.
    CompactDocument(PdfOutput& out, int minorVersion, const ConversionOptions& options);

    // Writes every planned page of image; bookmark names the file's outline
    // entry (none when empty). Throws WriterFailure when a page fails.
    void addFile(TiffImage& image, const std::vector<PagePlan>& plans, std::string_view bookmark);

    // With recognition: each page's text also goes to sink as plain text,
    // pages separated by form feeds (see ConversionOptions::sidecar).
    void keepText(ByteSink& sink) { textSink_ = &sink; }

    // The page tree, outline, catalog, Info, cross-reference table and trailer.
    void finish(const InfoTexts& info);

    std::uint32_t pageCount() const { return static_cast<std::uint32_t>(pages_.size()); }

    // Text recognition: pages recognised, words found, their confidences summed.
    std::uint32_t recognisedPages() const { return recognisedPages_; }
    std::uint64_t recognisedWords() const { return recognisedWords_; }
    double confidenceSum() const { return confidenceSum_; }
    // Pages left without text because recognising them would need more
    // memory than the budget even from a reduced copy: the page's number in
    // the PDF and what it would need.
    struct UnrecognisedPage {
        std::uint32_t page = 0;
        std::uint64_t neededBytes = 0;
    };
    const std::vector<UnrecognisedPage>& unrecognisedPages() const { return unrecognised_; }

private:
    void writePage(TiffImage& image, const PagePlan& plan, const PageText* text);
    void writeContents(std::uint32_t contents, const std::string& image, const PageText* text,
                       const std::array<double, 6>& matrix);
    std::uint32_t writeOutline();
    std::uint32_t writeMetadata(const InfoTexts& info);
    std::uint32_t writeOutputIntent();

    struct Bookmark {
        std::string title;
        std::uint32_t firstPage = 0;  // the page object it shows
    };

    PdfOutput& out_;
    PdfDocument doc_;
    const ConversionOptions& options_;
    std::vector<std::uint32_t> pages_;
    std::vector<Bookmark> bookmarks_;
    // With text recognition: the document's one text font, written last.
    std::optional<TextFont> font_;
    std::uint32_t fontObject_ = 0;
    std::uint32_t recognisedPages_ = 0;
    std::uint64_t recognisedWords_ = 0;
    double confidenceSum_ = 0;
    std::vector<UnrecognisedPage> unrecognised_;
    ByteSink* textSink_ = nullptr;
};

}  // namespace pagevane
