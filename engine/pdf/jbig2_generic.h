// Lossless JBIG2 (ITU-T T.88) for bilevel images: one generic region a page,
// coded with the MQ arithmetic coder, template 0 with its standard adaptive
// pixels and typical prediction, in the embedded organisation that PDF's
// JBIG2Decode filter reads (no file header, no end-of-page segment, no
// global segments). Rows are coded as they come: memory is a few rows,
// whatever the page's height.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pdf/byte_sink.h"

namespace pagevane {

// The arithmetic-coded data of a generic region, row by row, ending with
// the coder's flush and its end marker.
class Jbig2GenericCoder {
public:
    Jbig2GenericCoder(ByteSink& out, std::uint32_t width);
    Jbig2GenericCoder(const Jbig2GenericCoder&) = delete;
    Jbig2GenericCoder& operator=(const Jbig2GenericCoder&) = delete;

    // One row, packed, the first pixel in the high bit, 1 for black; bits
    // past the width are not read.
    void writeRow(const std::uint8_t* row);
    void finish();

private:
    void codeRow();
    std::size_t codePlainRun(std::size_t x, unsigned bit, std::uint32_t cx);
    void encode(unsigned bit, std::uint32_t cx);
    void codeRenormalising(unsigned bit, std::uint32_t cx, std::uint32_t& a, std::uint32_t& c, int& ct);
    void encodeRun(unsigned bit, std::uint32_t cx, std::size_t count);
    void setState(std::uint32_t cx, std::uint8_t state);
    void shiftOut(int shifts);
    void byteOut();
    void commit(std::uint8_t byte);
    void emitBuffer();

    ByteSink& out_;
    std::uint32_t width_;
    std::size_t rowBytes_;
    // The rows two and one above and the current one, each between zero
    // bytes, so that the template and the run search may read past either end.
    std::vector<std::uint8_t> above2_, above1_, current_;
    bool typical_ = false;  // the previous row repeated the one above it
    std::vector<std::uint8_t> states_;  // a context's probability index, its MPS in the high bit
    // By context and pixel (cx << 1 | pixel): what an MPS takes from A,
    // or more than A holds where the pixel is not the MPS. Kept with
    // states_ by setState.
    std::vector<std::uint16_t> likely_;
    // The coder's registers as the standard names them; byte_ is the byte
    // not yet committed (a carry may still reach it).
    std::uint32_t a_ = 0x8000;
    std::uint32_t c_ = 0;
    int ct_ = 12;
    std::uint32_t byte_ = 0;
    bool first_ = true;  // byte_ stands before the data and is never written
    std::vector<std::uint8_t> buffer_;
    std::size_t held_ = 0;  // bytes in buffer_
};

// The largest coded data a page's generic region segment can carry.
inline constexpr std::uint64_t kJbig2MaxCodedBytes = 0xFFFFFF00u;

// The segments before a page's coded data: page information and the
// header of an immediate lossless generic region covering the page.
// codedBytes is the size of what Jbig2GenericCoder wrote, at most
// kJbig2MaxCodedBytes.
std::string jbig2_pageHead(std::uint32_t width, std::uint32_t height, std::uint64_t codedBytes);

}  // namespace pagevane
