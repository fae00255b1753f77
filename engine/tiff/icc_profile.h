// The ICC profile a TIFF page carries (tag 34675), for the pages whose
// samples PDF shows in the colour space the profile describes.
#pragma once

#include <string_view>

#include "tiff/tiff_image.h"

namespace pagevane {

// The current page's profile when its colour space (header bytes 16-19) is
// that of `components` samples: 1 "GRAY", 3 "RGB ", 4 "CMYK". Empty
// otherwise, and for no ICC header or one of version 5 on: a profile readers
// cannot apply to the samples would make them refuse the page. The view
// lives as long as the page stays selected.
std::string_view tiff_matchingIccProfile(const TiffImage& image, unsigned components);

// The PDF minor version whose readers know the page's profile: 3 for
// version 2 or none, 5 to 7 for versions 4.0, 4.1 and 4.2 on.
int tiff_iccPdfMinorVersion(const TiffImage& image);

}  // namespace pagevane
