#include "tiff/compact_fax.h"

#include "pdf/writer_failure.h"

namespace pagevane {

bool tiff_isBilevelPage(const TiffImage&) { return false; }

std::uint32_t tiff_writeFaxImage(PdfDocument&, TiffImage&) { throw WriterFailure{writer_code::kXObject}; }

}  // namespace pagevane
