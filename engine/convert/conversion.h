// One conversion from paths to a result, shared by TiffToPdf and the service.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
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

// A conversion whose PDF is written but not yet synced to disk nor in its
// target's place, or one that has already failed. Its options' callbacks
// are not called again once writeConversion returns.
class PendingConversion {
public:
    PendingConversion();
    PendingConversion(PendingConversion&&) noexcept;
    PendingConversion& operator=(PendingConversion&&) noexcept;
    ~PendingConversion();  // a PDF never committed is discarded

    // Whether there is a PDF to commit.
    bool written() const;

    struct State;

private:
    std::unique_ptr<State> state_;
    friend PendingConversion writeConversion(const std::vector<std::filesystem::path>&, const std::filesystem::path&,
                                             const ConversionOptions&, const std::vector<const PageEdits*>&,
                                             std::shared_ptr<const OutputFolder>);
    friend ConversionResult commitConversion(PendingConversion);
};

// runConversion in two steps: reading and writing, then syncing the PDF and
// moving it into place, which may run on another thread.
PendingConversion writeConversion(const std::vector<std::filesystem::path>& inputs,
                                  const std::filesystem::path& output, const ConversionOptions& options,
                                  const std::vector<const PageEdits*>& edits,
                                  std::shared_ptr<const OutputFolder> folder = nullptr);
ConversionResult commitConversion(PendingConversion pending);

// Converts inputs (one, or several joined into one document) to output,
// each input's pages as edits says (parallel to inputs; missing or null:
// every page as it is). options.onTiffMessage, when set, sees every libtiff
// message. folder: output's folder as a batch holds it; none: opened for
// this output.
ConversionResult runConversion(const std::vector<std::filesystem::path>& inputs,
                               const std::filesystem::path& output, const ConversionOptions& options,
                               const std::vector<const PageEdits*>& edits,
                               std::shared_ptr<const OutputFolder> folder = nullptr);

// "<text> (<cause>)" as a log line says why a conversion failed, control
// characters escaped.
std::string failureText(std::string_view errorText, std::string_view cause);

// convertFile in the same two steps: the outcome is complete once committed.
struct FileInProgress {
    std::unique_ptr<Outcome> outcome;
    PendingConversion conversion;
    std::chrono::steady_clock::time_point start;
};
FileInProgress writeFile(const ConversionRequest& request);
Outcome commitFile(FileInProgress file);

// The file an input path is read from: itself, or for "-" the copy of
// standard input that spoolStandardInput made (empty when none was made).
std::filesystem::path inputSource(const std::filesystem::path& input);

}  // namespace pagevane
