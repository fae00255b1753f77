// Pages of the compact profile that are neither fax nor copied JPEG: their
// samples Flate-compressed, at their own depth wherever PDF takes it.
#pragma once

#include <cstdint>

#include "pdf/pdf_document.h"
#include "tiff/tiff_image.h"

namespace pagevane {

enum class Colour : std::uint8_t { Gray, Rgb, Cmyk, Lab, Indexed };

// Where the samples come from: as stored, scaled to 8 bits (depths and
// formats PDF has no room for), looked up in a palette too large for PDF's,
// or libtiff's RGBA reader (colour models that are not plain samples).
enum class Reader : std::uint8_t { Stored, Scaled, Palette, Rgba };

enum class Alpha : std::uint8_t { None, Unassociated, Associated };

// How one page is written, decided once from its tags when it is planned.
struct FlatePlan {
    Reader reader = Reader::Stored;
    Colour colour = Colour::Gray;
    Alpha alpha = Alpha::None;
    std::uint8_t colours = 1;      // components of the colour image
    std::uint8_t readSamples = 1;  // samples a pixel as the reader hands them over: colour, then alpha
    std::uint8_t readBits = 8;     // and their depth
    std::uint8_t bits = 8;         // depth written
    std::uint8_t flipMask = 0;     // components whose top bit turns signed into offset
    bool inverted = false;         // min-is-white, kept with /Decode [1 0]
    bool paletteIndices = false;   // scaled reader: indices stay as they are
    bool jpegAsRgb = false;        // YCbCr JPEG read through libtiff's RGB conversion
    bool refused = false;          // samples of a format no reader takes
};

FlatePlan tiff_planFlate(const TiffImage& image);

// Writes the current page as a /FlateDecode image XObject, with the palette,
// ICC profile and soft mask it refers to, and returns the XObject's number.
// A single-strip Deflate page that PDF can read as stored is copied.
// Throws WriterFailure{PdfWriter::XObject} when the page cannot be read.
std::uint32_t tiff_writeFlateImage(PdfDocument& doc, TiffImage& image, const FlatePlan& plan);

}  // namespace pagevane
