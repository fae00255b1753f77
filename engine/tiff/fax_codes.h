// CCITT fax codes (ITU-T T.4 and T.6) read and written as changing
// elements: the positions along a row where the colour turns, white first.
// The reader is strict: it takes only rows coded as the standard lays them
// down, so that whatever it accepts every decoder reads alike (libtiff
// included); anything else is left to libtiff's more forgiving decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pdf/byte_sink.h"

namespace pagevane {

enum class FaxScheme : std::uint8_t {
    G4,      // T.6: every row coded against the one above
    G3OneD,  // T.4 with an end of line before every row
    G3TwoD,  // T.4 2-D: a tag bit after each end of line picks 1-D or 2-D
    Rle,     // modified Huffman rows, each starting on a byte, no end of line
};

class FaxRowReader {
public:
    // Reads the rows coded in data (high bit first) for a page width wide,
    // the first row coded against a white one. data must outlive the reader.
    FaxRowReader(const std::uint8_t* data, std::size_t size, std::uint32_t width, FaxScheme scheme);

    // Decodes the next row; false when it is not coded strictly as the
    // standard says, or the data ends first.
    bool next();
    // The row last decoded: increasing positions below the width.
    const std::int32_t* changes() const { return ref_.data(); }
    std::size_t changeCount() const { return count_; }
    // True when nothing but an end of block and zero bits follow the rows.
    bool endsCleanly();
    // After next() failed: true when it failed only for want of codes, the
    // data ending (or only zero bits left) within the row it was reading.
    bool endedEarly() const { return endedEarly_; }

private:
    bool decodeOneD();
    bool decodeTwoD();
    bool skipEndOfLine();
    bool onlyFillLeft();
    int run(bool white);
    // The next bits (up to 32) without taking them; zeros past the data.
    std::uint32_t peek(int bits) {
        if (held_ < bits) refill();
        return static_cast<std::uint32_t>(acc_ >> (64 - bits));
    }
    void refill();
    void skip(int bits) {
        acc_ <<= bits;
        held_ -= bits;
        used_ += static_cast<std::uint64_t>(bits);
    }
    bool overrun() const { return used_ > std::uint64_t{size_} * 8; }
    void push(std::int32_t change) { cur_.push_back(change); }
    void closeRow();

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_ = 0;  // the next byte to take into acc_
    std::uint64_t acc_ = 0;
    int held_ = 0;
    std::uint64_t used_ = 0;  // bits taken off the data
    std::int32_t width_;
    FaxScheme scheme_;
    bool usable_;
    bool endedEarly_ = false;
    std::vector<std::int32_t> ref_;  // the row above, then a few ends of row
    std::vector<std::int32_t> cur_;
    std::size_t count_ = 0;
    // Runs a 1-D row may have, a leading white run of nothing included:
    // libtiff's decoder holds the width rounded up to 32 for pages that are
    // 1-D only (twice that where a row above is kept) and refuses a row with
    // more ("Buffer overflow"). Such a row is left to libtiff, so that both
    // profiles give the page libtiff's verdict.
    std::size_t oneDRuns_;
};

// The changing elements of a packed row (first pixel in the high bit),
// taking pixels of value whiteBit as white.
void fax_rowChanges(const std::uint8_t* row, std::uint32_t width, unsigned whiteBit, std::vector<std::int32_t>& changes);

// The packed row (first pixel in the high bit) of a row's changing
// elements, black pixels as 1; writes the width's bytes of row.
void fax_blackRow(const std::int32_t* changes, std::size_t count, std::uint32_t width, std::uint8_t* row);

// Codes rows as T.6 in the same bits as libtiff's encoder, ending with the
// end of block and zero bits to the byte.
class FaxG4Writer {
public:
    FaxG4Writer(ByteSink& out, std::uint32_t width);
    FaxG4Writer(const FaxG4Writer&) = delete;
    FaxG4Writer& operator=(const FaxG4Writer&) = delete;

    // One row's increasing changing elements, each below the width.
    void writeRow(const std::int32_t* changes, std::size_t count);
    void finish();

private:
    void put(std::uint32_t code, int bits) {
        acc_ |= std::uint64_t{code} << (64 - held_ - bits);
        held_ += bits;
        if (held_ >= 32) emitWord();
    }
    void emitWord();
    void putRun(std::int32_t run, bool white);
    void flush();

    ByteSink& out_;
    std::int32_t width_;
    std::vector<std::int32_t> ref_;
    std::vector<std::int32_t> cur_;
    std::uint64_t acc_ = 0;
    int held_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::size_t used_ = 0;
};

}  // namespace pagevane
