/*
 * Writes a PDF in three stages: the constructor puts out the header, addFile() appends the pages
 * of one TIFF, once for each joined file, and finish() writes what can only be known after the
 * last page. Object numbers are reserved as they are needed, and the page numbers gathered in
 * pages_ become the page tree. With recognition on, each page's words are drawn over its image
 * using one font, whose number is reserved at the start and whose object is written in finish().
 * Bookmarks gather the same way and become the outline.
 */
#include "convert/compact_document.h"

#include <algorithm>
#include <cmath>

#include "convert/convert_texts.h"
#include "convert/memory_pool.h"
#include "convert/ocr_pages.h"
#include "convert/page_placement.h"
#include "pdf/flate_stream.h"
#include "pdf/pdf_literals.h"
#include "pdf/srgb_profile.h"
#include "coders/compact_image.h"
#include "tiff/limits.h"

namespace pagevane {
namespace {

// The numbers below are kept for the fixed Info, catalog and pages objects, which finish() writes
// after the pages that refer to them.
constexpr std::uint32_t kFirstFreeObject = 4;

std::string real(double v) { return pdf_realText(v); }

void traceLine(const ConversionOptions& options, const char* line) {
    if (options.trace) options.trace(line);
}

// Two different 64-bit FNV-1a hashes of what identifies the file; the same
// input and options give the same identifier, as a repeatable build wants.
std::string fileIdentifier(std::string_view seed) {
    // The second start value is the first with its 32-bit halves swapped. Together with the 1
    // added in each step it keeps the two results apart for the same seed.
    std::uint64_t a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
    for (const char c : seed) {
        // The cast keeps bytes from 0x80 up from being sign-extended into the upper bits where
        // char is signed. The product wraps modulo 2^64, as FNV intends.
        a = (a ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
        b = (b ^ static_cast<unsigned char>(c)) * 0x100000001b3ull + 1;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    // Sixteen digits for each hash, highest first: 32 in all, or 16 bytes as a PDF hex string.
    for (const std::uint64_t v : {a, b})
        for (int shift = 60; shift >= 0; shift -= 4) hex.push_back(kHex[(v >> shift) & 0xF]);
    return hex;
}

}  // namespace

// Starts from 1.3 and rises to the highest need among the pages: plans asking for 3 and 5 give 5.
// The header is written first, so every file to be joined has to be counted before the document is
// constructed.
int compactMinorVersion(const std::vector<PagePlan>& plans) {
    int minor = 3;
    for (const PagePlan& p : plans) {
        minor = std::max(minor, p.pdfMinorVersion);
        // Transparency came with PDF 1.4, so a page with alpha that asks for 3 still gives 4.
        if (p.hasAlpha) minor = std::max(minor, 4);
    }
    return minor;
}

CompactDocument::CompactDocument(PdfOutput& out, int minorVersion, const ConversionOptions& options)
    : out_(out), doc_(out, kFirstFreeObject), options_(options) {
    traceLine(options_, trace::kHeader);
    out_.write(lit::kCompactHeader);
    out_.print("%d", {minorVersion});
    out_.write(lit::kBinaryComment);
    if (options_.ocr) {
        font_.emplace();
        // Reserved now because each page with text names the font long before finish() writes it.
        fontObject_ = doc_.reserve();
    }
}

void CompactDocument::addFile(TiffImage& image, const std::vector<PagePlan>& plans, std::string_view bookmark) {
    // The page is not known yet; 0 marks a bookmark without one, and writeOutline() passes over
    // it.
    if (!bookmark.empty()) bookmarks_.push_back({std::string(bookmark), 0});
    const std::size_t first = pages_.size();
    const auto pageDone = [&](std::size_t done) {
        if (options_.onPage)
            options_.onPage(static_cast<std::uint32_t>(done), static_cast<std::uint32_t>(plans.size()),
                            out_.position());
    };
    pageDone(0);
    std::optional<PageRecognition> recognition;
    // font_ stands for recognition being on, so a page can have text only when fontObject_ is a
    // real number.
    if (font_) recognition.emplace(image, plans, options_);
    for (std::size_t j = 0; j < plans.size(); ++j) {
        selectPlannedPage(image, plans[j]);
        // Taken before the page's memory is held: the recognisers must not
        // wait on a writer that waits on them.
        std::optional<PageText> text;
        const auto stage = [&](PageStage s) {
            if (recognition && options_.onStage)
                options_.onStage(static_cast<std::uint32_t>(j + 1), static_cast<std::uint32_t>(plans.size()), s);
        };
        if (recognition) {
            stage(PageStage::Text);
            PageRecognition::Page page = recognition->take(j);
            text = std::move(page.text);
            // The page is not in pages_ yet, hence the 1 added. The count runs over joined files:
            // after a file of 3 pages, the second page of the next one is reported as 5.
            if (page.refusedNeed)
                unrecognised_.push_back({static_cast<std::uint32_t>(pages_.size() + 1), page.refusedNeed});
        }
        stage(PageStage::Image);
        const PageMemory held(plans[j].workingBytes, image.limits.memory);
        // A null text makes writePage() write a page of the image alone, without the font.
        writePage(image, plans[j], text ? &*text : nullptr);
        if (out_.failed()) return;
        pageDone(j + 1);
    }
    // The bookmark shows the first page this call added. If the output fails earlier, the return
    // above leaves the bookmark at 0.
    if (!bookmark.empty() && pages_.size() > first) bookmarks_.back().firstPage = pages_[first];
}

// Writes the image, the contents and then the page object, so that the page can name the other two
// by number. The page joins pages_ only at the end.
void CompactDocument::writePage(TiffImage& image, const PagePlan& plan, const PageText* text) {
    traceLine(options_, trace::kXObject);
    const std::uint32_t xobject = tiff_writeCompactImage(doc_, image, plan.coding);
    const double xDpi = effectiveDpi(plan.rawXResolution, plan.resolutionUnit, image.width);
    const double yDpi = effectiveDpi(plan.rawYResolution, plan.resolutionUnit, image.height);
    // A page whose text was found standing turned is shown upright.
    const std::uint16_t orientation =
        text && text->turnedClockwise ? ocr_turnedOrientation(plan.orientation, text->turnedClockwise) : plan.orientation;
    Placement place =
        placeImage(image.width, image.height, xDpi, yDpi, orientation, options_.paper, options_.fitFill);
    // Must come before the matrix and page size are read below, since it may adjust both.
    holdPageWithin(place, kMinPagePoints, kMaxPagePoints);

    // Names the image in the content stream and again in the page's resources; the two must agree
    // or nothing is drawn. It goes on counting across joined files.
    const auto index = static_cast<std::uint32_t>(pages_.size());
    std::string content;
    const auto& m = place.matrix;
    pdf_format(content, lit::kCompactContent,
               {real(m[0]), real(m[1]), real(m[2]), real(m[3]), real(m[4]), real(m[5]), index});
    const std::uint32_t contents = doc_.reserve();
    traceLine(options_, trace::kContents);
    if (text)
        writeContents(contents, content, text, place.matrix);
    else
        doc_.writeStream(contents, {}, content);

    const std::uint32_t page = doc_.reserve();
    doc_.begin(page);
    out_.write(lit::kDictOpen);
    if (text)
        out_.print(lit::kCompactTextPage, {pdf_object::kPages, real(place.mediaWidth), real(place.mediaHeight), index,
                                           xobject, fontObject_, contents});
    else
        out_.print(lit::kCompactPage,
                   {pdf_object::kPages, real(place.mediaWidth), real(place.mediaHeight), index, xobject, contents});
    // Turns the finished page in the viewer, apart from the orientation already in the matrix: 3
    // quarter turns give 270.
    if (plan.quarterTurns != 0) out_.print(lit::kPageRotate, {plan.quarterTurns * 90});
    out_.write(lit::kDictClose);
    doc_.end();
    pages_.push_back(page);
}

// The image's drawing, then the recognised words over it, compressed.
void CompactDocument::writeContents(std::uint32_t contents, const std::string& image, const PageText* text,
                                    const std::array<double, 6>& m) {
    // The image's box on the page: its unit square through the matrix,
    // which turns by quarter turns only.
    TextPlacement place;
    // A turned image has negative matrix entries, so its origin is not the box's lower left
    // corner. For the matrix 0 792 -612 0 612 0, x is 612 - 612 = 0 and y is 0, while the width is
    // 612 and the height 792.
    place.x = m[4] + std::min(0.0, m[0]) + std::min(0.0, m[2]);
    place.y = m[5] + std::min(0.0, m[1]) + std::min(0.0, m[3]);
    place.width = std::abs(m[0]) + std::abs(m[2]);
    place.height = std::abs(m[1]) + std::abs(m[3]);
    const std::string words = pdf_textLayerContent(*text, place, *font_);
    // Counted even when the page has no words, so a recognised blank page still shows in the
    // totals.
    ++recognisedPages_;
    recognisedWords_ += text->wordCount();
    confidenceSum_ += text->confidenceSum();
    // Image drawing and words share one compressed stream; finish() has to run before the callback
    // returns, or the end of the compressed data would be missing.
    doc_.writeStream(contents, lit::kTextContentFilter, [&](ByteSink& sink) {
        FlateEncoder flate(sink, kTextFlateLevel);
        flate.write(image.data(), image.size());
        flate.write(words.data(), words.size());
        flate.finish();
    });
}

// Returns the outline's root object, or 0 when no bookmark has a page, in which case the catalog
// gets no outline entry.
std::uint32_t CompactDocument::writeOutline() {
    std::vector<const Bookmark*> marks;
    for (const Bookmark& b : bookmarks_)
        if (b.firstPage) marks.push_back(&b);
    if (marks.empty()) return 0;
    const std::uint32_t root = doc_.reserve();
    std::vector<std::uint32_t> numbers;
    // All numbers are reserved before anything is written, because the root names the first and
    // last entry and each entry names its neighbours. With entries 20, 21 and 22, the middle one
    // gets 20 as previous and 22 as next; the outer ones lack one link.
    for (std::size_t i = 0; i < marks.size(); ++i) numbers.push_back(doc_.reserve());
    doc_.begin(root);
    out_.write(lit::kDictOpen);
    out_.print(lit::kOutlinesRoot, {numbers.front(), numbers.back(), numbers.size()});
    out_.write(lit::kDictClose);
    doc_.end();
    for (std::size_t i = 0; i < marks.size(); ++i) {
        doc_.begin(numbers[i]);
        out_.write(lit::kDictOpen);
        out_.print(lit::kOutlineTitle, {pdf_textString(marks[i]->title), root, marks[i]->firstPage});
        if (i > 0) out_.print(lit::kOutlinePrev, {numbers[i - 1]});
        if (i + 1 < marks.size()) out_.print(lit::kOutlineNext, {numbers[i + 1]});
        out_.write(lit::kDictClose);
        doc_.end();
    }
    return root;
}

// XMP that says what the Info dictionary says, entry for entry.
std::uint32_t CompactDocument::writeMetadata(const InfoTexts& info) {
    const std::string date = pdf_xmpDateText(info.creationTime);
    std::string xmp;
    pdf_format(xmp, lit::kXmpBegin, {date, date, date});
    const auto add = [&](const char* format, const std::string& value) {
        // Empty values are left out here just as finish() leaves them out of Info, since PDF/A
        // wants the two to agree.
        if (!value.empty()) pdf_format(xmp, format, {pdf_xmlText(value)});
    };
    add(lit::kXmpTitle, info.title);
    add(lit::kXmpCreator, info.author);
    add(lit::kXmpDescription, info.subject);
    add(lit::kXmpKeywords, info.keywords);
    add(lit::kXmpProducer, info.producer);
    add(lit::kXmpCreatorTool, info.creator);
    xmp += lit::kXmpEnd;
    const std::uint32_t n = doc_.reserve();
    doc_.writeStream(n, lit::kMetadataDict, xmp);
    return n;
}

// Writes the sRGB profile stream first, then the intent that refers to it, and returns the
// intent's number for the catalog.
std::uint32_t CompactDocument::writeOutputIntent() {
    const std::uint32_t profile = doc_.reserve();
    doc_.writeStream(profile, lit::kIccProfileDict, pdf_srgbProfile());
    const std::uint32_t intent = doc_.reserve();
    doc_.begin(intent);
    out_.write(lit::kDictOpen);
    out_.print(lit::kOutputIntent, {profile});
    out_.write(lit::kDictClose);
    doc_.end();
    return intent;
}

// Call once, after the last addFile(). The catalog comes after the outline, metadata and output
// intent because it names them by number.
void CompactDocument::finish(const InfoTexts& info) {
    if (font_) font_->write(doc_, fontObject_);
    // Every page already names this object as its parent; its list of kids is complete only now.
    doc_.begin(pdf_object::kPages);
    out_.write(lit::kDictOpen);
    out_.write(lit::kPagesType);
    out_.write(lit::kCompactPagesKids);
    for (const std::uint32_t p : pages_) out_.print(lit::kCompactKid, {p});
    out_.write(lit::kPagesKidsEnd);
    out_.print(lit::kPagesCount, {pages_.size()});
    out_.write(lit::kDictClose);
    doc_.end();

    const std::uint32_t outline = writeOutline();
    const std::string date = pdf_dateText(info.creationTime);
    std::uint32_t metadata = 0, intent = 0;
    if (options_.pdfa) {
        metadata = writeMetadata(info);
        intent = writeOutputIntent();
    }
    doc_.begin(pdf_object::kCatalog);
    out_.write(lit::kDictOpen);
    out_.write(lit::kCatalogType);
    out_.print(lit::kCatalogPages, {pdf_object::kPages});
    if (outline) out_.print(lit::kCompactCatalogOutlines, {outline});
    // Metadata and intent are set together under the pdfa option, so testing one covers both.
    if (metadata) out_.print(lit::kCatalogMetadata, {metadata, intent});
    out_.write(lit::kDictClose);
    doc_.end();

    doc_.begin(pdf_object::kInfo);
    out_.write(lit::kDictOpen);
    const std::pair<const char*, const std::string*> entries[] = {
        {"Title", &info.title},     {"Author", &info.author},     {"Subject", &info.subject},
        {"Keywords", &info.keywords}, {"Creator", &info.creator}, {"Producer", &info.producer}};
    for (const auto& [key, value] : entries)
        if (!value->empty()) out_.print(lit::kInfoEntry, {key, pdf_textString(*value)});
    out_.print(lit::kInfoDate, {date, date});
    out_.write(lit::kDictClose);
    doc_.end();

    // The position, taken after all objects are written, brings the document's length into the
    // seed. Files with the same title and date but different lengths therefore get different
    // seeds.
    const std::string id = fileIdentifier(info.title + '\n' + date + '\n' + std::to_string(out_.position()));
    std::string trailer;
    // PDF wants two identifiers, one lasting and one changed by each update; in a newly written
    // file they are equal.
    pdf_format(trailer, lit::kTrailerId, {id, id});
    traceLine(options_, trace::kXref);
    doc_.writeXrefAndTrailer(pdf_object::kCatalog, pdf_object::kInfo, trailer);
}

}  // namespace pagevane
