#include <exception>

#include "convert/page_plan.h"
#include "pagevane/convert.h"
#include "tiff/tiff_image.h"

namespace pagevane {

std::optional<std::uint32_t> countPages(const std::filesystem::path& input) {
    // The planner decides what is a page, so the count is what a conversion
    // would write; its refusals (too many pages, a page over the budget)
    // leave the count unknown.
    try {
        TiffImage image;
        if (!image.open(input.c_str())) return std::nullopt;
        return static_cast<std::uint32_t>(planDocument(image).size());
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace pagevane
