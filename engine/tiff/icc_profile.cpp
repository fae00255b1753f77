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

// A profile with a header readers can take, or none.
std::string_view storedProfile(const TiffImage& image) {
    std::uint32_t size = 0;
    void* data = nullptr;
    if (!TIFFGetField(image.tif.get(), TIFFTAG_ICCPROFILE, &size, &data) || !data || size < kIccHeaderBytes) return {};
    const std::string_view profile(static_cast<const char*>(data), size);
    return isIccHeader(profile) ? profile : std::string_view{};
}

}  // namespace

std::string_view tiff_matchingIccProfile(const TiffImage& image, unsigned components) {
    const std::string_view profile = storedProfile(image);
    if (profile.empty()) return {};
    const std::string_view space = profile.substr(16, 4);
    const bool matches = (components == 1 && space == "GRAY") || (components == 3 && space == "RGB ") ||
                         (components == 4 && space == "CMYK");
    return matches ? profile : std::string_view{};
}

int tiff_iccPdfMinorVersion(const TiffImage& image) {
    const std::string_view profile = storedProfile(image);
    if (profile.empty() || static_cast<unsigned char>(profile[8]) < 4) return 3;
    // Byte 9 holds the minor version in its high nibble: PDF 1.5 knows
    // 4.0, 1.6 knows 4.1, 1.7 the later ones.
    const int minor = static_cast<unsigned char>(profile[9]) >> 4;
    return minor == 0 ? 5 : minor == 1 ? 6 : 7;
}

}  // namespace pagevane
