#include "pdf/jbig2_generic.h"

#include <algorithm>
#include <array>
#include <bit>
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
    std::uint8_t after[2];  // after the MPS, after the LPS
};
constexpr std::array<StateStep, 256> stateSteps() {
    std::array<StateStep, 256> steps{};
    for (unsigned state = 0; state < 256; ++state) {
        const unsigned index = state & 0x7F, mps = state & 0x80;
        if (index >= 47) continue;
        const QeState& q = kQe[index];
        steps[state] = {q.qe,
                        {static_cast<std::uint8_t>(mps | q.nmps),
                         static_cast<std::uint8_t>((mps ^ (q.turn ? 0x80u : 0u)) | q.nlps)}};
    }
    return steps;
}
constexpr std::array<StateStep, 256> kSteps = stateSteps();

// How many MPS codings in a state fit in room (A above 0x8000, so below
// 2^15): room / Qe, by a multiplication with 2^32 / Qe rounded up, exact
// as the error stays below 2^-17 while room / Qe is at least 2^-15 short
// of the next integer.
constexpr std::array<std::uint64_t, 256> reciprocals() {
    std::array<std::uint64_t, 256> r{};
    for (unsigned state = 0; state < 256; ++state)
        if (kSteps[state].qe != 0) r[state] = (std::uint64_t{1} << 32) / kSteps[state].qe + 1;
    return r;
}
constexpr std::array<std::uint64_t, 256> kReciprocals = reciprocals();

std::size_t quietSteps(std::uint32_t room, std::uint8_t state) {
    return static_cast<std::size_t>((room * kReciprocals[state]) >> 32);
}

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

// Zero bytes around each held row: the template reads 4 pixels left of
// the first, and 64-pixel reads start up to 4 pixels past the last.
constexpr std::size_t kRowLead = 8;
constexpr std::size_t kRowTail = 16;

std::uint64_t loadBigEndian(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

// 64 pixels from pixel x on (x may be a few pixels left of the row), the
// first in the high bit.
std::uint64_t pixelsAt(const std::uint8_t* row, std::ptrdiff_t x) {
    const std::uint8_t* p = row + (x >> 3);
    const auto shift = static_cast<unsigned>(x & 7);
    return loadBigEndian(p) << shift | (std::uint64_t{p[8]} << shift) >> 8;
}

// At least 57 pixels from pixel x on (x may be a few pixels left of the
// row), the first in the high bit; the low bits past them are not pixels.
std::uint64_t pixelsFrom(const std::uint8_t* row, std::ptrdiff_t x) {
    return loadBigEndian(row + (x >> 3)) << (x & 7);
}

// How many pixels of one colour (a word of its bits) from x on sit in a
// template of that colour alone: up to the first of another colour in the
// row, or coming into the template from the rows above (x+3 one row above,
// x+2 two rows above), or the row's end. 56 pixels a step.
std::size_t plainRun(const std::uint8_t* r2, const std::uint8_t* r1, const std::uint8_t* r0, std::size_t x,
                     std::size_t width, std::uint64_t colour) {
    constexpr std::uint64_t kPastStep = 0xFF;
    std::size_t run = 0;
    while (x + run < width) {
        const auto at = static_cast<std::ptrdiff_t>(x + run);
        const std::uint64_t others0 = pixelsFrom(r0, at) ^ colour, others1 = pixelsFrom(r1, at + 4) ^ colour,
                            others2 = pixelsFrom(r2, at + 3) ^ colour;
        // A pixel of another colour above stops the run a pixel later
        // than one in the row.
        const std::uint64_t stops = others0 | others1 >> 1 | others2 >> 1;
        const auto same = static_cast<std::size_t>(std::countl_zero(stops | kPastStep));
        run += same;
        if (same < 56 || (stops & std::uint64_t{1} << 7) != 0) break;
    }
    return std::min(run, width - x);
}

// More than A ever holds: a pixel that is not its context's MPS takes the
// slow way.
constexpr std::uint16_t kUnlikely = 0xFFFF;

// The template over eight pixels in one word, z: the row two above from
// x-2 on in bits 63 to 52, the row above from x-3 on in bits 46 to 33,
// the row itself from x-4 on in bits 27 to 16. Shifted left by i, it
// holds pixel x+i's template at fixed places (the windows of 5, 7 and 4
// pixels and the pixel), which one multiplication gathers into cx << 1 |
// pixel in the top 17 bits: each window lands once there and the other
// copies lie apart below, so the sum carries nothing.
constexpr std::uint64_t kTemplateBits = std::uint64_t{0x1F} << 59 | std::uint64_t{0x7F} << 40 |
                                        std::uint64_t{0xF} << 24 | std::uint64_t{1} << 23;
constexpr std::uint64_t kGather = 1 | std::uint64_t{1} << 12 | std::uint64_t{1} << 24;
constexpr std::uint64_t kFirst12 = ~std::uint64_t{0} << 52;
constexpr std::uint64_t kFrom28 = ~std::uint64_t{0} << 28;

std::uint64_t templateWord(std::uint64_t w2, std::uint64_t w1, std::uint64_t w0) {
    return (w2 & kFirst12) | ((w1 >> 17) & kFrom28) | w0 >> 36;
}

// The bits of z that the templates of its eight pixels read.
constexpr std::uint64_t kGroupTemplates = kFirst12 | (std::uint64_t{0x3FFF} << 33) | (std::uint64_t{0xFFF} << 16);

std::uint32_t indexAt(std::uint64_t z) { return static_cast<std::uint32_t>(((z & kTemplateBits) * kGather) >> 47); }

}  // namespace

Jbig2GenericCoder::Jbig2GenericCoder(ByteSink& out, std::uint32_t width)
    : out_(out),
      width_(width),
      rowBytes_((std::size_t{width} + 7) / 8),
      above2_(kRowLead + rowBytes_ + kRowTail),
      above1_(kRowLead + rowBytes_ + kRowTail),
      current_(kRowLead + rowBytes_ + kRowTail),
      states_(kContexts),
      likely_(2 * kContexts) {
    // Every context starts at state 0, MPS white.
    for (std::size_t i = 0; i < likely_.size(); i += 2) {
        likely_[i] = kSteps[0].qe;
        likely_[i + 1] = kUnlikely;
    }
    buffer_.resize(kBufferBytes);
}

void Jbig2GenericCoder::writeRow(const std::uint8_t* row) {
    std::uint8_t* current = current_.data() + kRowLead;
    std::memcpy(current, row, rowBytes_);
    if (width_ % 8 != 0) current[rowBytes_ - 1] &= static_cast<std::uint8_t>(0xFF00u >> (width_ % 8));
    // Typical prediction: one decision a row says whether it repeats the
    // row above (all white above the first), coded as a change from the last.
    const bool typical = std::memcmp(current, above1_.data() + kRowLead, rowBytes_) == 0;
    encode(typical != typical_ ? 1 : 0, kTypicalContext);
    typical_ = typical;
    if (!typical) codeRow();
    above2_.swap(above1_);
    above1_.swap(current_);
}

// Pixels go eight at a time through the template word, read from three
// 64-pixel windows that start where the template does (x-2 two rows above,
// x-3 one row above, x-4 in the row). A pixel that is its context's MPS and
// leaves A normalised only moves A and C, kept in locals here (the tables'
// bytes could alias the members); every other pixel goes the slow way.
void Jbig2GenericCoder::codeRow() {
    const std::uint8_t* r2 = above2_.data() + kRowLead;
    const std::uint8_t* r1 = above1_.data() + kRowLead;
    const std::uint8_t* r0 = current_.data() + kRowLead;
    const std::uint16_t* likely = likely_.data();
    std::uint32_t a = a_, c = c_;
    int ct = ct_;
    const auto codeAt = [&](std::uint64_t z) {
        const std::uint32_t index = indexAt(z);
        const std::uint32_t qe = likely[index];
        if (static_cast<std::int32_t>(a - qe) >= 0x8000) {
            a -= qe;
            c += qe;
            return;
        }
        codeRenormalising(index & 1u, index >> 1, a, c, ct);
    };
    std::size_t x = 0;
    while (x < width_) {
        const auto at = static_cast<std::ptrdiff_t>(x);
        std::uint64_t w2 = pixelsAt(r2, at - 2), w1 = pixelsAt(r1, at - 3), w0 = pixelsAt(r0, at - 4);
        // The windows hold 64 pixels, and a template word needs 14 of the row above.
        const std::size_t stretchEnd = std::min<std::size_t>(x + 56, width_);
        while (x < stretchEnd) {
            const std::uint64_t z = templateWord(w2, w1, w0);
            const std::uint64_t read = z & kGroupTemplates;
            if (read == 0 || read == kGroupTemplates) {
                // White paper (or a black area): eight pixels and those
                // after them up to the next of another colour near the
                // template are coded at once.
                const unsigned bit = read == 0 ? 0 : 1;
                a_ = a;
                c_ = c;
                ct_ = ct;
                x += codePlainRun(x, bit, bit ? kContexts - 1 : 0);
                a = a_;
                c = c_;
                ct = ct_;
                break;
            }
            if (x + 8 > stretchEnd) {
                for (std::size_t i = 0; x < stretchEnd; ++i, ++x) codeAt(z << i);
                break;
            }
            codeAt(z);
            codeAt(z << 1);
            codeAt(z << 2);
            codeAt(z << 3);
            codeAt(z << 4);
            codeAt(z << 5);
            codeAt(z << 6);
            codeAt(z << 7);
            x += 8;
            w2 <<= 8;
            w1 <<= 8;
            w0 <<= 8;
        }
    }
    a_ = a;
    c_ = c;
    ct_ = ct;
}

// The run of plain pixels of one colour from x, coded in context cx (all
// white or all black). Returns how many.
std::size_t Jbig2GenericCoder::codePlainRun(std::size_t x, unsigned bit, std::uint32_t cx) {
    const std::size_t run = plainRun(above2_.data() + kRowLead, above1_.data() + kRowLead, current_.data() + kRowLead,
                                     x, width_, bit ? ~std::uint64_t{0} : 0);
    encodeRun(bit, cx, run);
    return run;
}

// count pixels of value bit in context cx, coded as encode() would one by
// one: while A stays at 0x8000 or more an MPS only moves C, so the steps
// between renormalisations are taken at once.
void Jbig2GenericCoder::encodeRun(unsigned bit, std::uint32_t cx, std::size_t count) {
    while (count > 0) {
        const std::uint8_t state = states_[cx];
        if ((state >> 7) != bit) {  // not the MPS here: one at a time
            encode(bit, cx);
            --count;
            continue;
        }
        const std::uint32_t qe = kSteps[state].qe;
        const std::size_t quiet = quietSteps(a_ - 0x8000, state);
        if (count <= quiet) {
            a_ -= static_cast<std::uint32_t>(count) * qe;
            c_ += static_cast<std::uint32_t>(count) * qe;
            return;
        }
        a_ -= static_cast<std::uint32_t>(quiet) * qe;
        c_ += static_cast<std::uint32_t>(quiet) * qe;
        encode(bit, cx);  // the one that renormalises
        count -= quiet + 1;
    }
}

void Jbig2GenericCoder::encode(unsigned bit, std::uint32_t cx) {
    const std::uint8_t state = states_[cx];
    const std::uint32_t qe = kSteps[state].qe;
    if (bit == static_cast<unsigned>(state >> 7) && a_ - qe >= 0x8000) {
        a_ -= qe;  // the MPS, no renormalisation
        c_ += qe;
        return;
    }
    codeRenormalising(bit, cx, a_, c_, ct_);
}

// A pixel that is not its context's MPS, or is and takes A below 0x8000,
// through the coder's registers held by the caller (as locals where it is
// the row's loop); bytes go out through the members. Written without
// branches on the pixel, which no predictor guesses here.
inline void Jbig2GenericCoder::codeRenormalising(unsigned bit, std::uint32_t cx, std::uint32_t& a, std::uint32_t& c,
                                                 int& ct) {
    const std::uint8_t state = states_[cx];
    const StateStep& q = kSteps[state];
    const std::uint32_t qe = q.qe;
    a -= qe;
    const unsigned lps = bit ^ static_cast<unsigned>(state >> 7);
    // The conditional exchange (the larger interval to the MPS), as masks.
    const std::uint32_t exchange = 0u - ((a < qe ? 1u : 0u) ^ lps);
    c += qe & ~exchange;
    a = (qe & exchange) | (a & ~exchange);
    setState(cx, q.after[lps]);
    // A and C doubled until A is 0x8000 or more (A is not 0), a byte of C
    // going out each time CT counts down to 0.
    const int shifts = __builtin_clz(a) - 16;
    a <<= shifts;
    if (shifts < ct) {
        c <<= shifts;
        ct -= shifts;
        return;
    }
    c_ = c;
    ct_ = ct;
    shiftOut(shifts);
    c = c_;
    ct = ct_;
}

inline void Jbig2GenericCoder::setState(std::uint32_t cx, std::uint8_t state) {
    states_[cx] = state;
    const unsigned mps = state >> 7;
    std::uint16_t* likely = likely_.data() + 2 * std::size_t{cx};
    likely[mps] = kSteps[state].qe;
    likely[mps ^ 1u] = kUnlikely;
}

// C shifted by at least CT: the bytes that fill go out.
void Jbig2GenericCoder::shiftOut(int shifts) {
    while (shifts >= ct_) {
        c_ <<= ct_;
        shifts -= ct_;
        byteOut();
    }
    c_ <<= shifts;
    ct_ -= shifts;
}

// A byte of C goes out; after a 0xFF only 7 bits, so that a carry never
// runs past it (bit stuffing).
inline void Jbig2GenericCoder::byteOut() {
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

inline void Jbig2GenericCoder::commit(std::uint8_t byte) {
    buffer_[held_++] = byte;
    if (held_ == buffer_.size()) emitBuffer();
}

void Jbig2GenericCoder::emitBuffer() {
    const std::size_t from = first_ && held_ > 0 ? 1 : 0;  // the byte before the data
    if (held_ > from) out_.write(buffer_.data() + from, held_ - from);
    if (held_ > 0) first_ = false;
    held_ = 0;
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
