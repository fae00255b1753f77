// The engine built without a recogniser: pages asked for text fail.
#include "ocr/ocr_recogniser.h"

namespace pagevane {

bool ocr_available() { return false; }

unsigned ocr_concurrency() { return 1; }

OcrConcurrencyLimit::OcrConcurrencyLimit(unsigned) : before_(1) {}

OcrConcurrencyLimit::~OcrConcurrencyLimit() = default;

OcrSlot::OcrSlot() = default;

OcrSlot::~OcrSlot() = default;

PageText ocr_recognisePage(TiffImage&, const OcrPageInput&, const std::string&, const OcrStopped&) {
    throw OcrFailure(OcrFault::Unavailable);
}

}  // namespace pagevane
