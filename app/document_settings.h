// The document options the window offers, as one record: what the Options
// dialog edits, what Pagevane.ini keeps, and what becomes the engine's
// ConversionOptions, for single files and joins alike.
#pragma once

#include <QString>

#include "pagevane/convert.h"

// The paper the pages are put on.
enum class PaperChoice { AsImage, A4, Letter, Legal, A3, A5, Custom };

struct DocumentSettings {
    bool compact = true;  // the compact profile; off: the classic run-length output
    PaperChoice paper = PaperChoice::AsImage;
    double customWidthMm = 210;  // PaperChoice::Custom
    double customHeightMm = 297;
    bool fitFill = false;  // enlarge small pages to the paper too
    bool pdfa = false;
    QString title, author, subject, keywords;  // empty: from the TIFF's tags
    bool skipUpToDate = false;
    bool ocr = false;  // searchable text: the pages' words laid invisibly over them
    QString ocrLanguages = QStringLiteral("eng");  // Tesseract's names, joined by '+'

    bool operator==(const DocumentSettings&) const = default;
};

// The one mapping from the window's settings to the engine's options. A join
// is always compact, whatever the box says.
pagevane::ConversionOptions ToConversionOptions(const DocumentSettings& settings, bool join);

// The sheet in points for a paper choice; none for AsImage.
std::optional<pagevane::PaperSize> PaperSizeOf(const DocumentSettings& settings);
