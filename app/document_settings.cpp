/*
 * Turns the window's record of document options into the engine's ConversionOptions.
 * ToConversionOptions() copies the fields across and takes the sheet from PaperSizeOf(), which
 * works in points whatever unit the choice is defined in.
 */
#include "document_settings.h"

namespace {

// An inch is 72 points or 25.4 mm, so A4's 210 mm come to about 595.28 points.
constexpr double kPointsPerMm = 72.0 / 25.4;

pagevane::PaperSize Millimetres(double width, double height)
{
    return {width * kPointsPerMm, height * kPointsPerMm};
}

}  // namespace

std::optional<pagevane::PaperSize> PaperSizeOf(const DocumentSettings& settings)
{
    switch (settings.paper) {
    case PaperChoice::AsImage:
        return std::nullopt;
    case PaperChoice::A4:
        return Millimetres(210, 297);
    case PaperChoice::Letter:
        // 8.5 by 11 inches at 72 points each, exact without the detour through millimetres.
        return pagevane::PaperSize{612, 792};
    case PaperChoice::Legal:
        return pagevane::PaperSize{612, 1008};
    case PaperChoice::A3:
        return Millimetres(297, 420);
    case PaperChoice::A5:
        return Millimetres(148, 210);
    case PaperChoice::Custom:
        return Millimetres(settings.customWidthMm, settings.customHeightMm);
    }
    // Reached only by a value outside the enumerators, which then counts as no paper.
    return std::nullopt;
}

pagevane::ConversionOptions ToConversionOptions(const DocumentSettings& settings, bool join)
{
    // No trace (nobody reads stdout here); libtiff's messages are collected
    // into each outcome by the engine.
    pagevane::ConversionOptions options;
    // The condition groups as (compact || join).
    options.profile = settings.compact || join ? pagevane::OutputProfile::Compact : pagevane::OutputProfile::Classic;
    options.paper = PaperSizeOf(settings);
    options.fitFill = settings.fitFill;
    options.pdfa = settings.pdfa;
    options.title = settings.title.toStdString();
    options.author = settings.author.toStdString();
    options.subject = settings.subject.toStdString();
    options.keywords = settings.keywords.toStdString();
    options.ocr = settings.ocr;
    options.ocrLanguages = settings.ocrLanguages.toStdString();
    return options;
}
