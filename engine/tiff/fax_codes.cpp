/*
 * Converts bilevel rows to and from CCITT fax codes. Between the steps a row is a list of changes,
 * the columns where the colour flips, beginning from white, so even entries turn to black and odd
 * ones back. The reader looks codes up in tables built once from the code lists; the writer takes
 * codes from the lists directly. Both keep the row above as a reference and swap it with the
 * current one after each row, so rows must be handled strictly in order. Two free functions turn
 * packed pixels into changes and back.
 */
#include "tiff/fax_codes.h"

#include "tiff/limits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace pagevane {
namespace {

// A code is held right-aligned, and bits tells how many leading zeros belong to it: {8, 0x35} is
// 00110101 and {4, 0x07} is 0111.
struct Code {
    std::uint8_t bits;
    std::uint16_t code;
};

// T.4 tables 1-3: terminating codes for runs 0-63, make-up codes for
// 64-1728 in steps of 64, and the make-up codes both colours share for
// 1792-2560.
constexpr Code kWhiteTerminating[64] = {
    {8, 0x35}, {6, 0x07}, {4, 0x07}, {4, 0x08}, {4, 0x0B}, {4, 0x0C}, {4, 0x0E}, {4, 0x0F}, {5, 0x13}, {5, 0x14},
    {5, 0x07}, {5, 0x08}, {6, 0x08}, {6, 0x03}, {6, 0x34}, {6, 0x35}, {6, 0x2A}, {6, 0x2B}, {7, 0x27}, {7, 0x0C},
    {7, 0x08}, {7, 0x17}, {7, 0x03}, {7, 0x04}, {7, 0x28}, {7, 0x2B}, {7, 0x13}, {7, 0x24}, {7, 0x18}, {8, 0x02},
    {8, 0x03}, {8, 0x1A}, {8, 0x1B}, {8, 0x12}, {8, 0x13}, {8, 0x14}, {8, 0x15}, {8, 0x16}, {8, 0x17}, {8, 0x28},
    {8, 0x29}, {8, 0x2A}, {8, 0x2B}, {8, 0x2C}, {8, 0x2D}, {8, 0x04}, {8, 0x05}, {8, 0x0A}, {8, 0x0B}, {8, 0x52},
    {8, 0x53}, {8, 0x54}, {8, 0x55}, {8, 0x24}, {8, 0x25}, {8, 0x58}, {8, 0x59}, {8, 0x5A}, {8, 0x5B}, {8, 0x4A},
    {8, 0x4B}, {8, 0x32}, {8, 0x33}, {8, 0x34}};
constexpr Code kWhiteMakeUp[27] = {
    {5, 0x1B}, {5, 0x12}, {6, 0x17}, {7, 0x37}, {8, 0x36}, {8, 0x37}, {8, 0x64}, {8, 0x65}, {8, 0x68},
    {8, 0x67}, {9, 0xCC}, {9, 0xCD}, {9, 0xD2}, {9, 0xD3}, {9, 0xD4}, {9, 0xD5}, {9, 0xD6}, {9, 0xD7},
    {9, 0xD8}, {9, 0xD9}, {9, 0xDA}, {9, 0xDB}, {9, 0x98}, {9, 0x99}, {9, 0x9A}, {6, 0x18}, {9, 0x9B}};
constexpr Code kBlackTerminating[64] = {
    {10, 0x37}, {3, 0x02},  {2, 0x03},  {2, 0x02},  {3, 0x03},  {4, 0x03},  {4, 0x02},  {5, 0x03},  {6, 0x05},
    {6, 0x04},  {7, 0x04},  {7, 0x05},  {7, 0x07},  {8, 0x04},  {8, 0x07},  {9, 0x18},  {10, 0x17}, {10, 0x18},
    {10, 0x08}, {11, 0x67}, {11, 0x68}, {11, 0x6C}, {11, 0x37}, {11, 0x28}, {11, 0x17}, {11, 0x18}, {12, 0xCA},
    {12, 0xCB}, {12, 0xCC}, {12, 0xCD}, {12, 0x68}, {12, 0x69}, {12, 0x6A}, {12, 0x6B}, {12, 0xD2}, {12, 0xD3},
    {12, 0xD4}, {12, 0xD5}, {12, 0xD6}, {12, 0xD7}, {12, 0x6C}, {12, 0x6D}, {12, 0xDA}, {12, 0xDB}, {12, 0x54},
    {12, 0x55}, {12, 0x56}, {12, 0x57}, {12, 0x64}, {12, 0x65}, {12, 0x52}, {12, 0x53}, {12, 0x24}, {12, 0x37},
    {12, 0x38}, {12, 0x27}, {12, 0x28}, {12, 0x58}, {12, 0x59}, {12, 0x2B}, {12, 0x2C}, {12, 0x5A}, {12, 0x66},
    {12, 0x67}};
constexpr Code kBlackMakeUp[27] = {
    {10, 0x0F}, {12, 0xC8}, {12, 0xC9}, {12, 0x5B}, {12, 0x33}, {12, 0x34}, {12, 0x35}, {13, 0x6C}, {13, 0x6D},
    {13, 0x4A}, {13, 0x4B}, {13, 0x4C}, {13, 0x4D}, {13, 0x72}, {13, 0x73}, {13, 0x74}, {13, 0x75}, {13, 0x76},
    {13, 0x77}, {13, 0x52}, {13, 0x53}, {13, 0x54}, {13, 0x55}, {13, 0x5A}, {13, 0x5B}, {13, 0x64}, {13, 0x65}};
constexpr Code kSharedMakeUp[13] = {{11, 0x08}, {11, 0x0C}, {11, 0x0D}, {12, 0x12}, {12, 0x13}, {12, 0x14}, {12, 0x15},
                                    {12, 0x16}, {12, 0x17}, {12, 0x1C}, {12, 0x1D}, {12, 0x1E}, {12, 0x1F}};
// The last entry of the shared codes: 1792 + 64 * 12. Longer runs repeat it.
constexpr int kLongestMakeUp = 2560;

// T.6 table 1: the modes.
enum class Mode : std::uint8_t { Invalid, Pass, Horizontal, V0, VR1, VR2, VR3, VL1, VL2, VL3 };
constexpr Code kPass{4, 0x1};
constexpr Code kHorizontal{3, 0x1};
// Vertical codes by a1 - b1, from -3 to 3.
constexpr Code kVertical[7] = {{7, 0x02}, {6, 0x02}, {3, 0x02}, {1, 0x1}, {3, 0x03}, {6, 0x03}, {7, 0x03}};
constexpr Code kEndOfLine{12, 0x001};
// The widths here and below are those of the longest code each table must hold: 7 bits for a
// vertical offset of 3, 12 for the shared make-up codes, 13 for the black ones.
constexpr int kModeBits = 7;
constexpr int kWhiteBits = 12;
constexpr int kBlackBits = 13;

struct RunEntry {
    std::uint16_t run = 0;
    std::uint8_t bits = 0;  // 0: no code starts with these bits
};

struct ModeEntry {
    Mode mode = Mode::Invalid;
    std::uint8_t bits = 0;
};

// Each table is indexed by the next bits of the stream, first bit highest, so a single lookup
// gives both the meaning and the length of a code.
struct Tables {
    std::array<RunEntry, 1u << kWhiteBits> white{};
    std::array<RunEntry, 1u << kBlackBits> black{};
    std::array<ModeEntry, 1u << kModeBits> modes{};
};

template <std::size_t N>
void fillRuns(std::array<RunEntry, N>& table, int tableBits, Code code, int run) {
    // A code shorter than the index fills each slot that begins with it. White run 2 is 0111,
    // leaving 8 spare bits, so it takes the 256 slots from 0x700 to 0x7FF. No code is the
    // beginning of another, so the ranges do not overlap.
    const int spare = tableBits - code.bits;
    const std::uint32_t first = std::uint32_t{code.code} << spare;
    for (std::uint32_t i = 0; i < (1u << spare); ++i)
        table[first + i] = RunEntry{static_cast<std::uint16_t>(run), code.bits};
}

void fillMode(Tables& t, Code code, Mode mode) {
    const int spare = kModeBits - code.bits;
    const std::uint32_t first = std::uint32_t{code.code} << spare;
    for (std::uint32_t i = 0; i < (1u << spare); ++i) t.modes[first + i] = ModeEntry{mode, code.bits};
}

Tables buildTables() {
    Tables t;
    for (int run = 0; run < 64; ++run) {
        fillRuns(t.white, kWhiteBits, kWhiteTerminating[run], run);
        fillRuns(t.black, kBlackBits, kBlackTerminating[run], run);
    }
    for (int i = 0; i < 27; ++i) {
        fillRuns(t.white, kWhiteBits, kWhiteMakeUp[i], 64 * (i + 1));
        fillRuns(t.black, kBlackBits, kBlackMakeUp[i], 64 * (i + 1));
    }
    for (int i = 0; i < 13; ++i) {
        // The shared codes go into both tables, since a run of either colour may use them.
        fillRuns(t.white, kWhiteBits, kSharedMakeUp[i], 1792 + 64 * i);
        fillRuns(t.black, kBlackBits, kSharedMakeUp[i], 1792 + 64 * i);
    }
    fillMode(t, kPass, Mode::Pass);
    fillMode(t, kHorizontal, Mode::Horizontal);
    // In the order of kVertical, from 3 left to 3 right; the two lists must stay in step.
    const Mode vertical[7] = {Mode::VL3, Mode::VL2, Mode::VL1, Mode::V0, Mode::VR1, Mode::VR2, Mode::VR3};
    for (int i = 0; i < 7; ++i) fillMode(t, kVertical[i], vertical[i]);
    return t;
}

const Tables& tables() {
    // Built at the first call; the language makes the initialisation of a local static run once
    // even with several threads.
    static const Tables t = buildTables();
    return t;
}

// V0 takes the default. The other modes are handled before this is called, so 0 never stands for
// them.
int verticalOffset(Mode m) {
    switch (m) {
        case Mode::VL3: return -3;
        case Mode::VL2: return -2;
        case Mode::VL1: return -1;
        case Mode::VR1: return 1;
        case Mode::VR2: return 2;
        case Mode::VR3: return 3;
        default: return 0;
    }
}

// Rows end in the width repeated: b1 and b2 are found past the last
// change without a bounds check.
constexpr std::size_t kRowEnds = 3;

// Appends the closing widths. With count changes, findB1 stops at index count + 1 at the latest
// and b2 is one further, so three are needed.
void endRow(std::vector<std::int32_t>& row, std::int32_t width) { row.insert(row.end(), kRowEnds, width); }

// The first change right of a0 on the row above whose colour differs from
// a0's (even entries turn to black), searched from the last one found:
// a0 only moves right, and never past the change before it.
std::size_t findB1(const std::vector<std::int32_t>& ref, std::size_t from, std::int32_t a0, bool white) {
    // One step back is enough. The last search left entry from - 2 at or left of the old a0, so
    // only entry from - 1 can still lie ahead. With changes 10, 20, 22 and b1 = 22, a vertical
    // code 3 to the left puts a0 at 19, and the next b1 is 20, the entry before.
    std::size_t k = from > 0 ? from - 1 : 0;
    if ((k & 1) != (white ? 0u : 1u)) ++k;
    while (ref[k] <= a0) k += 2;
    return k;
}

}  // namespace

// A width of zero or over the limit makes the reader unusable instead of cutting rows short, so
// next fails at once. oneDRuns_ caps the runs decodeOneD accepts in a row: a width of 1000 gives
// 1024 for the two purely one-dimensional schemes and 2064 for the others.
FaxRowReader::FaxRowReader(const std::uint8_t* data, std::size_t size, std::uint32_t width, FaxScheme scheme)
    : data_(data), size_(size), width_(static_cast<std::int32_t>(std::min(width, kMaxFaxWidth))), scheme_(scheme),
      usable_(width > 0 && width <= kMaxFaxWidth),
      oneDRuns_(scheme == FaxScheme::G3OneD || scheme == FaxScheme::Rle
                    ? (static_cast<std::size_t>(width_) + 31) / 32 * 32
                    : static_cast<std::size_t>(width_) * 2 + 64) {
    // The first row is coded against an imaginary white row, which is a list with no changes
    // before its closing widths.
    endRow(ref_, width_);
}

// Takes whole bytes until more than 56 bits are held: eight at a time
// where the data has them.
void FaxRowReader::refill() {
    // The whole bytes that still fit: with 13 bits held, 51 / 8 = 6. Needs held_ to be at most 56,
    // so that room is at least 1 and the shifts below stay under 64.
    const int room = (64 - held_) / 8;
    if (next_ + 8 <= size_) {
        std::uint64_t word;
        std::memcpy(&word, data_ + next_, 8);
        // Puts the first byte of the stream in the highest bits, where the next code is read from.
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        // Clears the bytes that do not fit whole. next_ does not move past them, so they are
        // loaded again, and leftover bits would be mixed with them by the OR.
        word &= ~std::uint64_t{0} << (64 - 8 * room);
        acc_ |= word >> held_;
        next_ += static_cast<std::size_t>(room);
        held_ += 8 * room;
        return;
    }
    while (held_ <= 56) {
        // Past the end of the data zeros are supplied and next_ goes on counting, so reading codes
        // needs no bounds check of its own; the decoders find out through overrun().
        const std::uint64_t byte = next_ < size_ ? data_[next_] : 0;
        ++next_;
        acc_ |= byte << (56 - held_);
        held_ += 8;
    }
}

// A run of one colour: make-up codes, then a terminating code. -1 when no
// code is there.
int FaxRowReader::run(bool white) {
    const Tables& t = tables();
    int total = 0;
    for (;;) {
        const RunEntry e = white ? t.white[peek(kWhiteBits)] : t.black[peek(kBlackBits)];
        if (e.bits == 0) return -1;
        skip(e.bits);
        total += e.run;
        // Only terminating codes stand for less than 64, so one of them ends the run. A run of
        // 1800 is 1792 and then 8, and a run of 64 is 64 and then 0.
        if (e.run < 64) return total;
        // Stops a chain of make-up codes once it exceeds the row or the data, so total stays small
        // and the loop is bound to end.
        if (total > width_ || overrun()) return -1;
    }
}

// At least eleven zeros and a one.
bool FaxRowReader::skipEndOfLine() {
    int zeros = 0;
    while (peek(1) == 0) {
        skip(1);
        // Any number of fill zeros may come before the one. Zeros are also what follows the end of
        // the data, so without this test the loop would never finish there; looking only after 64
        // of them keeps the usual case cheap.
        if (++zeros > 64 && overrun()) return false;
    }
    skip(1);
    return zeros >= 11 && !overrun();
}

// Modified Huffman: runs of white and black in turn. A run of nothing is
// only there to start a row with black.
bool FaxRowReader::decodeOneD() {
    std::int32_t a0 = 0;
    bool white = true;
    for (;;) {
        const int r = run(white);
        // Later runs of zero length are refused, which keeps the changes strictly increasing, as
        // findB1 needs. An empty white run at the start puts a change at column 0, so the row
        // begins with black.
        if (r < 0 || (r == 0 && !(white && a0 == 0))) return false;
        if (r > width_ - a0) return false;
        a0 += r;
        // The run that reaches the edge is counted but leaves no change: width 10 with runs 4, 3,
        // 3 stores 4 and 7, and 2 + 1 runs are compared with the cap.
        if (a0 == width_) return cur_.size() + 1 <= oneDRuns_;
        push(a0);
        white = !white;
    }
}

// Rebuilds a row from its differences to ref_. Each turn reads one mode code and moves a0 to the
// right, so the loop ends at the width or at the first code that does not fit.
bool FaxRowReader::decodeTwoD() {
    const Tables& t = tables();
    std::int32_t a0 = -1;  // before the first pixel, which is taken as white
    bool white = true;
    std::size_t k = 0;
    while (a0 < width_) {
        k = findB1(ref_, k, a0, white);
        const std::int32_t b1 = ref_[k], b2 = ref_[k + 1];
        const ModeEntry m = t.modes[peek(kModeBits)];
        if (m.bits == 0) return false;
        skip(m.bits);
        switch (m.mode) {
            case Mode::Pass:
                // A pass must end at a real change in the row above; the closing width does not
                // count.
                if (b2 >= width_) return false;
                // The colour goes on unchanged beneath b2, so nothing is pushed and white stays as
                // it is.
                a0 = b2;
                break;
            case Mode::Horizontal: {
                // The imaginary pixel at -1 has no length, so the first run is measured from
                // column 0.
                const std::int32_t start = std::max(a0, 0);
                const int r1 = run(white);
                const int r2 = r1 < 0 ? -1 : run(!white);
                if (r2 < 0 || r1 > width_ - start || r2 > width_ - start - r1) return false;
                const std::int32_t a1 = start + r1, a2 = a1 + r2;
                // a1 lies right of a0 but at the start of a row; a2 right
                // of a1 but at the end.
                if ((r1 == 0 && a0 >= 0) || (r2 == 0 && a1 != width_)) return false;
                // A change at the width is not stored; closeRow adds the closing widths for it.
                if (a1 < width_) push(a1);
                if (a2 < width_) push(a2);
                // Two runs bring back the colour that held before them, so white is not flipped
                // here, unlike in the vertical modes.
                a0 = a2;
                break;
            }
            case Mode::Invalid:
                return false;
            default: {
                const std::int32_t a1 = b1 + verticalOffset(m.mode);
                // Requiring a1 to be right of a0 makes each turn advance and keeps the stored
                // changes in order. With b1 = 20 and two to the left, a1 is 18, which fails if a0
                // is already 18.
                if (a1 <= a0 || a1 > width_) return false;
                if (a1 < width_) push(a1);
                a0 = a1;
                white = !white;
                break;
            }
        }
        if (overrun()) return false;
    }
    return true;
}

void FaxRowReader::closeRow() {
    // Counted before the closing widths are added, so count_ covers real changes only. After the
    // swap the finished row is in ref_, where it also serves as the reference for the next one.
    count_ = cur_.size();
    endRow(cur_, width_);
    ref_.swap(cur_);
}

// Decodes one row by the scheme's rules. Failure is final: usable_ is cleared and later calls
// return false at once, because the position in the stream can no longer be relied on. endedEarly_
// then tells whether the data merely ran out or something undecodable was left.
bool FaxRowReader::next() {
    if (!usable_) return false;
    cur_.clear();
    bool ok = false;
    switch (scheme_) {
        case FaxScheme::G4:
            ok = decodeTwoD();
            break;
        case FaxScheme::G3OneD:
            ok = skipEndOfLine() && decodeOneD();
            break;
        case FaxScheme::G3TwoD:
            if (skipEndOfLine()) {
                // In this scheme a bit after the end of line gives the row's coding: 1 for runs
                // alone, 0 for differences from the row above.
                const bool oneD = peek(1) != 0;
                skip(1);
                ok = oneD ? decodeOneD() : decodeTwoD();
            }
            break;
        case FaxScheme::Rle:
            ok = decodeOneD();
            if (ok && used_ % 8 != 0) skip(static_cast<int>(8 - used_ % 8));  // whatever pads the byte
            break;
    }
    if (!ok || overrun()) {
        usable_ = false;
        // Looking for fill uses up bits, which is harmless only because no further row will be
        // decoded.
        endedEarly_ = onlyFillLeft();
        return false;
    }
    closeRow();
    return true;
}

// Fewer bits left than the longest code holds (a code cut off), or only
// zeros, which are fill bits or the start of an end of line.
bool FaxRowReader::onlyFillLeft() {
    const std::uint64_t total = std::uint64_t{size_} * 8;
    // With 80 bits in all and 70 used, 70 + 13 exceeds 80, so the rest counts as a cut code
    // whatever its bits are.
    if (used_ + kBlackBits > total) return true;
    while (used_ < total) {
        // Taken in pieces of at most 32 bits, and never past the end, so that the zeros supplied
        // there are not taken for data.
        const int bits = static_cast<int>(std::min<std::uint64_t>(32, total - used_));
        if (peek(bits) != 0) return false;
        skip(bits);
    }
    return true;
}

// To be called after the last wanted row, since it uses up the bits left. It accepts one end mark
// of two end-of-line codes, or none, and then nothing but zeros; after a failed row it returns
// false.
bool FaxRowReader::endsCleanly() {
    if (!usable_) return false;
    const std::uint64_t total = std::uint64_t{size_} * 8;
    // The two 12-bit codes side by side make 0x001001, and they are looked for only when 24 real
    // bits remain.
    if (total - used_ >= 24 && peek(24) == ((kEndOfLine.code << 12) | kEndOfLine.code)) skip(24);
    while (used_ < total) {
        const int bits = static_cast<int>(std::min<std::uint64_t>(32, total - used_));
        if (peek(bits) != 0) return false;
        skip(bits);
    }
    return true;
}

// ---- Rows to changes -------------------------------------------------------

namespace {

// Up to 64 pixels from byte `at` on, high bit first; bytes past the row are zero.
std::uint64_t loadBits(const std::uint8_t* row, std::size_t rowBytes, std::size_t at) {
    std::uint64_t word = 0;
    // at must lie inside the row, or the subtraction would wrap; nextDifferent ensures it by
    // testing x against the width first.
    const std::size_t n = std::min<std::size_t>(8, rowBytes - at);
    for (std::size_t i = 0; i < n; ++i) word |= std::uint64_t{row[at + i]} << (56 - 8 * i);
    return word;
}

// The first pixel from x on whose value is not `value`, or the width.
std::int32_t nextDifferent(const std::uint8_t* row, std::size_t rowBytes, std::int32_t width, std::int32_t x,
                           unsigned value) {
    while (x < width) {
        const std::size_t at = static_cast<std::size_t>(x) >> 3;
        std::uint64_t word = loadBits(row, rowBytes, at);
        // Inverting turns the pixels sought into ones, so counting leading zeros finds the first
        // of them for either value.
        if (value) word = ~word;
        word <<= (x & 7);
        // Padding bits and the zeros loaded past the row can also look like a change, so the
        // result is limited to the width.
        if (word != 0) return std::min(width, x + std::countl_zero(word));
        // Moves to the next unread byte. From x = 10 the load starts at pixel 8 and holds 62
        // pixels from x on, so x goes to 72.
        x += 64 - (x & 7);
    }
    return width;
}

}  // namespace

// Lists the columns where the colour flips, taking whiteBit as the value of white. With whiteBit 1
// the byte 11100111 gives 3 and 5; a row that starts black gives 0 first, which keeps even entries
// turning to black. Widths over kMaxFaxWidth are cut to it.
void fax_rowChanges(const std::uint8_t* row, std::uint32_t width, unsigned whiteBit, std::vector<std::int32_t>& changes) {
    changes.clear();
    const std::size_t rowBytes = (std::size_t{width} + 7) / 8;
    const auto w = static_cast<std::int32_t>(std::min(width, kMaxFaxWidth));
    unsigned value = whiteBit & 1u;
    for (std::int32_t x = 0;;) {
        x = nextDifferent(row, rowBytes, w, x, value);
        if (x >= w) return;
        changes.push_back(x);
        value ^= 1u;
    }
}

namespace {

// Sets the bits of row from x0 up to x1.
void setRun(std::uint8_t* row, std::size_t x0, std::size_t x1) {
    // An empty run must return here, since x1 - 1 would wrap for x1 = 0.
    if (x0 >= x1) return;
    const std::size_t first = x0 / 8, last = (x1 - 1) / 8;
    const auto head = static_cast<std::uint8_t>(0xFFu >> (x0 % 8));
    // From 3 up to 13, head is 0x1F and tail is 0xFF00 >> 5 cut to 8 bits, 0xF8: the last five
    // pixels of byte 0 and the first five of byte 1.
    const auto tail = static_cast<std::uint8_t>(0xFF00u >> ((x1 - 1) % 8 + 1));
    if (first == last) {
        // When the run begins and ends in the same byte, only the bits in both masks belong to it.
        row[first] |= static_cast<std::uint8_t>(head & tail);
        return;
    }
    row[first] |= head;
    if (last > first + 1) std::memset(row + first + 1, 0xFF, last - first - 1);
    row[last] |= tail;
}

}  // namespace

// Paints the black runs as ones, whatever value white had in the source. The row is cleared first
// because setRun only adds bits, and it must have room for the width rounded up to whole bytes.
void fax_blackRow(const std::int32_t* changes, std::size_t count, std::uint32_t width, std::uint8_t* row) {
    std::memset(row, 0, (std::size_t{width} + 7) / 8);
    for (std::size_t i = 0; i < count; i += 2) {
        const auto start = static_cast<std::size_t>(changes[i]);
        // With an odd number of changes the last black run has no end in the list and goes on to
        // the edge.
        const std::size_t end = i + 1 < count ? static_cast<std::size_t>(changes[i + 1]) : width;
        setRun(row, start, std::min<std::size_t>(end, width));
    }
}

// ---- Writing ---------------------------------------------------------------

namespace {
constexpr std::size_t kWriterBufferBytes = 64 * 1024;
}

FaxG4Writer::FaxG4Writer(ByteSink& out, std::uint32_t width)
    : out_(out), width_(static_cast<std::int32_t>(std::min(width, kMaxFaxWidth))) {
    // The first row is coded against a white one, just as FaxRowReader assumes.
    endRow(ref_, width_);
    buffer_.resize(kWriterBufferBytes);
}

// Moves the upper 32 bits of the accumulator to the buffer, highest byte first, and shifts the
// rest up. At least 32 bits must be held, or held_ would go below zero.
void FaxG4Writer::emitWord() {
    if (used_ + 4 > buffer_.size()) flush();
    for (int i = 0; i < 4; ++i) buffer_[used_ + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(acc_ >> (56 - 8 * i));
    used_ += 4;
    acc_ <<= 32;
    held_ -= 32;
}

// As libtiff codes a run: the longest make-up codes while over 2623, one
// make-up code, a terminating code.
void FaxG4Writer::putRun(std::int32_t run, bool white) {
    const Code* terminating = white ? kWhiteTerminating : kBlackTerminating;
    const Code* makeUp = white ? kWhiteMakeUp : kBlackMakeUp;
    const auto makeUpCode = [&](int length) {
        // Code 0 stands for 64, so 1728 gives 26, the last of the colour's own codes, while 1792
        // gives 27, the first shared one, and 2560 gives 39, the last.
        const int i = length / 64 - 1;
        return i < 27 ? makeUp[i] : kSharedMakeUp[i - 27];
    };
    // Runs of 2560 to 2623 need only one make-up code and a remainder below 64, so they are left
    // to the next step. A run of 2700 becomes 2560, 128 and 12.
    while (run >= kLongestMakeUp + 64) {
        const Code c = makeUpCode(kLongestMakeUp);
        put(c.code, c.bits);
        run -= kLongestMakeUp;
    }
    if (run >= 64) {
        const Code c = makeUpCode(run / 64 * 64);
        put(c.code, c.bits);
        run %= 64;
    }
    // Sent even when nothing remains, because the reader goes on adding make-up codes until a
    // terminating one comes.
    put(terminating[run].code, terminating[run].bits);
}

// Codes a row against the one before it, mirroring decodeTwoD. The changes must increase and lie
// below the width. They are copied, so the caller may reuse its array.
void FaxG4Writer::writeRow(const std::int32_t* changes, std::size_t count) {
    cur_.assign(changes, changes + count);
    endRow(cur_, width_);
    std::int32_t a0 = -1;
    bool white = true;
    std::size_t i = 0, k = 0;
    // The closing widths act as changes, so the edge is coded like any other one: a white row
    // below a white row is a single V0 code.
    while (a0 < width_) {
        k = findB1(ref_, k, a0, white);
        const std::int32_t a1 = cur_[i], b1 = ref_[k], b2 = ref_[k + 1];
        // Must be tested before the vertical case, since a1 can be near b1 and still lie beyond
        // b2. As a1 is at most the width, a pass never ends there, which is what the reader
        // demands.
        if (b2 < a1) {
            put(kPass.code, kPass.bits);
            // a1 has not been coded yet, so neither i nor the colour moves.
            a0 = b2;
        } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
            const Code c = kVertical[a1 - b1 + 3];
            put(c.code, c.bits);
            a0 = a1;
            white = !white;
            ++i;
        } else {
            const std::int32_t a2 = cur_[i + 1];
            put(kHorizontal.code, kHorizontal.bits);
            putRun(a1 - std::max(a0, 0), white);
            // When the second run reaches the edge, a2 is the closing width and a0 ends the loop.
            // The run is empty if a1 is already at the edge, which the reader allows only there.
            putRun(a2 - a1, !white);
            a0 = a2;
            i += 2;
        }
    }
    ref_.swap(cur_);
}

// Writes the end mark endsCleanly looks for, then empties the buffer ahead of the last bits to
// keep the stream in order.
void FaxG4Writer::finish() {
    put(kEndOfLine.code, kEndOfLine.bits);
    put(kEndOfLine.code, kEndOfLine.bits);
    flush();
    // The bits left, padded with zeros to the byte.
    const std::uint8_t last[4] = {static_cast<std::uint8_t>(acc_ >> 56), static_cast<std::uint8_t>(acc_ >> 48),
                                  static_cast<std::uint8_t>(acc_ >> 40), static_cast<std::uint8_t>(acc_ >> 32)};
    // Only the bytes that hold bits are written: 13 bits left take (13 + 7) / 8 = 2.
    out_.write(last, static_cast<std::size_t>((held_ + 7) / 8));
    acc_ = 0;
    held_ = 0;
}

void FaxG4Writer::flush() {
    if (used_ > 0) out_.write(buffer_.data(), used_);
    used_ = 0;
}

}  // namespace pagevane
