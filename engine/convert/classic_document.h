// The run-length profile: the document exactly as this converter has always
// written it.
#pragma once

#include <string>
#include <vector>

#include "convert/page_plan.h"
#include "pagevane/convert.h"
#include "pdf/pdf_objects.h"
#include "pdf/pdf_output.h"
#include "tiff/tiff_image.h"

namespace pagevane {

// Writes the whole document for image's planned pages; throws WriterFailure
// naming the writer that failed. Stops early (out.failed()) on a write error.
void writeClassicDocument(PdfOutput& out, TiffImage& image, const std::vector<PagePlan>& plans,
                          const InfoTexts& info, const ConversionOptions& options);

}  // namespace pagevane
