// The object bookkeeping of one PDF file: object numbers, where each object
// starts, streams whose length is known only once written, the
// cross-reference table and the trailer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/byte_sink.h"
#include "pdf/pdf_literals.h"
#include "pdf/pdf_output.h"

namespace pagevane {

// A stream object's body after its "n 0 obj" line, its length known:
// "<<", dictEntries, "/Length", ">>", the data, "endstream", "endobj".
void pdf_writeStreamBody(PdfOutput& out, std::string_view dictEntries, std::string_view data);

class PdfDocument {
public:
    // Numbers below firstFree are the caller's to place (fixed objects).
    explicit PdfDocument(PdfOutput& out, std::uint32_t firstFree = 1);
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    PdfOutput& out() { return out_; }

    // A number for an object written later, in any order.
    std::uint32_t reserve();
    // Records where object n starts and writes its "n 0 obj" line.
    void begin(std::uint32_t n);
    // Writes "endobj".
    void end();

    // Writes stream object n: "<<", dictEntries (each ending in a line end),
    // "/Length", ">>", the data, "endstream", "endobj". The first forms let
    // body write the data to the sink it is given and put the length into an
    // object of its own written right after: a new number, or lengthObject
    // with its /Length line as lengthEntry gives it. The last knows the
    // length up front.
    void writeStream(std::uint32_t n, std::string_view dictEntries, const std::function<void(ByteSink&)>& body);
    void writeStream(std::uint32_t n, std::uint32_t lengthObject, std::string_view dictEntries,
                     const std::function<void(ByteSink&)>& body, const char* lengthEntry = lit::kXObjectLength);
    void writeStream(std::uint32_t n, std::string_view dictEntries, std::string_view data);

    // The highest number handed out or placed so far.
    std::uint32_t highest() const { return static_cast<std::uint32_t>(offsets_.size()); }

    // Cross-reference table over objects 1..highest() and the trailer with
    // /Size, /Root, /Info and any extra entries (each ending in a line end),
    // then startxref and %%EOF. Objects never begun are listed as free.
    void writeXrefAndTrailer(std::uint32_t root, std::uint32_t info, std::string_view extraTrailerEntries = {});

private:
    PdfOutput& out_;
    std::vector<std::uint64_t> offsets_;  // index n-1; 0 while not begun
    std::uint32_t next_;
};

}  // namespace pagevane
