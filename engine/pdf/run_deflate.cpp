#include "pdf/run_deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pagevane {
namespace {

constexpr unsigned kLiteralCodes = 286;  // 256 literals, end of block, 29 lengths
constexpr unsigned kEndOfBlock = 256;
constexpr unsigned kDistanceCodes = 2;   // distance 1 is code 0; code 1 keeps the code complete
constexpr unsigned kLengthCodes = 19;
constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kMaxLengthCodeBits = 7;
constexpr unsigned kMinRun = 3;
constexpr unsigned kMaxRun = 258;
// Symbols a block holds, as many as zlib's default memory level gives one.
constexpr std::size_t kBlockSymbols = 16383;
constexpr std::size_t kMaxStored = 65535;
constexpr std::uint8_t kLengthOrder[kLengthCodes] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr std::uint8_t kExtraBitsOfCode[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

struct LengthCode {
    std::uint16_t symbol = 0;
    std::uint8_t extraBits = 0;
    std::uint16_t extra = 0;
};

// The length symbol, its extra bits and their value for each run length.
constexpr std::array<LengthCode, kMaxRun + 1> makeLengthCodes() {
    constexpr std::uint16_t base[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    std::array<LengthCode, kMaxRun + 1> codes{};
    for (unsigned c = 0; c < 29; ++c) {
        const unsigned end = c + 1 < 29 ? base[c + 1] : kMaxRun + 1;
        for (unsigned len = base[c]; len < end && len <= kMaxRun; ++len)
            codes[len] = {static_cast<std::uint16_t>(257 + c), kExtraBitsOfCode[c], static_cast<std::uint16_t>(len - base[c])};
    }
    return codes;
}
constexpr std::array<LengthCode, kMaxRun + 1> kLengthCodesOf = makeLengthCodes();

// Writes into out's own buffer, which reserve makes room in before each
// block; bits go out least significant first.
class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out), size_(out.size()) {}
    ~BitWriter() { out_.resize(size_); }
    BitWriter(const BitWriter&) = delete;
    BitWriter& operator=(const BitWriter&) = delete;

    void reserve(std::size_t bytes) {
        if (out_.size() < size_ + bytes + 16) out_.resize(std::max(size_ + bytes + 16, out_.size() * 3 / 2));
    }
    // count at most 32.
    void put(std::uint32_t value, unsigned count) {
        add(value, count);
        flush();
    }
    // Bits added without a flush: at most 56 between flushes.
    void add(std::uint32_t value, unsigned count) {
        acc_ |= static_cast<std::uint64_t>(value) << bits_;
        bits_ += count;
    }
    // Every whole byte out, without a branch: eight are stored, as many
    // as are whole are kept. reserve leaves room for the eight.
    void flush() {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out_.data() + size_, &acc_, 8);
        } else {
            for (unsigned i = 0; i < 8; ++i) out_[size_ + i] = static_cast<std::uint8_t>(acc_ >> (8 * i));
        }
        size_ += bits_ >> 3;
        acc_ >>= bits_ & ~7u;  // under 64: at most 56 bits are ever held
        bits_ &= 7;
    }
    // Pads with zero bits to the next byte.
    void align() {
        flush();
        if (bits_ > 0) out_[size_++] = static_cast<std::uint8_t>(acc_);
        acc_ = 0;
        bits_ = 0;
    }
    void append(const std::uint8_t* data, std::size_t n) {
        reserve(n);
        if (n) std::memcpy(out_.data() + size_, data, n);
        size_ += n;
    }

private:
    std::vector<std::uint8_t>& out_;
    std::size_t size_;
    std::uint64_t acc_ = 0;
    unsigned bits_ = 0;
};

// Huffman code lengths for freq[0, n), none longer than limit: an optimal
// code, its counts flattened until its deepest leaf fits.
void buildLengths(const std::uint32_t* freq, unsigned n, unsigned limit, std::uint8_t* lengths) {
    std::fill(lengths, lengths + n, std::uint8_t{0});
    std::array<std::uint32_t, kLiteralCodes> weight{};
    std::array<std::uint16_t, kLiteralCodes> leaves{};
    unsigned used = 0;
    for (unsigned s = 0; s < n; ++s)
        if (freq[s]) {
            weight[s] = freq[s];
            leaves[used++] = static_cast<std::uint16_t>(s);
        }
    if (used == 0) return;
    if (used == 1) {
        // Two one-bit codes, one unused: inflaters refuse an incomplete code.
        lengths[leaves[0]] = 1;
        lengths[leaves[0] == 0 ? 1 : 0] = 1;
        return;
    }
    for (;;) {
        std::sort(leaves.begin(), leaves.begin() + used, [&](std::uint16_t a, std::uint16_t b) {
            return weight[a] != weight[b] ? weight[a] < weight[b] : a < b;
        });
        // Two queues: the sorted leaves and the internal nodes as made,
        // whose weights never decrease. Nodes 0..used-1 are the leaves.
        std::array<std::uint64_t, 2 * kLiteralCodes> nodeWeight{};
        std::array<std::uint16_t, 2 * kLiteralCodes> parent{};
        for (unsigned i = 0; i < used; ++i) nodeWeight[i] = weight[leaves[i]];
        unsigned nextLeaf = 0, nextNode = used, made = used;
        const auto takeLightest = [&]() -> unsigned {
            if (nextLeaf < used && (nextNode >= made || nodeWeight[nextLeaf] <= nodeWeight[nextNode])) return nextLeaf++;
            return nextNode++;
        };
        for (unsigned k = 0; k + 1 < used; ++k) {
            const unsigned a = takeLightest(), b = takeLightest();
            nodeWeight[made] = nodeWeight[a] + nodeWeight[b];
            parent[a] = parent[b] = static_cast<std::uint16_t>(made);
            ++made;
        }
        // Depths from the root (the last node made) down.
        std::array<std::uint8_t, 2 * kLiteralCodes> depth{};
        unsigned deepest = 0;
        for (unsigned i = made - 1; i-- > 0;) {
            depth[i] = static_cast<std::uint8_t>(depth[parent[i]] + 1);
            if (i < used) deepest = std::max<unsigned>(deepest, depth[i]);
        }
        if (deepest <= limit) {
            for (unsigned i = 0; i < used; ++i) lengths[leaves[i]] = depth[i];
            return;
        }
        for (unsigned i = 0; i < used; ++i) weight[leaves[i]] = (weight[leaves[i]] >> 1) | 1;
    }
}

// Canonical codes for the lengths, bit-reversed to go out least significant first.
void buildCodes(const std::uint8_t* lengths, unsigned n, std::uint16_t* codes) {
    std::array<std::uint16_t, kMaxCodeBits + 2> count{}, next{};
    for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
    count[0] = 0;
    std::uint16_t code = 0;
    for (unsigned bits = 1; bits <= kMaxCodeBits + 1; ++bits) {
        code = static_cast<std::uint16_t>((code + count[bits - 1]) << 1);
        next[bits] = code;
    }
    for (unsigned s = 0; s < n; ++s) {
        const unsigned len = lengths[s];
        if (!len) continue;
        unsigned c = next[len]++, reversed = 0;
        for (unsigned b = 0; b < len; ++b, c >>= 1) reversed = (reversed << 1) | (c & 1);
        codes[s] = static_cast<std::uint16_t>(reversed);
    }
}

// One code-length symbol with its extra bits.
struct LengthSymbol {
    std::uint8_t symbol;
    std::uint8_t extra;
};

constexpr unsigned extraBitsOf(unsigned symbol) { return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0; }

// The code lengths as the block header codes them: runs of zeros and repeats.
std::vector<LengthSymbol> lengthSymbols(const std::uint8_t* lengths, unsigned n) {
    std::vector<LengthSymbol> out;
    for (unsigned i = 0; i < n;) {
        const std::uint8_t v = lengths[i];
        unsigned run = 1;
        while (i + run < n && lengths[i + run] == v) ++run;
        i += run;
        if (v == 0) {
            while (run >= 11) {
                const unsigned r = std::min(run, 138u);
                out.push_back({18, static_cast<std::uint8_t>(r - 11)});
                run -= r;
            }
            if (run >= 3) {
                out.push_back({17, static_cast<std::uint8_t>(run - 3)});
                run = 0;
            }
            for (; run > 0; --run) out.push_back({0, 0});
            continue;
        }
        out.push_back({v, 0});
        --run;
        while (run >= 3) {
            const unsigned r = std::min(run, 6u);
            out.push_back({16, static_cast<std::uint8_t>(r - 3)});
            run -= r;
        }
        for (; run > 0; --run) out.push_back({v, 0});
    }
    return out;
}

void writeStored(BitWriter& w, const std::uint8_t* data, std::size_t n, bool final) {
    do {
        const std::size_t take = std::min(n, kMaxStored);
        n -= take;
        w.reserve(16);
        w.put(final && n == 0 ? 1 : 0, 1);
        w.put(0, 2);
        w.align();
        const std::uint8_t header[4] = {static_cast<std::uint8_t>(take), static_cast<std::uint8_t>(take >> 8),
                                        static_cast<std::uint8_t>(~take), static_cast<std::uint8_t>(~take >> 8)};
        w.append(header, 4);
        w.append(data, take);
        data += take;
    } while (n > 0);
}

// One block's symbols: a literal below 256, else 256 + a run's length.
struct Block {
    std::array<std::uint16_t, kBlockSymbols> symbols;
    std::size_t count = 0;
    std::array<std::uint32_t, kLiteralCodes> literalFreq{};
    std::uint32_t runs = 0;
};

// Parses from data[at] until the block is full or the data ends, as zlib's
// run-length strategy does: a run continues the byte before it, three
// bytes at least. Returns where the block ends.
std::size_t parseBlock(const std::uint8_t* data, std::size_t n, std::size_t at, Block& block) {
    block.literalFreq.fill(0);
    // Locals, not the block's fields: stores through them could otherwise
    // be taken to change the data, which would then be read again.
    std::uint16_t* symbols = block.symbols.data();
    std::uint32_t* freq = block.literalFreq.data();
    std::size_t count = 0;
    std::uint32_t runs = 0;
    while (at < n && count < kBlockSymbols) {
#if defined(__SSE2__)
        // Sixteen bytes at a time where none starts a run: literals all.
        if (at > 0 && at + 18 <= n && count + 16 <= kBlockSymbols) {
            const auto load = [&](std::size_t i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)); };
            const __m128i before = load(at - 1), here = load(at), next = load(at + 1), after = load(at + 2);
            const __m128i same = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(before, here), _mm_cmpeq_epi8(here, next)),
                                               _mm_cmpeq_epi8(next, after));
            if (_mm_movemask_epi8(same) == 0) {
                const __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128(reinterpret_cast<__m128i*>(symbols + count), _mm_unpacklo_epi8(here, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(symbols + count + 8), _mm_unpackhi_epi8(here, zero));
                for (unsigned k = 0; k < 16; ++k) ++freq[data[at + k]];
                count += 16;
                at += 16;
                continue;
            }
        }
#endif
        const std::uint8_t x = data[at];
        if (at > 0 && n - at >= kMinRun && x == data[at - 1] && data[at + 1] == x && data[at + 2] == x) {
            const std::size_t cap = std::min<std::size_t>(kMaxRun, n - at);
            std::size_t len = kMinRun;
            while (len < cap && data[at + len] == x) ++len;
            symbols[count++] = static_cast<std::uint16_t>(256 + len);
            ++freq[kLengthCodesOf[len].symbol];
            ++runs;
            at += len;
        } else {
            symbols[count++] = x;
            ++freq[x];
            ++at;
        }
    }
    block.count = count;
    block.runs = runs;
    return at;
}

// Writes the block with a Huffman code of its own, or stored where that is
// smaller: raw[0, rawBytes) are the bytes it codes.
void writeBlock(BitWriter& w, Block& block, const std::uint8_t* raw, std::size_t rawBytes, bool final) {
    block.literalFreq[kEndOfBlock] = 1;
    std::array<std::uint8_t, kLiteralCodes + kDistanceCodes> lengths{};
    buildLengths(block.literalFreq.data(), kLiteralCodes, kMaxCodeBits, lengths.data());
    // Both distance codes one bit long: a complete code, as every inflater takes.
    lengths[kLiteralCodes] = lengths[kLiteralCodes + 1] = 1;
    unsigned literalCount = kLiteralCodes;
    while (literalCount > 257 && lengths[literalCount - 1] == 0) --literalCount;
    std::memmove(lengths.data() + literalCount, lengths.data() + kLiteralCodes, kDistanceCodes);
    const unsigned total = literalCount + kDistanceCodes;

    const std::vector<LengthSymbol> header = lengthSymbols(lengths.data(), total);
    std::array<std::uint32_t, kLengthCodes> headerFreq{};
    for (const LengthSymbol& s : header) ++headerFreq[s.symbol];
    std::array<std::uint8_t, kLengthCodes> headerLengths{};
    buildLengths(headerFreq.data(), kLengthCodes, kMaxLengthCodeBits, headerLengths.data());
    unsigned headerCount = kLengthCodes;
    while (headerCount > 4 && headerLengths[kLengthOrder[headerCount - 1]] == 0) --headerCount;

    std::uint64_t bits = 3 + 5 + 5 + 4 + 3 * std::uint64_t{headerCount};
    for (const LengthSymbol& s : header) bits += headerLengths[s.symbol] + extraBitsOf(s.symbol);
    for (unsigned s = 0; s < literalCount; ++s) bits += std::uint64_t{block.literalFreq[s]} * lengths[s];
    for (unsigned c = 0; c < 29; ++c) bits += std::uint64_t{block.literalFreq[257 + c]} * kExtraBitsOfCode[c];
    bits += block.runs;  // each run's one-bit distance code
    const std::uint64_t storedBits = (rawBytes / kMaxStored + 1) * 5 * 8 + 8 * std::uint64_t{rawBytes} + 7;
    if (bits >= storedBits) return writeStored(w, raw, rawBytes, final);

    std::array<std::uint16_t, kLiteralCodes + kDistanceCodes> codes{};
    buildCodes(lengths.data(), literalCount, codes.data());
    std::array<std::uint16_t, kDistanceCodes> distanceCodes{};
    buildCodes(lengths.data() + literalCount, kDistanceCodes, distanceCodes.data());
    std::array<std::uint16_t, kLengthCodes> headerCodes{};
    buildCodes(headerLengths.data(), kLengthCodes, headerCodes.data());

    w.reserve(static_cast<std::size_t>(bits / 8) + 16);
    w.put(final ? 1 : 0, 1);
    w.put(2, 2);  // dynamic Huffman codes
    w.put(literalCount - 257, 5);
    w.put(kDistanceCodes - 1, 5);
    w.put(headerCount - 4, 4);
    for (unsigned i = 0; i < headerCount; ++i) w.put(headerLengths[kLengthOrder[i]], 3);
    for (const LengthSymbol& s : header) {
        w.put(headerCodes[s.symbol], headerLengths[s.symbol]);
        if (const unsigned extra = extraBitsOf(s.symbol)) w.put(s.extra, extra);
    }
    // Each run's code, extra bits and distance code in one go.
    std::array<std::uint32_t, kMaxRun + 1> runBits{};
    std::array<std::uint8_t, kMaxRun + 1> runBitCount{};
    if (block.runs)
        for (unsigned len = kMinRun; len <= kMaxRun; ++len) {
            const LengthCode& lc = kLengthCodesOf[len];
            const unsigned codeBits = lengths[lc.symbol];
            if (!codeBits) continue;
            runBits[len] = codes[lc.symbol] | std::uint32_t{lc.extra} << codeBits |
                           std::uint32_t{distanceCodes[0]} << (codeBits + lc.extraBits);
            runBitCount[len] = static_cast<std::uint8_t>(codeBits + lc.extraBits + 1);
        }
    // Two symbols (21 bits at most each) between flushes.
    const std::uint16_t* symbols = block.symbols.data();
    const auto add = [&](unsigned sym) {
        if (sym < 256)
            w.add(codes[sym], lengths[sym]);
        else
            w.add(runBits[sym - 256], runBitCount[sym - 256]);
    };
    std::size_t i = 0;
    for (const std::size_t count = block.count; i + 2 <= count; i += 2) {
        add(symbols[i]);
        add(symbols[i + 1]);
        w.flush();
    }
    if (i < block.count) {
        add(symbols[i]);
        w.flush();
    }
    w.put(codes[kEndOfBlock], lengths[kEndOfBlock]);
}

}  // namespace

void deflate_runsAndLiterals(const std::uint8_t* data, std::size_t n, bool last, std::vector<std::uint8_t>& out) {
    out.reserve(out.size() + n + n / 8 + 64);
    BitWriter w(out);
    auto block = std::make_unique<Block>();
    std::size_t at = 0;
    while (at < n) {
        const std::size_t start = at;
        at = parseBlock(data, n, at, *block);
        writeBlock(w, *block, data + start, at - start, last && at == n);
    }
    if (n == 0 && last) {
        writeStored(w, data, 0, true);
        return;
    }
    if (!last) writeStored(w, data, 0, false);  // the empty block that ends on a byte
    w.align();
}

}  // namespace pagevane
