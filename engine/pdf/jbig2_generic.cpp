#include "pdf/jbig2_generic.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace pagevane {
namespace {

// The MQ coder's probability estimation (Table E.1): the LPS interval, the
// next state after an MPS and after an LPS, and whether an LPS turns the
// MPS over.
struct QeState {
    std::uint16_t qe;
    std::uint8_t nmps;
    std::uint8_t nlps;
    std::uint8_t turn;
};
constexpr QeState kQe[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

// A context's state as one byte, the MPS in the high bit: its LPS interval
// and the states that follow an MPS and an LPS, MPS turned where it turns.
struct StateStep {
    std::uint16_t qe;
    std::uint8_t afterMps;
    std::uint8_t afterLps;
};
constexpr std::array<StateStep, 256> stateSteps() {
    std::array<StateStep, 256> steps{};
    for (unsigned state = 0; state < 256; ++state) {
        const unsigned index = state & 0x7F, mps = state & 0x80;
        if (index >= 47) continue;
        const QeState& q = kQe[index];
        steps[state] = {q.qe, static_cast<std::uint8_t>(mps | q.nmps),
                        static_cast<std::uint8_t>((mps ^ (q.turn ? 0x80u : 0u)) | q.nlps)};
    }
    return steps;
}
constexpr std::array<StateStep, 256> kSteps = stateSteps();

// Template 0 reads 16 pixels: 2^16 contexts.
constexpr std::size_t kContexts = std::size_t{1} << 16;
// The context in which typical prediction codes whether a row repeats the
// one above (template 0).
constexpr std::uint32_t kTypicalContext = 0x9B25;
// The standard adaptive pixels of template 0, (x, y) each: A1 to A4.
constexpr std::int8_t kAdaptivePixels[8] = {3, -1, -3, -1, 2, -2, -2, -2};

constexpr std::size_t kBufferBytes = std::size_t{64} << 10;

constexpr std::uint8_t kPageInformation = 48;
constexpr std::uint8_t kImmediateLosslessGenericRegion = 39;
constexpr std::uint8_t kPageEventuallyLossless = 0x01;
constexpr std::uint8_t kTypicalPrediction = 0x08;  // generic region flags: TPGDON on, template 0, no MMR
constexpr std::uint32_t kPageInformationBytes = 19;
constexpr std::uint32_t kRegionHeadBytes = 17 + 1 + 8;  // region information, flags, adaptive pixels

void put32(std::string& s, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// A segment header of the embedded organisation: no referred-to segments,
// on page 1 (PDF numbers every image's page 1), a one-byte page field.
void putSegmentHeader(std::string& s, std::uint32_t number, std::uint8_t type, std::uint32_t dataBytes) {
    put32(s, number);
    s.push_back(static_cast<char>(type));
    s.push_back(0);  // no referred-to segments, nothing retained
    s.push_back(1);
    put32(s, dataBytes);
}

}  // namespace

Jbig2GenericCoder::Jbig2GenericCoder(ByteSink& out, std::uint32_t width)
    : out_(out),
      width_(width),
      rowBytes_((std::size_t{width} + 7) / 8),
      above2_(rowBytes_ + 1),
      above1_(rowBytes_ + 1),
      current_(rowBytes_ + 1),
      states_(kContexts) {
    buffer_.reserve(kBufferBytes + 16);
}

void Jbig2GenericCoder::writeRow(const std::uint8_t* row) {
    std::memcpy(current_.data(), row, rowBytes_);
    if (width_ % 8 != 0) current_[rowBytes_ - 1] &= static_cast<std::uint8_t>(0xFF00u >> (width_ % 8));
    // Typical prediction: one decision a row says whether it repeats the
    // row above (all white above the first), coded as a change from the last.
    const bool typical = std::memcmp(current_.data(), above1_.data(), rowBytes_) == 0;
    encode(typical != typical_ ? 1 : 0, kTypicalContext);
    typical_ = typical;
    if (!typical) codeRow();
    above2_.swap(above1_);
    above1_.swap(current_);
}

// The template's context is carried along the row: each step shifts in the
// pixel right of each of its three row windows (x+2 two rows above, x+3
// one row above, x-1 in the row itself). Bits, high to low: A4, the row
// two above from x-1 to x+1, A3, A2, the row above from x-2 to x+2, A1,
// the row from x-4 to x-1; with the standard adaptive pixels these are
// windows of 5, 7 and 4 pixels.
void Jbig2GenericCoder::codeRow() {
    const std::uint8_t* r2 = above2_.data();
    const std::uint8_t* r1 = above1_.data();
    const std::uint8_t* r0 = current_.data();
    // The windows as they stand left of the first pixel.
    std::uint32_t cx = ((r2[0] >> 7) & 1u) << 12 | ((r2[0] >> 6) & 1u) << 11 | ((r1[0] >> 7) & 1u) << 6 |
                       ((r1[0] >> 6) & 1u) << 5 | ((r1[0] >> 5) & 1u) << 4;
    std::uint32_t previous = 0;
    const std::size_t wholeBytes = width_ / 8;
    for (std::size_t b = 0; b < rowBytes_;) {
        // White paper (and black borders): where every pixel a byte's eight
        // read has one colour, each has that colour in the context of all
        // that colour, and the bytes are coded as one run.
        if ((cx == 0 && previous == 0) || (cx == 0xFFFF && previous == 1)) {
            const std::uint8_t fill = previous ? 0xFF : 0x00;
            std::size_t run = b;
            while (run < wholeBytes && r0[run] == fill && r1[run] == fill && r2[run] == fill &&
                   ((r1[run + 1] ^ fill) & 0xE0) == 0 && ((r2[run + 1] ^ fill) & 0xC0) == 0)
                ++run;
            if (run > b) {
                encodeRun(previous, cx, (run - b) * 8);
                b = run;
                continue;
            }
        }
        // 16 pixels from the byte's first: enough to look 3 ahead.
        const std::uint32_t w2 = std::uint32_t{r2[b]} << 8 | r2[b + 1];
        const std::uint32_t w1 = std::uint32_t{r1[b]} << 8 | r1[b + 1];
        const std::uint32_t pixels = r0[b];
        const auto step = [&](int i) {
            cx = ((cx << 1) & 0xF7EEu) | (((w2 >> (13 - i)) & 1u) << 11) | (((w1 >> (12 - i)) & 1u) << 4) | previous;
            previous = (pixels >> (7 - i)) & 1u;
            encode(previous, cx);
        };
        if (b < wholeBytes) {
            for (int i = 0; i < 8; ++i) step(i);  // a fixed count the compiler unrolls
        } else {
            for (int i = 0; i < static_cast<int>(width_ % 8); ++i) step(i);
        }
        ++b;
    }
}

// count pixels of value bit in context cx, coded as encode() would one by
// one: while A stays at 0x8000 or more an MPS only moves C, so the steps
// between renormalisations are taken at once.
void Jbig2GenericCoder::encodeRun(unsigned bit, std::uint32_t cx, std::size_t count) {
    std::uint8_t& state = states_[cx];
    while (count > 0) {
        if ((state >> 7) != bit) {  // not the MPS here: one at a time
            encode(bit, cx);
            --count;
            continue;
        }
        const std::uint32_t qe = kSteps[state].qe;
        const std::size_t quiet = (a_ - 0x8000) / qe;  // MPS codings that leave A normalised
        const std::size_t steps = std::min(quiet, count);
        a_ -= static_cast<std::uint32_t>(steps) * qe;
        c_ += static_cast<std::uint32_t>(steps) * qe;
        count -= steps;
        if (count > 0) {
            encode(bit, cx);
            --count;
        }
    }
}

inline void Jbig2GenericCoder::encode(unsigned bit, std::uint32_t cx) {
    std::uint8_t& state = states_[cx];
    const StateStep& q = kSteps[state];
    const std::uint32_t qe = q.qe;
    a_ -= qe;
    if (bit == static_cast<unsigned>(state >> 7)) {
        if (a_ & 0x8000) {
            c_ += qe;
            return;
        }
        if (a_ < qe)
            a_ = qe;
        else
            c_ += qe;
        state = q.afterMps;
    } else {
        if (a_ < qe)
            c_ += qe;
        else
            a_ = qe;
        state = q.afterLps;
    }
    renormalise();
}

inline void Jbig2GenericCoder::renormalise() {
    do {
        a_ <<= 1;
        c_ <<= 1;
        if (--ct_ == 0) byteOut();
    } while ((a_ & 0x8000) == 0);
}

// A byte of C goes out; after a 0xFF only 7 bits, so that a carry never
// runs past it (bit stuffing).
void Jbig2GenericCoder::byteOut() {
    if (byte_ == 0xFF) {
        commit(0xFF);
        byte_ = c_ >> 20;
        c_ &= 0xFFFFF;
        ct_ = 7;
        return;
    }
    if (c_ >= 0x8000000) {
        ++byte_;  // the carry
        if (byte_ == 0xFF) {
            c_ &= 0x7FFFFFF;
            commit(0xFF);
            byte_ = c_ >> 20;
            c_ &= 0xFFFFF;
            ct_ = 7;
            return;
        }
    }
    commit(static_cast<std::uint8_t>(byte_));
    byte_ = (c_ >> 19) & 0xFF;
    c_ &= 0x7FFFF;
    ct_ = 8;
}

void Jbig2GenericCoder::commit(std::uint8_t byte) {
    if (first_) {
        first_ = false;
        return;
    }
    buffer_.push_back(byte);
    if (buffer_.size() >= kBufferBytes) emitBuffer();
}

void Jbig2GenericCoder::emitBuffer() {
    if (!buffer_.empty()) out_.write(buffer_.data(), buffer_.size());
    buffer_.clear();
}

// The flush sets as many of C's low bits as the interval allows, so that
// the fewest bytes end it, then the end marker 0xFF 0xAC.
void Jbig2GenericCoder::finish() {
    const std::uint32_t top = c_ + a_;
    c_ |= 0xFFFF;
    if (c_ >= top) c_ -= 0x8000;
    c_ <<= ct_;
    byteOut();
    c_ <<= ct_;
    byteOut();
    commit(static_cast<std::uint8_t>(byte_));
    if (byte_ != 0xFF) commit(0xFF);
    commit(0xAC);
    emitBuffer();
}

std::string jbig2_pageHead(std::uint32_t width, std::uint32_t height, std::uint64_t codedBytes) {
    std::string s;
    putSegmentHeader(s, 0, kPageInformation, kPageInformationBytes);
    put32(s, width);
    put32(s, height);
    put32(s, 0);  // resolutions unknown: the PDF page says how large it is
    put32(s, 0);
    s.push_back(static_cast<char>(kPageEventuallyLossless));  // default pixel white, combined by OR
    s.push_back(0);  // not striped
    s.push_back(0);
    putSegmentHeader(s, 1, kImmediateLosslessGenericRegion,
                     kRegionHeadBytes + static_cast<std::uint32_t>(std::min(codedBytes, kJbig2MaxCodedBytes)));
    put32(s, width);
    put32(s, height);
    put32(s, 0);  // at the page's origin
    put32(s, 0);
    s.push_back(0);  // combined by OR
    s.push_back(static_cast<char>(kTypicalPrediction));
    for (const std::int8_t v : kAdaptivePixels) s.push_back(static_cast<char>(v));
    return s;
}

}  // namespace pagevane
