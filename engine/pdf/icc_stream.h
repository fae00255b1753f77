// ICC profiles as the streams /ICCBased colour spaces refer to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/pdf_document.h"

namespace pagevane {

// "/ColorSpace [ /ICCBased n 0 R ]" line of an image dictionary.
std::string pdf_iccBasedEntry(std::uint32_t profileObject);

// Writes object n: the profile Flate-compressed, with /N components.
void pdf_writeIccStream(PdfDocument& doc, std::uint32_t n, std::string_view profile, unsigned components);

}  // namespace pagevane
