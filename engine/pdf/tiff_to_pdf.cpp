/*
 * Turns a TIFF into a PDF by writing numbered objects in one forward pass and noting the offset at
 * which each starts. TiffToPdf checks the paths, opens the image and the target, then hands both
 * to Converter, which plans the page object numbers, writes the fixed objects and the page groups,
 * and ends with a cross-reference table built from the noted offsets. A writer reports failure by
 * throwing, which TiffToPdf turns into an error text and false. The output has to be closed before
 * it is committed; a temporary file left uncommitted is removed when OutputTarget is destroyed.
 */
#include "pdf/tiff_to_pdf.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

#include "pdf/pdf_literals.h"
#include "pdf/pdf_objects.h"
#include "pdf/pdf_output.h"
#include "tiff/image_xobject.h"
#include "tiff/page_layout.h"
#include "tiff/tiff_files.h"
#include "tiff/tiff_image.h"

#ifndef PAGEVANE_VERSION
#define PAGEVANE_VERSION "0.0.0"
#endif

namespace fs = std::filesystem;

namespace pagevane {
namespace {

// These three numbers are fixed, so the first page group starts at object 4.
constexpr std::uint32_t kInfoObject = 1;
constexpr std::uint32_t kCatalogObject = 2;
constexpr std::uint32_t kPagesObject = 3;
constexpr char kProgramName[] = "Pagevane " PAGEVANE_VERSION;

// Cuts the text to fit the caller's buffer: of 300 bytes the first 254 are copied and the zero
// goes to index 254. A null buffer means the caller wants no text.
void setError(char* errorText, std::string_view text) {
    if (!errorText) return;
    const std::size_t n = std::min(text.size(), kErrorTextSize - 1);
    std::memcpy(errorText, text.data(), n);
    errorText[n] = '\0';
}

// Where the PDF goes while it is being written. Regular files (and names not
// taken yet) get a temporary sibling that replaces the target only once the
// whole file is written; devices and pipes are written to directly.
class OutputTarget {
public:
    explicit OutputTarget(fs::path target) : target_(std::move(target)) {}
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;
    ~OutputTarget() { discard(); }

    // Null when the target is a directory or cannot be created. A status that cannot be read
    // counts as a name not taken, so the attempt to create the temporary file decides.
    FileHandle open() {
        std::error_code ec;
        const fs::file_status status = fs::status(target_, ec);
        if (fs::exists(status) && !fs::is_regular_file(status)) {
            if (fs::is_directory(status)) return nullptr;
            return FileHandle(std::fopen(target_.c_str(), "wb"));
        }
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < 16; ++attempt) {
            fs::path temp = target_;
            // Staying in the target's own folder keeps the later rename within one file system.
            temp.replace_filename("." + target_.filename().string() + "." + std::to_string(random() % 1000000000) +
                                  ".part");
            // "x": never open a file someone else made under that name.
            if (std::FILE* f = std::fopen(temp.c_str(), "wbx")) {
                temp_ = std::move(temp);
                return FileHandle(f);
            }
            // A taken name is worth another random number; other errors, such as a missing folder,
            // would come back each time.
            if (errno != EEXIST) return nullptr;
        }
        return nullptr;
    }

    // Puts the finished file in place of the target.
    bool commit() {
        // Nothing to rename: the target was written to directly.
        if (temp_.empty()) return true;
        std::error_code ec;
        fs::rename(temp_, target_, ec);
        // temp_ stays set here, so the destructor still removes the file.
        if (ec) return false;
        temp_.clear();
        return true;
    }

    void discard() {
        if (temp_.empty()) return;
        std::error_code ec;
        fs::remove(temp_, ec);
        temp_.clear();
    }

private:
    fs::path target_;
    // Empty unless a temporary file exists that this object has to rename or remove.
    fs::path temp_;
};

// The first test sees through links but needs files that exist. For an output not yet created, the
// comparison of resolved paths decides, so "a/../x.tif" and "x.tif" match.
bool isSameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

// Holds references only, so the options, image and output must outlive it.
class Converter {
public:
    Converter(const ConversionOptions& options, TiffImage& image, PdfOutput& out)
        : options_(options), image_(image), out_(out) {}

    void writeDocument(const char* inputPath) {
        const std::vector<std::uint32_t> pageObjects = planPages();
        // Room for the longest group on the last page: with one page at object 4 that gives 11
        // entries, and a palette page ends at object 11. Without pages the three fixed objects
        // remain.
        offsets_.assign(pageObjects.empty() ? 3 : pageObjects.back() + 7, 0);

        trace(trace::kHeader);
        out_.write(lit::kHeader);
        begin(kInfoObject);
        tiff_writePDFInfoObject(out_, infoFor(inputPath));
        begin(kCatalogObject);
        tiff_writePDFCatalogObject(out_);
        begin(kPagesObject);
        tiff_writePDFPagesObject(out_, pageObjects);

        // p is the last object number used so far; each group starts at p + 1 and returns its own
        // last number.
        std::uint32_t p = kPagesObject;
        for (std::int32_t j = 0; j < image_.pageCount; ++j) {
            image_.selectPage(j);
            p = writePageGroup(p);
            if (out_.failed()) return;  // no point decoding more for a full disk
        }
        writeXrefAndTrailer(p);
    }

private:
    void trace(const char* line) const {
        if (options_.trace) options_.trace(line);
    }

    // Records where object n starts and writes its "n 0 obj" line.
    void begin(std::uint32_t n) {
        // Object numbers start at 1, so object n has its offset at index n - 1.
        if (n > offsets_.size()) offsets_.resize(n, 0);
        offsets_[n - 1] = out_.position();
        out_.print(lit::kObjectLine, {n});
    }

    // The Pages object lists every page before any page is written, and a
    // page's group size follows from its attributes alone.
    std::vector<std::uint32_t> planPages() {
        std::vector<std::uint32_t> objects;
        std::uint32_t next = kPagesObject + 1;
        for (std::int32_t j = 0; j < image_.pageCount; ++j) {
            image_.selectPage(j);
            objects.push_back(next);
            // This size must equal the count of objects writePageGroup uses, 6 or with a palette
            // 8, or the Pages object would point at wrong numbers. Two pages without palettes get
            // objects 4 and 10.
            next += tiff_pageGroupSize(tiff_pageLayout(image_));
        }
        // Planning moved the image to its last page.
        image_.selectPage(0);
        return objects;
    }

    InfoTexts infoFor(const char* inputPath) const {
        InfoTexts info;
        info.creator = kProgramName;
        info.producer = kProgramName;
        info.title = fs::path(inputPath).filename().string();
        info.creationTime = options_.creationTime ? *options_.creationTime : std::time(nullptr);
        return info;
    }

    std::uint32_t writePageGroup(std::uint32_t p) {
        // Filled while a stream is written and read by the length object after it, since the
        // length is not known before the stream ends.
        StreamPositions positions;
        begin(p + 1);
        tiff_writePDFPageObject(out_, p + 1, image_);
        trace(trace::kContents);
        begin(p + 2);
        tiff_writePDFContentsObject(out_, image_);
        trace(trace::kProcSet);
        begin(p + 3);
        tiff_writePDFProcsetObject(out_, image_);
        trace(trace::kXObject);
        begin(p + 4);
        tiff_writePDFXObject(out_, p + 4, image_, positions);
        trace(trace::kXObjectLength);
        begin(p + 5);
        tiff_writePDFXObjectLength(out_, positions);
        trace(trace::kColorSpace);
        begin(p + 6);
        // A result of 2 means a palette colour space, which needs two more objects: the palette
        // stream and its length. Otherwise the group ends here, at p + 6.
        if (tiff_writePDFColorSpaceObject(out_, p + 6, image_) != 2) return p + 6;

        trace(trace::kColorSpaceInfo);
        std::vector<RgbEntry> table(tiff_pageLayout(image_).paletteEntries);
        // Not a WriterFailure, so TiffToPdf reports it through its general handler.
        if (!image_.buildColorTable(table.data())) throw std::runtime_error("no colour map");
        begin(p + 7);
        // The same positions now serve the palette's stream; the image's length object is already
        // written.
        tiff_writePDFPaletteObject(out_, p + 7, table, positions);
        begin(p + 8);
        tiff_writePDFXObjectLength(out_, positions);
        return p + 8;
    }

    void writeXrefAndTrailer(std::uint32_t last) {
        trace(trace::kXref);
        // Taken before the keyword is written, because startxref must give the offset of the table
        // itself.
        const std::uint64_t xref = out_.position();
        out_.write(lit::kXref);
        // One more than the last object number, as the table also counts the free entry 0: objects
        // up to 9 give 10.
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

    const ConversionOptions& options_;
    TiffImage& image_;
    PdfOutput& out_;
    // Byte offset of object n at index n - 1, set by begin and read for the cross-reference table.
    std::vector<std::uint64_t> offsets_;
};

}  // namespace

ConversionOptions defaultConversionOptions() {
    ConversionOptions options;
    options.trace = [](std::string_view line) { std::fwrite(line.data(), 1, line.size(), stdout); };
    return options;
}

bool TiffToPdf(char* errorText, const char* inputPath, const char* outputPath) {
    return TiffToPdf(errorText, inputPath, outputPath, defaultConversionOptions());
}

bool TiffToPdf(char* errorText, const char* inputPath, const char* outputPath, const ConversionOptions& options) {
    if (!inputPath || !*inputPath) {
        setError(errorText, errtext::kUnableToOpen);
        return false;
    }
    const fs::path input(inputPath);
    const fs::path output = outputPath && *outputPath ? fs::path(outputPath) : tiff_pdfPathFor(input);
    // Compared before anything is opened, so the input cannot be replaced by its own conversion.
    if (isSameFile(input, output)) {
        setError(errorText, errtext::kSameAsInput);
        return false;
    }

    TiffImage image;
    // Set before open, so that messages raised while opening reach the caller too.
    image.messages = options.onTiffMessage;
    if (!image.open(inputPath)) {
        setError(errorText, errtext::kUnableToOpen);
        return false;
    }
    if (options.trace) options.trace(trace::kOpened);
    // Refused before the target is opened, so no output file is created for it.
    if (image.photometric == PHOTOMETRIC_SEPARATED) {
        setError(errorText, errtext::kCmykNotAccepted);
        return false;
    }

    // Declared before out, hence destroyed after it: on an early return the output object goes
    // first, then the temporary file is removed.
    OutputTarget target(output);
    FileHandle file = target.open();
    if (!file) {
        setError(errorText, errtext::kUnableToOpen);
        return false;
    }
    PdfOutput out(std::move(file));
    try {
        Converter(options, image, out).writeDocument(inputPath);
    } catch (const WriterFailure& failure) {
        std::string text;
        pdf_format(text, errtext::kInFunction, {tiff_writerName(failure.code)});
        setError(errorText, text);
        return false;
    } catch (...) {
        setError(errorText, errtext::kInTiffToPdf);
        return false;
    }
    // Closing comes first, since buffered bytes may still fail to reach the disk. If it fails, the
    // rename is skipped and an existing target stays as it was.
    if (!out.close() || !target.commit()) {
        setError(errorText, errtext::kUnableToWrite);
        return false;
    }
    return true;
}

}  // namespace pagevane
