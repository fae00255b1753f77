/*
 * Runs one conversion request and turns its outcome into text for logs. convertFile() fills in the
 * defaults, hands the work to runConversion() and copies the result into an Outcome, adding
 * libtiff's messages, the elapsed time and the mean confidence. The formatting functions then make
 * a single line of that Outcome, escaping control characters so that a name or message cannot
 * break the line or forge another.
 */
#include <chrono>
#include <cmath>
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
    outcome.output = request.output.empty() ? pdfPathFor(request.input) : request.output;
    // A copy, so that the message callback can be replaced without touching the caller's request.
    ConversionOptions options = request.options;
    // Keeps each message in the outcome and still passes it to the caller's own callback. It
    // refers to local variables, so these options must not be used after this function returns.
    options.onTiffMessage = [&](const TiffMessage& m) {
        outcome.messages.push_back(m);
        if (request.options.onTiffMessage) request.options.onTiffMessage(m);
    };
    // A joined list takes the place of request.input, which then serves only to name the output
    // when none is given.
    std::vector<fs::path> inputs = request.joined;
    if (inputs.empty()) inputs.push_back(request.input);
    // The request's own edits apply to every input unless joinedEdits has an entry at the same
    // place. With 3 inputs and 2 joinedEdits the third input keeps request.edits; a null entry
    // means every page as it is, and surplus entries are ignored.
    std::vector<const PageEdits*> edits(inputs.size(), request.edits.get());
    for (std::size_t i = 0; i < request.joinedEdits.size() && i < edits.size(); ++i)
        edits[i] = request.joinedEdits[i].get();
    const ConversionResult r = runConversion(inputs, outcome.output, options, edits);
    outcome.success = r.ok;
    outcome.kind = r.kind;
    outcome.failedPage = r.failedPage;
    outcome.errorText = r.errorText;
    outcome.cause = r.cause;
    outcome.warning = r.warning;
    outcome.failedInput = r.failedInput;
    outcome.failedInputs = r.failedInputs;
    outcome.cancelled = r.cancelled;
    outcome.pages = r.pages;
    outcome.bytes = r.bytes;
    outcome.ocrPages = r.ocrPages;
    outcome.ocrWords = r.ocrWords;
    // A mean over words, not pages: 2 words with a sum of 170 give 85. Without words it is 0
    // rather than a division by zero.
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
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, do not compare as less than
        // 0x20 and get escaped.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\\': out += backslashes ? "\\\\" : "\\"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    // Room for the four characters of an escape such as \x1B and the closing zero.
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

// "; OCR: 3 pages, mean confidence 91%" for a conversion that recognised
// text; empty for one that did not.
std::string ocrSuffix(const Outcome& outcome) {
    if (outcome.ocrPages == 0) return {};
    char text[96];
    std::snprintf(text, sizeof text, logtext::kOcrPages, outcome.ocrPages, outcome.ocrPages == 1 ? "" : "s");
    std::string suffix = text;
    // Ends here because a mean confidence means nothing without words.
    if (outcome.ocrWords == 0) return suffix + logtext::kOcrNoWords;
    std::snprintf(text, sizeof text, logtext::kOcrConfidence, static_cast<int>(std::lround(outcome.ocrConfidence)));
    return suffix + text;
}

}  // namespace

// Windows names hold no control characters and '\\' is their separator:
// escaping it would only double every separator of a path shown.
#ifdef _WIN32
std::string escapeControlCharacters(std::string_view name) { return escapeControls(name, false); }
#else
std::string escapeControlCharacters(std::string_view name) { return escapeControls(name, true); }
#endif

// The name goes through the escaping for names, the warning through the one for texts. Only a
// success carries the recognition suffix; a failure gives its error text and cause instead.
std::string formatLogLine(const Outcome& outcome, std::string_view displayName) {
    std::string line = escapeControlCharacters(displayName);
    if (outcome.success) {
        line += logtext::kSuccess;
        if (!outcome.warning.empty())
            line += logtext::kWarningOpen + escapeText(outcome.warning) + logtext::kWarningClose;
        return line + ocrSuffix(outcome);
    }
    return line + logtext::kError + failureText(outcome.errorText, outcome.cause);
}

// Both parts are escaped separately, and an empty cause leaves out the parentheses too. "unable to
// open file." with the cause "not a TIFF file" becomes "unable to open file. (not a TIFF file)".
std::string failureText(std::string_view errorText, std::string_view cause) {
    std::string text = escapeText(errorText);
    if (!cause.empty()) text += logtext::kCauseOpen + escapeText(cause) + logtext::kCauseClose;
    return text;
}

// The names are fixed strings, so the returned view stays valid. There is no default case, which
// lets a compiler that checks switches point out a new kind without a name; until it has one, it
// reads as "unexpected".
std::string_view failureKindName(FailureKind kind) {
    switch (kind) {
        case FailureKind::None: return "none";
        case FailureKind::InvalidOptions: return "invalid-options";
        case FailureKind::InputNotFound: return "input-not-found";
        case FailureKind::InputNotReadable: return "input-not-readable";
        case FailureKind::NotTiff: return "not-tiff";
        case FailureKind::Unsupported: return "unsupported";
        case FailureKind::PageUnreadable: return "page-unreadable";
        case FailureKind::PageTooLarge: return "page-too-large";
        case FailureKind::PageSelection: return "page-selection";
        case FailureKind::TooManyPages: return "too-many-pages";
        case FailureKind::InputChanged: return "input-changed";
        case FailureKind::SameAsInput: return "same-as-input";
        case FailureKind::OutputTaken: return "output-taken";
        case FailureKind::OutputNotWritable: return "output-not-writable";
        case FailureKind::OutputLimit: return "output-limit";
        case FailureKind::DiskFull: return "disk-full";
        case FailureKind::WriteFailed: return "write-failed";
        case FailureKind::Cancelled: return "cancelled";
        case FailureKind::OcrUnavailable: return "ocr-unavailable";
        case FailureKind::OcrLanguageMissing: return "ocr-language-missing";
        case FailureKind::OcrFailed: return "ocr-failed";
        case FailureKind::Unexpected: break;
    }
    return "unexpected";
}

// Shows only the file name of the output, without its folder.
std::string formatLogLine(const Outcome& outcome) {
    return formatLogLine(outcome, outcome.output.filename().string());
}

}  // namespace pagevane
