// One conversion from paths to a result, shared by TiffToPdf and the service.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pagevane/convert.h"

namespace pagevane {

struct ConversionResult {
    bool ok = false;
    FailureKind kind = FailureKind::None;
    std::uint32_t failedPage = 0;  // from 1
    std::string errorText;
    std::string cause;
    std::string warning;  // a success with a reservation
    std::uint32_t pages = 0;
    std::uint64_t bytes = 0;
    std::filesystem::path failedInput;  // joins: the (first) input that failed
    std::vector<InputFailure> failedInputs;  // joins: each input that failed
    bool cancelled = false;
    std::uint32_t ocrPages = 0;
    std::uint64_t ocrWords = 0;
    double ocrConfidenceSum = 0;
};

// Converts inputs (one, or several joined into one document) to output,
// each input's pages as edits says (parallel to inputs; missing or null:
// every page as it is). options.onTiffMessage, when set, sees every libtiff
// message.
ConversionResult runConversion(const std::vector<std::filesystem::path>& inputs,
                               const std::filesystem::path& output, const ConversionOptions& options,
                               const std::vector<const PageEdits*>& edits);

// "<text> (<cause>)" as a log line says why a conversion failed, control
// characters escaped.
std::string failureText(std::string_view errorText, std::string_view cause);

// The file an input path is read from: itself, or for "-" the copy of
// standard input that spoolStandardInput made (empty when none was made).
std::filesystem::path inputSource(const std::filesystem::path& input);

}  // namespace pagevane
