// The conversion call: one TIFF file in, one PDF file out.
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pagevane {

// Size of the caller's error text buffer, terminating zero included.
inline constexpr std::size_t kErrorTextSize = 255;

enum class TiffMessageKind { Warning, Error };

// One message that libtiff reported while reading the input of a conversion.
struct TiffMessage {
    TiffMessageKind kind = TiffMessageKind::Error;
    std::string module;  // libtiff's module name, often the file or codec
    std::string text;
};

struct ConversionOptions {
    // Receives each progress line (with its '\n'); empty: no trace at all.
    std::function<void(std::string_view)> trace;
    // Receives libtiff's warnings and errors for this conversion only;
    // empty: they are dropped.
    std::function<void(const TiffMessage&)> onTiffMessage;
    // The creation date written into the Info dictionary; now when empty.
    // Fixing it makes the output repeatable byte for byte.
    std::optional<std::time_t> creationTime;
};

// The options of the three-argument call: trace on standard output,
// libtiff's messages dropped.
ConversionOptions defaultConversionOptions();

// Converts inputPath to outputPath (derived from inputPath when null: its
// last extension replaced by ".pdf"). True when the whole file was written.
// On false, errorText (kErrorTextSize bytes) receives one zero-terminated
// text; on true it is left untouched. The PDF is written to a temporary file
// beside the target and renamed over it only when complete, so a failure
// never leaves a partial file nor harms an existing one.
bool TiffToPdf(char* errorText, const char* inputPath, const char* outputPath);
bool TiffToPdf(char* errorText, const char* inputPath, const char* outputPath,
               const ConversionOptions& options);

}  // namespace pagevane
