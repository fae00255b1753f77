/*
 * Numbers PDF objects and notes the output position at which each one begins, so that the closing
 * table can point back at them. Numbers come from reserve() or straight from the caller through
 * begin(); both grow the same offset list, whose size is the highest number known. Streams pass
 * through begin() too, and writeXrefAndTrailer() reads the list, so it has to come last.
 */
#include "pdf/pdf_document.h"

#include "pdf/pdf_literals.h"

namespace pagevane {

PdfDocument::PdfDocument(PdfOutput& out, std::uint32_t firstFree) : out_(out), next_(firstFree) {
    // With firstFree 4, three zero offsets stand for objects 1 to 3, so highest() is already 3.
    if (firstFree > 1) offsets_.resize(firstFree - 1, 0);
}

std::uint32_t PdfDocument::reserve() {
    const std::uint32_t n = next_++;
    if (n > offsets_.size()) offsets_.resize(n, 0);
    return n;
}

void PdfDocument::begin(std::uint32_t n) {
    if (n > offsets_.size()) offsets_.resize(n, 0);
    // A number placed ahead of the counter moves it on, so reserve() can't hand it out again:
    // begin(7) with next_ at 4 makes it 8, and 4 to 6 stay unused unless begun.
    if (n >= next_) next_ = n + 1;
    offsets_[n - 1] = out_.position();
    out_.print(lit::kObjectLine, {n});
}

void PdfDocument::end() { out_.write(lit::kEndObj); }

void PdfDocument::writeStream(std::uint32_t n, std::string_view dictEntries,
                              const std::function<void(ByteSink&)>& body) {
    const std::uint32_t lengthObject = reserve();
    writeStream(n, lengthObject, dictEntries, body);
}

void PdfDocument::writeStream(std::uint32_t n, std::uint32_t lengthObject, std::string_view dictEntries,
                              const std::function<void(ByteSink&)>& body, const char* lengthEntry) {
    begin(n);
    out_.write(lit::kDictOpen);
    out_.write(dictEntries);
    out_.print(lengthEntry, {lengthObject});
    out_.write(lit::kDictClose);
    out_.write(lit::kStream);
    // Measured after the "stream" line and before the line end that opens kEndStream, so the
    // length counts only what body wrote.
    const std::uint64_t start = out_.position();
    body(out_);
    const std::uint64_t length = out_.position() - start;
    out_.write(lit::kEndStream);
    end();
    begin(lengthObject);
    out_.print(lit::kLength, {length});
    end();
}

void pdf_writeStreamBody(PdfOutput& out, std::string_view dictEntries, std::string_view data) {
    out.write(lit::kDictOpen);
    out.write(dictEntries);
    out.print(lit::kDirectLength, {data.size()});
    out.write(lit::kDictClose);
    out.write(lit::kStream);
    out.write(data);
    out.write(lit::kEndStream);
    out.write(lit::kEndObj);
}

void PdfDocument::writeStream(std::uint32_t n, std::string_view dictEntries, std::string_view data) {
    begin(n);
    pdf_writeStreamBody(out_, dictEntries, data);
}

void PdfDocument::writeXrefAndTrailer(std::uint32_t root, std::uint32_t info, std::string_view extraTrailerEntries) {
    const std::uint64_t xref = out_.position();
    const std::uint32_t last = highest();
    out_.write(lit::kXref);
    // The count includes object 0, the free entry written next: three objects give "0 4".
    out_.print(lit::kXrefCount, {last + 1});
    out_.write(lit::kXrefFree);
    for (std::uint32_t n = 1; n <= last; ++n) {
        if (offsets_[n - 1] == 0)
            out_.write(lit::kXrefUnused);
        else
            out_.print(lit::kXrefEntry, {offsets_[n - 1]});
    }
    out_.write(lit::kTrailer);
    out_.write(lit::kDictOpen);
    out_.print(lit::kTrailerSize, {last + 1});
    out_.print(lit::kTrailerRoot, {root});
    out_.print(lit::kTrailerInfo, {info});
    out_.write(extraTrailerEntries);
    out_.write(lit::kDictClose);
    out_.write(lit::kStartXref);
    out_.print(lit::kLength, {xref});
    out_.write(lit::kEof);
}

}  // namespace pagevane
