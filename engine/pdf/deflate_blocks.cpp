#include "pdf/deflate_blocks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace pagevane {
namespace {

constexpr unsigned kMaxCodeBits = 15;
// Codes up to this long are decoded by one look-up; longer ones bit by bit.
constexpr unsigned kLookupBits = 10;
constexpr std::size_t kMaxSymbols = 288;
constexpr unsigned kLengthSymbols = 29;  // 257 to 285
constexpr unsigned kDistanceSymbols = 30;
constexpr unsigned kEndOfBlock = 256;

constexpr std::array<std::uint16_t, kLengthSymbols> kLengthBase = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, kLengthSymbols> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, kDistanceSymbols> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, kDistanceSymbols> kDistanceExtra = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order a dynamic block gives the code lengths of its code-length code.
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// Deflate's fields are packed from each byte's lowest bit; bits past the
// end read as zeros, and the walk fails once its position is past the end.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // The next n bits (n <= 32), the first in the lowest.
    std::uint32_t peek(unsigned n) const {
        const std::size_t at = static_cast<std::size_t>(position_ / 8);
        std::uint64_t word = 0;
        if (at + 8 <= size_) {
            std::memcpy(&word, data_ + at, 8);
            if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        } else {
            for (std::size_t i = 0; i < 8 && at + i < size_; ++i) word |= std::uint64_t{data_[at + i]} << (8 * i);
        }
        return static_cast<std::uint32_t>((word >> (position_ % 8)) & ((std::uint64_t{1} << n) - 1));
    }
    std::uint32_t take(unsigned n) {
        const std::uint32_t bits = peek(n);
        position_ += n;
        return bits;
    }
    void skip(std::uint64_t n) { position_ += n; }
    void toByte() { position_ = (position_ + 7) / 8 * 8; }
    std::uint64_t position() const { return position_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::uint64_t position_ = 0;
};

// A canonical Huffman code, as deflate defines one by its code lengths.
class HuffmanCode {
public:
    // False when the lengths promise more codes than their bits hold, or
    // leave codes unused where inflate refuses that: always in the code of
    // code lengths, and elsewhere unless a single one-bit code is all there is.
    bool build(const std::uint8_t* lengths, std::size_t n, bool codeLengthCode = false) {
        count_.fill(0);
        for (std::size_t s = 0; s < n; ++s) ++count_[lengths[s]];
        count_[0] = 0;
        int left = 1;
        unsigned longest = 0;
        for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
            left = left * 2 - count_[len];
            if (left < 0) return false;
            if (count_[len]) longest = len;
        }
        if (longest != 0 && left > 0 && (codeLengthCode || longest != 1)) return false;
        std::array<std::uint16_t, kMaxCodeBits + 2> next{};
        for (unsigned len = 1; len <= kMaxCodeBits; ++len)
            next[len + 1] = static_cast<std::uint16_t>(next[len] + count_[len]);
        for (std::size_t s = 0; s < n; ++s)
            if (lengths[s] != 0) symbols_[next[lengths[s]]++] = static_cast<std::uint16_t>(s);
        // Each short code fills every entry whose low bits are its bits, as read.
        lookup_.fill(0);
        std::uint32_t code = 0;
        std::size_t index = 0;
        for (unsigned len = 1; len <= kLookupBits; ++len, code <<= 1)
            for (unsigned k = 0; k < count_[len]; ++k, ++code, ++index) {
                const std::uint32_t read = reversed(code, len);
                const auto entry = static_cast<std::uint16_t>(symbols_[index] << 4 | len);
                for (std::uint32_t at = read; at < lookup_.size(); at += 1u << len) lookup_[at] = entry;
            }
        return true;
    }

    // The next symbol, or -1 for bits no code has.
    int decode(BitReader& in) const {
        if (const std::uint16_t entry = lookup_[in.peek(kLookupBits)]) {
            in.skip(entry & 15u);
            return entry >> 4;
        }
        // Codes are packed from their highest bit: walk the lengths in turn.
        int code = 0, first = 0, index = 0;
        for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
            code |= static_cast<int>(in.take(1));
            const int count = count_[len];
            if (code - count < first) return symbols_[static_cast<std::size_t>(index + code - first)];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return -1;
    }

private:
    static std::uint32_t reversed(std::uint32_t code, unsigned len) {
        std::uint32_t r = 0;
        for (unsigned i = 0; i < len; ++i) r |= ((code >> i) & 1u) << (len - 1 - i);
        return r;
    }

    std::array<std::uint16_t, kMaxCodeBits + 1> count_{};
    std::array<std::uint16_t, kMaxSymbols> symbols_{};
    std::array<std::uint16_t, std::size_t{1} << kLookupBits> lookup_{};  // symbol << 4 | length, 0 for none
};

const HuffmanCode& fixedLiteralCode() {
    static const HuffmanCode code = [] {
        std::array<std::uint8_t, kMaxSymbols> lengths{};
        std::fill(lengths.begin(), lengths.begin() + 144, 8);
        std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
        std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
        std::fill(lengths.begin() + 280, lengths.end(), 8);
        HuffmanCode c;
        c.build(lengths.data(), lengths.size());
        return c;
    }();
    return code;
}

const HuffmanCode& fixedDistanceCode() {
    static const HuffmanCode code = [] {
        std::array<std::uint8_t, 32> lengths{};
        lengths.fill(5);
        HuffmanCode c;
        c.build(lengths.data(), lengths.size());
        return c;
    }();
    return code;
}

// A block's codes up to its end-of-block code, counting the bytes they
// stand for; a distance must stay within them (no preset dictionary).
bool skipCodedBlock(BitReader& in, const HuffmanCode& literals, const HuffmanCode& distances, std::uint64_t limit,
                    std::uint64_t& bytes) {
    for (;;) {
        if (in.position() > limit) return false;
        const int symbol = literals.decode(in);
        if (symbol < 0) return false;
        if (symbol < static_cast<int>(kEndOfBlock)) {
            ++bytes;
            continue;
        }
        if (symbol == static_cast<int>(kEndOfBlock)) return true;
        const auto lengthSymbol = static_cast<unsigned>(symbol) - kEndOfBlock - 1;
        if (lengthSymbol >= kLengthSymbols) return false;
        const std::uint32_t length = kLengthBase[lengthSymbol] + in.take(kLengthExtra[lengthSymbol]);
        const int d = distances.decode(in);
        if (d < 0 || d >= static_cast<int>(kDistanceSymbols)) return false;
        const std::uint32_t distance =
            kDistanceBase[static_cast<std::size_t>(d)] + in.take(kDistanceExtra[static_cast<std::size_t>(d)]);
        if (distance > bytes) return false;
        bytes += length;
    }
}

bool skipStoredBlock(BitReader& in, std::uint64_t& bytes) {
    in.toByte();
    const std::uint32_t length = in.take(16);
    if (in.take(16) != (~length & 0xFFFFu)) return false;
    in.skip(std::uint64_t{length} * 8);
    bytes += length;
    return true;
}

bool readDynamicCodes(BitReader& in, HuffmanCode& literals, HuffmanCode& distances) {
    const unsigned nLiterals = in.take(5) + 257, nDistances = in.take(5) + 1, nCodeLengths = in.take(4) + 4;
    if (nLiterals > 286 || nDistances > kDistanceSymbols) return false;
    std::array<std::uint8_t, kCodeLengthOrder.size()> codeLengths{};
    for (unsigned i = 0; i < nCodeLengths; ++i)
        codeLengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(in.take(3));
    HuffmanCode lengthCode;
    if (!lengthCode.build(codeLengths.data(), codeLengths.size(), true)) return false;
    std::array<std::uint8_t, 286 + kDistanceSymbols> lengths{};
    const unsigned n = nLiterals + nDistances;
    for (unsigned i = 0; i < n;) {
        const int symbol = lengthCode.decode(in);
        if (symbol < 0) return false;
        if (symbol < 16) {
            lengths[i++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint8_t value = 0;
        unsigned repeat = 0;
        if (symbol == 16) {
            if (i == 0) return false;
            value = lengths[i - 1];
            repeat = 3 + in.take(2);
        } else {
            repeat = symbol == 17 ? 3 + in.take(3) : 11 + in.take(7);
        }
        if (i + repeat > n) return false;
        std::fill_n(lengths.begin() + i, repeat, value);
        i += repeat;
    }
    if (lengths[kEndOfBlock] == 0) return false;
    return literals.build(lengths.data(), nLiterals) && distances.build(lengths.data() + nLiterals, nDistances);
}

}  // namespace

std::optional<DeflateLastBlock> deflate_findLastBlock(const std::uint8_t* data, std::size_t size) {
    BitReader in(data, size);
    const std::uint64_t limit = std::uint64_t{size} * 8;
    DeflateLastBlock found;
    HuffmanCode literals, distances;
    for (bool last = false; !last;) {
        found.start = in.position();
        last = in.take(1) != 0;
        bool ok = false;
        switch (in.take(2)) {
            case 0: ok = skipStoredBlock(in, found.bytes); break;
            case 1: ok = skipCodedBlock(in, fixedLiteralCode(), fixedDistanceCode(), limit, found.bytes); break;
            case 2:
                ok = readDynamicCodes(in, literals, distances) &&
                     skipCodedBlock(in, literals, distances, limit, found.bytes);
                break;
            default: break;
        }
        if (!ok || in.position() > limit) return std::nullopt;
    }
    found.end = in.position();
    if ((found.end + 7) / 8 != size) return std::nullopt;
    return found;
}

void deflate_continueAfter(std::vector<std::uint8_t>& deflated, const DeflateLastBlock& last) {
    deflated[last.start / 8] &= static_cast<std::uint8_t>(~(1u << (last.start % 8)));
    deflated.resize((last.end + 7) / 8);
    const unsigned used = last.end % 8;  // bits of the final byte the block takes
    if (used != 0) deflated.back() &= static_cast<std::uint8_t>((1u << used) - 1);
    // The empty stored block: three bits of header (not last, stored), zeros
    // to the byte's end, then a length of 0 and its complement.
    if (used == 0 || used > 5) deflated.push_back(0);
    deflated.insert(deflated.end(), {std::uint8_t{0x00}, std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0xFF}});
}

}  // namespace pagevane
