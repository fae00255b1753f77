// Helpers the engine and CLI tests share: temporary folders, TIFF fixtures
// written with libtiff, external oracles (qpdf, poppler) and file access.
#pragma once

#include <cstdint>
#include <filesystem>
#include <locale>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

namespace fs = std::filesystem;

// A fresh folder removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// One page of a fixture TIFF. data holds the rows as stored: packed samples,
// each row starting on a byte, samples interleaved (or plane after plane when
// planar is 2).
struct PageSpec {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint16_t bits = 8;
    std::uint16_t samples = 1;
    std::uint16_t photometric = 1;
    std::uint16_t compression = 1;
    std::uint16_t planar = 1;
    std::optional<float> xResolution;
    std::optional<float> yResolution;
    std::optional<std::uint16_t> resolutionUnit;
    bool writeBitsPerSample = true;
    bool writePhotometric = true;
    std::uint32_t rowsPerStrip = 0;  // 0: the whole page in one strip
    std::uint32_t tileSize = 0;      // square tiles when set (a multiple of 16)
    std::uint16_t fillOrder = 1;     // 2: libtiff stores each byte's bits reversed
    std::uint32_t group3Options = 0; // T4Options for CCITT G3 pages (1: 2-D coding)
    std::uint16_t sampleFormat = 1;
    std::vector<std::uint16_t> extraSamples;
    std::vector<std::uint16_t> colormap;  // red, then green, then blue; 3 << bits values
    std::uint16_t predictor = 1;          // TIFF Predictor tag, written when not 1
    std::string iccProfile;               // ICC profile tag, written when set
    std::optional<std::uint32_t> subfileType;  // NewSubfileType; else FILETYPE_PAGE in files of several pages
    std::vector<float> whitePoint;        // WhitePoint chromaticity (x, y), written when set
    std::vector<std::uint8_t> data;

    std::size_t rowBytes() const;
};

void writeTiff(const fs::path& path, const std::vector<PageSpec>& pages);

// A page of the given kind filled with a pattern that exercises runs and
// literals: stripes, a gradient and noise.
PageSpec patternPage(std::uint32_t width, std::uint32_t height, std::uint16_t bits, std::uint16_t samples,
                     std::uint16_t photometric, std::uint16_t compression, std::uint16_t planar = 1);

std::string readFile(const fs::path& path);
void writeFile(const fs::path& path, const std::string& bytes);

struct CommandResult {
    int status = -1;
    std::string output;  // standard output and standard error together unless split
};
CommandResult runCommand(const std::string& command);
std::string quote(const fs::path& path);

// qpdf's verdict on a PDF: empty when qpdf --check passes, else its output.
std::string qpdfProblems(const fs::path& pdf);

// Object n's stream data as qpdf decodes it; throws when qpdf cannot.
std::string filteredStream(const fs::path& pdf, std::uint32_t object);

// The text of object n's dictionary in a PDF's bytes (up to its stream keyword).
std::string dictionaryOf(const std::string& pdf, std::uint32_t n);

// The object number a "key n 0 R" in text refers to; 0 when there is none.
std::uint32_t referenceAfter(const std::string& text, const std::string& key);

// What pdftoppm says rendering the PDF (on a profile or image it cannot
// use, say): empty when it renders every page without a word.
std::string popplerComplaints(const fs::path& pdf, const fs::path& workDir);

// An image as 8-bit samples, rows top first.
struct Raster {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int components = 0;  // 1 grey, 3 RGB, 4 CMYK
    std::vector<std::uint8_t> samples;
};

// Each page's image as poppler decodes it from the PDF (pdfimages).
std::vector<Raster> popplerImages(const fs::path& pdf, const fs::path& workDir);

// Each page as poppler renders it (pdftoppm, grey, no anti-aliasing) at dpi.
std::vector<Raster> popplerPages(const fs::path& pdf, const fs::path& workDir, int dpi);
// The same from MuPDF (mutool draw, no anti-aliasing) and Ghostscript
// (pgmraw, no interpolation).
std::vector<Raster> mupdfPages(const fs::path& pdf, const fs::path& workDir, int dpi);
std::vector<Raster> ghostscriptPages(const fs::path& pdf, const fs::path& workDir, int dpi);

// A grey render made at `factor` device pixels an image pixel, brought back
// to one: each block's common value, or 128 (which matches no bilevel pixel)
// where its pixels differ. poppler smooths images drawn at less than four
// times their size, so exact pixels need a factor of 4 or more.
Raster fromBlocks(const Raster& render, std::uint32_t factor);

// Each image as poppler decodes it in its own colour space, Decode arrays
// applied but no conversion (pdfimages -tiff): grey, RGB or CMYK samples.
std::vector<Raster> popplerNativeImages(const fs::path& pdf, const fs::path& workDir);

// Bits written as text, "0" and "1", spaces ignored, high bit first; zeros
// pad the last byte. For hand-made codes.
std::vector<std::uint8_t> bitsFromText(const std::string& text);

// libtiff's own decode of every page (TIFFReadRGBAImage, rows in stored
// order), composited onto white, as RGB.
std::vector<Raster> libtiffPages(const fs::path& tiff);

// libtiff's RGBA decode of every page as it stands (alpha not composited),
// rows in stored order: 4 components a pixel.
std::vector<Raster> libtiffRgbaPages(const fs::path& tiff);

// The samples of the first page exactly as libtiff's scanline reader hands
// them over (wide samples in the host's byte order), for pages in strips.
std::string libtiffScanlines(const fs::path& tiff);

// A small but complete ICC v2 profile for the given colour space: a display
// profile (matrix and gamma curves) for "RGB " or "GRAY", an input profile
// (a lookup table to XYZ) for "CMYK".
std::string tinyIccProfile(const std::string& colourSpace);

// Where a decoded PDF image first departs from libtiff's RGB page by more
// than a tolerance (a grey image is compared to every channel), and how far
// the whole page departs.
struct PixelDifference {
    bool found = false;        // some sample differs by more than the tolerance, or the sizes differ
    std::string sizes;         // set when the sizes differ: "PDF 3x4, libtiff 4x4"
    std::size_t page = 0;
    std::uint32_t x = 0, y = 0;
    int channel = 0;           // 0 red, 1 green, 2 blue
    int pdfValue = 0, libtiffValue = 0;
    int largest = 0;           // the largest difference over the page
    std::uint64_t differing = 0;  // samples beyond the tolerance

    // "page 0 at (3,1) channel 2: PDF 17, libtiff 200; 5 samples differ,
    // by up to 183", or "no difference".
    std::string text() const;
};

PixelDifference firstDifference(const Raster& pdfImage, const Raster& libtiffPage, int tolerance = 0,
                                std::size_t page = 0);
// Page by page; the first page that differs (or a different page count).
PixelDifference firstDifference(const std::vector<Raster>& pdfImages, const std::vector<Raster>& libtiffPages,
                                int tolerance = 0);

// Switches the C and C++ locales for as long as it lives, when the system
// has the locale; active() says whether it does.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
    bool active() const { return active_; }

private:
    std::string previousC_;
    std::locale previousCpp_;
    bool active_ = false;
};

// firstDifference(...).largest, or 256 when the sizes differ; prefer
// firstDifference, whose text says where.
int maxDifference(const Raster& pdfImage, const Raster& libtiffPage);

}  // namespace testing_support
