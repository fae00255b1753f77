// Text recognition of a page with Tesseract: the page's own rows, decoded by
// the engine's reader, turned upright, handed over with the page's
// resolution. Engines are kept between pages and files, one per page being
// recognised, each running on one thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/text_layer.h"
#include "tiff/tiff_image.h"

namespace pagevane {

// False when the engine was built without a recogniser.
bool ocr_available();

// The folder the language data is read from: $TESSDATA_PREFIX, else the
// one the build was told.
std::string ocr_dataFolder();

// The languages whose data is installed, sorted; "osd" (orientation
// detection) is not a language.
std::vector<std::string> ocr_installedLanguages();

// True for language names (letters, digits, '_' and '-': eng, chi_sim,
// deu_latf) joined by '+', none empty: nothing that could name a file
// outside the data folder.
bool ocr_isLanguageList(std::string_view languages);

// The first language of "eng+deu" whose data is missing (or whose name is
// not a language name); empty when all are installed.
std::string ocr_missingLanguage(std::string_view languages);

// The Debian package that carries a language's data.
std::string ocr_packageOf(std::string_view language);

// Why a page could not be recognised; the driver words it.
enum class OcrFault { Unavailable, DataNotLoaded, PageUnreadable, PageTooLarge, InputUnreadable, OutOfMemory };

struct OcrFailure : std::runtime_error {
    explicit OcrFailure(OcrFault f) : std::runtime_error("text recognition failed"), fault(f) {}
    OcrFault fault;
};

// What the recogniser needs of a page besides its rows.
struct OcrPageInput {
    std::uint16_t orientation = 1;  // the Orientation tag, 1..8
    double xDpi = 0;                // as the page is placed
    double yDpi = 0;
    bool detectOrientation = false;  // turn the page upright as its text stands
};

// True when the orientation detection's data ("osd") is installed.
bool ocr_hasOrientationData();

// The Orientation tag value that shows a page stored with orientation as
// it is shown, turned a further clockwiseDegrees (a multiple of 90).
std::uint16_t ocr_turnedOrientation(std::uint16_t orientation, int clockwiseDegrees);

// True once the recognition is to end early; asked between the stages of a
// recognition and, through Tesseract's monitor, between its lines.
using OcrStopped = std::function<bool()>;

// The upright image the recogniser reads: 8-bit grey or RGB rows.
struct OcrImage {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int components = 1;
};

// The current page of image decoded, its pixels made square where the two
// resolutions differ by half or more (fax pages of 204 x 98 dpi: each row
// repeated), reduced as its plan says (each pixel of the copy the mean of
// those it covers), and turned as its orientation says.
// Ends with OcrStoppedEarly once stopped says so (asked every few rows).
struct OcrStoppedEarly {};
OcrImage ocr_pageImage(TiffImage& image, const OcrPageInput& page, const OcrStopped& stopped = {});

// The image turned a further clockwiseDegrees (a multiple of 90).
OcrImage ocr_turnedImage(const OcrImage& image, int clockwiseDegrees);

// How the current page is recognised: from its upright image, or where
// that would not fit the memory budget (the upright image, the
// recogniser's copies of it, its engine), from a copy reduced by `reduction`
// (at most kOcrReducedDpi); or not at all (fits false), the memory it would
// need stated. A page under kOcrEnlargeBelowDpi is read from a copy enlarged
// towards kOcrReducedDpi where that fits.
struct OcrPagePlan {
    double reduction = 1;  // pixels of the upright image to one of the copy, across and down
    int enlargement = 1;   // or pixels of the copy to one of the upright image (below 200 dpi)
    std::uint32_t width = 0, height = 0;  // the image recognised, upright
    std::uint64_t workingBytes = 0;       // held against the budget while it runs
    bool fits = true;
    std::uint64_t neededBytes = 0;  // without reducing
};
OcrPagePlan ocr_planPage(const TiffImage& image, const OcrPageInput& page);

// Memory a recognition of the current page takes while it runs.
inline std::uint64_t ocr_workingBytes(const TiffImage& image, const OcrPageInput& page) {
    return ocr_planPage(image, page).workingBytes;
}

// One of the recognitions allowed at once in the whole process (one a
// core), held for as long as it lives; waits for one to be free. Pages of
// one file and files of a batch share them.
class OcrSlot {
public:
    OcrSlot();
    ~OcrSlot();
    OcrSlot(const OcrSlot&) = delete;
    OcrSlot& operator=(const OcrSlot&) = delete;
};

// The words of the current page of image, in reading order, with boxes in
// the pixels of its upright image (PageText's width and height). A
// recognition stopped early gives no words. The caller holds an OcrSlot.
// Throws OcrFailure.
PageText ocr_recognisePage(TiffImage& image, const OcrPageInput& page, const std::string& languages,
                           const OcrStopped& stopped = {});

// Recognitions allowed at once in the whole process: one a core, or what a
// batch set.
unsigned ocr_concurrency();

// Holds recognitions at once to n (at most one a core) while it lives: a
// batch of n jobs recognises on n threads. Batches do not overlap.
class OcrConcurrencyLimit {
public:
    explicit OcrConcurrencyLimit(unsigned n);
    ~OcrConcurrencyLimit();
    OcrConcurrencyLimit(const OcrConcurrencyLimit&) = delete;
    OcrConcurrencyLimit& operator=(const OcrConcurrencyLimit&) = delete;

private:
    unsigned before_;
};

}  // namespace pagevane
