#include <chrono>
#include <cstdio>

#include "convert/conversion.h"
#include "convert/convert_texts.h"
#include "pagevane/convert.h"
#include "pagevane/files.h"

namespace fs = std::filesystem;

namespace pagevane {

Outcome convertFile(const ConversionRequest& request) {
    Outcome outcome;
    const auto start = std::chrono::steady_clock::now();
    outcome.output = request.output.empty() ? tiff_pdfPathFor(request.input) : request.output;
    ConversionOptions options = request.options;
    options.onTiffMessage = [&](const TiffMessage& m) {
        outcome.messages.push_back(m);
        if (request.options.onTiffMessage) request.options.onTiffMessage(m);
    };
    std::vector<fs::path> inputs = request.joined;
    if (inputs.empty()) inputs.push_back(request.input);
    const ConversionResult r = runConversion(inputs, outcome.output, options);
    outcome.success = r.ok;
    outcome.errorText = r.errorText;
    outcome.cause = r.cause;
    outcome.warning = r.warning;
    outcome.failedInput = r.failedInput;
    outcome.cancelled = r.cancelled;
    outcome.pages = r.pages;
    outcome.bytes = r.bytes;
    outcome.ocrPages = r.ocrPages;
    outcome.ocrWords = r.ocrWords;
    outcome.ocrConfidence = r.ocrWords ? r.ocrConfidenceSum / static_cast<double>(r.ocrWords) : 0;
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}

namespace {

// Backslashes are doubled in names, so that a name cannot pass for an
// escape; the converter's texts may already hold escaped names, which must
// not be escaped twice.
std::string escapeControls(std::string_view text, bool backslashes) {
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\\': out += backslashes ? "\\\\" : "\\"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    out += hex;
                } else {
                    out.push_back(ch);
                }
        }
    }
    return out;
}

std::string escapeText(std::string_view text) { return escapeControls(text, false); }

}  // namespace

// Windows names hold no control characters and '\\' is their separator:
// escaping it would only double every separator of a path shown.
#ifdef _WIN32
std::string escapeControlCharacters(std::string_view name) { return escapeControls(name, false); }
#else
std::string escapeControlCharacters(std::string_view name) { return escapeControls(name, true); }
#endif

std::string formatLogLine(const Outcome& outcome, std::string_view displayName) {
    std::string line = escapeControlCharacters(displayName);
    if (outcome.success) {
        line += logtext::kSuccess;
        if (!outcome.warning.empty())
            line += logtext::kWarningOpen + escapeText(outcome.warning) + logtext::kWarningClose;
        return line;
    }
    line += logtext::kError;
    line += escapeText(outcome.errorText);
    if (!outcome.cause.empty()) line += logtext::kCauseOpen + escapeText(outcome.cause) + logtext::kCauseClose;
    return line;
}

std::string formatLogLine(const Outcome& outcome) {
    return formatLogLine(outcome, outcome.output.filename().string());
}

}  // namespace pagevane
