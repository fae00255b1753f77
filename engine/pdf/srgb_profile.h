// The sRGB ICC profile (version 2) that PDF/A files name as their output
// intent.
#pragma once

#include <string_view>

namespace pagevane {

std::string_view pdf_srgbProfile();

}  // namespace pagevane
