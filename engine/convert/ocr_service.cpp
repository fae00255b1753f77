/*
 * Words the recogniser's problems for the user, before a run and for single pages.
 * ocrLanguageCheck stops at the first problem it finds, and ocrLanguageProblem joins that answer's
 * text and cause into one string. Both use nothing or an empty string to mean that recognition can
 * start.
 */
#include "convert/convert_texts.h"
#include "convert/ocr_pages.h"
#include "pagevane/ocr.h"
#include "pdf/pdf_output.h"

namespace pagevane {
namespace {

constexpr char kOrientationData[] = "osd";

}  // namespace

std::optional<OcrProblem> ocrLanguageCheck(std::string_view languages, bool rotate) {
    if (!ocr_available()) return OcrProblem{errtext::kOcrUnavailable, {}};
    if (!ocr_isLanguageList(languages)) {
        OcrProblem problem{{}, causetext::kOcrLanguageNames};
        pdf_format(problem.text, errtext::kOcrLanguagesInvalid, {std::string(languages)});
        return problem;
    }
    std::string missing = ocr_missingLanguage(languages);
    // Orientation data is looked for only once no language is missing, so a run lacking both hears
    // of the language first.
    if (missing.empty() && rotate && !ocr_hasOrientationData()) missing = kOrientationData;
    if (missing.empty()) return std::nullopt;
    OcrProblem problem;
    pdf_format(problem.text, errtext::kOcrLanguageMissing, {missing});
    pdf_format(problem.cause, causetext::kOcrPackage, {ocr_packageOf(missing)});
    return problem;
}

std::string ocrFaultCause(OcrFault fault) {
    switch (fault) {
        case OcrFault::Unavailable: return errtext::kOcrUnavailable;
        case OcrFault::DataNotLoaded: return causetext::kOcrDataNotLoaded;
        case OcrFault::PageUnreadable: return causetext::kOcrPageUnreadable;
        case OcrFault::PageTooLarge: return causetext::kOcrPageTooLarge;
        case OcrFault::InputUnreadable: return causetext::kOcrInputUnreadable;
        case OcrFault::OutOfMemory: return causetext::kOcrOutOfMemory;
    }
    // Reached only by a value that no case lists; the cause is then empty.
    return {};
}

bool ocrAvailable() { return ocr_available(); }

std::vector<std::string> installedOcrLanguages() { return ocr_installedLanguages(); }

std::string ocrLanguageProblem(std::string_view languages, bool rotate) {
    const auto problem = ocrLanguageCheck(languages, rotate);
    if (!problem) return {};
    std::string text = problem->text;
    // A build without a recogniser gives no cause, so its text stands alone, without the opening
    // and closing marks.
    if (!problem->cause.empty()) text += std::string(logtext::kCauseOpen) + problem->cause + logtext::kCauseClose;
    return text;
}

}  // namespace pagevane
