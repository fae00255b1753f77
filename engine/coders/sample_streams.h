// The run-length encoded image data of a page, in the forms the classic
// profile writes.
#pragma once

#include <cstdint>
#include <functional>

#include "pdf/byte_sink.h"
#include "tiff/page_layout.h"
#include "tiff/row_source.h"
#include "tiff/tiff_image.h"

namespace pagevane {

// Each writes the run-length encoded data of the current page to out; false
// when a row, strip or tile could not be decoded.
bool tiff_writeSampleStream(ByteSink& out, TiffImage& image);
bool tiff_writeTwoLevelStream(ByteSink& out, TiffImage& image);
bool tiff_writeStripStream(ByteSink& out, TiffImage& image);
// Pages that are not stored as the writers above take them (other depths,
// extra samples, planes, tiles, colour models): 8-bit grey, RGB or CMYK.
bool tiff_writeDecodedStream(ByteSink& out, TiffImage& image, const PageLayout& layout);

// The page's rows through the row reader for these streams: false when the
// page cannot be read; a strip, tile or band past the reader's caps throws
// std::bad_alloc, as these streams have always reported it.
bool tiff_readStreamRows(TiffImage& image, const RowRequest& request, const RowSink& sink);

// The current page's rows top to bottom as stored, as 8-bit samples: grey
// (components 1), RGB (3; palette pages too) or CMYK (4), alpha composited
// onto white. False when the page cannot be decoded.
bool tiff_readDecodedRows(TiffImage& image, int components, const std::function<void(const std::uint8_t* row)>& onRow);

// The components the page's own colour model gives tiff_readDecodedRows:
// 1 (grey), 4 (CMYK) or 3 (everything else).
int tiff_decodedComponents(const TiffImage& image);

// The data of the current page in the form its layout names.
bool tiff_writeLayoutStream(ByteSink& out, TiffImage& image, const PageLayout& layout);

}  // namespace pagevane
