// Helpers of the tests that drive the conversion service on real files.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "pagevane/convert.h"
#include "support.h"

namespace service_helpers {

inline void writeGreyTiff(const std::filesystem::path& path, std::uint32_t width = 64, std::uint32_t height = 64) {
    testing_support::writeTiff(
        path, {testing_support::patternPage(width, height, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW)});
}

inline pagevane::Outcome convert(const std::filesystem::path& in, const std::filesystem::path& out,
                                 pagevane::ConversionOptions options = {}) {
    pagevane::ConversionRequest request;
    request.input = in;
    request.output = out;
    request.options = std::move(options);
    return pagevane::convertFile(request);
}

// Names starting with a dot: where a temporary file would be left behind.
inline std::vector<std::string> hiddenFiles(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().starts_with(".")) names.push_back(e.path().filename().string());
    return names;
}

}  // namespace service_helpers
