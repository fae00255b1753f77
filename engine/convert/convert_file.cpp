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
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}

std::string escapeControlCharacters(std::string_view name) {
    std::string out;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\\': out += "\\\\"; break;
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

std::string formatLogLine(const Outcome& outcome, std::string_view displayName) {
    std::string line = escapeControlCharacters(displayName);
    if (outcome.success) {
        line += logtext::kSuccess;
        if (!outcome.warning.empty()) line += std::string(logtext::kCauseOpen) + outcome.warning + logtext::kCauseClose;
        return line;
    }
    line += logtext::kError;
    line += outcome.errorText;
    if (!outcome.cause.empty()) line += std::string(logtext::kCauseOpen) + outcome.cause + logtext::kCauseClose;
    return line;
}

std::string formatLogLine(const Outcome& outcome) {
    return formatLogLine(outcome, outcome.output.filename().string());
}

}  // namespace pagevane
