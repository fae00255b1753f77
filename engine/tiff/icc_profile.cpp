#include "tiff/icc_profile.h"

#include <cstdint>

namespace pagevane {
namespace {

// Bytes of the profile header; the colour space signature lies within.
constexpr std::size_t kIccHeaderBytes = 128;
// The newest ICC version PDF readers take and PDF/A-2 allows (v5, iccMAX,
// is neither).
constexpr unsigned char kNewestIccVersion = 4;

bool isIccHeader(std::string_view profile) {
    const auto major = static_cast<unsigned char>(profile[8]);
    return profile.substr(36, 4) == "acsp" && major <= kNewestIccVersion;
}

}  // namespace

std::string_view tiff_matchingIccProfile(const TiffImage& image, unsigned components) {
    std::uint32_t size = 0;
    void* data = nullptr;
    if (!TIFFGetField(image.tif.get(), TIFFTAG_ICCPROFILE, &size, &data) || !data || size < kIccHeaderBytes) return {};
    const std::string_view profile(static_cast<const char*>(data), size);
    if (!isIccHeader(profile)) return {};
    const std::string_view space = profile.substr(16, 4);
    const bool matches = (components == 1 && space == "GRAY") || (components == 3 && space == "RGB ") ||
                         (components == 4 && space == "CMYK");
    return matches ? profile : std::string_view{};
}

}  // namespace pagevane
