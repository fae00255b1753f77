// JPEG-in-TIFF pages in several tiles, or in strips that restart markers
// cannot join, rebuilt into one baseline stream from their DCT coefficients:
// lossless, unlike decoding and coding again.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "pdf/pdf_document.h"
#include "tiff/tiff_image.h"

namespace pagevane {

// What rebuilding the current page takes in memory, from its tags: the whole
// page's coefficients, one tile's and its stored bytes. 0 for a page that is
// not JPEG in several tiles or strips.
std::uint64_t tiff_jpegRebuildBytes(const TiffImage& image);

// Reads every tile's coefficients into one page and writes it as a
// /DCTDecode image XObject, returning its number. nullopt, with nothing
// written, when the tiles cannot make one stream without loss (other
// sampling or quantisation tables, damaged data, sizes off the MCU grid).
// Called only for a page whose plan found tiff_jpegRebuildBytes within the
// memory budget.
std::optional<std::uint32_t> tiff_writeRebuiltJpeg(PdfDocument& doc, TiffImage& image);

// True when libjpeg reads the stream's header and every coefficient (no
// pixels) without an error or a warning, in no more than the memory budget.
bool tiff_jpegReadsCleanly(std::string_view stream, const Limits& limits);

}  // namespace pagevane
