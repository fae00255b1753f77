/*
 * Compresses a profile whole in memory, then writes it as an object that image dictionaries refer
 * to by number.
 */
#include "pdf/icc_stream.h"

#include "pdf/flate_stream.h"
#include "pdf/pdf_literals.h"
#include "pdf/pdf_output.h"

namespace pagevane {

std::string pdf_iccBasedEntry(std::uint32_t profileObject) {
    std::string entry;
    pdf_format(entry, lit::kIccBased, {profileObject});
    return entry;
}

void pdf_writeIccStream(PdfDocument& doc, std::uint32_t n, std::string_view profile, unsigned components) {
    StringSink packed;
    FlateEncoder encoder(packed);
    encoder.write(profile.data(), profile.size());
    // Must come before packed is read, as zlib may hold back data until the stream ends.
    encoder.finish();
    std::string dict;
    pdf_format(dict, lit::kIccComponents, {components});
    pdf_format(dict, lit::kIccFilter, {});
    doc.writeStream(n, dict, packed.bytes);
}

}  // namespace pagevane
