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

}  // namespace pagevane
